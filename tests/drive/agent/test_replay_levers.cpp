// The levers of the replay learner that make learning settle: the schedules of rate and epsilon
// over the run's budget, Polyak averaging of target, n-step returns, reward scaling, clipping a
// minibatch's step by its global norm and the hidden layers' widths. Each changes what it should,
// and at its off value a run is the one without it, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent/learning_runs.h"
#include "agent/replay_learner.h"
#include "agent/replay_memory.h"
#include "testing/agent_fixture.h"

namespace {

using agent_testing::layout;
using agent_testing::make_agent;
using agent_testing::same_elements;
using agent_testing::weights_of;
using drive::anneal;
using drive::dqn_settings;
using drive::replay_learner;

// Every weighted layer's weights, copied.
std::vector<std::vector<float>> values(const neurons_TYPE_FLOAT *net) {
  // The weights are changed in place by training and blending, so a snapshot has to own its
  // numbers. A list of the tensors' pointers would show the later values on both sides of a
  // comparison.
  std::vector<std::vector<float>> w;
  for (tensor_TYPE_FLOAT *t : agent_testing::weights_of(net))
    w.emplace_back(t->x, t->x + t->dim->rank);
  return w;
}

bool same_weights(const std::vector<std::vector<float>> &a,
                  const std::vector<std::vector<float>> &b) {
  // Sizes are checked first, so that the byte comparison stays within both vectors. Bytes also
  // tell 0.0 from -0.0, which == on the vectors, used in some tests below, does not.
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (a[k].size() != b[k].size() ||
        std::memcmp(a[k].data(), b[k].data(), a[k].size() * sizeof(float)) != 0)
      return false;
  return true;
}

// An agent's pair of networks with the agent's functions.
struct Pair {
  nework_qlearning *n;
  explicit Pair(unsigned seed) {
    neurons_seed(seed);
    n = create_nework_qlearning(layout({3, 24, 24, 3}), true, -0.5f, 0.5f, 500, 2, 4, 0.01f);
  }
  ~Pair() { free_networks_qlearning(n); }
};

// ---- the schedules' shape ----

struct AnnealCase {
  anneal kind;
  double x;
  float expected;
};

TEST(Annealed, GoesFromTheFirstValueToTheLastOnALineOrHalfACosineAndStaysThere) {
  // From 1.0 to 0.1 the line at 0.25 gives 1 - 0.25 * 0.9 = 0.775, and the cosine passes the
  // middle, 0.55, at 0.5. Positions below 0 or above 1 give the nearer end value, and none keeps
  // the first value wherever it is asked.
  const AnnealCase cases[] = {
      {anneal::linear, 0, 1.0f},     {anneal::linear, 0.25, 0.775f}, {anneal::linear, 1, 0.1f},
      {anneal::linear, -3, 1.0f},    {anneal::linear, 2.5, 0.1f},    {anneal::cosine, 0, 1.0f},
      {anneal::cosine, 0.5, 0.55f},  {anneal::cosine, 1, 0.1f},      {anneal::cosine, 7, 0.1f},
      {anneal::none, 0.5, 1.0f},
  };
  for (const AnnealCase &c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.kind) << " at " << c.x);
    EXPECT_FLOAT_EQ(drive::annealed(c.kind, 1.0f, 0.1f, c.x), c.expected);
  }
  // the cosine is slower than the line near both ends
  EXPECT_GT(drive::annealed(anneal::cosine, 1.0f, 0.0f, 0.1),
            drive::annealed(anneal::linear, 1.0f, 0.0f, 0.1));
  EXPECT_LT(drive::annealed(anneal::cosine, 1.0f, 0.0f, 0.9),
            drive::annealed(anneal::linear, 1.0f, 0.0f, 0.9));
}

// ---- reward scaling and n-step values ----

