// Online learning and prediction: the error of the last sample, both learning loops against the
// same steps taken one by one, stopping at once, empty data sets, the printouts, and the
// functions and stop condition of the neurons_tests program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "neurons/neurons.h"
#include "testing/xor_networks.h"

// The program's own functions (L, DL, f, df, cond) are tested where they are defined.
#define NEURONS_TESTS_NO_MAIN
#include "../neurons_tests/is_good.cpp"

namespace {

// Maps an element type to the library's types and functions for it, so one typed test body serves
// float and double. The general template is only declared, so a type without a specialization
// below fails to compile as soon as a member is used.
template <typename T>
struct Kit;

// S is the suffix pasted onto the library's names and C the C++ type that selects the
// specialization. The members are constant function pointers, so a test writes K::online(...) and
// reaches the function for its own element type.
#define DEFINE_KIT(S, C)                                                                        \
  template <>                                                                                   \
  struct Kit<C> {                                                                               \
    using Layer = neurons_TYPE_##S;                                                             \
    using Tensor = tensor_TYPE_##S;                                                             \
    using Data = data_set_TYPE_##S;                                                             \
    static constexpr auto build = setup_networks_OneD_TYPE_##S;                                 \
    static constexpr auto functions = setup_all_layers_functions_TYPE_##S;                      \
    static constexpr auto contract = tensorContractnProdThread_TYPE_##S;                        \
    static constexpr auto prod = tensorProdThread_TYPE_##S;                                     \
    static constexpr auto free_network = free_neurons_TYPE_##S;                                 \
    static constexpr auto free_tensor = free_tensor_TYPE_##S;                                   \
    static constexpr auto free_data = free_data_set_TYPE_##S;                                   \
    static constexpr auto error = error_out_TYPE_##S;                                           \
    static constexpr auto online = learning_online_neurons_TYPE_##S;                            \
    static constexpr auto online2 = learning_online2_neurons_TYPE_##S;                          \
    static constexpr auto load = init_copy_in_out_networks_from_tensors_TYPE_##S;               \
    static constexpr auto calc_out = calc_out_neurons_TYPE_##S;                                 \
    static constexpr auto calc_delta = calc_delta_neurons_TYPE_##S;                             \
    static constexpr auto update = update_weight_neurons_TYPE_##S;                              \
    static constexpr auto print_tensor = print_tensor_msg_TYPE_##S;                             \
    static constexpr auto predict = print_predict_by_network_neurons_TYPE_##S;                  \
    static constexpr auto predict_error = print_predict_by_network_with_error_neurons_TYPE_##S; \
  };
// Expands DEFINE_KIT for the library's list of element types. The typed tests below need float and
// double to be in that list.
NEURONS_TENSOR_TYPES(DEFINE_KIT)
#undef DEFINE_KIT

using neurons::detail::last_layer;
using neurons_testing::dsigmoid;
using neurons_testing::half_square_dloss;
using neurons_testing::half_square_loss;
using neurons_testing::kXor;
using neurons_testing::sigmoid;
using neurons_testing::vector_tensor;
using neurons_testing::weight_bytes;
using neurons_testing::xor_data;
using neurons_testing::xor_network;

// The loops take the stop condition as a plain function pointer, which can carry no state, so the
// log and the limit are static. Each T has its own pair.
template <typename T>
struct StopLog {
  static inline std::vector<std::pair<T, size_t>> calls;
  static inline size_t limit = 0;
  // Must run before each loop under test, because the static log outlives a test and would still
  // hold the calls of the one before.
  static void reset(size_t reps_limit) {
    calls.clear();
    limit = reps_limit;
  }
  // Logs its arguments before deciding, so the call that ends the loop is in the log too. With a
  // limit of 12, calls at 4, 8 and 12 return false, false and true; with a limit of 0 the first
  // call already stops.
  static bool stop(T error, size_t reps) {
    calls.emplace_back(error, reps);
    return reps >= limit;
  }
};

// gtest allows one stdout capture at a time, so a caller must have ended its own capture before it
// asks for this text.
template <typename T>
std::string captured_print(const typename Kit<T>::Tensor *t, const char *msg) {
  ::testing::internal::CaptureStdout();
  Kit<T>::print_tensor(t, msg);
  return ::testing::internal::GetCapturedStdout();
}

template <typename T>
class OnlineTyped : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(OnlineTyped, ElementTypes);

// ---- the error of the last sample ----

TYPED_TEST(OnlineTyped, ErrorOutIsTheMeanLossOfTheLastLayer) {
  using T = TypeParam;
  using K = Kit<T>;
  typename K::Layer *n = nullptr;
  // Two layers only, an input of 3 and an output of 2, so n->next is already the last one.
  const size_t counts[] = {3, 2};
  K::build(&n, counts, 2, false, T(0), T(1), 5000);
  K::functions(n, K::contract, K::prod, half_square_dloss<T>, half_square_loss<T>, sigmoid<T>,
               dsigmoid<T>);
  auto *last = n->next;
  last->target->x[0] = T(0.1);
  last->target->x[1] = T(0.8);
  last->output->x[0] = T(0.3);
  last->output->x[1] = T(0.8);
  // The first output misses by 0.2, a loss of 0.2 * 0.2 / 2 = 0.02, and the second hits exactly.
  // The mean over the two outputs is 0.01. Output and target are written directly, so no forward
  // pass is needed.
  EXPECT_NEAR(K::error(n), 0.01, 1e-7);
  K::free_network(n);
}

// ---- both loops against the same steps taken by hand ----

// Epoch-wise by hand: each layer's step follows its own error terms at once.
template <typename T>
void epoch_by_hand(typename Kit<T>::Layer *n, const typename Kit<T>::Data *d, size_t epochs,
                   std::vector<T> *errors) {
  using K = Kit<T>;
  auto *last = last_layer(n);
  for (size_t e = 0; e < epochs; ++e) {
    for (size_t i = 0; i < d->nb_data; ++i) {
      K::load(n, d->input[i], d->target[i]);
      for (auto *l = n->next; l != nullptr; l = l->next) K::calc_out(l);
      // The walk stops at n, the input layer. Because a layer is updated right after its own error
      // terms, the layer before it gets its error terms when these weights have already moved.
      for (auto *l = last; l != n; l = l->previous) {
        K::calc_delta(l);
        K::update(l);
      }
    }
    // Taken once per epoch and outside the sample loop, so it is the error of the epoch's last
    // sample, not a mean over the epoch. It uses the output computed before that sample's update.
    errors->push_back(K::error(n));
  }
}

// Sample-wise by hand: all error terms first, then every layer's step; the running maximum.
template <typename T>
void samples_by_hand(typename Kit<T>::Layer *n, const typename Kit<T>::Data *d, size_t samples,
                     std::vector<T> *running) {
  using K = Kit<T>;
  auto *last = last_layer(n);
  T err = 0;
  for (size_t s = 0; s < samples; ++s) {
    // Wraps around the data set: with 4 samples, steps 4 and 5 take samples 0 and 1 again.
    const size_t i = s % d->nb_data;
    K::load(n, d->input[i], d->target[i]);
    for (auto *l = n->next; l != nullptr; l = l->next) K::calc_out(l);
    // No weight changes during this walk, so all the error terms belong to the weights the forward
    // pass used.
    for (auto *l = last; l != n; l = l->previous) K::calc_delta(l);
    for (auto *l = n->next; l != nullptr; l = l->next) K::update(l);
    const T e = K::error(n);
    // Keeps the old value only if it, or its negative, is larger than the new error. Errors of
    // 0.1, 0.05 and 0.2 leave 0.1, 0.1 and 0.2 in the log.
    if (!(err > e || -err > e)) err = e;
    running->push_back(err);
  }
}

TYPED_TEST(OnlineTyped, EpochWiseLoopTakesTheStepsOfWholeEpochs) {
  using T = TypeParam;
  using K = Kit<T>;
  auto *d = xor_data<T>();
  for (size_t calc : {1u, 3u}) {
    SCOPED_TRACE(calc);
    auto *looped = xor_network<T>(2, calc);
    // Built with the same arguments as the looped network, since the comparison below only holds
    // if both start from the same weights.
    auto *by_hand = xor_network<T>(2, calc);
    StopLog<T>::reset(12);
    ::testing::internal::CaptureStdout();
    // The stop function is asked once per epoch of 4 samples, so a limit of 12 gives three epochs,
    // the number taken by hand below.
    EXPECT_EQ(K::online(looped, d, StopLog<T>::stop), 12u);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), " ### reps : 12 \n");
    std::vector<T> errors;
    epoch_by_hand<T>(by_hand, d, 3, &errors);
    // Compares bytes, not values within a tolerance, so the loop must do the same arithmetic in
    // the same order as the hand-written steps.
    EXPECT_EQ(weight_bytes(looped), weight_bytes(by_hand));
    // Asserted, not just expected, because the loop below indexes the log.
    ASSERT_EQ(StopLog<T>::calls.size(), 3u);
    for (size_t e = 0; e < 3; ++e) {
      EXPECT_EQ(StopLog<T>::calls[e].first, errors[e]);
      EXPECT_EQ(StopLog<T>::calls[e].second, 4 * (e + 1));
    }
    K::free_network(looped);
    K::free_network(by_hand);
  }
  K::free_data(d);
}

