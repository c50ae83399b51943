// Greedy evaluation: the shipped pair laps test 11's track, starts depend on the seed and the
// episode alone, nothing is learnt, the step bound and the interrupt end episodes, and the table.
#include <climits>
#include <cstring>
#include <set>

#include "testing/train_fixture.h"
#include "train/eval.h"
#include "train/vehicle_state.h"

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

// An evaluation's starts repeat from one evaluation to the next and differ between episodes.
TEST(GreedyEvaluation, StartsRepeatAndDifferBetweenEpisodes) {
  Agent a = shipped_pair_on_track_c();
  Episodes three, again;
  drive::evaluate_greedy(a.get(), a->networks->main, plan_of(3, 40, 3000), three);
  drive::evaluate_greedy(a.get(), a->networks->main, plan_of(3, 40, 3000), again);
  ASSERT_EQ(three.list.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(three.list[k].steps, again.list[k].steps) << k;
    EXPECT_EQ(three.list[k].score, again.list[k].score) << k;
  }
  EXPECT_FALSE(three.list[0].steps == three.list[1].steps &&
               three.list[1].steps == three.list[2].steps);
}

// The point and heading reset gives after seeding with the start seed of (seed, purpose, k).
std::vector<float> start_of(vehicle *v, unsigned seed, drive::start_purpose p, size_t k) {
  neurons_seed(drive::start_seed(seed, p, k, 0));
  reset(v);
  return {v->position->x[0], v->position->x[1], v->direction};
}

// Starts are independent across seeds and purposes: the starts of neighbouring seeds (which a
// seed + episode rule made share all but one of ten) and of the sets of one seed hardly meet.
TEST(GreedyEvaluation, StartsAreApartAcrossSeedsAndPurposes) {
  Agent a = seeded_agent(1, 'B', 0);
  vehicle *v = a->vehicle;
  size_t shared_by_neighbours = 0, shared_by_sets = 0, episodes_alike = 0;
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::set<std::vector<float>> mine, next, held_out;
    for (size_t k = 0; k < 10; ++k) {
      mine.insert(start_of(v, seed, drive::start_purpose::evaluation, k));
      next.insert(start_of(v, seed + 1, drive::start_purpose::evaluation, k));
      held_out.insert(start_of(v, seed, drive::start_purpose::held_out, k));
    }
    episodes_alike += 10 - mine.size();
    for (const auto &s : mine) {
      shared_by_neighbours += next.count(s);
      shared_by_sets += held_out.count(s);
    }
  }
  // block 0 of B gives 200 x 200 points and 50 headings: a shared start is a rare coincidence
  EXPECT_LE(shared_by_neighbours, 1u);
  EXPECT_LE(shared_by_sets, 1u);
  EXPECT_LE(episodes_alike, 1u);
}

TEST(GreedyEvaluation, StartSeedsHashEveryPart) {
  std::set<unsigned> seen;
  size_t values = 0;
  for (unsigned seed : {0u, 1u, 2u, 3u, 1000u, UINT_MAX})
    for (uint64_t purpose = 1; purpose <= 4; ++purpose)
      for (uint64_t episode = 0; episode < 20; ++episode)
        for (uint64_t attempt = 0; attempt < 3; ++attempt) {
          const unsigned s = drive::start_seed(
              seed, static_cast<drive::start_purpose>(purpose), episode, attempt);
          EXPECT_NE(s, 0u);
          seen.insert(s);
          ++values;
        }
  EXPECT_EQ(seen.size(), values);
  // seed + episode no longer meet: seed 40's third start is not seed 42's first
  EXPECT_NE(drive::start_seed(40, drive::start_purpose::eval, 2, 0),
            drive::start_seed(42, drive::start_purpose::eval, 0, 0));
}

// A start from which every action ends the episode at the first step is drawn again, and counted;
// the episode is driven from the next drivable draw.
TEST(GreedyEvaluation, UndrivableStartsAreRedrawnAndCounted) {
  Agent a = seeded_agent(1, 'B', 0);
  vehicle *probe = drive::copy_of_vehicle(a->vehicle);
  constexpr size_t kEpisodes = 60;
  size_t expected = 0;
  std::vector<size_t> attempt_of(kEpisodes);
  for (size_t k = 0; k < kEpisodes; ++k) {
    size_t attempt = 0;
    for (;; ++attempt) {
      neurons_seed(drive::start_seed(7, drive::start_purpose::eval, k, attempt));
      reset(a->vehicle);
      if (drive::start_is_drivable(a->vehicle, probe)) break;
      // undrivable: each action on its own from this start ends the episode at once
      const drive::vehicle_state start = drive::save_vehicle(a->vehicle);
      for (int action = 0; action < 3; ++action) {
        drive::restore_vehicle(probe, start);
        step_vehicle(probe, action);
        EXPECT_TRUE(probe->status->ended) << k << " " << action;
      }
    }
    attempt_of[k] = attempt;
    expected += attempt;
  }
  free_vehicle(probe);
  // about 8.5 % of B's starts cannot be driven
  EXPECT_GE(expected, 1u);
  EXPECT_LE(expected, kEpisodes / 3);
  Episodes seen;
  const drive::eval_result r =
      drive::evaluate_greedy(a.get(), a->networks->main, plan_of(kEpisodes, 7, 50), seen);
  EXPECT_EQ(r.episodes, kEpisodes);
  EXPECT_EQ(r.redrawn, expected);
  // the episode drove from its drivable draw: the same steps as one started there by hand
  for (size_t k = 0; k < kEpisodes; ++k) {
    if (attempt_of[k] == 0) continue;
    neurons_seed(drive::start_seed(7, drive::start_purpose::eval, k, attempt_of[k]));
    reset(a->vehicle);
    uint64_t steps = 0;
    while (steps < 50) {
      step_vehicle(a->vehicle, drive::greedy_action(a.get()));
      ++steps;
      if (a->vehicle->status->ended) break;
    }
    EXPECT_EQ(seen.list[k].steps, steps) << k;
  }
}

TEST(GreedyEvaluation, WilsonIntervals) {
  const struct {
    size_t k, n;
    double low, high;
  } cases[] = {{0, 10, 0.0, 0.2775}, {10, 10, 0.7225, 1.0}, {9, 10, 0.5958, 0.9821},
               {48, 50, 0.8654, 0.9890}, {5, 10, 0.2366, 0.7634}, {0, 0, 0.0, 1.0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.k) + " of " + std::to_string(c.n));
    const drive::share_interval i = drive::wilson_interval(c.k, c.n);
    EXPECT_NEAR(i.low, c.low, 5e-5);
    EXPECT_NEAR(i.high, c.high, 5e-5);
  }
  EXPECT_EQ(drive::percent_text(9, 10), "90.0 %");
  EXPECT_EQ(drive::interval_text(9, 10), "59.6-98.2 %");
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
            "greedy evaluation: 3 episodes from drivable starts of seed 5, each at most 1000 steps\n"
            "                          last networks  best pair (800)\n"
            "episodes                              3                3\n"
            "laps                                  3                0\n"
            "episodes with a lap              2 of 3           0 of 3\n"
      "lapped, share                    66.7 %            0.0 %\n"
      "lapped, 95 % interval       20.8-93.9 %       0.0-56.1 %\n"
      "starts redrawn                        0                0\n"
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