TEST(DqnTargetValue, AScaleMultipliesTheRewardAndTheEndedValueAndScaleOneChangesNoBit) {
  const float q_target[3] = {5.3f, 1.1f, 2.7f};
  const float q_main[3] = {0.1f, 0.9f, 0.3f};
  // With no main values the target's own largest, 5.3, is taken. With q_main its largest element,
  // index 1, picks the action and the target supplies that action's value, 1.1.
  for (const float *main : {static_cast<const float *>(nullptr), q_main})
    for (int64_t reward : {int64_t{0}, int64_t{100}, int64_t{-1000}, int64_t{7}})
      for (bool ended : {false, true}) {
        // Leaving the scale out must give the same bits as passing 1.0, for steps that ended as
        // well as for those that went on.
        const float plain = drive::dqn_target_value(q_target, main, 3, 0.99f, reward, ended);
        const float one = drive::dqn_target_value(q_target, main, 3, 0.99f, reward, ended, 1.0f);
        EXPECT_EQ(std::memcmp(&plain, &one, sizeof plain), 0) << reward << ended;
      }
  EXPECT_EQ(drive::dqn_target_value(q_target, nullptr, 3, 0.5f, 100, false, 0.01f),
            5.3f * 0.5f + 100.0f * 0.01f);
  // The reward of 100 plays no part once the step ended: the value is -100 times the scale, here
  // -1.
  EXPECT_EQ(drive::dqn_target_value(q_target, nullptr, 3, 0.5f, 100, true, 0.01f), -1.0f);
  // an n-step value bootstraps with the slot's own discount, or is the return when it ended
  EXPECT_EQ(drive::n_step_target_value(q_target, q_main, 3, 12.5f, 0.25f, false),
            1.1f * 0.25f + 12.5f);
  EXPECT_EQ(drive::n_step_target_value(q_target, nullptr, 3, 12.5f, 0.25f, false),
            5.3f * 0.25f + 12.5f);
  EXPECT_EQ(drive::n_step_target_value(q_target, q_main, 3, -40.0f, 0.25f, true), -40.0f);
}

struct Step {
  float before[3];
  int32_t action;
  int64_t reward;
  bool ended;
  float after[3];
};

// Steps of a chain: step i goes from state i to state i + 1 (one episode while they follow on).
Step chain_step(int i, int64_t reward, bool ended = false) {
  // The step's number fills the whole state, so a test can read from one element where a slot
  // starts and arrives. The state after step i equals the state before step i + 1, which is what
  // makes two recorded steps follow on.
  const float f = static_cast<float>(i);
  return {{f, f, f}, i % 3, reward, ended, {f + 1, f + 1, f + 1}};
}

// The learner works on the pair's networks, so it is deleted in the destructor's body, before the
// member pair is destroyed. The gamma of 0.5 makes the discounts exact powers of two, which suits
// comparisons with ==.
struct NStepLearner {
  Pair pair{7};
  config_layers *l = nullptr;
  replay_learner *learner = nullptr;
  NStepLearner(size_t n, float scale) {
    dqn_settings s;
    s.replay = 64;
    s.batch = 1;
    s.n_step = n;
    s.reward_scale = scale;
    learner = new replay_learner(pair.n->main, pair.n->target, pair.n->config, s, 0.5f);
  }
  ~NStepLearner() { delete learner; }
  void record(const Step &s) { learner->record(s.before, s.action, s.reward, s.ended, s.after); }
};

// One element stands for the whole state, as chain_step gives all three the same number. The
// action follows from it too, since step i takes action i % 3.
void expect_slot(const drive::replay_memory &m, size_t k, float before, float after, float ret,
                 float discount, bool ended) {
  SCOPED_TRACE(::testing::Message() << "slot " << k);
  EXPECT_EQ(m.before(k)[0], before);
  EXPECT_EQ(m.after(k)[0], after);
  EXPECT_EQ(m.action(k), static_cast<int32_t>(before) % 3);
  EXPECT_EQ(m.step_return(k), ret);
  EXPECT_EQ(m.discount(k), discount);
  EXPECT_EQ(m.ended(k), ended);
}

TEST(NStepReturns, AStepEntersTheMemoryWithTheDiscountedRewardsOfTheNextNAndTheirLastState) {
  NStepLearner t(3, 1.0f);
  const drive::replay_memory &m = t.learner->memory();
  t.record(chain_step(0, 100));
  t.record(chain_step(1, 0));
  EXPECT_EQ(m.size(), 0u);  // not yet n steps to sum
  t.record(chain_step(2, 100));
  ASSERT_EQ(m.size(), 1u);
  // gamma 0.5: 100 + 0.5 (0 + 0.5 100), bootstrapped from state 3 at 0.5^3
  expect_slot(m, 0, 0, 3, 125.0f, 0.125f, false);
  t.record(chain_step(3, 100));
  // The window has slid by one: steps 1 to 3 earn 0, 100 and 100, which makes 0 + 50 + 25 = 75,
  // and slot 0 stays as it was.
  expect_slot(m, 1, 1, 4, 0 + 0.5f * (100 + 0.5f * 100), 0.125f, false);
  // the episode ends at step 4: every pending step goes in, ending in the ended value -100,
  // whatever the ending step earned (as the one-step target takes it)
  t.record(chain_step(4, -1000, true));
  // The end releases the three steps still waiting, so the memory goes from 2 to 5 entries. Their
  // returns are 125, 50 and -100. The discount is 0 because nothing is added from a state after
  // the end.
  ASSERT_EQ(m.size(), 5u);
  expect_slot(m, 2, 2, 5, 100 + 0.5f * (100 + 0.5f * -100), 0, true);
  expect_slot(m, 3, 3, 5, 100 + 0.5f * -100, 0, true);
  expect_slot(m, 4, 4, 5, -100, 0, true);
}