TYPED_TEST(OnlineTyped, SampleWiseLoopStepsAfterAllErrorTermsAndKeepsTheLargestError) {
  using T = TypeParam;
  using K = Kit<T>;
  auto *d = xor_data<T>();
  auto *looped = xor_network<T>();
  auto *by_hand = xor_network<T>();
  auto *other_order = xor_network<T>();
  StopLog<T>::reset(6);  // one epoch and a half: the loop wraps around the data set
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(K::online2(looped, d, StopLog<T>::stop), 6u);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  std::vector<T> running;
  samples_by_hand<T>(by_hand, d, 6, &running);
  EXPECT_EQ(weight_bytes(looped), weight_bytes(by_hand));
  ASSERT_EQ(StopLog<T>::calls.size(), 6u);
  for (size_t s = 0; s < 6; ++s) {
    EXPECT_EQ(StopLog<T>::calls[s].first, running[s]);
    // This loop asks the stop function after each sample, so reps grows by 1 and not by 4.
    EXPECT_EQ(StopLog<T>::calls[s].second, s + 1);
  }
  char line[128];
  // The closing line shows the largest error so far, here the one after the sixth sample, and not
  // the error of that sample alone.
  std::snprintf(line, sizeof line, " ### reps : 6, err:%f \n", static_cast<double>(running[5]));
  EXPECT_EQ(printed, line);
  // the order of the steps matters: the epoch-wise order gives other weights
  std::vector<T> unused;
  epoch_by_hand<T>(other_order, d, 1, &unused);
  EXPECT_NE(weight_bytes(other_order), weight_bytes(by_hand));
  K::free_network(looped);
  K::free_network(by_hand);
  K::free_network(other_order);
  K::free_data(d);
}

