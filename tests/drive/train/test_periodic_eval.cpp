// Evaluation during training: rows at every multiple of the interval, on starts that repeat from
// one evaluation to the next; the kept pair is the network evaluated and is replaced only on
// evidence; the held-out score drives other starts; and the training run is the same bits with
// and without it.
#include <algorithm>
#include <cstring>
#include <map>

#include "testing/train_fixture.h"
#include "train/eval.h"
#include "train/periodic_eval.h"
#include "train/plot.h"

namespace {

using namespace train_testing;
using neurons_testing::read_file;
using neurons_testing::ScratchDir;

drive::periodic_eval_plan every(uint64_t steps, size_t episodes, uint64_t max_steps, unsigned seed,
                                const std::string &out) {
  drive::periodic_eval_plan p;
  p.every = steps;
  p.episodes = episodes;
  p.held_out_episodes = episodes;
  p.max_steps = max_steps;
  p.seed = seed;
  p.out_dir = out;
  p.command_line = "drive_train --eval-every=" + std::to_string(steps);
  return p;
}

bool same_bits(const std::vector<float> &a, const std::vector<float> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

void expect_same_result(const drive::eval_result &a, const drive::eval_result &b) {
  EXPECT_EQ(a.episodes, b.episodes);
  EXPECT_EQ(a.steps, b.steps);
  EXPECT_EQ(a.laps, b.laps);
  EXPECT_EQ(a.lapped, b.lapped);
  EXPECT_EQ(a.blocks, b.blocks);
  EXPECT_EQ(a.score_sum, b.score_sum);
  for (size_t e = 0; e < drive::kEpisodeEnds; ++e) EXPECT_EQ(a.ends[e], b.ends[e]) << e;
}

void freeze(neurons_TYPE_FLOAT *net) {
  for (; net != nullptr; net = net->next) net->learning_rate = 0;
}

drive::train_plan steps_plan(uint64_t max_steps, const std::string &out) {
  drive::train_plan plan;
  plan.episodes = 1000000;
  plan.max_steps = max_steps;
  plan.out_dir = out;
  return plan;
}

// With main frozen (rate 0), every evaluation drives the same network from the same starts: the
// rows agree, and with a fresh agent evaluated on the starts derived from the seed. The first is
// the best (a later one must do strictly better).
TEST(PeriodicEvaluation, RowsAtEveryIntervalOnStartsThatRepeat) {
  ScratchDir dir("periodic_eval");
  Agent a = seeded_agent(21, 'B', 0);
  freeze(a->networks->main);
  drive::periodic_evaluation evaluation(a.get(), *drive::find_learning_track('B'),
                                        every(1000, 3, 1500, 21, dir.path()), nullptr);
  std::string reason;
  ASSERT_TRUE(evaluation.open(reason)) << reason;
  drive::train_agent(a.get(), steps_plan(5000, dir.path()), evaluation);
  const std::vector<drive::evaluation_row> &rows = evaluation.rows();
  ASSERT_EQ(rows.size(), 5u);
  for (size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(rows[k].steps, 1000u * (k + 1));
    EXPECT_EQ(rows[k].result.episodes, 3u);
    // a tie never replaces the kept pair, though it drives the second set
    EXPECT_EQ(rows[k].best, k == 0);
    EXPECT_TRUE(rows[k].has_second);
    expect_same_result(rows[k].result, rows[0].result);
    expect_same_result(rows[k].second, rows[0].second);
  }
  EXPECT_EQ(evaluation.best().steps, 1000u);

  Agent fresh = seeded_agent(1, 'B', 0);
  drive::eval_plan p;
  p.episodes = 3;
  p.max_steps = 1500;
  p.seed = 21;
  p.purpose = drive::start_purpose::evaluation;
  drive::train_observer none;
  expect_same_result(rows[0].result,
                     drive::evaluate_greedy(fresh.get(), a->networks->main, p, none));
  p.purpose = drive::start_purpose::second;
  expect_same_result(rows[0].second,
                     drive::evaluate_greedy(fresh.get(), a->networks->main, p, none));

  // the held-out score drives the best pair from the held-out starts
  ASSERT_TRUE(evaluation.score_held_out(none));
  p.purpose = drive::start_purpose::held_out;
  expect_same_result(evaluation.held_out(),
                     drive::evaluate_greedy(fresh.get(), a->networks->main, p, none));
  // and the three sets start apart
  std::vector<float> first_starts[3];
  const drive::start_purpose sets[3] = {drive::start_purpose::evaluation,
                                        drive::start_purpose::second,
                                        drive::start_purpose::held_out};
  for (int set = 0; set < 3; ++set) {
    neurons_seed(drive::start_seed(21, sets[set], 0, 0));
    reset(fresh->vehicle);
    first_starts[set] = {fresh->vehicle->position->x[0], fresh->vehicle->position->x[1],
                         fresh->vehicle->direction};
  }
  EXPECT_NE(first_starts[0], first_starts[1]);
  EXPECT_NE(first_starts[0], first_starts[2]);
  EXPECT_NE(first_starts[1], first_starts[2]);

  // eval.csv: the command, the header, one line per row
  const std::vector<std::string> lines = lines_of(read_file(evaluation.csv_file()));
  ASSERT_EQ(lines.size(), 2 + rows.size());
  EXPECT_EQ(lines[0], "# drive_train --eval-every=1000");
  EXPECT_EQ(lines[1], drive::periodic_evaluation::header());
  for (size_t k = 0; k < rows.size(); ++k)
    EXPECT_EQ(lines[2 + k], drive::periodic_evaluation::line(rows[k]));
  EXPECT_EQ(fields_of(lines[1]).size(), fields_of(lines[2]).size());
}

// The files and the network kept in memory are main and target as they were at the best
// evaluation, which the kept network repeats when it drives the same starts again.
TEST(PeriodicEvaluation, BestPairIsTheNetworkEvaluated) {
  ScratchDir dir("periodic_eval");
  Agent a = seeded_agent(8, 'B', 0);
  drive::periodic_evaluation evaluation(a.get(), *drive::find_learning_track('B'),
                                        every(4000, 4, 3000, 8, dir.path()), nullptr);
  std::map<uint64_t, std::pair<std::vector<float>, std::vector<float>>> at_best;
  evaluation.on_row = [&](const drive::evaluation_row &r) {
    if (r.best)
      at_best[r.steps] = {all_weights(a->networks->main), all_weights(a->networks->target)};
  };
  drive::train_agent(a.get(), steps_plan(40000, dir.path()), evaluation);
  ASSERT_EQ(evaluation.rows().size(), 10u);
  ASSERT_TRUE(evaluation.has_best());
  const drive::evaluation_row &best = evaluation.best();
  // no pair that drove both sets did better on them than the kept one
  for (const drive::evaluation_row &r : evaluation.rows())
    if (r.has_second) {
      EXPECT_FALSE(drive::better_on_evidence(r, best)) << r.steps;
    }
  ASSERT_EQ(at_best.count(best.steps), 1u);
  const auto &[main, target] = at_best[best.steps];
  // the weights moved during the run, so the comparisons below can fail
  EXPECT_FALSE(same_bits(main, all_weights(a->networks->main)));
  EXPECT_TRUE(same_bits(all_weights(evaluation.best_main()), main));

  Agent loaded = seeded_agent(1, 'B', 0);
  const std::string err = neurons_testing::capture_fd(2, [&] {
    read_network_weights(evaluation.main_file().c_str(), loaded->networks->main);
    read_network_weights(evaluation.target_file().c_str(), loaded->networks->target);
  });
  EXPECT_EQ(err, "");
  const std::vector<float> file_main = all_weights(loaded->networks->main);
  const std::vector<float> file_target = all_weights(loaded->networks->target);
  ASSERT_EQ(file_main.size(), main.size());
  for (size_t k = 0; k < main.size(); ++k) {
    // the files hold ten decimals; the weights are below 10
    EXPECT_NEAR(file_main[k], main[k], 1e-9f) << k;
    EXPECT_NEAR(file_target[k], target[k], 1e-9f) << k;
  }

  drive::eval_plan p;
  p.episodes = 4;
  p.max_steps = 3000;
  p.seed = 8;
  p.purpose = drive::start_purpose::evaluation;
  drive::train_observer none;
  expect_same_result(drive::evaluate_greedy(loaded.get(), evaluation.best_main(), p, none),
                     best.result);
}

// The evaluation draws nothing from the run's random sequence and changes none of its networks:
// the CSV lines (the wall time aside), the networks and the best episodes' files are the same.
TEST(PeriodicEvaluation, ChangesNothingInTheTrainingRun) {
  ScratchDir dir("periodic_eval");
  std::vector<std::string> csv[2];
  std::vector<float> main[2], target[2];
  std::map<std::string, std::string> files[2];
  int next_draw[2] = {};
  for (int with = 0; with < 2; ++with) {
    const std::string out = dir.path() + (with ? "/with" : "/without");
    fs::create_directories(out);
    Agent a = seeded_agent(31, 'B', 0);
    drive::csv_log log;
    std::string reason;
    ASSERT_TRUE(log.open(out + "/run.csv", "drive_train", reason)) << reason;
    drive::periodic_evaluation evaluation(a.get(), *drive::find_learning_track('B'),
                                          every(2500, 3, 2000, 31, out), nullptr);
    drive::observer_list observers;
    observers.add(&log);
    if (with) observers.add(&evaluation);
    drive::train_agent(a.get(), steps_plan(25000, out), observers);
    next_draw[with] = xrand();
    if (with) {
      EXPECT_EQ(evaluation.rows().size(), 10u);
    }
    for (std::string &line : lines_of(read_file(out + "/run.csv")))
      csv[with].push_back(line.substr(0, line.rfind(',')));
    main[with] = all_weights(a->networks->main);
    target[with] = all_weights(a->networks->target);
    for (const char *prefix : {".ff_main_", ".ff_target_", ".ff_last_"})
      for (const fs::path &p : files_starting(out, prefix)) {
        const std::string name = p.filename().string();
        files[with][name.substr(0, 9) + name.substr(name.rfind('_'))] = read_file(p);
      }
  }
  EXPECT_GT(csv[0].size(), 4u);
  EXPECT_EQ(csv[0], csv[1]);
  EXPECT_TRUE(same_bits(main[0], main[1]));
  EXPECT_TRUE(same_bits(target[0], target[1]));
  EXPECT_FALSE(files[0].empty());
  EXPECT_EQ(files[0], files[1]);
  // the process-wide sequence stands where the run left it
  EXPECT_EQ(next_draw[0], next_draw[1]);
}

// A candidate drives the second set when it laps at least as often as the kept pair on the
// first; it replaces the kept pair only with more episodes lapped over both sets (or, while
// neither has lapped, more blocks): a tie never does.
TEST(PeriodicEvaluation, KeptPairIsReplacedOnlyOnEvidence) {
  const auto result = [](size_t lapped, std::vector<uint64_t> blocks) {
    drive::eval_result r;
    r.lapped = lapped;
    r.laps = lapped;
    r.blocks = std::move(blocks);
    r.episodes = r.blocks.size();
    return r;
  };
  const auto row = [&](drive::eval_result first, drive::eval_result second) {
    drive::evaluation_row r;
    r.result = std::move(first);
    r.second = std::move(second);
    r.has_second = true;
    return r;
  };
  const struct {
    drive::evaluation_row candidate, kept;
    bool second, replaces;
  } cases[] = {
      // 10 of 10 then 9 of 10 against 9 and 10: a tie on 19 of 20
      {row(result(10, std::vector<uint64_t>(10, 70)), result(9, std::vector<uint64_t>(10, 70))),
       row(result(9, std::vector<uint64_t>(10, 7)), result(10, std::vector<uint64_t>(10, 7))),
       true, false},
      // a tie on both sets, whatever the blocks
      {row(result(10, std::vector<uint64_t>(10, 99)), result(10, std::vector<uint64_t>(10, 99))),
       row(result(10, std::vector<uint64_t>(10, 7)), result(10, std::vector<uint64_t>(10, 7))),
       true, false},
      // tied on the first set, better on the second
      {row(result(8, {7, 7}), result(9, {7})), row(result(8, {7, 7}), result(8, {7})), true, true},
      // better on the first set, worse over both
      {row(result(9, {7}), result(5, {7})), row(result(8, {7}), result(9, {7})), true, false},
      // worse on the first set: no second set
      {row(result(7, {7}), result(10, {7})), row(result(8, {7}), result(0, {7})), false, true},
      // none lapped: more blocks over both sets
      {row(result(0, {3, 4}), result(0, {2})), row(result(0, {3, 3}), result(0, {2})), true, true},
      {row(result(0, {3, 3}), result(0, {2})), row(result(0, {3, 3}), result(0, {2})), true, false},
      // a lap beats any number of blocks
      {row(result(0, {99, 99}), result(0, {99})), row(result(0, {1}), result(1, {7})), true,
       false},
  };
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(drive::drives_second_set(cases[k].candidate.result, &cases[k].kept), cases[k].second);
    EXPECT_EQ(drive::better_on_evidence(cases[k].candidate, cases[k].kept), cases[k].replaces);
  }
  EXPECT_TRUE(drive::drives_second_set(result(0, {0}), nullptr));
}

TEST(PeriodicEvaluation, PlotShowsTheEvaluationsAsPoints) {
  const std::vector<int64_t> scores = {-900, -800, 300, -1000};
  const std::vector<uint64_t> steps = {100, 250, 4000, 4100};
  const std::string plain = drive::learning_curve_svg(scores, steps, "run");
  EXPECT_EQ(plain.find("evaluation"), std::string::npos);
  const std::string with = drive::learning_curve_svg(
      scores, steps, "run", {{1, 200, -500, 0.2, 0.05, 0.5}, {3, 4050, 2500, 0.9, 0.6, 0.98}});
  const auto count = [](const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(with, "<circle class=\"evaluation\""), 2u);
  EXPECT_EQ(count(with, "<line class=\"interval\""), 2u);
  EXPECT_NE(with.find("evaluation: episodes lapped, 95 % interval"), std::string::npos);
  EXPECT_NE(with.find("<title>step 4050 (episode 3): 90% lapped (60-98%), mean return 2500</title>"),
            std::string::npos);
  EXPECT_NE(with.find(">episodes lapped</text>"), std::string::npos);
  EXPECT_EQ(plain.find(">episodes lapped</text>"), std::string::npos);
  // the x axis is the steps: the evaluation at step 200 lies left of the episode ending at 250,
  // whose point is the second of the score series
  const auto x_of = [&](const std::string &mark) {
    const size_t at = with.find(mark);
    return at == std::string::npos ? -1.0 : std::strtod(with.c_str() + at + mark.size(), nullptr);
  };
  const double evaluation_x = x_of("<circle class=\"evaluation\" cx=\"");
  const size_t points = with.find("points=\"", with.find("<polyline class=\"score\""));
  const std::string series_text = with.substr(points + 8);
  const double second_x = std::strtod(series_text.c_str() + series_text.find(' ') + 1, nullptr);
  EXPECT_GT(evaluation_x, 0);
  EXPECT_LT(evaluation_x, second_x);
}

}  // namespace