TEST(NStepReturns, AnEpisodeCutWithoutAnEndBootstrapsFromWhereItStoppedAndTheScaleApplies) {
  NStepLearner t(4, 0.01f);
  const drive::replay_memory &m = t.learner->memory();
  t.record(chain_step(0, 100));
  t.record(chain_step(1, 100));
  // a new episode: its first state is not where the last step arrived
  t.record(chain_step(10, 0));
  // Step 10 breaks the chain, so the two waiting steps go in with fewer than four rewards and the
  // discount of the steps they really cover: 1.5 with 0.5^2, and 1.0 with 0.5. Step 10 itself now
  // waits, which is why the size is 2 and not 3.
  ASSERT_EQ(m.size(), 2u);
  expect_slot(m, 0, 0, 2, 1.0f + 0.5f * 1.0f, 0.25f, false);
  expect_slot(m, 1, 1, 2, 1.0f, 0.5f, false);
  // Here a real end closes the chain, so the scaled ended value of -1 takes the place of the
  // reward 100. Step 10 gets 0 + 0.5 * -1 = -0.5 and step 11 gets -1.
  t.record(chain_step(11, 100, true));
  ASSERT_EQ(m.size(), 4u);
  expect_slot(m, 2, 10, 12, 0 + 0.5f * -1.0f, 0, true);
  expect_slot(m, 3, 11, 12, -1.0f, 0, true);
}

TEST(NStepReturns, TheMinibatchTargetUsesTheSlotsReturnAndDiscount) {
  NStepLearner t(2, 1.0f);
  t.record(chain_step(0, 100));
  t.record(chain_step(1, 100));
  const drive::replay_memory &m = t.learner->memory();
  ASSERT_EQ(m.size(), 1u);
  float y[3];
  // The slot holds 100 + 0.5 * 100 = 150 with the discount 0.5^2 = 0.25, and arrives at state 2
  // rather than 1. A target built from one reward and the plain gamma would differ from the
  // expected one.
  t.learner->target_of(0, y);
  const std::vector<float> q_before =
      agent_testing::outputs_of(t.pair.n->main, std::vector<float>(3, 0.0f));
  const std::vector<float> q_after =
      agent_testing::outputs_of(t.pair.n->target, std::vector<float>(3, 2.0f));
  const float expected = drive::n_step_target_value(q_after.data(), nullptr, 3, 150.0f, 0.25f,
                                                    false);
  EXPECT_EQ(y[m.action(0)], expected);
  // The other actions keep main's own outputs for the state before, so they carry no error into
  // the step.
  for (int a = 0; a < 3; ++a)
    if (a != m.action(0)) EXPECT_EQ(y[a], q_before[a]) << a;
}

// ---- Polyak averaging and clipping ----

TEST(BlendWeights, MovesEveryWeightOfTargetTauOfTheWayToMainsAndTauOneCopies) {
  Pair p(3);
  nework_qlearning *n = p.n;
  // Target is pushed away from its present weights in size and sign, so that a blend can't be
  // mistaken for a copy or for no change.
  for (neurons_TYPE_FLOAT *l = n->target->next; l != nullptr; l = l->next)
    for (size_t i = 0; i < l->weight_in->dim->rank; ++i) l->weight_in->x[i] *= -0.5f;
  const auto main = values(n->main), target = values(n->target);
  drive::blend_weights(n->target, n->main, 0.25f);
  const auto blended = values(n->target);
  ASSERT_EQ(blended.size(), main.size());
  for (size_t k = 0; k < main.size(); ++k)
    for (size_t i = 0; i < main[k].size(); ++i) {
      // Bits are compared, so the order of the float operations counts: the kept share is formed
      // first, then main's share is added. A target weight of -0.2 with main's at 0.4 becomes
      // -0.15 + 0.1 = -0.05.
      const float kept = 0.75f * target[k][i];
      const float expected = kept + 0.25f * main[k][i];
      ASSERT_EQ(std::memcmp(&blended[k][i], &expected, sizeof expected), 0) << k << " " << i;
    }
  EXPECT_EQ(values(n->main), main);  // main is only read
  drive::blend_weights(n->target, n->main, 1.0f);
  EXPECT_EQ(values(n->target), main);
}

