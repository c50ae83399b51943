// Greedy evaluation: the shipped pair laps test 11's track, starts depend on the seed and the
// episode alone, nothing is learnt, the step bound and the interrupt end episodes, and the table.
#include <climits>
#include <cstring>

#include "testing/train_fixture.h"
#include "train/eval.h"

namespace {

using namespace train_testing;

const char *const kShippedMain = NEURONS_RUN_DIR "/.ff_main_20250508_17h50m56s_26300.txt";
const char *const kShippedTarget = NEURONS_RUN_DIR "/.ff_target_20250508_17h50m56s_26300.txt";

Agent shipped_pair_on_track_c() {
  Agent a = seeded_agent(1, 'C', 0, 0.0f);
  const std::string err = neurons_testing::capture_fd(2, [&] {
    read_network_weights(kShippedMain, a->networks->main);
    read_network_weights(kShippedTarget, a->networks->target);
  });
  EXPECT_EQ(err, "");
  return a;
}

drive::eval_plan plan_of(size_t episodes, unsigned seed, uint64_t max_steps) {
  drive::eval_plan plan;
  plan.episodes = episodes;
  plan.seed = seed;
  plan.max_steps = max_steps;
  return plan;
}

// Every episode of an evaluation as recorded.
class Episodes : public drive::train_observer {
 public:
  void episode_ended(const drive::episode_record &r) override { list.push_back(r); }
  std::vector<drive::episode_record> list;
};

TEST(GreedyEvaluation, ShippedPairLapsTest11Track) {
  Agent a = shipped_pair_on_track_c();
  Episodes seen;
  const drive::eval_result r =
      drive::evaluate_greedy(a.get(), a->networks->main, plan_of(20, 1, 20000), seen);
  EXPECT_EQ(r.episodes, 20u);
  EXPECT_GE(r.laps, 1u);
  EXPECT_GE(r.lapped, 1u);
  ASSERT_EQ(seen.list.size(), 20u);
  // the result sums up the episodes
  uint64_t laps = 0, steps = 0;
  size_t ends[drive::kEpisodeEnds] = {};
  for (size_t k = 0; k < seen.list.size(); ++k) {
    const drive::episode_record &e = seen.list[k];
    laps += e.laps;
    steps += e.steps;
    ends[static_cast<size_t>(e.end)] += 1;
    EXPECT_EQ(e.blocks, r.blocks[k]);
    EXPECT_EQ(e.laps, e.blocks / 7);
    EXPECT_LE(e.steps, 20000u);
  }
  EXPECT_EQ(laps, r.laps);
  EXPECT_EQ(steps, r.steps);
  for (size_t e = 0; e < drive::kEpisodeEnds; ++e) EXPECT_EQ(ends[e], r.ends[e]) << e;
}

// An episode's start depends on the seed and the episode's number alone: the third episode of
// an evaluation is the first one of an evaluation whose seed is two more.
TEST(GreedyEvaluation, StartsDependOnTheSeedAndTheEpisodeAlone) {
  Agent a = shipped_pair_on_track_c();
  Episodes three, alone, again;
  drive::evaluate_greedy(a.get(), a->networks->main, plan_of(3, 40, 3000), three);
  drive::evaluate_greedy(a.get(), a->networks->main, plan_of(1, 42, 3000), alone);
  drive::evaluate_greedy(a.get(), a->networks->main, plan_of(3, 40, 3000), again);
  ASSERT_EQ(three.list.size(), 3u);
  ASSERT_EQ(alone.list.size(), 1u);
  EXPECT_EQ(three.list[2].steps, alone.list[0].steps);
  EXPECT_EQ(three.list[2].score, alone.list[0].score);
  EXPECT_EQ(three.list[2].end, alone.list[0].end);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(three.list[k].steps, again.list[k].steps) << k;
    EXPECT_EQ(three.list[k].score, again.list[k].score) << k;
  }
  // and not one start for all: the episodes differ
  EXPECT_FALSE(three.list[0].steps == three.list[1].steps &&
               three.list[1].steps == three.list[2].steps);
}

