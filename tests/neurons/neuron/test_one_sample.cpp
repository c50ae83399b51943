// One sample from plain arrays: learning step by step gives the weights of the sample-wise online
// loop, the answer is the prediction path's, and missing arguments are refused with a reason.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "neurons/neurons.h"
#include "testing/limited_child.h"
#include "testing/inline_limit.h"
#include "testing/xor_networks.h"

namespace {

template <typename T>
struct Kit;

#define DEFINE_KIT(S, C)                                                \
  template <>                                                           \
  struct Kit<C> {                                                       \
    static constexpr auto run = neurons_run_TYPE_##S;                   \
    static constexpr auto train = neurons_train_TYPE_##S;               \
    static constexpr auto online2 = learning_online2_neurons_TYPE_##S;  \
    static constexpr auto free_data = free_data_set_TYPE_##S;           \
    static constexpr auto sigmoid = neurons_sigmoid_TYPE_##S;           \
    static constexpr auto dsigmoid = neurons_dsigmoid_TYPE_##S;         \
    static constexpr auto loss = neurons_squared_loss_TYPE_##S;         \
    static constexpr auto dloss = neurons_dsquared_loss_TYPE_##S;       \
    static constexpr const char *run_name = "neurons_run_TYPE_" #S;     \
    static constexpr const char *train_name = "neurons_train_TYPE_" #S; \
  };
NEURONS_TENSOR_TYPES(DEFINE_KIT)
#undef DEFINE_KIT

// The library's standard functions of one type.
template <typename T>
struct Standard;

#define DEFINE_STANDARD(S, C)                                                \
  template <>                                                                \
  struct Standard<C> {                                                       \
    static constexpr auto sigmoid = neurons_sigmoid_TYPE_##S;                \
    static constexpr auto dsigmoid = neurons_dsigmoid_TYPE_##S;              \
    static constexpr auto tanh = neurons_tanh_TYPE_##S;                      \
    static constexpr auto dtanh = neurons_dtanh_TYPE_##S;                    \
    static constexpr auto relu = neurons_relu_TYPE_##S;                      \
    static constexpr auto drelu = neurons_drelu_TYPE_##S;                    \
    static constexpr auto leaky_relu = neurons_leaky_relu_TYPE_##S;          \
    static constexpr auto dleaky_relu = neurons_dleaky_relu_TYPE_##S;        \
    static constexpr auto identity = neurons_identity_TYPE_##S;              \
    static constexpr auto didentity = neurons_didentity_TYPE_##S;            \
    static constexpr auto softplus = neurons_softplus_TYPE_##S;              \
    static constexpr auto dsoftplus = neurons_dsoftplus_TYPE_##S;            \
    static constexpr auto loss = neurons_squared_loss_TYPE_##S;              \
    static constexpr auto dloss = neurons_dsquared_loss_TYPE_##S;            \
  };
NEURONS_TENSOR_TYPES(DEFINE_STANDARD)
#undef DEFINE_STANDARD

// A function of the caller's own that computes what F computes: a layer holding it is not holding
// one of the library's functions, so the layer calls it through its pointer, element by element.
template <typename T, auto F>
T through(T x) {
  return F(x);
}
template <typename T, auto F>
T through2(T a, T b) {
  return F(a, b);
}

using neurons::detail::last_layer;
using neurons_testing::kXor;
using neurons_testing::vector_tensor;
using neurons_testing::weight_bytes;
using neurons_testing::xor_api;
using neurons_testing::xor_network;

template <typename T>
class OneSampleTyped : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(OneSampleTyped, ElementTypes);

template <typename T>
bool stop_at_twelve(T, size_t reps) {
  return reps >= 12;
}

// Byte-wise equality of every layer's weights.
template <typename Layer>
bool same_weights(const Layer *a, const Layer *b) {
  const auto wa = weight_bytes(a), wb = weight_bytes(b);
  if (wa.size() != wb.size()) return false;
  for (size_t k = 0; k < wa.size(); ++k)
    if (wa[k].size() != wb[k].size() || std::memcmp(wa[k].data(), wb[k].data(), wa[k].size()) != 0)
      return false;
  return true;
}

// A 3-5-4-2 network with random weights and the standard functions: several outputs and two
// hidden layers, so an error term that used already updated weights would show.
template <typename T>
typename neurons_testing::xor_types<T>::layer *deep_network(size_t nb_calc_thread) {
  using api = xor_api<T>;
  using K = Kit<T>;
  const size_t counts[] = {3, 5, 4, 2};
  typename neurons_testing::xor_types<T>::layer *n = nullptr;
  neurons_seed(7);
  api::build_one_axis(&n, counts, 4, true, T(-1), T(1), 5000);
  api::setup_functions(n, api::contract_thread, api::prod_thread, K::dloss, K::loss, K::sigmoid,
                       K::dsigmoid);
  api::setup_params(n, 2, nb_calc_thread, T(0.7));
  return n;
}

// Twelve samples, wrapping around the set: the sample-wise loop on `looped`, one call each on
// `stepped` (built alike); both must end with the same weight bits and step counts, and the steps
// must have moved the weights away from `untrained`'s.
template <typename T, typename Layer>
void expect_steps_match_loop(Layer *looped, Layer *stepped, const Layer *untrained,
                             const std::vector<std::vector<T>> &in,
                             const std::vector<std::vector<T>> &out) {
  using K = Kit<T>;
  auto *d = neurons_testing::make_data<T>(in, out);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(K::online2(looped, d, stop_at_twelve<T>), 12u);
  ::testing::internal::GetCapturedStdout();
  for (size_t s = 0; s < 12; ++s)
    ASSERT_EQ(K::train(stepped, in[s % in.size()].data(), out[s % in.size()].data()), 0);
  EXPECT_TRUE(same_weights(looped, stepped));
  EXPECT_FALSE(same_weights(untrained, stepped));
  for (auto *a = looped, *b = stepped; a != nullptr; a = a->next, b = b->next)
    EXPECT_EQ(a->iteration, b->iteration);
  K::free_data(d);
}

TYPED_TEST(OneSampleTyped, TrainingSampleBySampleGivesTheWeightsOfTheSampleWiseLoop) {
  using T = TypeParam;
  const std::vector<std::vector<T>> in = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  const std::vector<std::vector<T>> out = {{0}, {1}, {1}, {0}};
  for (size_t calc : {1u, 3u}) {
    SCOPED_TRACE(calc);
    auto *looped = xor_network<T>(2, calc);
    auto *stepped = xor_network<T>(2, calc);
    auto *untrained = xor_network<T>(2, calc);
    expect_steps_match_loop<T>(looped, stepped, untrained, in, out);
    xor_api<T>::free_chain(looped);
    xor_api<T>::free_chain(stepped);
    xor_api<T>::free_chain(untrained);
  }
}

TYPED_TEST(OneSampleTyped, TrainingADeeperNetworkWithSeveralOutputsMatchesTheLoop) {
  using T = TypeParam;
  const std::vector<std::vector<T>> in = {{0.5, -1, 0.25}, {1, 0, -0.5}, {-0.75, 0.5, 1}};
  const std::vector<std::vector<T>> out = {{1, 0}, {0, 1}, {0.5, 0.5}};
  auto *looped = deep_network<T>(1);
  auto *stepped = deep_network<T>(1);
  auto *untrained = deep_network<T>(1);
  expect_steps_match_loop<T>(looped, stepped, untrained, in, out);
  xor_api<T>::free_chain(looped);
  xor_api<T>::free_chain(stepped);
  xor_api<T>::free_chain(untrained);
}

// A layer holding one of the library's standard functions runs its element-wise loops on the
// function's inline form; one holding a function of the caller's own calls it per element. Both
// give the same bits for every standard pair, at every update thread count and inline limit,
// through inputs that reach the functions' tails and, last, NaNs of both signs.
TYPED_TEST(OneSampleTyped, StandardFunctionsInlineGiveTheBitsOfTheCallersOwnCopies) {
  using T = TypeParam;
  using K = Kit<T>;
  using F = Standard<T>;
  using api = xor_api<T>;
  using f1 = T (*)(T);
  struct pair_case {
    const char *name;
    f1 act, dact, act_copy, dact_copy;
  };
  const pair_case pairs[] = {
      {"sigmoid", F::sigmoid, F::dsigmoid, through<T, F::sigmoid>, through<T, F::dsigmoid>},
      {"tanh", F::tanh, F::dtanh, through<T, F::tanh>, through<T, F::dtanh>},
      {"relu", F::relu, F::drelu, through<T, F::relu>, through<T, F::drelu>},
      {"leaky_relu", F::leaky_relu, F::dleaky_relu, through<T, F::leaky_relu>,
       through<T, F::dleaky_relu>},
      {"identity", F::identity, F::didentity, through<T, F::identity>, through<T, F::didentity>},
      {"softplus", F::softplus, F::dsoftplus, through<T, F::softplus>, through<T, F::dsoftplus>},
  };
  const T nan = std::numeric_limits<T>::quiet_NaN();
  const std::vector<std::vector<T>> in = {
      {0.5, -1, 0.25}, {30, -40, 2}, {-0.75, 0.5, 1}, {1e-30, 0, -0}, {nan, -nan, 1}};
  const std::vector<std::vector<T>> out = {{1, 0}, {0, 1}, {0.5, 0.5}, {0, 0}, {-nan, 1}};
  const size_t counts[] = {3, 5, 4, 2};
  auto build = [&](f1 act, f1 dact, bool copies, size_t calc) {
    typename neurons_testing::xor_types<T>::layer *n = nullptr;
    neurons_seed(11);
    api::build_one_axis(&n, counts, 4, true, T(-1), T(1), 5000);
    api::setup_functions(n, api::contract_thread, api::prod_thread,
                         copies ? through2<T, F::dloss> : F::dloss, F::loss, act, dact);
    api::setup_params(n, 2, calc, T(0.3));
    return n;
  };
  for (const auto &p : pairs) {
    // the weights after the finite samples, and after the NaNs (which reach every weight)
    auto *reference = build(p.act_copy, p.dact_copy, true, 1);
    std::vector<std::vector<std::vector<unsigned char>>> expected;
    for (size_t s = 0; s < in.size(); ++s) {
      ASSERT_EQ(K::train(reference, in[s].data(), out[s].data()), 0);
      if (s + 2 >= in.size()) expected.push_back(weight_bytes(reference));
    }
    // (limit, update threads, the caller's copies): the inline loops at the default limit, and the
    // threaded updates calling the library's functions per element on threads (limit 0) and on
    // the calling thread (the largest limit)
    const struct {
      size_t limit, calc;
      bool copies;
    } settings[] = {{neurons_inline_limit(), 1, false}, {neurons_inline_limit(), 4, false},
                    {neurons_inline_limit(), 4, true},  {SIZE_MAX, 4, false},
                    {0, 4, false}};
    for (const auto &c : settings) {
      SCOPED_TRACE(std::string(p.name) + " calc=" + std::to_string(c.calc) + " " +
                   neurons_testing::limit_name(c.limit) + (c.copies ? " copies" : " library's"));
      neurons_testing::inline_limit_scope scope(c.limit);
      auto *n = c.copies ? build(p.act_copy, p.dact_copy, true, c.calc)
                         : build(p.act, p.dact, false, c.calc);
      for (size_t s = 0; s < in.size(); ++s) {
        ASSERT_EQ(K::train(n, in[s].data(), out[s].data()), 0);
        if (s + 2 >= in.size()) {
          EXPECT_EQ(weight_bytes(n), expected[s + 2 - in.size()]) << s;
        }
      }
      api::free_chain(n);
    }
    api::free_chain(reference);
  }
}

TYPED_TEST(OneSampleTyped, RunAnswersBitForBitAsThePredictionPath) {
  using T = TypeParam;
  using K = Kit<T>;
  using api = xor_api<T>;
  const std::vector<std::vector<T>> in = {{0.5, -1, 0.25}, {1, 0, -0.5}, {-0.75, 0.5, 1}};
  for (size_t calc : {1u, 3u}) {
    SCOPED_TRACE(calc);
    auto *n = deep_network<T>(calc);
    auto *reference = deep_network<T>(calc);
    for (const auto &x : in) {
      const T *answer = K::run(n, x.data());
      ASSERT_NE(answer, nullptr);
      EXPECT_EQ(answer, last_layer(n)->output->x);  // the network's own output values
      auto *tx = vector_tensor(x);
      typename neurons_testing::xor_types<T>::tensor *expected = nullptr;
      ASSERT_NE(api::forward(reference, tx, &expected), nullptr);
      ASSERT_EQ(expected->dim->rank, 2u);
      EXPECT_EQ(std::memcmp(answer, expected->x, 2 * sizeof(T)), 0);
      api::free_tensor(tx);
    }
    api::free_chain(n);
    api::free_chain(reference);
  }
}

TYPED_TEST(OneSampleTyped, RunLeavesTheTargetAndTheWeightsAlone) {
  using T = TypeParam;
  using K = Kit<T>;
  auto *n = xor_network<T>();
  auto *untouched = xor_network<T>();
  last_layer(n)->target->x[0] = T(0.25);
  const T x[] = {1, 0};
  ASSERT_NE(K::run(n, x), nullptr);
  EXPECT_EQ(last_layer(n)->target->x[0], T(0.25));
  EXPECT_TRUE(same_weights(n, untouched));
  xor_api<T>::free_chain(n);
  xor_api<T>::free_chain(untouched);
}

TYPED_TEST(OneSampleTyped, MissingArgumentsAreRefusedWithAReasonAndTouchNothing) {
  using T = TypeParam;
  using K = Kit<T>;
  auto *n = xor_network<T>();
  auto *untouched = xor_network<T>();
  typename neurons_testing::xor_types<T>::layer *alone = nullptr;
  xor_api<T>::build_one_axis(&alone, kXor, 1, false, T(0), T(1), 5000);
  ASSERT_NE(alone, nullptr);
  const T x[] = {1, 0}, t[] = {1};
  const std::string run = K::run_name, train = K::train_name;
  struct Case {
    typename neurons_testing::xor_types<T>::layer *network;
    const T *input, *target;
    std::string run_reason, train_reason;
  };
  const std::vector<Case> cases = {
      {nullptr, x, t, run + ": no network given", train + ": no network given"},
      {alone, x, t, run + ": the network has no layer after its input layer",
       train + ": the network has no layer after its input layer"},
      {n, nullptr, t, run + ": no input given", train + ": no input given"},
      {n, x, nullptr, "", train + ": no target given"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.train_reason);
    if (!c.run_reason.empty()) {
      EXPECT_EQ(K::run(c.network, c.input), nullptr);
      EXPECT_EQ(std::string(neurons_last_error()), c.run_reason);
    }
    EXPECT_EQ(K::train(c.network, c.input, c.target), -1);
    EXPECT_EQ(std::string(neurons_last_error()), c.train_reason);
  }
  EXPECT_TRUE(same_weights(n, untouched));
  EXPECT_EQ(last_layer(n)->iteration, 0u);
  xor_api<T>::free_chain(n);
  xor_api<T>::free_chain(untouched);
  xor_api<T>::free_chain(alone);
}

// A network that would refuse or skip work somewhere (a layer without a function it needs, a
// product thread count of 0) is refused before anything is touched: no weight, no iteration count
// and no line on standard error changes.
TYPED_TEST(OneSampleTyped, NetworksThatWouldSkipWorkAreRefusedAndTouchNothing) {
  using T = TypeParam;
  using K = Kit<T>;
  using Layer = typename neurons_testing::xor_types<T>::layer;
  const T x[] = {1, 0}, t[] = {1};
  struct Case {
    const char *name;
    std::function<void(Layer *)> spoil;
    bool run_refused;  // the forward pass alone needs what is missing too
    const char *reason;
  };
  const Case cases[] = {
      {"no activation", [](Layer *n) { n->next->func_activation = nullptr; }, true,
       "layer 1 has no activation function"},
      {"no contraction", [](Layer *n) { last_layer(n)->func_contract_prod = nullptr; }, true,
       "layer 2 has no contraction product"},
      {"a product thread count of 0", [](Layer *n) { last_layer(n)->nb_prod_thread = 0; }, true,
       "layer 2 has a product thread count of 0, which computes nothing"},
      {"no outer product", [](Layer *n) { n->next->func_prod = nullptr; }, false,
       "layer 1 has no outer product"},
      {"no loss derivative", [](Layer *n) { last_layer(n)->func_dloss = nullptr; }, false,
       "layer 2 has no loss derivative"},
      {"no schedule", [](Layer *n) { n->next->update_learning_rate = nullptr; }, false,
       "layer 1 has no learning-rate schedule"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto *n = xor_network<T>();
    auto *untouched = xor_network<T>();
    c.spoil(n);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(K::train(n, x, t), -1);
    EXPECT_EQ(std::string(neurons_last_error()), std::string(K::train_name) + ": " + c.reason);
    if (c.run_refused) {
      EXPECT_EQ(K::run(n, x), nullptr);
      EXPECT_EQ(std::string(neurons_last_error()), std::string(K::run_name) + ": " + c.reason);
    } else {
      EXPECT_NE(K::run(n, x), nullptr);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(same_weights(n, untouched));
    for (auto *l = n; l != nullptr; l = l->next) EXPECT_EQ(l->iteration, 0u);
    xor_api<T>::free_chain(n);
    xor_api<T>::free_chain(untouched);
  }
}

// An allocation that fails inside a step (here the first step's gradient tensors, beyond a small
// address-space limit) gives -1 and "out of memory" instead of ending the process.
TEST(OneSample, AnAllocationFailureGivesMinusOneAndTheReason) {
  if (neurons_testing::sanitized) GTEST_SKIP() << "a sanitizer's address space exceeds any limit";
  const size_t counts[] = {1, 2000000, 1};
  neurons_TYPE_FLOAT *n = nullptr;
  setup_networks_OneD_TYPE_FLOAT(&n, counts, 3, false, 0, 1, 5000);
  setup_all_layers_functions_TYPE_FLOAT(
      n, tensorContractnProdThread_TYPE_FLOAT, tensorProdThread_TYPE_FLOAT,
      neurons_dsquared_loss_TYPE_FLOAT, neurons_squared_loss_TYPE_FLOAT, neurons_sigmoid_TYPE_FLOAT,
      neurons_dsigmoid_TYPE_FLOAT);
  setup_all_layers_params_TYPE_FLOAT(n, 1, 1, 0.1f);
  const float x[] = {1}, t[] = {0};
  const int status = neurons_testing::in_limited_child(4u << 20, [&] {
    if (neurons_train_TYPE_FLOAT(n, x, t) != -1) return 1;
    return std::string(neurons_last_error()) == "neurons_train_TYPE_FLOAT: out of memory" ? 0 : 2;
  });
  EXPECT_EQ(status, 0);
  free_neurons_TYPE_FLOAT(n);
}

}  // namespace