TEST(ClipStep, ScalesAStepAboveTheNormDownToItAndLeavesASmallerOneAlone) {
  Pair p(3);
  neurons_TYPE_FLOAT *net = p.n->main;
  // The weights are laid end to end in the order of weights_of, because clip_step takes them as
  // one flat array.
  std::vector<float> before;
  for (const auto &w : values(net)) before.insert(before.end(), w.begin(), w.end());
  // a step of 0.01 on every weight at the rate 0.5: a gradient of 0.02 per weight
  for (neurons_TYPE_FLOAT *l = net->next; l != nullptr; l = l->next)
    for (size_t i = 0; i < l->weight_in->dim->rank; ++i) l->weight_in->x[i] += 0.01f;
  std::vector<float> stepped;
  for (const auto &w : values(net)) stepped.insert(stepped.end(), w.begin(), w.end());
  double norm = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    // The step is measured from the stored weights, not taken as 0.01, since adding 0.01 to a
    // float rounds. Working in double keeps the sum of squares close enough for the comparison
    // with clip_step's result.
    const double d = static_cast<double>(stepped[i]) - before[i];
    norm += d * d;
  }
  // A plain step is the rate times the gradient, so dividing its length by the rate of 0.5 gives
  // back the gradient's norm, the quantity that the limit applies to.
  norm = std::sqrt(norm) / 0.5;
  // above the norm: nothing changes
  EXPECT_DOUBLE_EQ(drive::clip_step(net, before.data(), 0.5f, static_cast<float>(norm * 2)), norm);
  std::vector<float> after;
  for (const auto &w : values(net)) after.insert(after.end(), w.begin(), w.end());
  EXPECT_EQ(after, stepped);
  // a quarter of it: every step is a quarter as long, in the same direction
  drive::clip_step(net, before.data(), 0.5f, static_cast<float>(norm / 4));
  after.clear();
  for (const auto &w : values(net)) after.insert(after.end(), w.begin(), w.end());
  double clipped = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    // The shortened steps are compared within a tolerance because the scaled weights are rounded
    // to float again. The total length is then checked against the limit of a quarter of the norm.
    const double d = static_cast<double>(after[i]) - before[i];
    EXPECT_NEAR(d, (static_cast<double>(stepped[i]) - before[i]) / 4, 1e-6) << i;
    clipped += d * d;
  }
  EXPECT_NEAR(std::sqrt(clipped) / 0.5, norm / 4, norm * 1e-4);
}

// ---- in the steps of a run ----

template <typename Learn>
void run_steps(RL_agent *a, size_t n, Learn learn) {
  // The order within a step matters. The count goes up before learn, so the learner sees the
  // number of steps including this one. The vehicle is reset after learn, as a reset earlier would
  // wipe out the end and the final state it has to record.
  reset(a->vehicle);
  for (size_t i = 0; i < n; ++i) {
    const int32_t action = select_action(a);
    step_vehicle(a->vehicle, action);
    a->status->total_steps += 1;
    learn(action);
    if (a->vehicle->status->ended) reset(a->vehicle);
  }
}

// The numbers are small so that a run of 300 steps gets through the learner's phases: it starts
// learning after a few steps, trains every second one and refreshes target many times.
dqn_settings memory_settings() {
  dqn_settings s;
  s.replay = 200;
  s.batch = 4;
  s.learn_start = 8;
  s.train_every = 2;
  s.target_sync = 25;
  s.epsilon_decay = 0.97f;
  s.epsilon_min = 0.05f;
  s.rate_decay = 0.999f;
  return s;
}

struct Trained {
  agent_testing::Agent agent;
  std::vector<std::vector<float>> main, target;
  std::vector<float> rates, epsilons;
  uint64_t minibatches = 0;
};

Trained train_with(const dqn_settings &s, size_t steps, unsigned seed = 11) {
  // One seed covers both the building of the agent and the draws of the run. Two calls with the
  // same seed and number of steps can then differ only through the settings.
  neurons_seed(seed);
  Trained t{make_agent(agent_testing::kTrackA, 0.01f, 0.9f, 1), {}, {}, {}, {}, 0};
  RL_agent *a = t.agent.get();
  drive::apply_dqn_settings(a, s);
  replay_learner learner(a->networks->main, a->networks->target, a->networks->config, s,
                         a->params->gamma);
  // The rate and epsilon are read after after_step, so entry i holds the values left by step i +
  // 1. The schedule test relies on this shift.
  run_steps(a, steps, [&](int32_t action) {
    learner.after_step(a, action);
    t.rates.push_back(a->networks->main->learning_rate);
    t.epsilons.push_back(a->params->epsilon);
  });
  t.main = values(a->networks->main);
  t.target = values(a->networks->target);
  t.minibatches = learner.minibatches();
  return t;
}

