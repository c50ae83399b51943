// The SVG learning curve: one point per episode up to the thinning, the three series, an escaped
// title, the file replaced whole, and the redraws of a run.
#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "testing/train_fixture.h"
#include "train/plot.h"

namespace {

using namespace train_testing;
using neurons_testing::read_file;
using neurons_testing::ScratchDir;

struct xy {
  double x, y;
};

// The points of the polyline of class name (read by hand: a regular expression over thousands of
// points recurses too deep for a sanitizer's stack).
std::vector<xy> series(const std::string &svg, const std::string &name) {
  const size_t line = svg.find("<polyline class=\"" + name + "\"");
  const size_t from = line == std::string::npos ? line : svg.find(" points=\"", line);
  if (from == std::string::npos) {
    ADD_FAILURE() << "no series " << name;
    return {};
  }
  const size_t begin = from + 9;
  const std::string text = svg.substr(begin, svg.find('"', begin) - begin);
  std::vector<xy> points;
  for (const char *p = text.c_str(); *p != '\0';) {
    char *end = nullptr;
    xy point{std::strtod(p, &end), 0};
    EXPECT_EQ(*end, ',') << name << " at " << (p - text.c_str());
    if (*end != ',') break;
    point.y = std::strtod(end + 1, &end);
    points.push_back(point);
    p = *end == ' ' ? end + 1 : end;
  }
  return points;
}

// "(n episodes", as the title ends; built piecewise, as GCC 12 warns wrongly on "(" + to_string.
std::string episodes_in_title(size_t n) {
  std::string text(1, '(');
  text += std::to_string(n);
  text += " episodes";
  return text;
}

std::vector<int64_t> scores_of(size_t n) {
  std::vector<int64_t> scores;
  for (size_t k = 0; k < n; ++k)
    scores.push_back(static_cast<int64_t>((k * 7919) % 23) * 100 - 1000);
  return scores;
}

TEST(LearningCurve, OnePointPerEpisodeUpToTheThinning) {
  struct Case {
    size_t episodes, points;
  };
  const Case cases[] = {{1, 1},       {2, 2},       {300, 300},    {2000, 2000},
                        {2001, 1001}, {5000, 1667}, {100000, 2000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.episodes);
    const std::string svg = drive::learning_curve_svg(scores_of(c.episodes), {}, "drive_train C");
    for (const char *name : {"score", "mean", "best"}) {
      const std::vector<xy> p = series(svg, name);
      EXPECT_EQ(p.size(), c.points) << name;
      for (size_t k = 1; k < p.size(); ++k) EXPECT_GT(p[k].x, p[k - 1].x) << name << " " << k;
    }
    EXPECT_NE(svg.find(episodes_in_title(c.episodes)), std::string::npos);
  }
}

// The best so far never falls (SVG's y axis points down); the running mean lies between the
// lowest and the highest score; the score series passes through every score when not thinned.
TEST(LearningCurve, SeriesKeepTheirOrder) {
  const std::vector<int64_t> scores = scores_of(500);
  const std::string svg = drive::learning_curve_svg(scores, {}, "t");
  const std::vector<xy> score = series(svg, "score"), mean = series(svg, "mean"),
                        best = series(svg, "best");
  ASSERT_EQ(score.size(), 500u);
  double low = score[0].y, high = score[0].y;
  for (const xy &p : score) {
    low = std::min(low, p.y);
    high = std::max(high, p.y);
  }
  for (size_t k = 1; k < best.size(); ++k) EXPECT_LE(best[k].y, best[k - 1].y) << k;
  for (size_t k = 0; k < mean.size(); ++k) {
    EXPECT_GE(mean[k].y, low - 0.1) << k;
    EXPECT_LE(mean[k].y, high + 0.1) << k;
  }
  // equal scores sit on one height, a higher score higher up
  for (size_t k = 1; k < scores.size(); ++k) {
    if (scores[k] == scores[k - 1]) {
      EXPECT_EQ(score[k].y, score[k - 1].y);
    } else {
      EXPECT_EQ(scores[k] > scores[k - 1], score[k].y < score[k - 1].y) << k;
    }
  }
}

TEST(LearningCurve, AxesAreLabelledAndTheTitleEscaped) {
  const std::string svg =
      drive::learning_curve_svg(scores_of(10), {}, "drive_train --csv='a&b<c>.csv' \"C\"");
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
  EXPECT_NE(svg.find(">environment steps</text>"), std::string::npos);
  EXPECT_NE(svg.find(">episode</text>"), std::string::npos);  // the second scale
  EXPECT_NE(svg.find(">score</text>"), std::string::npos);
  EXPECT_NE(svg.find("drive_train --csv='a&amp;b&lt;c&gt;.csv' &quot;C&quot;"), std::string::npos);
  EXPECT_EQ(svg.find("a&b"), std::string::npos);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  // an empty run still draws its axes
  const std::string empty = drive::learning_curve_svg({}, {}, "t");
  EXPECT_NE(empty.find(">environment steps</text>"), std::string::npos);
  EXPECT_TRUE(series(empty, "score").empty());
}

TEST(ReplaceFile, WritesWholeAndLeavesNothingBeside) {
  ScratchDir dir("train_plot");
  const std::string path = dir.path() + "/curve.svg";
  std::string reason;
  ASSERT_TRUE(drive::replace_file(path, "first", reason)) << reason;
  ASSERT_TRUE(drive::replace_file(path, "second", reason)) << reason;
  EXPECT_EQ(read_file(path), "second");
  EXPECT_EQ(files_starting(dir.path(), "").size(), 1u);
  EXPECT_FALSE(drive::replace_file(dir.path() + "/no/such/folder.svg", "x", reason));
  EXPECT_EQ(reason.rfind("cannot write " + dir.path() + "/no/such/folder.svg: ", 0), 0u) << reason;
  EXPECT_EQ(files_starting(dir.path(), "").size(), 1u);
}

// No name beside the plot is predictable: a symbolic link planted at any name the writer could
// be guessed to use (the plot's name with a suffix and the process number) is never followed.
TEST(ReplaceFile, PlantedLinksBesideThePlotAreNotFollowed) {
  ScratchDir dir("train_plot");
  const std::string path = dir.path() + "/run.svg", victim = dir.path() + "/victim";
  std::ofstream(victim) << "not yours";
  const std::string pid = std::to_string(getpid());
  const std::string planted[] = {path + ".part." + pid, path + ".part." + pid + ".0",
                                 path + ".tmp." + pid + ".0", path + ".tmp"};
  for (const std::string &name : planted) ASSERT_EQ(symlink(victim.c_str(), name.c_str()), 0);
  std::string reason;
  ASSERT_TRUE(drive::replace_file(path, "<svg/>", reason)) << reason;
  EXPECT_EQ(read_file(path), "<svg/>");
  EXPECT_EQ(read_file(victim), "not yours");
  for (const std::string &name : planted) {
    struct stat s {};
    EXPECT_TRUE(lstat(name.c_str(), &s) == 0 && S_ISLNK(s.st_mode)) << name;
  }
  EXPECT_EQ(files_starting(dir.path(), "").size(), 2u + std::size(planted));
}

// During a run the plot is redrawn after every 50th episode and at the end.
TEST(PlotLog, RedrawsEveryFiftyEpisodesAndAtTheEnd) {
  ScratchDir dir("train_plot");
  const std::string path = dir.path() + "/run.svg";
  drive::plot_log plot;
  std::string reason;
  ASSERT_TRUE(plot.open(path, "drive_train C", reason)) << reason;
  EXPECT_NE(read_file(path).find("(0 episodes)"), std::string::npos);
  drive::episode_record r{};
  for (uint64_t k = 0; k < 120; ++k) {
    r.episode = k;
    r.score = static_cast<int64_t>(k);
    plot.episode_ended(r);
    const size_t drawn = (k + 1) / 50 * 50;
    ASSERT_NE(read_file(path).find(episodes_in_title(drawn) + ")"), std::string::npos)
        << "after episode " << k;
  }
  EXPECT_TRUE(plot.finish());
  EXPECT_EQ(series(read_file(path), "score").size(), 120u);
  drive::plot_log nowhere;
  EXPECT_FALSE(nowhere.open(dir.path() + "/none/run.svg", "t", reason));
}

}  // namespace
