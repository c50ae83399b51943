// The replay learner: the ring memory (wrap-around, fixed storage, no allocation per step), the
// uniform slot draws, the Huber functions, the Double DQN target on a hand-made pair of networks,
// one minibatch against the same batch step done by hand with the clone-set operations, and its
// place in the steps of a run (schedule of minibatches, target copies, the default online step).
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "agent/replay_learner.h"
#include "agent/replay_memory.h"
#include "testing/agent_fixture.h"
#include "testing/xor_networks.h"
#include "train/replay_run.h"

// Every allocation through operator new is counted, so a test can see that a loop makes none.
// The replacements pass on to malloc and free, which the compiler cannot see through.
namespace {
// The replaced operators serve the whole program, so threads may allocate at the same time and the
// count has to be atomic.
std::atomic<size_t> allocations{0};
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// The array and nothrow forms reach this one by default, so they are counted too. malloc(0) may
// return null, which would look like a failure here, so an empty request asks for one byte.
void *operator new(size_t n) {
  ++allocations;
  if (void *p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
// The compiler may pick this sized form for a delete. It has to end in free as well, because the
// block came from malloc.
void operator delete(void *p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using agent_testing::layout;
using agent_testing::make_agent;
using agent_testing::weights_of;
using drive::dqn_settings;
using drive::replay_learner;
using drive::replay_memory;
using drive::uniform_index;

// ---- the ring memory ----

struct Step {
  float before[2];
  int32_t action;
  int64_t reward;
  bool ended;
  float after[2];
};

// Every field follows from i, so a misplaced or mixed slot shows up. Step 3, for example, is
// before {3, 3.5}, action 0, reward 293, ended, after {-3, 6}.
Step step_number(int i) {
  const float f = static_cast<float>(i);
  return {{f, f + 0.5f}, i % 3, 100 * i - 7, i % 4 == 3, {-f, f * 2}};
}

void push_step(replay_memory &m, const Step &s) {
  m.push(s.before, s.action, s.reward, s.ended, s.after);
}

// The states are compared byte by byte, so they must come back bit for bit. Step 0 has -0.0 in its
// after state, which == could not tell from 0.
void expect_slot_holds(const replay_memory &m, size_t k, const Step &s) {
  SCOPED_TRACE(k);
  EXPECT_EQ(std::memcmp(m.before(k), s.before, sizeof s.before), 0);
  EXPECT_EQ(std::memcmp(m.after(k), s.after, sizeof s.after), 0);
  EXPECT_EQ(m.action(k), s.action);
  EXPECT_EQ(m.reward(k), s.reward);
  EXPECT_EQ(m.ended(k), s.ended);
}

TEST(ReplayMemory, FillsSlotsInOrderThenOverwritesTheOldest) {
  replay_memory m(3, 2);
  EXPECT_EQ(m.capacity(), 3u);
  EXPECT_EQ(m.width(), 2u);
  EXPECT_EQ(m.size(), 0u);
  push_step(m, step_number(0));
  push_step(m, step_number(1));
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m.next_slot(), 2u);
  expect_slot_holds(m, 0, step_number(0));
  expect_slot_holds(m, 1, step_number(1));
  // Step 2 takes the last free slot; from step 3 on each push replaces the oldest step.
  for (int i = 2; i < 8; ++i) push_step(m, step_number(i));
  // eight pushes into three slots: slot k holds the last step i with i % 3 == k
  EXPECT_EQ(m.size(), 3u);
  // 8 % 3 = 2, and slot 2 holds step 5, the oldest of the three that are left. Once the ring is
  // full, next_slot is also the place of the oldest step.
  EXPECT_EQ(m.next_slot(), 2u);
  expect_slot_holds(m, 0, step_number(6));
  expect_slot_holds(m, 1, step_number(7));
  expect_slot_holds(m, 2, step_number(5));
}

TEST(ReplayMemory, AMemoryOfOneKeepsTheLastStep) {
  replay_memory m(1, 2);
  for (int i = 0; i < 4; ++i) push_step(m, step_number(i));
  EXPECT_EQ(m.size(), 1u);
  // With one slot the next position wraps back to 0.
  EXPECT_EQ(m.next_slot(), 0u);
  expect_slot_holds(m, 0, step_number(3));
}

TEST(ReplayMemory, StepsAndDrawsAllocateNothingAndTheStorageStaysPut) {
  replay_memory m(64, 3);
  // These addresses are taken before the first push, so the storage has to be there from
  // construction on. The first and the last slot together show that neither end moves.
  const float *before = m.before(0);
  const float *after = m.after(63);
  const float s[3] = {1, 2, 3};
  // Read after the memory is built, so that the allocations of its constructor stay out of the
  // comparison.
  const size_t start = allocations.load();
  size_t sum = 0;
  for (int i = 0; i < 1000; ++i) {
    // The push comes before the draw, so the draw never sees an empty memory. 1000 pushes into 64
    // slots wrap the ring many times.
    m.push(s, i % 3, i, i % 7 == 0, s);
    sum += uniform_index(m.size(), xrand);
  }
  EXPECT_EQ(allocations.load(), start);
  EXPECT_EQ(m.before(0), before);
  EXPECT_EQ(m.after(63), after);
  EXPECT_EQ(m.capacity(), 64u);
  // Each draw is below the size at that moment, which is at most 64, so 1000 draws stay below this
  // bound. It also gives the sum a use.
  EXPECT_LT(sum, 1000u * 64u);
}

// ---- uniform draws ----

// A source that hands out the values of a list in turn.
std::vector<int> source_values;
size_t source_next = 0;
// The source is a plain function without arguments, so its list and position live outside it. A
// case has to list at least as many values as the draw will take.
int listed_source() { return source_values[source_next++]; }

// values are the raw numbers handed out by the source. draws_taken counts the ones consumed,
// including those that were turned down.
struct DrawCase {
  size_t n;
  std::vector<int> values;
  size_t expected;
  size_t draws_taken;
};

// A draw as it is written in the table: RAND_MAX - k for the draws near the top of the span.
std::string draw_word(int v, const char *less) {
  // Values at most 15 below RAND_MAX are written relative to it: RAND_MAX - 2 becomes "max-2" with
  // less "-", and "max_less_2" with the form used for test names.
  if (v > RAND_MAX - 16)
    return RAND_MAX - v == 0 ? "max" : "max" + (less + std::to_string(RAND_MAX - v));
  return std::to_string(v);
}

// The separators are parameters because a test name may hold only letters, digits and underscores.
// {RAND_MAX, 8} with n = 3 reads "n3 max 8" in a message and "n3_max_8" as a name.
std::string draw_case_words(const DrawCase &c, const char *gap, const char *less) {
  std::string s = "n" + std::to_string(c.n);
  for (int v : c.values) s += gap + draw_word(v, less);
  return s;
}

// GoogleTest finds PrintTo through the namespace of its argument, so it has to stay in the same
// namespace as DrawCase.
void PrintTo(const DrawCase &c, std::ostream *os) { *os << draw_case_words(c, " ", "-"); }

class UniformIndex : public ::testing::TestWithParam<DrawCase> {};

// For n = 3 the values RAND_MAX - 1 and RAND_MAX are turned down and 5 gives 5 % 3 = 2 after three
// draws. For n = 5, 2^31 mod 5 = 3, so RAND_MAX - 2 is drawn again while RAND_MAX - 3 is accepted
// and gives 4.
TEST_P(UniformIndex, TakesTheDrawModuloNAndDrawsAgainInTheIncompleteLastStretch) {
  const DrawCase c = GetParam();
  source_values = c.values;
  // The position is shared by all cases and would otherwise go on from where the case before
  // stopped.
  source_next = 0;
  EXPECT_EQ(uniform_index(c.n, listed_source), c.expected);
  EXPECT_EQ(source_next, c.draws_taken);
}

// The span [0, RAND_MAX] holds 2^31 values: for n = 3 the last 2^31 mod 3 = 2 of them are
// drawn again; for powers of two nothing is.
INSTANTIATE_TEST_SUITE_P(
    Draws, UniformIndex,
    ::testing::Values(DrawCase{3, {7}, 1, 1}, DrawCase{3, {RAND_MAX, 8}, 2, 2},
                      DrawCase{3, {RAND_MAX - 1, RAND_MAX, 5}, 2, 3},
                      DrawCase{3, {RAND_MAX - 2}, (RAND_MAX - 2) % 3, 1},
                      DrawCase{1, {RAND_MAX}, 0, 1}, DrawCase{64, {RAND_MAX}, 63, 1},
                      DrawCase{5, {RAND_MAX - 2, 4}, 4, 2}, DrawCase{5, {RAND_MAX - 3}, 4, 1}),
    [](const auto &info) { return draw_case_words(info.param, "_", "_less_"); });

TEST(UniformIndex, SeededDrawsCoverWhatIsFilledEvenly) {
  neurons_seed(2024);
  const size_t n = 5, draws = 50000;
  std::vector<size_t> count(n, 0);
  for (size_t i = 0; i < draws; ++i) {
    const size_t k = uniform_index(n, xrand);
    // This has to stop the test, since k indexes count on the next line.
    ASSERT_LT(k, n);
    ++count[k];
  }
  for (size_t k = 0; k < n; ++k) {
    SCOPED_TRACE(k);
    // 10000 expected; the spread of a fair draw is about 90
    EXPECT_GT(count[k], 9500u);
    // Both bounds lie more than five spreads away from 10000, and the fixed seed makes the counts
    // the same on each run.
    EXPECT_LT(count[k], 10500u);
  }
}

// ---- Huber ----

struct HuberCase {
  // dloss is the derivative with respect to the output, so it has the sign of o - t: target 0 and
  // output 0.5 give +0.5.
  float delta, t, o, dloss, loss;
};

// delta, target and output, as in "delta 2.5 t 10 o 0"; in a test name '.' is 'p' and '-' is 'm'.
std::string huber_case_words(const HuberCase &c, bool as_name) {
  // A stream writes 2.5 as "2.5", where std::to_string would write "2.500000". As a test name
  // "delta 2.5 t 10 o 0" becomes "delta_2p5_t_10_o_0".
  std::ostringstream s;
  s << "delta " << c.delta << " t " << c.t << " o " << c.o;
  std::string w = s.str();
  if (as_name)
    for (char &ch : w) ch = ch == ' ' ? '_' : ch == '.' ? 'p' : ch == '-' ? 'm' : ch;
  return w;
}

void PrintTo(const HuberCase &c, std::ostream *os) { *os << huber_case_words(c, false); }

class Huber : public ::testing::TestWithParam<HuberCase> {
 protected:
  // huber_loss and huber_dloss take only target and output; delta is a setting shared by the whole
  // program. Putting 1 back keeps the delta of one case out of the tests that follow.
  void TearDown() override { drive::set_huber_delta(1.0f); }
};

TEST_P(Huber, TheDerivativeIsTheErrorClippedToDelta) {
  const HuberCase c = GetParam();
  drive::set_huber_delta(c.delta);
  EXPECT_EQ(drive::huber_dloss(c.t, c.o), c.dloss);
  EXPECT_EQ(drive::huber_loss(c.t, c.o), c.loss);
}

// Up to delta the loss is half the squared error, beyond it delta * (|error| - delta / 2). With
// delta 2.5, target 10 and output 0 the error is -10, the derivative is clipped to -2.5 and the
// loss is 2.5 * (10 - 1.25) = 21.875. These values are exact in float, so the test can compare
// with ==.
INSTANTIATE_TEST_SUITE_P(
    Errors, Huber,
    ::testing::Values(HuberCase{1, 0, 0.5f, 0.5f, 0.125f},                                 // below
                      HuberCase{1, 0, -0.5f, -0.5f, 0.125f}, HuberCase{1, 2, 3, 1, 0.5f},  // at
                      HuberCase{1, 3, 2, -1, 0.5f}, HuberCase{1, 0, 3, 1, 2.5f},           // above
                      HuberCase{1, 3, -1, -1, 3.5f}, HuberCase{2.5f, 0, 2.5f, 2.5f, 3.125f},
                      HuberCase{2.5f, 0, 2, 2, 2}, HuberCase{2.5f, 10, 0, -2.5f, 21.875f},
                      HuberCase{1, 5, 5, 0, 0}),
    [](const auto &info) { return huber_case_words(info.param, true); });

// ---- the Double DQN target ----

struct TargetCase {
  const char *what;
  std::vector<float> q_target, q_main;  // q_main empty: the plain target
  int64_t reward;
  bool ended;
  float expected;
};

void PrintTo(const TargetCase &c, std::ostream *os) { *os << c.what; }

// The case's words joined by '_', without the apostrophes, '-' as 'm'.
std::string target_case_name(const TargetCase &c) {
  // "an ended step is -100" becomes "an_ended_step_is_m100". Two cases must not end up with the
  // same name, as GoogleTest needs them unique.
  std::string n;
  for (const char *p = c.what; *p; ++p)
    if (*p == ' ')
      n += '_';
    else if (*p == '-')
      n += 'm';
    else if (*p != '\'')
      n += *p;
  return n;
}

class DqnTargetValue : public ::testing::TestWithParam<TargetCase> {};

TEST_P(DqnTargetValue, ValuesTheNextStateAsAsked) {
  const TargetCase c = GetParam();
  // A null main asks for the plain target. data() of an empty vector need not be null, so the
  // choice is made explicitly.
  const float *main = c.q_main.empty() ? nullptr : c.q_main.data();
  EXPECT_EQ(drive::dqn_target_value(c.q_target.data(), main, 3, 0.5f, c.reward, c.ended),
            c.expected);
}

// With factor 0.5 and reward 10 the plain target is 5 * 0.5 + 10 = 12.5. When main rates action 2
// highest, target's value there counts: 2 * 0.5 + 10 = 11. The tie {0, 4, 4} picks index 1, so 1 *
// 0.5 - 2 = -1.5. For an ended step -100 replaces the whole sum, even a reward of 100.
INSTANTIATE_TEST_SUITE_P(
    Targets, DqnTargetValue,
    ::testing::Values(
        TargetCase{"plain takes target's maximum", {5, 1, 2}, {}, 10, false, 12.5f},
        TargetCase{"double takes target at main's pick", {5, 1, 2}, {0, 1, 4}, 10, false, 11},
        TargetCase{
            "double agrees when main picks the maximum", {5, 1, 2}, {3, 1, 2}, 10, false, 12.5f},
        TargetCase{"a tie in main picks the lowest index", {5, 1, 2}, {0, 4, 4}, -2, false, -1.5f},
        TargetCase{"an ended step is -100", {5, 1, 2}, {0, 1, 4}, 100, true, -100},
        TargetCase{"an ended plain step is -100", {5, 1, 2}, {}, 100, true, -100}),
    [](const auto &info) { return target_case_name(info.param); });

// A network 3 -> 3 with one linear layer: out[j] = sum over i of in[i] w[i][j] + bias[j].
neurons_TYPE_FLOAT *linear_network(const float (&w)[4][3]) {
  config_layers *l = layout({3, 3});
  neurons_TYPE_FLOAT *net = nullptr;
  setup_networks_alloutputs_config_TYPE_FLOAT(&net, l, false, 0, 0, 1);
  free_config_layers(l);
  setup_all_layers_functions_TYPE_FLOAT(net, tensorContractnProdThread_TYPE_FLOAT,
                                        tensorProdThread_TYPE_FLOAT, D_L2, L2, id, constOne);
  setup_all_layers_params_TYPE_FLOAT(net, 1, 1, 0.125f);
  // Rows 0 to 2 of w belong to the inputs and row 3 is the bias. The copy relies on the layer
  // storing its 12 weights in that same order, and it replaces whatever the setup put there.
  std::memcpy(net->next->weight_in->x, w, sizeof w);
  return net;
}

TEST(ReplayLearner, BuildsTheDoubleTargetFromAHandMadePairOfNetworks) {
  agent_testing::EndianGuard endian_true(true);
  // main: out = (in0, in1, in2); target: out = (in0 + 5, in1 + 1, in2 + 2)
  const float identity[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
  const float shifted[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 1, 2}};
  neurons_TYPE_FLOAT *main = linear_network(identity);
  neurons_TYPE_FLOAT *target = linear_network(shifted);
  config_layers *l = layout({3, 3});
  const float before[3] = {0.25f, 0.5f, 0.75f};
  const float after[3] = {0, 1, 4};      // main picks 2 (value 4); target gives (5, 2, 6)
  const float after_low[3] = {3, 0, 0};  // main picks 0; target gives (8, 1, 2)
  struct Case {
    bool double_dqn;
    const float *after;
    int32_t action;
    bool ended;
    // What the entry of the taken action must become; the other two entries must stay main's
    // outputs for before.
    float value;
  };
  const Case cases[] = {
      {false, after, 1, false, 6 * 0.5f + 10},  // target's maximum is 6, at 2
      {true, after, 1, false, 6 * 0.5f + 10},   // main's pick 2 is target's maximum too
      {true, after_low, 2, false, 8 * 0.5f + 10},
      {false, after_low, 0, false, 8 * 0.5f + 10},
      {true, after, 0, true, -100},
  };
  // main's pick and target's maximum differ: main rates action 1 highest, target action 0
  const float after_split[3] = {0, 3, 1};  // target gives (5, 4, 3)
  // Only these two rows tell the rules apart. The plain target takes 5 and expects 12.5; the
  // double target takes target's value at main's pick 1, which is 4, and expects 12.
  const Case split[] = {{false, after_split, 2, false, 5 * 0.5f + 10},
                        {true, after_split, 2, false, 4 * 0.5f + 10}};
  for (const auto &group : {std::vector<Case>(std::begin(cases), std::end(cases)),
                            std::vector<Case>(std::begin(split), std::end(split))})
    for (const Case &c : group) {
      SCOPED_TRACE(::testing::Message() << "double " << c.double_dqn << " action " << c.action);
      dqn_settings s;
      s.replay = 4;
      s.batch = 1;
      s.double_dqn = c.double_dqn;
      // A new learner for each case, so the single transition recorded next lands in slot 0, the
      // one that target_of reads.
      replay_learner learner(main, target, l, s, 0.5f);
      learner.record(before, c.action, 10, c.ended, c.after);
      float y[3];
      learner.target_of(0, y);
      // main passes its input through, so its outputs for before are before itself. Leaving those
      // entries as they are gives the actions that were not taken an error of zero.
      float expected[3] = {before[0], before[1], before[2]};
      expected[c.action] = c.value;
      EXPECT_EQ(std::memcmp(y, expected, sizeof y), 0)
          << y[0] << " " << y[1] << " " << y[2] << " vs " << expected[c.action];
    }
  // The learners only borrowed the layout and the networks, and the last learner is gone by now,
  // so the test frees them itself.
  free_config_layers(l);
  free_neurons_TYPE_FLOAT(main);
  free_neurons_TYPE_FLOAT(target);
}

// ---- one minibatch against the batch step by hand ----

// An agent's pair of networks with the agent's functions, threaded like the agent's.
struct Pair {
  nework_qlearning *n;
  // Seeding right before the networks are built gives two pairs with the same seed the same
  // starting weights, which the minibatch test relies on.
  explicit Pair(unsigned seed) {
    neurons_seed(seed);
    n = create_nework_qlearning(layout({3, 24, 24, 3}), true, -0.5f, 0.5f, 500, 2, 4, 0.01f);
  }
  ~Pair() { free_networks_qlearning(n); }
};

// The states change with i, so different slots give different samples. Of the first 11
// transitions, 0, 5 and 10 carry the large negative reward, which makes errors far beyond a Huber
// delta, and number 5 is also an ended step.
void fill_memory(replay_learner &learner, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const float f = static_cast<float>(i);
    const float before[3] = {0.1f * f, 1.0f - 0.05f * f, 0.3f + 0.02f * f};
    const float after[3] = {0.1f * f + 0.03f, 0.9f - 0.05f * f, 0.25f + 0.02f * f};
    learner.record(before, static_cast<int32_t>(i % 3), i % 5 == 0 ? -1000 : 100, i % 6 == 5,
                   after);
  }
}

std::vector<float> outputs(neurons_TYPE_FLOAT *net, const float *x) {
  return agent_testing::outputs_of(net, std::vector<float>(x, x + 3));
}

struct BatchCase {
  const char *what;
  float huber;
  bool double_dqn;
};

void PrintTo(const BatchCase &c, std::ostream *os) { *os << c.what; }

class Minibatch : public ::testing::TestWithParam<BatchCase> {
 protected:
  void TearDown() override { drive::set_huber_delta(1.0f); }
};

TEST_P(Minibatch, IsTheBatchStepOfTheCloneSetOnTheDrawnTransitions) {
  const BatchCase c = GetParam();
  // Fewer transitions than the 16 slots, so the draws have to range over what is filled and not
  // over the capacity.
  const size_t batch = 6, filled = 11;
  Pair learned(5), by_hand(5);
  // the target network lags behind main, as after some steps without a copy
  for (neurons_TYPE_FLOAT *l = learned.n->target->next; l != nullptr; l = l->next)
    for (size_t p = 0; p < l->weight_in->dim->rank; p += 3) l->weight_in->x[p] *= 0.5f;
  // Both pairs have to start from the same lagging target, or the hand-made targets would differ
  // from the learner's.
  copy_weight_in_neurons_TYPE_FLOAT(by_hand.n->target, learned.n->target);
  dqn_settings s;
  s.replay = 16;
  s.batch = batch;
  s.huber_delta = c.huber;
  s.double_dqn = c.double_dqn;
  replay_learner learner(learned.n->main, learned.n->target, learned.n->config, s, 0.95f);
  fill_memory(learner, filled);
  const replay_memory &m = learner.memory();

  // by hand: the same draws, the targets from the agent's own networks, and one batch of batch
  // learning over a data set of those samples
  neurons_seed(99);
  std::vector<size_t> slots;
  // The draws are independent, so a slot can turn up more than once in a batch and then counts as
  // a sample each time.
  for (size_t j = 0; j < batch; ++j) slots.push_back(uniform_index(filled, xrand));
  if (c.huber > 0) {
    neurons_TYPE_FLOAT *last = agent_testing::last_layer(by_hand.n->main);
    // Only the functions are set here. Delta is shared by the program, so both networks clip at
    // the same value.
    last->func_dloss = drive::huber_dloss;
    last->func_loss = drive::huber_loss;
  }
  // All targets are worked out before any weight moves, so each sample sees the same networks.
  std::vector<std::vector<float>> in, out;
  for (size_t k : slots) {
    // Starting from main's own outputs leaves an error only at the action that was taken.
    std::vector<float> y = outputs(by_hand.n->main, m.before(k));
    const std::vector<float> q_next = outputs(by_hand.n->target, m.after(k));
    float next = MAX_ARRAY_TYPE_FLOAT(q_next.data(), 3);
    if (c.double_dqn) {
      std::vector<float> q_main = outputs(by_hand.n->main, m.after(k));
      // main chooses the action and target supplies its value, in place of target's own maximum.
      next = q_next[ARG_MAX_ARRAY_TYPE_FLOAT(q_main.data(), 3)];
    }
    // With next 0.2 and reward 100 the entry becomes 0.19 + 100 = 100.19. An ended step uses
    // neither next nor the reward.
    y[m.action(k)] = m.ended(k) ? -100.0f : next * 0.95f + static_cast<float>(m.reward(k));
    in.emplace_back(m.before(k), m.before(k) + 3);
    out.push_back(y);
  }
  data_set_TYPE_FLOAT *data = neurons_testing::make_data<float>(in, out);
  cloneuronset_TYPE_FLOAT *set =
      create_cloneuronset_from_base_conf_TYPE_FLOAT(by_hand.n->main, layout({3, 24, 24, 3}), batch);
  // The stop condition ignores its arguments and answers true at once, which holds the learning to
  // a single batch.
  learning_cloneuronset_TYPE_FLOAT(set, data, [](float, size_t) { return true; });
  free_cloneuronset_TYPE_FLOAT(set);
  free_data_set_TYPE_FLOAT(data);

  // The same seed as before the hand-made draws, so xrand repeats its values and the learner has
  // to pick the same slots in the same order. Nothing may draw from xrand between this line and
  // the call.
  neurons_seed(99);
  const size_t *drawn = learner.train_minibatch(xrand);
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(std::vector<size_t>(drawn, drawn + batch), slots);
  EXPECT_EQ(learner.minibatches(), 1u);
  const auto a = weights_of(learned.n->main), b = weights_of(by_hand.n->main);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(agent_testing::same_elements(a[i], b[i])) << i;
  // the step moved main, and target stayed where it was
  Pair untouched(5);
  // A third pair with the same seed shows the starting weights. Without this check, two networks
  // that both stood still would pass the comparison above.
  EXPECT_FALSE(agent_testing::same_elements(a[2], weights_of(untouched.n->main)[2]));
  EXPECT_TRUE(agent_testing::same_elements(weights_of(learned.n->target)[0],
                                           weights_of(by_hand.n->target)[0]));
}

// Huber off and on, each with the plain and the double target; a delta of 0 leaves the network's
// own loss functions in place.
INSTANTIATE_TEST_SUITE_P(Settings, Minibatch,
                         ::testing::Values(BatchCase{"half_square", 0, false},
                                           BatchCase{"huber", 1, false},
                                           BatchCase{"double", 0, true},
                                           BatchCase{"huber_double", 0.5f, true}),
                         [](const auto &info) { return std::string(info.param.what); });

// ---- in the steps of a run ----

// n steps of the run loop on the agent, learning with learn (the vehicle restarts when an
// episode ends).
template <typename Learn>
void run_steps(RL_agent *a, size_t n, Learn learn) {
  reset(a->vehicle);
  for (size_t i = 0; i < n; ++i) {
    const int32_t action = select_action(a);
    step_vehicle(a->vehicle, action);
    learn(action);
    // The restart comes after learn, because learn has to see the ended flag and the last state of
    // the episode.
    if (a->vehicle->status->ended) reset(a->vehicle);
  }
}

TEST(ReplayLearner, WithTheDefaultSettingsAStepIsTheAgentsOwnTrainingStep) {
  neurons_seed(3);
  agent_testing::Agent online = make_agent(agent_testing::kTrackA, 0.01f, 0.5f, 1);
  run_steps(online.get(), 300, [&](int32_t action) { train_qlearning(online.get(), action); });
  // The same seed again gives equal weights and equal random choices. A single extra draw by the
  // learner would send the two runs apart.
  neurons_seed(3);
  agent_testing::Agent hooked = make_agent(agent_testing::kTrackA, 0.01f, 0.5f, 1);
  const dqn_settings defaults;
  drive::apply_dqn_settings(hooked.get(), defaults);
  replay_learner learner(hooked->networks->main, hooked->networks->target, hooked->networks->config,
                         defaults, hooked->params->gamma);
  // after_step stands in the place of train_qlearning and does the agent's training itself, so the
  // two must not both be called for one step.
  run_steps(hooked.get(), 300, [&](int32_t action) { learner.after_step(hooked.get(), action); });
  EXPECT_EQ(learner.minibatches(), 0u);
  EXPECT_EQ(hooked->params->sync_interval, 20u);
  const auto a = weights_of(online->networks->main), b = weights_of(hooked->networks->main);
  for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(agent_testing::same_elements(a[i], b[i])) << i;
  EXPECT_EQ(online->params->epsilon, hooked->params->epsilon);
  EXPECT_EQ(online->networks->main->learning_rate, hooked->networks->main->learning_rate);
}

TEST(ReplayLearner, HuberWithoutAMemoryIsTheAgentsOwnStepWithTheClippedDerivative) {
  dqn_settings huber;
  huber.huber_delta = 2.0f;
  neurons_seed(3);
  agent_testing::Agent by_hand = make_agent(agent_testing::kTrackA, 0.01f, 0.5f, 1);
  // by_hand has no learner to bring in the delta, so the test sets it before the run.
  drive::set_huber_delta(2.0f);
  agent_testing::last_layer(by_hand->networks->main)->func_dloss = drive::huber_dloss;
  run_steps(by_hand.get(), 200, [&](int32_t action) { train_qlearning(by_hand.get(), action); });
  neurons_seed(3);
  agent_testing::Agent hooked = make_agent(agent_testing::kTrackA, 0.01f, 0.5f, 1);
  replay_learner learner(hooked->networks->main, hooked->networks->target, hooked->networks->config,
                         huber, hooked->params->gamma);
  run_steps(hooked.get(), 200, [&](int32_t action) { learner.after_step(hooked.get(), action); });
  neurons_seed(3);
  agent_testing::Agent plain = make_agent(agent_testing::kTrackA, 0.01f, 0.5f, 1);
  // The unclipped run shows that a delta of 2 changes the weights in these 200 steps; otherwise
  // the equality of the other two would prove little.
  run_steps(plain.get(), 200, [&](int32_t action) { train_qlearning(plain.get(), action); });
  // This test has no fixture to put the shared delta back, so it does so itself.
  drive::set_huber_delta(1.0f);
  const auto a = weights_of(by_hand->networks->main), b = weights_of(hooked->networks->main);
  for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(agent_testing::same_elements(a[i], b[i])) << i;
  EXPECT_FALSE(agent_testing::same_elements(weights_of(plain->networks->main)[2], b[2]));
}

TEST(ReplayLearner, LearnsEveryKStepsFromTheStartOnAndCopiesTargetEveryCSteps) {
  neurons_seed(4);
  agent_testing::Agent agent = make_agent(agent_testing::kTrackA, 0.01f, 0.5f, 1);
  dqn_settings s;
  s.replay = 50;
  s.batch = 4;
  // Minibatches come at multiples of 3 once 10 steps are reached, so the first is at step 12 and
  // not at step 10 or 13.
  s.learn_start = 10;
  s.train_every = 3;
  s.target_sync = 7;
  s.epsilon_decay = 0.9f;
  s.epsilon_min = 0.2f;
  s.rate_decay = 1.0f;
  drive::apply_dqn_settings(agent.get(), s);
  // An interval that is never reached switches off the agent's own target copy, which leaves the
  // copies every 7 steps to the learner.
  EXPECT_EQ(static_cast<int64_t>(agent->params->sync_interval), INT64_MAX);
  replay_learner learner(agent->networks->main, agent->networks->target, agent->networks->config, s,
                         agent->params->gamma);
  nework_qlearning *n = agent->networks;
  size_t step = 0;
  float epsilon = 0.5f;
  std::vector<size_t> trained_at;
  run_steps(agent.get(), 40, [&](int32_t action) {
    const uint64_t before = learner.minibatches();
    learner.after_step(agent.get(), action);
    ++step;
    if (learner.minibatches() > before) trained_at.push_back(step);
    // Epsilon shrinks from the first step on, before any minibatch. The limit is tested before the
    // product: step 8 gives about 0.215, step 9 still multiplies and gives about 0.194, and there
    // it stays.
    if (!(epsilon < 0.2f)) epsilon *= 0.9f;
    EXPECT_EQ(agent->params->epsilon, epsilon) << step;
    EXPECT_EQ(n->main->learning_rate, 0.01f) << step;
    const bool same =
        agent_testing::same_elements(weights_of(n->main)[0], weights_of(n->target)[0]);
    // target is copied at steps 7, 14, ...; main moves at the minibatches (12, 15, ...)
    if (step % 7 == 0) {
      // Step 21 has both a minibatch and a copy. The weights are equal afterwards, so the copy has
      // to come after the minibatch.
      EXPECT_TRUE(same) << step;
    }
    // The last copies before these steps are at 14 and 21, and main has had a minibatch since
    // then.
    if (step == 15 || step == 27) {
      EXPECT_FALSE(same) << step;
    }
  });
  EXPECT_EQ(trained_at, (std::vector<size_t>{12, 15, 18, 21, 24, 27, 30, 33, 36, 39}));
  // Steps are recorded from the first one on, also before learning starts, and 40 steps do not yet
  // fill the 50 slots.
  EXPECT_EQ(learner.memory().size(), 40u);
  EXPECT_EQ(learner.steps(), 40u);
}

TEST(ReplayLearner, MinibatchesDrawOnlyFromWhatTheMemoryHolds) {
  Pair p(6);
  dqn_settings s;
  s.replay = 100;
  s.batch = 8;
  replay_learner learner(p.n->main, p.n->target, p.n->config, s, 0.95f);
  // An empty memory gives null in place of a list of slots and counts as no batch, so a caller has
  // to check the result.
  EXPECT_EQ(learner.train_minibatch(xrand), nullptr);  // nothing to draw from yet
  fill_memory(learner, 3);
  std::vector<size_t> seen(3, 0);
  for (int b = 0; b < 20; ++b) {
    // A batch of 8 from 3 transitions works because slots may repeat. The 160 draws in all make it
    // practically certain that each slot turns up.
    const size_t *drawn = learner.train_minibatch(xrand);
    for (size_t j = 0; j < 8; ++j) {
      ASSERT_LT(drawn[j], 3u);
      ++seen[drawn[j]];
    }
  }
  for (size_t k = 0; k < 3; ++k) EXPECT_GT(seen[k], 0u) << k;
}

TEST(ReplayLearner, AttachesToTheRunOnlyWhenAnOptionOfItIsGiven) {
  neurons_seed(9);
  agent_testing::Agent agent = make_agent(agent_testing::kTrackA, 0.01f, 0.5f, 1);
  drive::train_plan plan;
  drive::dqn_options none;
  // Without options there is no learner, and both the plan and the agent's target interval stay as
  // they were.
  EXPECT_EQ(drive::attach_learner(agent.get(), none, plan), nullptr);
  EXPECT_FALSE(plan.step);
  EXPECT_EQ(agent->params->sync_interval, 20u);
  drive::dqn_options o;
  o.any = o.replay = true;
  o.settings.replay = 64;
  o.settings.batch = 4;
  o.settings.target_sync = 10;
  o.settings.epsilon_min = 0.25f;
  // plan.step feeds this learner, so the learner has to live for as long as the plan is run.
  std::unique_ptr<replay_learner> learner = drive::attach_learner(agent.get(), o, plan);
  ASSERT_NE(learner, nullptr);
  ASSERT_TRUE(plan.step);
  EXPECT_EQ(agent->params->epsilon_min, 0.25f);
  reset(agent->vehicle);
  // The loop also stops at the end of an episode, so the checks below compare with the agent's own
  // step count and not with 20.
  for (int i = 0; i < 20 && !agent->vehicle->status->ended; ++i) plan.step(agent.get());
  EXPECT_EQ(learner->steps(), agent->status->total_steps);
  // At most 20 steps go into 64 slots, so nothing has been overwritten and the size equals the
  // number of steps.
  EXPECT_EQ(learner->memory().size(), agent->status->total_steps);
}

}  // namespace