TEST(ReplayLevers, AtTheirOffValuesTheRunIsTheOneWithoutThemBitForBit) {
  const Trained plain = train_with(memory_settings(), 300);
  dqn_settings off = memory_settings();
  off.tau = 0;
  off.n_step = 1;
  off.reward_scale = 1;
  off.clip_norm = 0;
  off.rate_final = 0.5f;  // no schedule: not read
  off.epsilon_final = 0.5f;
  off.budget = 1000;
  off.optimizer = -1;
  off.beta1 = 0.5;  // no optimizer: not read
  off.beta2 = 0.5;
  off.optimizer_epsilon = 0.5;
  const Trained same = train_with(off, 300);
  EXPECT_TRUE(same_weights(plain.main, same.main));
  EXPECT_TRUE(same_weights(plain.target, same.target));
  EXPECT_EQ(plain.rates, same.rates);
  EXPECT_EQ(plain.epsilons, same.epsilons);
  // Guards against a run that hardly trained, for which equal weights would say little.
  EXPECT_GT(plain.minibatches, 100u);
}

TEST(ReplayLevers, EachLeverChangesTheLearntWeights) {
  const Trained plain = train_with(memory_settings(), 300);
  struct Lever {
    const char *what;
    // A lambda without captures converts to a plain function pointer, so the table needs no other
    // type for its entries.
    void (*set)(dqn_settings &);
  };
  const Lever levers[] = {
      {"tau", [](dqn_settings &s) { s.tau = 0.1f; }},
      {"n-step", [](dqn_settings &s) { s.n_step = 3; }},
      {"reward-scale", [](dqn_settings &s) { s.reward_scale = 0.01f; }},
      {"clip-norm", [](dqn_settings &s) { s.clip_norm = 1e-3f; }},
      {"optimizer", [](dqn_settings &s) { s.optimizer = NEURONS_OPTIMIZER_ADAM; }},
      {"rate-schedule",
       [](dqn_settings &s) {
         s.rate_schedule = anneal::linear;
         s.budget = 300;
       }},
      {"epsilon-schedule",
       [](dqn_settings &s) {
         s.epsilon_schedule = anneal::linear;
         s.budget = 300;
         s.epsilon_final = 0.5f;
       }},
  };
  for (const Lever &l : levers) {
    SCOPED_TRACE(l.what);
    dqn_settings s = memory_settings();
    l.set(s);
    // The seed and the number of steps are those of the plain run, so a difference comes from the
    // lever that was set.
    EXPECT_FALSE(same_weights(plain.main, train_with(s, 300).main));
  }
}

TEST(ReplayLevers, TauMovesTargetAfterEveryMinibatchAndTheLoopNeverCopiesIt) {
  dqn_settings s = memory_settings();
  s.target_sync = 0;
  s.tau = 0.05f;
  neurons_seed(11);
  agent_testing::Agent agent = make_agent(agent_testing::kTrackA, 0.01f, 0.9f, 1);
  RL_agent *a = agent.get();
  drive::apply_dqn_settings(a, s);
  // A target_sync of 0 becomes the largest interval there is, so the count of steps never reaches
  // a copy. Any movement of target below is then the blend's.
  EXPECT_EQ(static_cast<int64_t>(a->params->sync_interval), INT64_MAX);
  replay_learner learner(a->networks->main, a->networks->target, a->networks->config, s,
                         a->params->gamma);
  run_steps(a, 60, [&](int32_t action) {
    const uint64_t before_count = learner.minibatches();
    const auto target_before = values(a->networks->target);
    learner.after_step(a, action);
    const auto target_after = values(a->networks->target);
    // The count of minibatches tells whether this step trained. On steps that only record, target
    // has to stay as it was, which ties the blend to the minibatch and not to the step.
    if (learner.minibatches() == before_count) {
      EXPECT_TRUE(same_weights(target_before, target_after));
    } else {
      EXPECT_FALSE(same_weights(target_before, target_after));
      // between its old weights and main's, never equal to main's (no copy)
      EXPECT_FALSE(same_weights(target_after, values(a->networks->main)));
    }
  });
  EXPECT_GT(learner.minibatches(), 20u);
}