TEST(GreedyEvaluation, StartSeedsAreNeverZero) {
  EXPECT_EQ(drive::start_seed(0, 0), 1u);
  EXPECT_EQ(drive::start_seed(0, 1), 2u);
  EXPECT_EQ(drive::start_seed(40, 2), 43u);
  EXPECT_EQ(drive::start_seed(UINT_MAX - 1, 0), UINT_MAX);
  EXPECT_EQ(drive::start_seed(UINT_MAX, 0), 1u);
  EXPECT_EQ(drive::start_seed(UINT_MAX, 1), 2u);
}

TEST(GreedyEvaluation, LearnsNothingAndPutsTheAgentBack) {
  Agent a = seeded_agent(4, 'C', 0, 0.7f);
  const std::vector<float> main_before = all_weights(a->networks->main);
  const std::vector<float> target_before = all_weights(a->networks->target);
  neurons_TYPE_FLOAT *main = a->networks->main;
  const float rate = main->learning_rate;
  drive::train_observer none;
  // the best network drives; main stays main
  const drive::eval_result r =
      drive::evaluate_greedy(a.get(), a->networks->best, plan_of(5, 9, 500), none);
  EXPECT_EQ(r.episodes, 5u);
  EXPECT_EQ(a->networks->main, main);
  EXPECT_EQ(a->params->epsilon, 0.7f);
  EXPECT_EQ(main->learning_rate, rate);
  const std::vector<float> main_after = all_weights(a->networks->main);
  ASSERT_EQ(main_after.size(), main_before.size());
  EXPECT_EQ(std::memcmp(main_after.data(), main_before.data(), main_before.size() * sizeof(float)),
            0);
  EXPECT_EQ(all_weights(a->networks->target), target_before);
}

TEST(GreedyEvaluation, StepBoundEndsEpisodes) {
  Agent a = shipped_pair_on_track_c();
  Episodes seen;
  const drive::eval_result r =
      drive::evaluate_greedy(a.get(), a->networks->main, plan_of(10, 1, 60), seen);
  ASSERT_EQ(seen.list.size(), 10u);
  size_t bound = 0;
  for (const drive::episode_record &e : seen.list) {
    EXPECT_LE(e.steps, 60u);
    if (e.end == drive::episode_end::bound) {
      EXPECT_EQ(e.steps, 60u);
      ++bound;
    }
  }
  EXPECT_GE(bound, 1u);
  EXPECT_EQ(r.ends[static_cast<size_t>(drive::episode_end::bound)], bound);
}

class InterruptAtStep : public drive::train_observer {
 public:
  void stepped(const drive::run_totals &t) override {
    if (t.total_steps == 25) drive::request_interrupt(true);
  }
};

TEST(GreedyEvaluation, InterruptCutsTheEpisode) {
  Agent a = shipped_pair_on_track_c();
  InterruptAtStep at;
  const drive::eval_result r =
      drive::evaluate_greedy(a.get(), a->networks->main, plan_of(0, 1, 20000), at);
  drive::request_interrupt(false);
  EXPECT_TRUE(r.interrupted);
  EXPECT_EQ(r.steps, 25u);
  EXPECT_EQ(r.ends[static_cast<size_t>(drive::episode_end::cut)], 1u);
}

TEST(GreedyEvaluation, Table) {
  drive::eval_result a;
  a.episodes = 3;
  a.laps = 3;
  a.lapped = 2;
  a.blocks = {0, 7, 14};
  a.ends[static_cast<size_t>(drive::episode_end::crash)] = 1;
  a.ends[static_cast<size_t>(drive::episode_end::bound)] = 2;
  drive::eval_result b;
  b.episodes = 3;
  b.blocks = {1, 1, 1};
  b.ends[static_cast<size_t>(drive::episode_end::stall)] = 3;
  const std::string t =
      drive::eval_table({{"last networks", a}, {"best pair (800)", b}}, plan_of(3, 5, 1000));
  EXPECT_EQ(t,
            "greedy evaluation: 3 episodes from the starts of seed 5, each at most 1000 steps\n"
            "                          last networks  best pair (800)\n"
            "episodes                              3                3\n"
            "laps                                  3                0\n"
            "episodes with a lap              2 of 3           0 of 3\n"
            "blocks, mean                        7.0              1.0\n"
            "blocks, spread (sd)                 5.7              0.0\n"
            "blocks, fewest-most                0-14              1-1\n"
            "ended: crash                          1                0\n"
            "ended: reverse                        0                0\n"
            "ended: stall                          0                3\n"
            "ended: bound                          2                0\n"
            "ended: cut                            0                0\n");
}

}  // namespace
