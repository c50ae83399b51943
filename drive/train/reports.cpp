// drive_train's progress line, CSV log and summary.
#include "train/reports.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "runtime/detail/file_writer.h"

namespace drive {

namespace {

// Without a best score t.best means nothing, so a dash stands in its place.
std::string formatted_best(const run_totals &t) {
  return t.has_best ? std::to_string(t.best) : std::string("-");
}

// The format must take exactly one double; text past 63 characters is cut off.
std::string quantity(double v, const char *format) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

}  // namespace

// ---- progress ----

progress_line::progress_line(std::FILE *to, bool terminal, double interval_seconds)
    : to_(to),
      terminal_(terminal),
      interval_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(interval_seconds))),
      last_(std::chrono::steady_clock::now()),
      start_(last_) {}

// Ends a line still drawn in place, so later output starts on a row of its own; after an explicit
// finish() this does nothing.
progress_line::~progress_line() { finish(); }

// With an empty budget the line has neither an "of" part nor a time left.
std::string progress_line::text(const run_totals &t, double rate) { return text(t, rate, {}, 0); }

std::string progress_line::text(const run_totals &t, double rate, const run_budget &b,
                                double elapsed) {
  std::string episodes = std::to_string(t.episode);
  // The episode goal shows only when there is no step bound; with both set, the steps alone carry
  // the goal and the percentage.
  if (b.episodes != 0 && b.max_steps == 0) episodes += " of " + std::to_string(b.episodes);
  std::string steps = std::to_string(t.total_steps);
  // For example, 2500 steps of 10000 read "2500 of 10000 (25%)".
  if (b.max_steps != 0)
    steps += " of " + std::to_string(b.max_steps) + " (" +
             quantity(100.0 * static_cast<double>(t.total_steps) / static_cast<double>(b.max_steps),
                      "%.0f") +
             "%)";
  std::string line = "episode " + episodes + "  steps " + steps + "  " + quantity(rate, "%.0f") +
                     " steps/s  best " + formatted_best(t) + "  laps " + std::to_string(t.laps) +
                     "  epsilon " + quantity(t.epsilon, "%.4f");
  const std::string left = time_left(t, b, elapsed);
  if (!left.empty()) line += "  " + left;
  return line;
}

std::string progress_line::time_left(const run_totals &t, const run_budget &b, double elapsed) {
  // the run ends at its step bound or after its last episode, whichever comes first; each
  // estimate assumes the pace so far
  double left = -1;
  // Keeps the smallest estimate, since the bound reached first ends the run; -1 means there is
  // none yet.
  const auto take = [&left](double estimate) {
    if (left < 0 || estimate < left) left = estimate;
  };
  // 200 of 1000 steps in 50 s leave 50 * 800 / 200 = 200 s. The min keeps the unsigned subtraction
  // from wrapping once the count passes the bound, and a count of zero gives no estimate instead
  // of a division by zero.
  if (b.max_steps != 0 && t.total_steps > 0 && elapsed > 0)
    take(elapsed * static_cast<double>(b.max_steps - std::min(t.total_steps, b.max_steps)) /
         static_cast<double>(t.total_steps));
  if (b.episodes != 0 && t.episode > 0 && elapsed > 0)
    take(elapsed * static_cast<double>(b.episodes - std::min(t.episode, b.episodes)) /
         static_cast<double>(t.episode));
  if (left < 0) return {};
  // Rounding to whole seconds comes before the unit is chosen, so 59.6 s becomes 60 and reads "1
  // min 00 s left", never "60 s left".
  const auto s = static_cast<uint64_t>(left + 0.5);
  char text[64];
  if (s < 60)
    std::snprintf(text, sizeof text, "%llu s left", static_cast<unsigned long long>(s));
  else if (s < 3600)
    std::snprintf(text, sizeof text, "%llu min %02llu s left",
                  static_cast<unsigned long long>(s / 60), static_cast<unsigned long long>(s % 60));
  else
    std::snprintf(text, sizeof text, "%llu h %02llu min left",
                  static_cast<unsigned long long>(s / 3600),
                  static_cast<unsigned long long>(s % 3600 / 60));
  return text;
}

// Called as the run starts: the elapsed time counts from here, and starting at first_steps keeps a
// resumed run's earlier steps out of the first rate.
void progress_line::set_budget(const run_budget &b) {
  budget_ = b;
  start_ = std::chrono::steady_clock::now();
  last_steps_ = b.first_steps;
}

// Meant to be called at each step: until the interval has passed it costs one clock reading and
// prints nothing.
void progress_line::stepped(const run_totals &t) {
  if (std::chrono::steady_clock::now() - last_ >= interval_) print(t);
}