TEST(ReplayLevers, TheSchedulesFollowTheRunsStepsOverItsBudget) {
  dqn_settings s = memory_settings();
  s.rate_schedule = anneal::linear;
  s.rate_final = 0.002f;
  s.epsilon_schedule = anneal::cosine;
  s.epsilon_final = 0.1f;
  s.epsilon_fraction = 0.5f;
  s.budget = 200;
  const Trained t = train_with(s, 300);
  // The run goes 100 steps past the budget to reach the flat end. The rate spreads over 200 steps
  // and stands at 0.006 at i = 99; epsilon's fraction of 0.5 doubles its position, so it has
  // already arrived at 0.1 there.
  for (size_t i = 0; i < t.rates.size(); ++i) {
    SCOPED_TRACE(i);
    const double x = static_cast<double>(i + 1) / 200.0;
    EXPECT_EQ(t.rates[i], drive::annealed(anneal::linear, 0.01f, 0.002f, x));
    EXPECT_EQ(t.epsilons[i], drive::annealed(anneal::cosine, 0.9f, 0.1f, x / 0.5));
  }
  EXPECT_EQ(t.rates.back(), 0.002f);
  EXPECT_EQ(t.epsilons[150], 0.1f);
  // one schedule alone: the other quantity keeps its decay factor
  dqn_settings rate_only = memory_settings();
  rate_only.rate_schedule = anneal::cosine;
  rate_only.budget = 100;
  const Trained r = train_with(rate_only, 50);
  const Trained plain = train_with(memory_settings(), 50);
  // With the same seed and no schedule of its own, epsilon must follow the decay step for step,
  // although the changed rate leads to other weights.
  EXPECT_EQ(r.epsilons, plain.epsilons);
  EXPECT_NE(r.rates, plain.rates);
}

// ---- the library's optimizers in place of the plain step ----

struct OptimizerCase {
  const char *what;
  int kind;
  double beta1, beta2, epsilon;  // below 0: the kind's default
  float clip;
};

// The steps both learners of a test record: rewards and ends of several kinds, states apart.
void record_steps(replay_learner &l, int count) {
  // The 30 steps fit into the 64 slots, so nothing is overwritten. Two learners given the same
  // call hold the same step in the same slot, and a slot number from one can be looked up in the
  // other.
  for (int i = 0; i < count; ++i) {
    const Step s = chain_step(i, i % 4 == 0 ? 100 : -3, i % 7 == 6);
    l.record(s.before, s.action, s.reward, s.ended, s.after);
  }
}

tensor_TYPE_FLOAT *vector_of(const float *x, size_t n) {
  tensor_TYPE_FLOAT *t = CREATE_TENSOR_TYPE_FLOAT(init_copy_dim(&n, 1));
  std::memcpy(t->x, x, n * sizeof(float));
  return t;
}

