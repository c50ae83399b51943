// The SVG learning curve: series, thinning, axes with round ticks, and the file's replacement.
#include "train/plot.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/detail/file_writer.h"

namespace drive {

namespace {

// The margins below leave a drawing area of 900 - 80 - 60 = 760 by 460 - 70 - 55 = 335, which
// frame maps the data onto.
constexpr double kWidth = 900;
constexpr double kHeight = 460;
constexpr double kLeft = 80;  // room for the score ticks and the axis label
constexpr double kRight = 60;  // room for the evaluations' scale
constexpr double kTop = 70;    // the title, the legend and the episodes' scale
constexpr double kBottom = 55;

// Shared by the marks, the right-hand scale and the legend entry, so that they read as one series.
constexpr const char *kEvalColour = "#e07b00";

// steps is where the point's last episode ended. score averages the episodes of the point, while
// mean and best are the running values at that last episode.
struct plot_point {
  double steps;
  double score;
  double mean;
  double best;
};

// One point per episode, or per run of `per` consecutive episodes past kPlotPoints of them.
double steps_at(const std::vector<uint64_t> &steps, size_t k) {
  // An episode without a recorded step count falls back to its 1-based number, so the curve still
  // advances.
  return k < steps.size() ? static_cast<double>(steps[k]) : static_cast<double>(k + 1);
}

std::vector<plot_point> points_of(const std::vector<int64_t> &scores,
                                  const std::vector<uint64_t> &steps) {
  const size_t n = scores.size();
  // Rounded up, so the number of points can't exceed kPlotPoints. If that were 1000, 2500 scores
  // would give 3499 / 1000 = 3 per point and 834 points.
  const size_t per = n <= kPlotPoints ? 1 : (n + kPlotPoints - 1) / kPlotPoints;
  std::vector<plot_point> points;
  double window = 0;  // sum of the last kPlotMeanWindow scores
  double best = 0;
  double run = 0;  // sum of the scores of the point's run
  for (size_t k = 0; k < n; ++k) {
    const auto s = static_cast<double>(scores[k]);
    window += s;
    // Drops the score that has just left the window, which keeps the running sum at one addition
    // and one subtraction per episode.
    if (k >= kPlotMeanWindow) window -= static_cast<double>(scores[k - kPlotMeanWindow]);
    // Seeded with the first score, because scores can be negative and a start of 0 would then
    // stand as the best.
    best = k == 0 ? s : std::max(best, s);
    run += s;
    const size_t in_run = k % per + 1;
    // The last run may be short and is closed anyway, averaged over its own length. The final
    // point is therefore at the last episode, which learning_curve_svg uses for the end of the x
    // axis.
    if (in_run == per || k + 1 == n) {
      // Early on the window isn't full, so the mean is over the episodes seen so far.
      const size_t in_window = std::min(k + 1, kPlotMeanWindow);
      points.push_back({steps_at(steps, k), run / static_cast<double>(in_run),
                        window / static_cast<double>(in_window), best});
      run = 0;
    }
  }
  return points;
}

// Round tick values (1, 2 or 5 times a power of ten apart) covering [low, high].
std::vector<double> ticks(double low, double high) {
  // high must be greater than low, or the logarithm has no finite value. The callers see to it:
  // the x range ends at 1 or more, the score range is at least 100 wide, and the episode range is
  // at least 1.
  const double span = high - low;
  const double raw = span / 6;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  // Takes the first round step that is no smaller than a sixth of the span. For -1000 to 100 the
  // raw step is 183.3 and the power 100, so 2 * 100 = 200 is chosen and the ticks are -1000, -800
  // and so on up to 0.
  for (double f : {1.0, 2.0, 5.0, 10.0})
    if (raw <= f * power) {
      step = f * power;
      break;
    }
  std::vector<double> t;
  // Starts at the first multiple of step inside the range. The small tolerance keeps the last tick
  // when repeated addition overshoots slightly, and a value that is nearly zero becomes 0.0 so
  // that it isn't printed as -0.
  for (double v = std::ceil(low / step) * step; v <= high + step * 1e-9; v += step)
    t.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
  return t;
}

std::string number(double v, const char *format) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

std::string escaped(const std::string &text) {
  std::string out;
  // A single pass over the input, so the ampersand of an inserted entity isn't escaped again.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Maps steps and scores (and shares, on the right-hand scale) onto the picture.
struct frame {
  // Both ranges must be wider than zero, since x() and y() divide by them.
  double x0, x1, y0, y1;  // the data ranges
  double x(double steps) const {
    return kLeft + (steps - x0) / (x1 - x0) * (kWidth - kLeft - kRight);
  }
  double y(double score) const {
    // SVG's y grows downwards, so the value is subtracted from the bottom edge: y0 lands at 405
    // and y1 at 70.
    return kHeight - kBottom - (score - y0) / (y1 - y0) * (kHeight - kTop - kBottom);
  }
  double y_share(double share) const {
    // Independent of the score range: a share of 0 is at the bottom edge, 1 at the top and 0.5 at
    // 237.5.
    return kHeight - kBottom - share * (kHeight - kTop - kBottom);
  }
};

// Steps as the axis shows them: 250000 as 250k, 1500000 as 1.5M.
std::string steps_text(double v) {
  if (std::fabs(v) >= 1e6) {
    // Two decimals are always printed, so stripping zeros stops at the point at the latest: 1.50
    // becomes 1.5, and 2.00 becomes 2. and then 2.
    std::string t = number(v / 1e6, "%.2f");
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
    return t + "M";
  }
  // Smaller values keep all their digits, so 5000 stays 5000.
  if (std::fabs(v) >= 1e4) return number(v / 1e3, "%.0f") + "k";
  return number(v, "%.0f");
}

std::string polyline(const std::vector<plot_point> &points, const frame &f,
                     double plot_point::*value, const char *name, const char *colour,
                     const char *width) {
  std::string s = std::string("<polyline class=\"") + name + "\" fill=\"none\" stroke=\"" + colour +
                  "\" stroke-width=\"" + width + "\" points=\"";
  // value picks the member to draw, so one function serves the three curves on the same x
  // positions. Without points the attribute is empty and nothing is drawn.
  for (size_t k = 0; k < points.size(); ++k) {
    if (k > 0) s += ' ';
    s += number(f.x(points[k].steps), "%.1f") + "," + number(f.y(points[k].*value), "%.1f");
  }
  return s + "\"/>\n";
}

std::string axes(const frame &f) {
  std::string s;
  const double left = kLeft, right = kWidth - kRight, top = kTop, bottom = kHeight - kBottom;
  s += "<rect x=\"" + number(left, "%.0f") + "\" y=\"" + number(top, "%.0f") + "\" width=\"" +
       number(right - left, "%.0f") + "\" height=\"" + number(bottom - top, "%.0f") +
       "\" fill=\"none\" stroke=\"#444\"/>\n";
  // These lines run across the whole picture as a grid, while the step ticks below are short marks
  // under the frame. The score range is at least 100 wide, so ticks are 20 or more apart and print
  // as whole numbers.
  for (double v : ticks(f.y0, f.y1)) {
    const std::string y = number(f.y(v), "%.1f");
    s += "<line x1=\"" + number(left - 5, "%.0f") + "\" y1=\"" + y + "\" x2=\"" +
         number(right, "%.0f") + "\" y2=\"" + y + "\" stroke=\"#ddd\"/>\n";
    s += "<text x=\"" + number(left - 8, "%.0f") + "\" y=\"" + y +
         "\" text-anchor=\"end\" dominant-baseline=\"middle\">" + number(v, "%.0f") + "</text>\n";
  }
  for (double v : ticks(f.x0, f.x1)) {
    const std::string x = number(f.x(v), "%.1f");
    s += "<line x1=\"" + x + "\" y1=\"" + number(bottom, "%.0f") + "\" x2=\"" + x + "\" y2=\"" +
         number(bottom + 5, "%.0f") + "\" stroke=\"#444\"/>\n";
    s += "<text x=\"" + x + "\" y=\"" + number(bottom + 20, "%.0f") + "\" text-anchor=\"middle\">" +
         steps_text(v) + "</text>\n";
  }
  s += "<text class=\"axis\" x=\"" + number((left + right) / 2, "%.0f") + "\" y=\"" +
       number(kHeight - 10, "%.0f") + "\" text-anchor=\"middle\">environment steps</text>\n";
  s += "<text class=\"axis\" transform=\"translate(18," + number((top + bottom) / 2, "%.0f") +
       ") rotate(-90)\" text-anchor=\"middle\">score</text>\n";
  return s;
}

std::string legend(bool evaluations) {
  struct item {
    const char *colour;
    const char *text;
  };
  // The 100 is fixed text and the colours repeat those passed to polyline, so a change to
  // kPlotMeanWindow or to a curve's colour has to be made here as well.
  std::vector<item> items = {
      {"#9aa", "score"}, {"#1f5fbf", "mean of the last 100 episodes"}, {"#c22", "best so far"}};
  if (evaluations) items.push_back({kEvalColour, "evaluation: episodes lapped, 95 % interval"});
  std::string s;
  double x = kLeft;
  for (const item &i : items) {
    const std::string y = number(32, "%.0f");
    s += "<line x1=\"" + number(x, "%.0f") + "\" y1=\"" + y + "\" x2=\"" + number(x + 20, "%.0f") +
         "\" y2=\"" + y + "\" stroke=\"" + i.colour + "\" stroke-width=\"3\"/>\n";
    s += "<text x=\"" + number(x + 25, "%.0f") + "\" y=\"" + y +
         "\" dominant-baseline=\"middle\">" + i.text + "</text>\n";
    // The text isn't measured; 7 units a character is an estimate that leaves room for the next
    // entry. The five letters of "score" advance x by 95, from 80 to 175.
    x += 60 + 7.0 * static_cast<double>(std::strlen(i.text));
  }
  return s;
}

// The episodes along the top: round episode numbers at the steps their episode ended.
std::string episode_scale(const std::vector<uint64_t> &steps, size_t episodes, const frame &f) {
  if (episodes == 0) return "";
  std::string s;
  const double top = kTop;
  // Episodes are numbered from 0 here, so the last is episodes - 1. A single episode would give an
  // empty range, so it uses 0 to 1.
  for (double v : ticks(0, static_cast<double>(episodes > 1 ? episodes - 1 : 1))) {
    const auto k = static_cast<size_t>(v);
    // Skips a tick past the last episode, such as 1 when there is only one.
    if (k >= episodes) continue;
    // Placed by the step the episode ended at, so equal episode counts needn't be equally far
    // apart.
    const std::string x = number(f.x(steps_at(steps, k)), "%.1f");
    s += "<line class=\"episode-tick\" x1=\"" + x + "\" y1=\"" + number(top - 5, "%.0f") +
         "\" x2=\"" + x + "\" y2=\"" + number(top, "%.0f") + "\" stroke=\"#444\"/>\n";
    s += "<text x=\"" + x + "\" y=\"" + number(top - 8, "%.0f") +
         "\" text-anchor=\"middle\" font-size=\"10\">" + number(v, "%.0f") + "</text>\n";
  }
  s += "<text class=\"axis\" x=\"" + number(kLeft - 8, "%.0f") + "\" y=\"" +
       number(top - 8, "%.0f") + "\" text-anchor=\"end\" font-size=\"10\">episode</text>\n";
  return s;
}

// The evaluations' scale on the right: the share of episodes lapped.
std::string share_scale(const frame &f) {
  std::string s;
  const double right = kWidth - kRight;
  // A fixed scale from 0 to 100 %, unlike the score axis, which follows the data.
  for (int v = 0; v <= 100; v += 20) {
    const std::string y = number(f.y_share(v / 100.0), "%.1f");
    s += "<line x1=\"" + number(right, "%.0f") + "\" y1=\"" + y + "\" x2=\"" +
         number(right + 5, "%.0f") + "\" y2=\"" + y + "\" stroke=\"" + kEvalColour + "\"/>\n";
    s += "<text x=\"" + number(right + 8, "%.0f") + "\" y=\"" + y +
         "\" dominant-baseline=\"middle\" fill=\"" + kEvalColour + "\">" + std::to_string(v) +
         "%</text>\n";
  }
  s += "<text class=\"axis\" transform=\"translate(" + number(kWidth - 8, "%.0f") + "," +
       number((kTop + kHeight - kBottom) / 2, "%.0f") +
       ") rotate(90)\" text-anchor=\"middle\" fill=\"" + kEvalColour +
       "\">episodes lapped</text>\n";
  return s;
}

// The evaluations as circles at their share of episodes lapped with a bar over its interval, each
// with its step, episode, share and mean return as a tooltip.
std::string evaluation_marks(const std::vector<evaluation_point> &evaluations, const frame &f) {
  std::string s;
  for (const evaluation_point &e : evaluations) {
    const std::string x = number(f.x(e.steps), "%.1f");
    // The bar is drawn before the circle, so the circle stays visible on top of it.
    s += "<line class=\"interval\" x1=\"" + x + "\" y1=\"" + number(f.y_share(e.low), "%.1f") +
         "\" x2=\"" + x + "\" y2=\"" + number(f.y_share(e.high), "%.1f") + "\" stroke=\"" +
         kEvalColour + "\" stroke-width=\"1.5\"/>\n";
    s += "<circle class=\"evaluation\" cx=\"" + x + "\" cy=\"" + number(f.y_share(e.lapped), "%.1f") +
         "\" r=\"3.5\" fill=\"" + kEvalColour + "\"><title>step " + number(e.steps, "%.0f") +
         " (episode " + number(e.episode, "%.0f") + "): " + number(100 * e.lapped, "%.0f") +
         "% lapped (" + number(100 * e.low, "%.0f") + "-" + number(100 * e.high, "%.0f") +
         "%), mean return " + number(e.mean_return, "%.0f") + "</title></circle>\n";
  }
  return s;
}

}  // namespace

std::string learning_curve_svg(const std::vector<int64_t> &scores,
                               const std::vector<uint64_t> &steps, const std::string &title,
                               const std::vector<evaluation_point> &evaluations) {
  const std::vector<plot_point> points = points_of(scores, steps);
  // The range of a picture without episodes, which open() draws before training starts: axes with
  // empty curves.
  frame f{0, 1, -1000, 100};
  if (!points.empty()) {
    f.x1 = std::max(1.0, points.back().steps);
    // Restarts the score range from the data, so the placeholder range above doesn't stretch it.
    f.y0 = f.y1 = points[0].score;
    for (const plot_point &p : points)
      for (double v : {p.score, p.mean, p.best}) {
        f.y0 = std::min(f.y0, v);
        f.y1 = std::max(f.y1, v);
      }
  }
  // An evaluation can fall after the last finished episode, so the axis is widened to keep its
  // mark inside the picture.
  for (const evaluation_point &e : evaluations) f.x1 = std::max(f.x1, e.steps);
  if (!points.empty() && f.y1 - f.y0 < 100)
    f.y1 = f.y0 + 100;  // a flat curve still gets an axis
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
      number(kWidth, "%.0f") + "\" height=\"" + number(kHeight, "%.0f") + "\" viewBox=\"0 0 " +
      number(kWidth, "%.0f") + " " + number(kHeight, "%.0f") +
      "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  // The title is text from the caller and has to be escaped for XML. The number of points is named
  // only when episodes were merged.
  s += "<text class=\"title\" x=\"10\" y=\"14\" font-size=\"13\">" + escaped(title) + " (" +
       std::to_string(scores.size()) + " episodes" +
       (points.size() < scores.size() ? ", " + std::to_string(points.size()) + " points" : "") +
       ")</text>\n";
  s += legend(!evaluations.empty());
  // SVG paints in document order: grid first, then the curves, with the evaluation marks on top.
  s += axes(f);
  s += episode_scale(steps, scores.size(), f);
  if (!evaluations.empty()) s += share_scale(f);
  s += polyline(points, f, &plot_point::score, "score", "#9aa", "1");
  s += polyline(points, f, &plot_point::mean, "mean", "#1f5fbf", "2");
  s += polyline(points, f, &plot_point::best, "best", "#c22", "2");
  s += evaluation_marks(evaluations, f);
  return s + "</svg>\n";
}

bool replace_file(const std::string &path, const std::string &text, std::string &reason) {
  std::string why;
  if (neurons::detail::write_whole_file(path, text, why) == 0) return true;
  reason = "cannot write " + why;
  return false;
}

bool plot_log::open(const std::string &path, const std::string &title, std::string &reason) {
  path_ = path;
  title_ = title;
  // Drawing at once reports an unwritable path to the caller straight away, and shows whatever
  // restore() put in before.
  return replace_file(path_, learning_curve_svg(scores_, steps_, title_, evaluations_), reason);
}

bool plot_log::draw() {
  // Without a path there is nothing to draw. After a failed write no further attempt is made, so
  // the message below is printed once and finish() still returns false.
  if (path_.empty() || !good_) return good_;
  std::string reason;
  good_ = replace_file(path_, learning_curve_svg(scores_, steps_, title_, evaluations_), reason);
  if (!good_)
    std::fprintf(stderr, "drive_train: %s; the plot is no longer drawn\n", reason.c_str());
  return good_;
}

void plot_log::episode_ended(const episode_record &r) {
  // Both lists grow together, so one index means the same episode in each. They fill even when no
  // redraw is due, and the next drawing includes them.
  scores_.push_back(r.score);
  steps_.push_back(r.total_steps);
  if (scores_.size() % kPlotRedrawEvery == 0) draw();
}

// Doesn't redraw; the mark appears with the next periodic drawing or at finish().
void plot_log::add_evaluation(const evaluation_point &p) { evaluations_.push_back(p); }

void plot_log::restore(std::vector<int64_t> scores, std::vector<uint64_t> steps,
                       std::vector<evaluation_point> evaluations) {
  // Only replaces the data. The redraw rhythm follows the restored number of scores, so it
  // continues where the earlier part stopped.
  scores_ = std::move(scores);
  steps_ = std::move(steps);
  evaluations_ = std::move(evaluations);
}

// Brings in the episodes and evaluations added since the last periodic drawing.
bool plot_log::finish() { return draw(); }

}  // namespace drive