// ---- stopping at once, and nothing to learn ----

struct LoopCase {
  // Also becomes the suffix of the test's name, so it may hold only letters, digits and
  // underscores and must be unique in the table.
  const char *name;
  bool epoch_wise;
  size_t samples;
  // Samples seen when the loop returns: a whole epoch for the epoch-wise loop, one sample for the
  // other, 0 for an empty set.
  size_t expected_reps;
  // Only the start of the line, because the sample-wise loop goes on with an error value that the
  // table does not give.
  const char *closing_prefix;
};

// gtest finds this by argument lookup and prints the name in its messages instead of the raw bytes
// of the struct.
void PrintTo(const LoopCase &c, std::ostream *os) { *os << c.name; }

class LoopEdges : public ::testing::TestWithParam<LoopCase> {};

TEST_P(LoopEdges, StopAtOnceAndEmptyDataSets) {
  using K = Kit<float>;
  const LoopCase c = GetParam();
  auto *d = xor_data<float>(c.samples);
  auto *n = xor_network<float>();
  const auto before = weight_bytes(n);
  StopLog<float>::reset(0);  // true at the first call
  ::testing::internal::CaptureStdout();
  const size_t reps =
      c.epoch_wise ? K::online(n, d, StopLog<float>::stop) : K::online2(n, d, StopLog<float>::stop);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(reps, c.expected_reps);
  // Searching backwards from position 0 can only match at the very start, so this is a "starts
  // with" test.
  EXPECT_EQ(printed.rfind(c.closing_prefix, 0), 0u) << printed;
  // With no samples the stop function is not even asked, although its limit of 0 would answer
  // true, and the weights stay as they were.
  if (c.samples == 0) {
    EXPECT_TRUE(StopLog<float>::calls.empty());
    EXPECT_EQ(weight_bytes(n), before);
  } else {
    // The condition is asked after the work, not before it: one epoch or one sample has been
    // learned, and the weights have moved, by the time the loop can stop.
    ASSERT_EQ(StopLog<float>::calls.size(), 1u);
    EXPECT_EQ(StopLog<float>::calls[0].second, c.expected_reps);
    EXPECT_NE(weight_bytes(n), before);
  }
  K::free_network(n);
  K::free_data(d);
}