TEST(ReplayOptimizer, EveryMinibatchIsTheLibrarysStepOnTheSameGradientsAtMainsRate) {
  const OptimizerCase cases[] = {
      {"adam", NEURONS_OPTIMIZER_ADAM, -1, -1, -1, 0},
      {"adam with its numbers, clipped", NEURONS_OPTIMIZER_ADAM, 0.5, 0.9, 1e-3, 0.05f},
      {"rmsprop", NEURONS_OPTIMIZER_RMSPROP, -1, 0.9, -1, 0},
      {"momentum", NEURONS_OPTIMIZER_MOMENTUM, 0.5, -1, -1, 0},
      {"sgd, clipped", NEURONS_OPTIMIZER_SGD, -1, -1, -1, 0.01f},
  };
  const size_t batch = 4;
  for (const OptimizerCase &c : cases) {
    SCOPED_TRACE(c.what);
    Pair learnt(7), copy(7);
    dqn_settings s;
    s.replay = 64;
    s.batch = batch;
    s.optimizer = c.kind;
    s.beta1 = c.beta1;
    s.beta2 = c.beta2;
    s.optimizer_epsilon = c.epsilon;
    s.clip_norm = c.clip;
    replay_learner learner(learnt.n->main, learnt.n->target, learnt.n->config, s, 0.5f);
    // the reference: the same memory on a copy of the networks, for the minibatches' targets,
    // and the library's optimizer of the same numbers stepping a clone set of the copy's main
    dqn_settings plain = memory_settings();
    // This learner never trains. It holds the steps and works out targets from the copy's
    // networks, whose main is moved by opt below.
    plain.replay = 64;
    replay_learner reference(copy.n->main, copy.n->target, copy.n->config, plain, 0.5f);
    record_steps(learner, 30);
    record_steps(reference, 30);
    // Numbers below 0 leave the kind's default in place. The settings' beta1 goes in as the
    // library's momentum and beta2 as its decay.
    neurons_optimizer_settings o = neurons_optimizer_defaults(c.kind);
    if (c.beta1 >= 0) o.momentum = c.beta1;
    if (c.beta2 >= 0) o.decay = c.beta2;
    if (c.epsilon >= 0) o.epsilon = c.epsilon;
    o.clip_norm = c.clip;
    neurons_optimizer_TYPE_FLOAT *opt = neurons_optimizer_create_TYPE_FLOAT(copy.n->main, &o);
    ASSERT_NE(opt, nullptr);
    const config_layers *l = copy.n->config;
    cloneuronset_TYPE_FLOAT *set = create_cloneuronset_from_base_conf_TYPE_FLOAT(
        copy.n->main, create_config_layers(l->nb_layers, l->sizes, l->perms), batch);
    for (int m = 0; m < 6; ++m) {
      SCOPED_TRACE(m);
      // main's rate as a schedule would move it between minibatches
      const float rate = 0.002f * static_cast<float>(m + 1);
      for (neurons_TYPE_FLOAT *layer = learnt.n->main; layer != nullptr; layer = layer->next)
        layer->learning_rate = rate;
      const auto before = values(learnt.n->main);
      const size_t *slots = learner.train_minibatch(xrand);
      ASSERT_NE(slots, nullptr);
      std::vector<tensor_TYPE_FLOAT *> inputs, targets;
      for (size_t j = 0; j < batch; ++j) {
        float y[3];
        // The targets are taken before opt steps the copy, while its main still equals the
        // learner's main as it was before this minibatch. Computed later, they would come from
        // weights already moved.
        reference.target_of(slots[j], y);
        inputs.push_back(vector_of(reference.memory().before(slots[j]), 3));
        targets.push_back(vector_of(y, 3));
      }
      // The rate was changed on the layers of the learner's main alone, so the optimizer of the
      // copy has to be told of it separately.
      ASSERT_EQ(neurons_optimizer_set_learning_rate_TYPE_FLOAT(opt, rate), 0);
      ASSERT_EQ(neurons_optimizer_step_cloneuronset_TYPE_FLOAT(opt, set, inputs.data(),
                                                                targets.data()),
                0);
      for (size_t j = 0; j < batch; ++j) {
        free_tensor_TYPE_FLOAT(inputs[j]);
        free_tensor_TYPE_FLOAT(targets[j]);
      }
      EXPECT_FALSE(same_weights(before, values(learnt.n->main)));
      // Comparing after each of the six minibatches also checks the optimizer's running state,
      // because a moment that drifted apart would show in the next step.
      EXPECT_TRUE(same_weights(values(learnt.n->main), values(copy.n->main)));
    }
    // target is left to the target refresh
    EXPECT_TRUE(same_weights(values(learnt.n->target), values(copy.n->target)));
    // The set and the optimizer were made from the copy's main, so they are released while that
    // network still exists; the pairs are freed at the end of this pass.
    free_cloneuronset_TYPE_FLOAT(set);
    neurons_optimizer_free_TYPE_FLOAT(opt);
  }
}