// The rate covers only the stretch since the previous print, whereas the time left rests on the
// pace of the whole run. Both last_ values are replaced only after the rate's inputs have been
// taken from them.
void progress_line::print(const run_totals &t) {
  const auto now = std::chrono::steady_clock::now();
  const double elapsed = std::chrono::duration<double>(now - last_).count();
  // a count that went back belongs to another loop (an evaluation after the training)
  const uint64_t steps = t.total_steps >= last_steps_ ? t.total_steps - last_steps_ : t.total_steps;
  const double rate = elapsed > 0 ? static_cast<double>(steps) / elapsed : 0;
  last_ = now;
  last_steps_ = t.total_steps;
  // total_steps includes the steps of a resumed run's earlier part, so its seconds must be added
  // too, or the pace would come out too high.
  std::string line = text(t, rate, budget_,
                          budget_.earlier_seconds +
                              std::chrono::duration<double>(now - start_).count());
  if (terminal_) {
    // spaces cover what a longer line before left on the terminal's line
    const size_t width = line.size();
    // The width kept is that before padding: after 80 characters a line of 74 gets 6 spaces, and
    // the next is measured against 74.
    if (width < drawn_width_) line.append(drawn_width_ - width, ' ');
    drawn_width_ = width;
    std::fprintf(to_, "\r%s", line.c_str());
    open_line_ = true;
  } else {
    std::fprintf(to_, "%s\n", line.c_str());
  }
  std::fflush(to_);
}

// Does nothing unless a line drawn in place is open, so it may be called repeatedly. The width is
// cleared because the next line starts on an empty row with nothing to cover.
void progress_line::finish() {
  if (!open_line_) return;
  std::fputc('\n', to_);
  std::fflush(to_);
  open_line_ = false;
  drawn_width_ = 0;
}

// ---- CSV ----

csv_log::csv_log() = default;
csv_log::~csv_log() = default;

bool csv_log::open(const std::string &path, const std::string &command_line, std::string &reason) {
  return log_.open(path, "# " + command_line + "\n" + header() + "\n", reason);
}

bool csv_log::reopen(const std::string &path, uint64_t length, uint64_t hash,
                     std::string &reason) {
  return log_.reopen(path, length, hash, reason);
}

const char *csv_log::header() {
  return "episode,steps,total_steps,score,best,end,blocks,laps,epsilon,learning_rate,wall_seconds";
}

// The fields must stay in the order of header(). Nine significant digits are enough to read a
// float back unchanged, and the text carries no line end.
std::string csv_log::line(const episode_record &r) {
  char text[320];
  std::snprintf(text, sizeof text,
                "%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRId64 ",%" PRId64 ",%s,%" PRIu64
                ",%" PRIu64 ",%.9g,%.9g,%.3f",
                r.episode, r.steps, r.total_steps, r.score, r.best, episode_end_name(r.end),
                r.blocks, r.laps, static_cast<double>(r.epsilon),
                static_cast<double>(r.learning_rate), r.seconds);
  return text;
}

void csv_log::episode_ended(const episode_record &r) { log_.add(line(r)); }

// ---- summary ----

std::string run_summary(const train_outcome &o, unsigned seed, const summary_files &files) {
  std::string s;
  if (o.interrupted) s += "interrupted: the run ended early\n";
  // A run that took no measurable time reports a rate of 0 instead of dividing by zero.
  const double rate = o.seconds > 0 ? static_cast<double>(o.total_steps) / o.seconds : 0;
  s += "episodes     " + std::to_string(o.episodes) + "\n";
  s += "steps        " + std::to_string(o.total_steps) + "\n";
  s += "wall time    " + quantity(o.seconds, "%.1f") + " s (" + quantity(rate, "%.0f") +
       " steps/s)\n";
  s += "best score   " + (o.has_best ? std::to_string(o.best) : std::string("-")) + "\n";
  s += "laps         " + std::to_string(o.laps) + "\n";
  s += "seed         " + std::to_string(seed) + "\n";
  // Adds nothing for a pair without a main file; otherwise the target goes on a second line,
  // indented by the 13 characters of the label so the paths line up.
  const auto pair_lines = [&s](const char *label, const pair_files &p) {
    if (p.main.empty()) return;
    s += std::string(label) + p.main + "\n";
    s += "             " + p.target + "\n";
  };
  if (o.has_best) {
    pair_lines("best pair    ", o.best_named);
    // The label belongs to whichever pair is printed first: if a named pair stands above, this one
    // gets blanks of the same width.
    pair_lines(o.best_named.main.empty() ? "best pair    " : "             ", o.best_pair);
    s += "             (" + std::to_string(o.pairs_written) +
         " best-episode pairs written in all)\n";
  } else {
    s += "best pair    none written\n";
  }
  // The last pair does not depend on there being a best score; with both of its pairs empty, no
  // line appears at all.
  pair_lines("last pair    ", o.last_named);
  pair_lines(o.last_named.main.empty() ? "last pair    " : "             ", o.last_pair);
  if (!files.csv.empty()) s += "csv          " + files.csv + "\n";
  if (!files.plot.empty()) s += "plot         " + files.plot + "\n";
  return s;
}

}  // namespace drive
