// Capped training episodes and held actions: a cap ends an episode as a truncation learnt like
// any other step, with a fresh start after it and its score eligible for the best pair; a held
// action makes K simulation steps for one choice and one learning step on the decision's
// transition.
#include <cstring>

#include "agent/action_repeat.h"
#include "agent/agent_step.h"
#include "agent/replay_learner.h"
#include "sim/vehicle.h"
#include "testing/train_fixture.h"
#include "train/eval.h"
#include "train/replay_run.h"
#include "train/schedule_run.h"

namespace {

using namespace train_testing;
using neurons_testing::ScratchDir;

class Episodes : public drive::train_observer {
 public:
  explicit Episodes(RL_agent *a = nullptr) : agent(a) {}
  void episode_started(const drive::run_totals &) override {
    if (agent == nullptr) return;
    starts.push_back({agent->vehicle->status->score, agent->vehicle->status->steps_without_progress,
                      is_in_block_index(agent->vehicle->blocks, 0, agent->vehicle->position)});
  }
  void episode_ended(const drive::episode_record &r) override { list.push_back(r); }
  struct start {
    int64_t score;
    int64_t steps_without_progress;
    bool in_block_0;
  };
  RL_agent *agent;
  std::vector<start> starts;
  std::vector<drive::episode_record> list;
};

bool same_bits(const std::vector<float> &a, const std::vector<float> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

drive::train_plan capped_plan(size_t episodes, uint64_t cap, const std::string &out) {
  drive::train_plan plan;
  plan.episodes = episodes;
  plan.episode_steps = cap;
  plan.out_dir = out;
  return plan;
}

// The capped episode's last step is learnt as an ordinary step, not as an ending: its weights
// are those of a run cut by its step bound after as many steps, where no episode ended. Then a
// fresh episode starts from a reset.
TEST(CappedEpisodes, EndAsTruncationsLearntLikeAnyStep) {
  ScratchDir dir("train_cap");
  constexpr uint64_t kCap = 40;
  Agent capped = seeded_agent(3, 'E', 3);
  Episodes seen(capped.get());
  drive::train_agent(capped.get(), capped_plan(1, kCap, dir.path()), seen);
  ASSERT_EQ(seen.list.size(), 1u);
  EXPECT_EQ(seen.list[0].end, drive::episode_end::cap);
  EXPECT_EQ(seen.list[0].steps, kCap);
  EXPECT_FALSE(capped->vehicle->status->ended);

  Agent bounded = seeded_agent(3, 'E', 1);
  drive::train_plan cut;
  cut.episodes = 1;
  cut.max_steps = kCap;
  cut.out_dir = dir.path();
  drive::train_observer none;
  drive::train_agent(bounded.get(), cut, none);
  EXPECT_TRUE(same_bits(all_weights(capped->networks->main), all_weights(bounded->networks->main)));
  EXPECT_TRUE(
      same_bits(all_weights(capped->networks->target), all_weights(bounded->networks->target)));

  // a step learnt as an ending trains towards another value: the bits would differ
  Agent ended = seeded_agent(3, 'E', 1);
  for (uint64_t k = 0; k + 1 < kCap; ++k) drive::run_training_step(ended.get());
  ended->status->total_steps += 1;
  const int32_t action = select_action(ended.get());
  step_vehicle(ended->vehicle, action);
  ASSERT_FALSE(ended->vehicle->status->ended);
  ended->vehicle->status->ended = true;
  train_qlearning(ended.get(), action);
  EXPECT_FALSE(same_bits(all_weights(ended->networks->main), all_weights(capped->networks->main)));
}

TEST(CappedEpisodes, NextEpisodeStartsFreshAndCapsCountForTheBestPair) {
  ScratchDir dir("train_cap");
  Agent a = seeded_agent(5, 'E', 4);
  Episodes seen(a.get());
  const drive::train_outcome o = drive::train_agent(a.get(), capped_plan(4, 25, dir.path()), seen);
  ASSERT_EQ(seen.list.size(), 4u);
  ASSERT_EQ(seen.starts.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(seen.starts[k].score, 0);
    EXPECT_EQ(seen.starts[k].steps_without_progress, 0);
    EXPECT_TRUE(seen.starts[k].in_block_0);
    // 25 steps from block 0 neither crash nor lap the large track
    EXPECT_EQ(seen.list[k].end, drive::episode_end::cap);
    EXPECT_EQ(seen.list[k].steps, 25u);
    EXPECT_EQ(seen.list[k].total_steps, 25u * (k + 1));
  }
  // the first step enters block 0 (+100): a capped first episode is the run's first best
  EXPECT_TRUE(o.has_best);
  EXPECT_EQ(o.best, seen.list[0].score);
  EXPECT_GE(o.pairs_written, 1u);
  EXPECT_TRUE(fs::exists(o.best_pair.main));
  EXPECT_EQ(std::string(drive::episode_end_name(drive::episode_end::cap)), "cap");
}

// With the replay learner, the memory holds the capped step as not ended, and the step after it
// starts from the reset's sensors.
TEST(CappedEpisodes, ReplayMemoryKeepsTheCapNotEnded) {
  ScratchDir dir("train_cap");
  Agent a = seeded_agent(7, 'E', 2);
  drive::dqn_options o;
  o.any = o.replay = true;
  o.settings.replay = 100;
  o.settings.batch = 4;
  drive::train_plan plan = capped_plan(2, 10, dir.path());
  std::unique_ptr<drive::replay_learner> learner = drive::attach_learner(a.get(), o, plan);
  drive::train_observer none;
  drive::train_agent(a.get(), plan, none);
  const drive::replay_memory &m = learner->memory();
  ASSERT_EQ(m.size(), 20u);
  for (size_t k = 0; k < 20; ++k) EXPECT_FALSE(m.ended(k)) << k;
  // the second episode's first state is not the first episode's last one
  EXPECT_NE(std::memcmp(m.after(9), m.before(10), 3 * sizeof(float)), 0);
  learner.reset();
}

TEST(HeldActions, BlocksEnteredFromSummedRewards) {
  const struct {
    int64_t reward;
    uint64_t blocks;
  } cases[] = {{0, 0}, {100, 1}, {-1000, 0}, {200, 2}, {-900, 1}, {-800, 2}};
  for (const auto &c : cases) EXPECT_EQ(drive::blocks_entered_by(c.reward), c.blocks) << c.reward;
}

// What the learning step of a decision sees.
struct learnt {
  std::vector<float> before, after;
  int64_t reward;
  bool ended;
  int32_t action;
};

// One choice, K steps with it, one learning step on the decision's transition: the state it was
// chosen in, the summed reward, the state after the last step; a decision that ends the episode
// stops there.
TEST(HeldActions, OneChoiceHeldForKStepsAndLearntOnce) {
  constexpr size_t kRepeat = 6;
  Agent a = seeded_agent(9, 'B', 1);
  std::vector<learnt> seen;
  const drive::learn_from_step record = [&](RL_agent *agent, int32_t action) {
    const vehicle *v = agent->vehicle;
    seen.push_back({{v->old_sensors->x, v->old_sensors->x + 3},
                    {v->sensors->x, v->sensors->x + 3},
                    v->status->reward,
                    v->status->ended,
                    action});
    train_qlearning(agent, action);
  };
  size_t decisions = 0, endings = 0;
  for (int episode = 0; episode < 3; ++episode) {
    reset(a->vehicle);
    a->status->steps_since_sync = 0;
    do {
      vehicle *v = a->vehicle;
      const std::vector<float> chosen_on(v->sensors->x, v->sensors->x + 3);
      const float heading = v->direction;
      const int64_t score = v->status->score;
      const uint64_t total = a->status->total_steps;
      const float rate = a->networks->main->learning_rate;
      const size_t made = drive::run_held_action_step(a.get(), kRepeat, record);
      ++decisions;
      ASSERT_EQ(seen.size(), decisions);
      const learnt &l = seen.back();
      EXPECT_EQ(a->status->total_steps, total + made);
      EXPECT_EQ(l.before, chosen_on);
      EXPECT_EQ(l.reward, v->status->score - score);
      EXPECT_EQ(l.ended, v->status->ended);
      // every step turned the same way: -3, 0 or +3 degrees each
      const int turn[] = {-3, 0, 3};
      float expected = heading;
      for (size_t k = 0; k < made; ++k)
        expected = static_cast<float>(static_cast<int>(turn[l.action] + expected) % 360);
      EXPECT_EQ(v->direction, expected);
      // the rate decays once a decision while it is above its floor
      if (!(rate < a->params->lr_min)) {
        EXPECT_EQ(a->networks->main->learning_rate, rate * 0.995f);
      }
      if (v->status->ended) {
        EXPECT_LE(made, kRepeat);
        ++endings;
      } else {
        EXPECT_EQ(made, kRepeat);
      }
    } while (!a->vehicle->status->ended);
  }
  EXPECT_EQ(endings, 3u);
}

// Holding for one step is the ordinary step, bit for bit.
TEST(HeldActions, RepeatOneIsTheOrdinaryStep) {
  Agent held = seeded_agent(11, 'C', 1);
  Agent plain = seeded_agent(11, 'C', 1);
  // the same draws for both: each drives from the same point of the sequence
  neurons_seed(12);
  for (int k = 0; k < 500; ++k) {
    if (held->vehicle->status->ended) reset(held->vehicle);
    EXPECT_EQ(drive::run_held_action_step(held.get(), 1, train_qlearning), 1u);
  }
  neurons_seed(12);
  for (int k = 0; k < 500; ++k) {
    if (plain->vehicle->status->ended) reset(plain->vehicle);
    drive::run_training_step(plain.get());
  }
  EXPECT_TRUE(same_bits(all_weights(held->networks->main), all_weights(plain->networks->main)));
  EXPECT_TRUE(same_bits(all_weights(held->networks->target), all_weights(plain->networks->target)));
  EXPECT_EQ(held->status->total_steps, plain->status->total_steps);
  EXPECT_EQ(held->vehicle->direction, plain->vehicle->direction);
}

// In a run, the episode's steps and the laps count simulation steps, and the discount reaches
// the agent before a learner copies it.
TEST(HeldActions, RunCountsSimulationStepsAndTakesTheDiscount) {
  ScratchDir dir("train_hold");
  Agent a = seeded_agent(13, 'B', 5);
  drive::schedule_options s;
  s.action_repeat = 4;
  s.gamma = 0.99f;
  s.gamma_given = true;
  drive::train_plan plan;
  plan.episodes = 5;
  plan.out_dir = dir.path();
  drive::apply_schedule(a.get(), s, plan);
  EXPECT_EQ(a->params->gamma, 0.99f);
  drive::hold_actions(s, plan, nullptr);
  ASSERT_TRUE(static_cast<bool>(plan.step));
  Episodes seen;
  const drive::train_outcome o = drive::train_agent(a.get(), plan, seen);
  ASSERT_EQ(seen.list.size(), 5u);
  uint64_t steps = 0;
  for (const drive::episode_record &r : seen.list) steps += r.steps;
  EXPECT_EQ(steps, o.total_steps);
  EXPECT_EQ(o.total_steps, a->status->total_steps);
}

// A greedy evaluation that holds its choices K steps drives as a loop choosing every K steps.
TEST(HeldActions, EvaluationChoosesEveryKSteps) {
  constexpr size_t kRepeat = 5;
  Agent a = seeded_agent(15, 'B', 1);
  drive::eval_plan plan;
  plan.episodes = 1;
  plan.max_steps = 3000;
  plan.seed = 4;
  plan.action_repeat = kRepeat;
  drive::train_observer none;
  const drive::eval_result r = drive::evaluate_greedy(a.get(), a->networks->main, plan, none);

  neurons_seed(drive::start_seed(4, drive::start_purpose::eval, 0, r.redrawn));
  reset(a->vehicle);
  uint64_t steps = 0;
  int32_t action = 0;
  while (steps < plan.max_steps) {
    if (steps % kRepeat == 0) action = drive::greedy_action(a.get());
    step_vehicle(a->vehicle, action);
    ++steps;
    if (a->vehicle->status->ended) break;
  }
  EXPECT_EQ(r.steps, steps);
  EXPECT_EQ(r.best_score, a->vehicle->status->score);
  EXPECT_EQ(r.score_sum, a->vehicle->status->score);
}

}  // namespace
