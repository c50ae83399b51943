// drive_train's reports: the progress line on a terminal and off it, the CSV line, the summary,
// and drawings without colours.
#include <cstdio>

#include "display/colour.h"
#include "testing/train_fixture.h"

namespace {

using namespace train_testing;

std::string text_of(std::FILE *f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  return text;
}

drive::run_totals totals(uint64_t episode, uint64_t steps, bool has_best, int64_t best,
                         uint64_t laps, float epsilon) {
  drive::run_totals t;
  t.episode = episode;
  t.total_steps = steps;
  t.has_best = has_best;
  t.best = best;
  t.laps = laps;
  t.epsilon = epsilon;
  return t;
}

TEST(ProgressLine, Text) {
  EXPECT_EQ(drive::progress_line::text(totals(12, 3456, true, -800, 2, 0.5f), 1234.4),
            "episode 12  steps 3456  1234 steps/s  best -800  laps 2  epsilon 0.5000");
  EXPECT_EQ(drive::progress_line::text(totals(0, 7, false, 0, 0, 0.99f), 0),
            "episode 0  steps 7  0 steps/s  best -  laps 0  epsilon 0.9900");
}

// With a budget the line shows the steps (or, without a step bound, the episodes) done of it and
// the time left at the pace so far, the nearer end of the two when both bound the run.
TEST(ProgressLine, BudgetAndTimeLeft) {
  const drive::run_totals t = totals(50, 250000, true, 700, 1, 0.01f);
  const struct {
    drive::run_budget budget;
    double elapsed;
    const char *done;  // what follows "episode "
    const char *left;
  } cases[] = {
      {{1000000, 0}, 10.0, "50  steps 250000 of 1000000 (25%)", "30 s left"},
      {{1000000, 10000}, 10.0, "50  steps 250000 of 1000000 (25%)", "30 s left"},
      {{0, 10000}, 10.0, "50 of 10000  steps 250000", "33 min 10 s left"},
      {{1000000, 100}, 10.0, "50  steps 250000 of 1000000 (25%)", "10 s left"},
      {{0, 200000}, 36.0, "50 of 200000  steps 250000", "39 h 59 min left"},
      {{250000, 0}, 4.0, "50  steps 250000 of 250000 (100%)", "0 s left"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.left);
    EXPECT_EQ(drive::progress_line::text(t, 25000, c.budget, c.elapsed),
              std::string("episode ") + c.done +
                  "  25000 steps/s  best 700  laps 1  epsilon 0.0100  " + c.left);
  }
  // nothing to go by yet: no time told
  EXPECT_EQ(drive::progress_line::time_left(totals(0, 0, false, 0, 0, 1), {1000, 10}, 0.5), "");
  EXPECT_EQ(drive::progress_line::time_left(t, {}, 10.0), "");
}

// Off a terminal every progress is a line of its own; on one the line is redrawn in place after a
// carriage return, a shorter line covering the longer one before with spaces, and finish() ends
// it. Neither holds an escape byte.
TEST(ProgressLine, LinesOffATerminalRedrawnOnOne) {
  std::FILE *plain = std::tmpfile();
  {
    drive::progress_line p(plain, false, 0.0);
    p.stepped(totals(1, 100000, true, 700, 1, 0.01f));
    p.stepped(totals(2, 100001, true, 700, 1, 0.01f));
  }
  const std::vector<std::string> lines = lines_of(text_of(plain));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("episode 1  steps 100000  ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("episode 2  steps 100001  ", 0), 0u) << lines[1];
  std::fclose(plain);

  std::FILE *term = std::tmpfile();
  drive::progress_line p(term, true, 0.0);
  p.print(totals(1000, 100000, true, 700, 1, 0.01f));
  p.print(totals(1, 2, true, 700, 1, 0.01f));
  p.finish();
  const std::string text = text_of(term);
  std::fclose(term);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  ASSERT_EQ(text.front(), '\r');
  ASSERT_EQ(text.back(), '\n');
  const size_t second = text.find('\r', 1);
  ASSERT_NE(second, std::string::npos);
  const std::string first_line = text.substr(1, second - 1);
  const std::string second_line = text.substr(second + 1, text.size() - second - 2);
  EXPECT_EQ(second_line.rfind("episode 1  steps 2  ", 0), 0u) << second_line;
  // the steps per second depend on the clock, the rest of the line does not
  const size_t drawn = second_line.find_last_not_of(' ') + 1;
  EXPECT_EQ(second_line.size(), std::max(drawn, first_line.size()));
}

TEST(ProgressLine, AtMostOncePerInterval) {
  std::FILE *f = std::tmpfile();
  {
    drive::progress_line p(f, false, 3600.0);
    for (uint64_t k = 1; k <= 1000; ++k) p.stepped(totals(0, k, false, 0, 0, 0.5f));
  }
  EXPECT_EQ(text_of(f), "");
  std::fclose(f);
}

TEST(CsvLog, LineAndHeader) {
  const drive::episode_record r = {41, 250, 9000,  1200,   1200,   drive::episode_end::stall,
                                   10, 1,   0.25f, 0.001f, 12.3456};
  EXPECT_EQ(drive::csv_log::line(r), "41,250,9000,1200,1200,stall,10,1,0.25,0.00100000005,12.346");
  EXPECT_STREQ(drive::csv_log::header(),
               "episode,steps,total_steps,score,best,end,blocks,laps,epsilon,learning_rate,"
               "wall_seconds");
}

TEST(CsvLog, RefusesAFileItCannotWrite) {
  drive::csv_log log;
  std::string reason;
  EXPECT_FALSE(log.open("/nonexistent-folder/run.csv", "drive_train C", reason));
  EXPECT_EQ(reason.rfind("cannot write /nonexistent-folder/run.csv: ", 0), 0u) << reason;
}

TEST(Summary, NamesTheRunAndItsFiles) {
  drive::train_outcome o;
  o.episodes = 300;
  o.total_steps = 45000;
  o.seconds = 2.0;
  o.has_best = true;
  o.best = 800;
  o.laps = 3;
  o.pairs_written = 4;
  o.best_pair = {"out/.ff_main_x_800.txt", "out/.ff_target_x_800.txt", 800};
  o.last_pair = {"out/.ff_last_main.txt", "out/.ff_last_target.txt", -900};
  o.best_named = {"out/best_main.txt", "out/best_target.txt", 800};
  o.last_named = {"out/last_main.txt", "out/last_target.txt", -900};
  const std::string s = drive::run_summary(o, 42, {"run.csv", "run.svg"});
  for (const char *part :
       {"episodes     300\n", "steps        45000\n", "wall time    2.0 s (22500 steps/s)\n",
        "best score   800\n", "laps         3\n", "seed         42\n",
        "best pair    out/best_main.txt\n             out/best_target.txt\n"
        "             out/.ff_main_x_800.txt\n             out/.ff_target_x_800.txt\n"
        "             (4 best-episode pairs written in all)\n"
        "last pair    out/last_main.txt\n             out/last_target.txt\n"
        "             out/.ff_last_main.txt\n             out/.ff_last_target.txt\n",
        "csv          run.csv\n", "plot         run.svg\n"})
    EXPECT_NE(s.find(part), std::string::npos) << part << " in\n" << s;
  EXPECT_EQ(s.find("interrupted"), std::string::npos);
  o.interrupted = true;
  o.has_best = false;
  o.last_pair = {};
  o.last_named = {};
  const std::string cut = drive::run_summary(o, 42, {});
  EXPECT_EQ(cut.rfind("interrupted", 0), 0u) << cut;
  EXPECT_NE(cut.find("best pair    none written\n"), std::string::npos) << cut;
  EXPECT_EQ(cut.find("last pair"), std::string::npos) << cut;
  EXPECT_EQ(cut.find("csv "), std::string::npos) << cut;
}

// With the colours off (NO_COLOR) the map drawing is the same picture without colour sequences,
// the red cells around the point marked '@' so that it still shows.
TEST(DrawingColours, OffLeavesOnlyTheCharacters) {
  Agent a = seeded_agent(1, 'C', 1);
  vehicle *v = a->vehicle;
  const auto draw = [&] {
    return neurons_testing::capture_fd(
        1, [&] { print2D_blocks_indexOne_withPoint(v->blocks, 12, 12, v->position); });
  };
  const std::string coloured = draw();
  drive::detail::drawing_colours = false;
  const std::string plain = draw();
  drive::detail::drawing_colours = true;
  EXPECT_NE(coloured.find("\x1b[0;31m"), std::string::npos);
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  const std::string red = "\x1b[0;31m", normal = "\x1b[0;37m";
  std::string stripped;
  for (size_t at = 0; at < coloured.size();) {
    if (coloured.compare(at, red.size(), red) == 0) {
      stripped += '@';  // the cell the sequence colours
      at += red.size() + 1;
    } else if (coloured.compare(at, normal.size(), normal) == 0) {
      at += normal.size();
    } else {
      stripped += coloured[at++];
    }
  }
  EXPECT_NE(plain.find('@'), std::string::npos);
  EXPECT_EQ(stripped, plain);
}

}  // namespace