INSTANTIATE_TEST_SUITE_P(Online, LoopEdges,
                         ::testing::Values(LoopCase{"epoch4", true, 4, 4, " ### reps : 4 \n"},
                                           LoopCase{"epoch3", true, 3, 3, " ### reps : 3 \n"},
                                           LoopCase{"sample4", false, 4, 1, " ### reps : 1, err:"},
                                           LoopCase{"epochEmpty", true, 0, 0, " ### reps : 0 \n"},
                                           LoopCase{"sampleEmpty", false, 0, 0,
                                                    " ### reps : 0, err:0.000000 \n"}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- printouts ----

TYPED_TEST(OnlineTyped, PredictionPrintoutsShowTheAnswerTheErrorAndTheInput) {
  using T = TypeParam;
  using K = Kit<T>;
  auto *d = xor_data<T>();
  auto *n = xor_network<T>();
  ::testing::internal::CaptureStdout();
  K::predict_error(n, d->input[2], d->target[2]);
  const std::string with_error = ::testing::internal::GetCapturedStdout();
  // The network still holds the output and target of the prediction just made, so the expected
  // text can be built from it afterwards.
  auto *last = last_layer(n);
  char error_line[64];
  std::snprintf(error_line, sizeof error_line, " error : %f\n", static_cast<double>(K::error(n)));
  // The label is compared byte for byte with what the library prints, so its spelling must stay as
  // it is.
  const std::string answer = captured_print<T>(last->output, "retult");
  const std::string input = captured_print<T>(d->input[2], "from input:");
  EXPECT_EQ(with_error, answer + error_line + input);

  ::testing::internal::CaptureStdout();
  K::predict(n, d->input[1]);
  const std::string plain = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(plain, captured_print<T>(last->output, "retult") +
                       captured_print<T>(d->input[1], "from input:"));
  EXPECT_NE(plain.substr(0, answer.size()), answer);  // another input, another answer

  // an input of the wrong size has no answer; only the input is shown
  auto *wrong = vector_tensor<T>({T(1), T(2), T(3)});
  ::testing::internal::CaptureStdout();
  // Three values for a network with two inputs.
  K::predict(n, wrong);
  const std::string no_answer = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(no_answer, captured_print<T>(wrong, "from input:"));
  K::free_tensor(wrong);
  K::free_network(n);
  K::free_data(d);
}

// ---- the functions of the neurons_tests program ----

TEST(NeuronsTestsFunctions, StopConditionTable) {
  // Training goes on while reps is at most 20000 and the error's size is not below 0.0001. So an
  // error of 1 continues at 20000 and stops at 20001, and the sign of the error makes no
  // difference.
  const struct {
    float error;
    size_t reps;
    bool stops;
  } cases[] = {
      {0.0002f, 20000, false},  {1.0f, 20000, false},     {0.00009f, 20000, true},
      {-0.00009f, 20000, true}, {1.0f, 20001, true},      {0.0001f, 20000, true},
      {-0.0001f, 20000, true},  {-0.0002f, 20000, false}, {0.0f, 0, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.error << ", " << c.reps);
    EXPECT_EQ(cond(c.error, c.reps), c.stops);
  }
  // the float nearest to 0.0001 lies just below it
  EXPECT_LT(static_cast<double>(0.0001f), 0.0001);
}

TEST(NeuronsTestsFunctions, LossActivationAndDerivatives) {
  // The difference is 0.2, so the loss is 0.04 / 2 = 0.02. The derivative is +0.2, second argument
  // minus first, which makes it the slope in the second argument.
  EXPECT_FLOAT_EQ(L(0.1f, 0.3f), 0.02f);
  EXPECT_FLOAT_EQ(DL(0.1f, 0.3f), 0.2f);
  EXPECT_EQ(f(0.0f), 0.5f);
  EXPECT_EQ(df(0.0f), 0.25f);
  // the derivative is the slope of the sigmoid
  for (float x : {-3.0f, -0.5f, 0.7f, 2.0f}) {
    const double h = 1e-3;
    // Central difference. Single-precision rounding near 1 is about 6e-8, which divided by 2h =
    // 0.002 becomes about 3e-5, well inside the 1e-3 allowed.
    const double slope = (f(x + h) - f(x - h)) / (2 * h);
    EXPECT_NEAR(df(x), slope, 1e-3) << x;
  }
}

// exp(710) is beyond the largest double, so a quotient of exponentials would be infinity over
// infinity, a NaN that would spread into the weights. The expected derivative there is 0. The last
// case is minus infinity itself.
TEST(NeuronsTestsFunctions, DerivativeIsZeroWhereTheExponentialOverflows) {
  const struct {
    float x;
    float f_value;
  } cases[] = {{-710.0f, 0.0f}, {-800.0f, 0.0f}, {-3.0e38f, 0.0f}, {-1.0f / 0.0f, 0.0f}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(df(c.x), 0.0f);
    EXPECT_EQ(f(c.x), c.f_value);
  }
  // just before the overflow the value is the ordinary quotient, tiny but not a NaN
  EXPECT_FALSE(std::isnan(df(-700.0f)));
  // Zero is allowed: exp(700) is about 1e304 and still finite in double, but its square is not, so
  // a quotient with that square below the line comes out as 0.
  EXPECT_GE(df(-700.0f), 0.0f);
  EXPECT_EQ(df(800.0f), 0.0f);
  // At the other end exp(-800) underflows to 0, which leaves exactly 1 for the sigmoid and 0 for
  // its derivative.
  EXPECT_EQ(f(800.0f), 1.0f);
}

}  // namespace