TEST(ReplayOptimizer, ItsStateGoesWithTheLearnersSoALearnerLoadedWithItStepsAsTheOneThatWentOn) {
  dqn_settings s;
  s.replay = 64;
  s.batch = 4;
  s.optimizer = NEURONS_OPTIMIZER_ADAM;
  Pair went_on(7), loaded(7);
  replay_learner a(went_on.n->main, went_on.n->target, went_on.n->config, s, 0.5f);
  replay_learner b(loaded.n->main, loaded.n->target, loaded.n->config, s, 0.5f);
  record_steps(a, 30);
  neurons_seed(3);
  for (int m = 0; m < 5; ++m) a.train_minibatch(xrand);
  std::string state;
  ASSERT_TRUE(a.save_state(state));
  // The weights are carried over by hand and the rest comes from the state: b recorded nothing
  // itself, yet it can draw minibatches after loading.
  copy_weight_in_neurons_TYPE_FLOAT(loaded.n->main, went_on.n->main);
  copy_weight_in_neurons_TYPE_FLOAT(loaded.n->target, went_on.n->target);
  ASSERT_TRUE(b.load_state(state));
  EXPECT_EQ(b.minibatches(), 5u);
  // Seeding again before each learner's turn gives both the same draws, so unequal weights would
  // point to the loaded state.
  neurons_seed(4);
  for (int m = 0; m < 3; ++m) a.train_minibatch(xrand);
  neurons_seed(4);
  for (int m = 0; m < 3; ++m) b.train_minibatch(xrand);
  EXPECT_TRUE(same_weights(values(went_on.n->main), values(loaded.n->main)));
  // a learner's state without an optimizer's is not one of a learner with one, nor the reverse
  Pair other(7);
  dqn_settings without = s;
  without.optimizer = -1;
  replay_learner c(other.n->main, other.n->target, other.n->config, without, 0.5f);
  record_steps(c, 30);
  std::string plain_state;
  ASSERT_TRUE(c.save_state(plain_state));
  // The third learner recorded the same 30 steps with the same memory size, so its shorter state
  // reflects the missing optimizer.
  EXPECT_LT(plain_state.size(), state.size());
  EXPECT_FALSE(b.load_state(plain_state));
  EXPECT_FALSE(c.load_state(state));
  EXPECT_EQ(b.minibatches(), 8u);  // a refused state changes nothing
  // the state is taken in memory (no temporary file, so a folder for them is not needed), and the
  // two learners that stepped alike hold the same state
  const char *tmp = std::getenv("TMPDIR");
  // The text is copied before setenv runs, because changing the variable can invalidate the
  // pointer that getenv returned. Afterwards tmp serves only to tell whether the variable was set.
  const std::string kept = tmp != nullptr ? tmp : "";
  setenv("TMPDIR", "/nonexistent-folder/below", 1);
  std::string a_state, b_state;
  EXPECT_TRUE(a.save_state(a_state));
  EXPECT_TRUE(b.save_state(b_state));
  EXPECT_EQ(a_state, b_state);
  // Three more minibatches have passed since the first save, so an unchanged state would mean that
  // saving misses the progress.
  EXPECT_NE(a_state, state);
  // A variable that was unset is removed again and not left empty, so later tests in the process
  // find the environment as it was.
  if (tmp != nullptr)
    setenv("TMPDIR", kept.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

// ---- the hidden layers ----

TEST(HiddenLayers, TheAgentTakesTheWidthsAndAnotherAgentTakesItsLayout) {
  const drive::learning_track &track = *drive::find_learning_track('A');
  drive::learning_settings s = {500, 0.01f, 500, 50, 10, 0.5f, 12, 12, false, false};
  neurons_seed(5);
  RL_agent *standard = drive::create_learning_agent(track, s);
  EXPECT_EQ(values(standard->networks->main).size(), 3u);
  // Each unit has a weight for every unit of the layer before plus one more, which gives (24 + 1)
  // * 24 = 600 here.
  EXPECT_EQ(values(standard->networks->main)[1].size(), 25u * 24u);
  s.nb_hidden = 3;
  s.hidden[0] = 64;
  s.hidden[1] = 32;
  s.hidden[2] = 16;
  RL_agent *wide = drive::create_learning_agent(track, s);
  const auto w = values(wide->networks->main);
  // Three hidden layers make four sets of weights, with the last one leading to the 3 outputs. The
  // second, for example, has (64 + 1) * 32 = 2080.
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[0].size(), 4u * 64u);
  EXPECT_EQ(w[1].size(), 65u * 32u);
  EXPECT_EQ(w[2].size(), 33u * 16u);
  EXPECT_EQ(w[3].size(), 17u * 3u);
  drive::learning_settings plain = {500, 0, 500, 50, 0, 0, 12, 12, false, false};
  // The plain settings name no widths, so the 64 and 16 found below can come only from the wide
  // agent.
  const drive::learning_settings like = drive::with_layout_of(plain, wide);
  EXPECT_EQ(like.nb_hidden, 3u);
  EXPECT_EQ(like.hidden[0], 64u);
  EXPECT_EQ(like.hidden[2], 16u);
  // the standard agent's layout is the default one: the same draws build the same networks
  neurons_seed(5);
  // At this point s still asks for 64, 32 and 16, so equal weights show that the standard agent's
  // layout replaced them. The seed has to be the one the standard agent was built with.
  RL_agent *again = drive::create_learning_agent(track, drive::with_layout_of(s, standard));
  EXPECT_TRUE(same_weights(values(again->networks->main), values(standard->networks->main)));
  free_RL_agent(again);
  free_RL_agent(wide);
  free_RL_agent(standard);
}

}  // namespace
