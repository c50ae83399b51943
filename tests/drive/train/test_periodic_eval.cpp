// Evaluation during training: rows at every multiple of the interval, on starts that repeat from
// one evaluation to the next; the best evaluation's pair is the network evaluated; the held-out
// score drives other starts; and the training run is the same bits with and without it.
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
    EXPECT_EQ(rows[k].best, k == 0);
    expect_same_result(rows[k].result, rows[0].result);
  }
  EXPECT_EQ(evaluation.best().steps, 1000u);

  Agent fresh = seeded_agent(1, 'B', 0);
  drive::eval_plan p;
  p.episodes = 3;
  p.max_steps = 1500;
  p.seed = drive::evaluation_starts_seed(21);
  drive::train_observer none;
  expect_same_result(rows[0].result,
                     drive::evaluate_greedy(fresh.get(), a->networks->main, p, none));

  // the held-out score drives the best pair from the starts of the other seed
  ASSERT_TRUE(evaluation.score_held_out(none));
  p.seed = drive::held_out_starts_seed(21);
  expect_same_result(evaluation.held_out(),
                     drive::evaluate_greedy(fresh.get(), a->networks->main, p, none));
  // and those are other starts
  std::vector<float> first_starts[2];
  for (int set = 0; set < 2; ++set) {
    neurons_seed(drive::start_seed(
        set == 0 ? drive::evaluation_starts_seed(21) : drive::held_out_starts_seed(21), 0));
    reset(fresh->vehicle);
    first_starts[set] = {fresh->vehicle->position->x[0], fresh->vehicle->position->x[1],
                         fresh->vehicle->direction};
  }
  EXPECT_NE(first_starts[0], first_starts[1]);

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
  for (const drive::evaluation_row &r : evaluation.rows())
    EXPECT_FALSE(drive::better_evaluation(r.result, best.result)) << r.steps;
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
  p.seed = drive::evaluation_starts_seed(8);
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

TEST(PeriodicEvaluation, BetterMeansMoreLapsThenBlocksThenReturn) {
  const auto result = [](size_t lapped, uint64_t laps, std::vector<uint64_t> blocks, int64_t sum) {
    drive::eval_result r;
    r.lapped = lapped;
    r.laps = laps;
    r.blocks = std::move(blocks);
    r.score_sum = sum;
    r.episodes = r.blocks.size();
    return r;
  };
  const struct {
    drive::eval_result a, b;
    bool better;
  } cases[] = {
      {result(2, 2, {7, 7, 0}, 0), result(1, 9, {63, 0, 0}, 9000), true},
      {result(1, 3, {21, 0}, 0), result(1, 2, {14, 9}, 5000), true},
      {result(1, 2, {14, 9}, -100), result(1, 2, {14, 8}, 900), true},
      {result(1, 2, {14, 9}, 900), result(1, 2, {14, 9}, -100), true},
      {result(1, 2, {14, 9}, 900), result(1, 2, {14, 9}, 900), false},
      {result(0, 0, {3, 3}, 0), result(0, 0, {3, 4}, 0), false},
  };
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k)
    EXPECT_EQ(drive::better_evaluation(cases[k].a, cases[k].b), cases[k].better) << k;
}

TEST(PeriodicEvaluation, PlotShowsTheEvaluationsAsPoints) {
  const std::vector<int64_t> scores = {-900, -800, 300, -1000};
  const std::string plain = drive::learning_curve_svg(scores, "run");
  EXPECT_EQ(plain.find("evaluation"), std::string::npos);
  const std::string with = drive::learning_curve_svg(scores, "run", {{1, -500}, {3, 2500}});
  const auto count = [](const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(with, "<circle class=\"evaluation\""), 2u);
  EXPECT_NE(with.find("greedy evaluation (mean return)"), std::string::npos);
  EXPECT_NE(with.find("<title>episode 3: mean return 2500</title>"), std::string::npos);
  // the score axis reaches the evaluation above every episode's score
  EXPECT_NE(with.find(">2000</text>"), std::string::npos);
  EXPECT_EQ(plain.find(">2000</text>"), std::string::npos);
}

}  // namespace
