// The standard functions: every derivative against a central difference of its function, the
// loss's argument order, finite results without overflow at the extremes, precision in the tails,
// not-a-number passing through, the exact field types, and a network learning with them.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "neurons/neurons.h"
#include "testing/xor_networks.h"

namespace {

// One activation and its derivative, as the layer fields take them.
template <typename T>
struct activation_pair {
  // Used only to label failures through SCOPED_TRACE.
  const char *name;
  T (*f)(T);
  T (*df)(T);
};

// No general definition, so an element type without suffixed functions fails to compile.
template <typename T>
struct Std;

// A pair listed in activations() goes through the derivative, extremes and not-a-number tests,
// which loop over that list. The step balances two errors: a smaller one loses digits when nearly
// equal values are subtracted, a larger one adds curvature error. For float, rounding near 1 is
// about 6e-8, which over a width of 2e-2 gives about 3e-6; with the double step of 1e-5 it would
// give about 3e-3, above the tolerance.
#define DEFINE_STD(S, C)                                                                 \
  template <>                                                                            \
  struct Std<C> {                                                                        \
    using Layer = neurons_TYPE_##S;                                                      \
    static std::vector<activation_pair<C>> activations() {                               \
      return {{"sigmoid", neurons_sigmoid_TYPE_##S, neurons_dsigmoid_TYPE_##S},          \
              {"tanh", neurons_tanh_TYPE_##S, neurons_dtanh_TYPE_##S},                   \
              {"relu", neurons_relu_TYPE_##S, neurons_drelu_TYPE_##S},                   \
              {"leaky_relu", neurons_leaky_relu_TYPE_##S, neurons_dleaky_relu_TYPE_##S}, \
              {"identity", neurons_identity_TYPE_##S, neurons_didentity_TYPE_##S},       \
              {"softplus", neurons_softplus_TYPE_##S, neurons_dsoftplus_TYPE_##S}};      \
    }                                                                                    \
    static constexpr loss_func_TYPE_##S loss = neurons_squared_loss_TYPE_##S;            \
    static constexpr loss_func_TYPE_##S dloss = neurons_dsquared_loss_TYPE_##S;          \
    static constexpr activation_func_TYPE_##S sigmoid = neurons_sigmoid_TYPE_##S;        \
    static constexpr activation_func_TYPE_##S dsigmoid = neurons_dsigmoid_TYPE_##S;      \
    static constexpr activation_func_TYPE_##S softplus = neurons_softplus_TYPE_##S;      \
    static constexpr activation_func_TYPE_##S tanh = neurons_tanh_TYPE_##S;              \
    static constexpr activation_func_TYPE_##S dtanh = neurons_dtanh_TYPE_##S;            \
    static constexpr auto error = error_out_TYPE_##S;                                    \
    static constexpr auto online = learning_online_neurons_TYPE_##S;                     \
    static constexpr auto load = init_copy_in_out_networks_from_tensors_TYPE_##S;        \
    static constexpr auto forward = calculate_output_by_network_neurons_TYPE_##S;        \
    static constexpr auto free_data = free_data_set_TYPE_##S;                            \
    /* central-difference step and the tolerance it allows, relative to 1 + |slope| */   \
    static constexpr C step = sizeof(C) == sizeof(float) ? C(1e-2) : C(1e-5);            \
    static constexpr double tolerance = sizeof(C) == sizeof(float) ? 2e-3 : 1e-8;        \
  };
NEURONS_TENSOR_TYPES(DEFINE_STD)
#undef DEFINE_STD

// The field types, exactly: a pointer of another signature would not even convert.
static_assert(std::is_same_v<decltype(&neurons_sigmoid_TYPE_FLOAT),
                             decltype(neurons_TYPE_FLOAT::func_activation)>);
// is_same_v is stricter than an assignment: a pointer to a noexcept function converts silently to
// the plain pointer type, yet would fail here.
static_assert(std::is_same_v<decltype(&neurons_dsoftplus_TYPE_FLOAT),
                             decltype(neurons_TYPE_FLOAT::func_dactivation)>);
static_assert(std::is_same_v<decltype(&neurons_squared_loss_TYPE_FLOAT),
                             decltype(neurons_TYPE_FLOAT::func_loss)>);
static_assert(std::is_same_v<decltype(&neurons_dsquared_loss_TYPE_FLOAT),
                             decltype(neurons_TYPE_FLOAT::func_dloss)>);
static_assert(std::is_same_v<decltype(&neurons_leaky_relu_TYPE_DOUBLE),
                             decltype(neurons_TYPE_DOUBLE::func_activation)>);
static_assert(std::is_same_v<decltype(&neurons_didentity_TYPE_DOUBLE),
                             decltype(neurons_TYPE_DOUBLE::func_dactivation)>);
static_assert(std::is_same_v<decltype(&neurons_squared_loss_TYPE_DOUBLE),
                             decltype(neurons_TYPE_DOUBLE::func_loss)>);
static_assert(std::is_same_v<decltype(&neurons_dsquared_loss_TYPE_DOUBLE),
                             decltype(neurons_TYPE_DOUBLE::func_dloss)>);

// Assigned to the fields by name and called through them, they give what they give called directly.
TEST(StandardFunctionFields, EachGoesStraightIntoItsField) {
  // The braces zero the whole struct, so a function field that is not assigned stays null.
  neurons_TYPE_FLOAT f{};
  f.func_activation = neurons_softplus_TYPE_FLOAT;
  f.func_dactivation = neurons_dsoftplus_TYPE_FLOAT;
  f.func_loss = neurons_squared_loss_TYPE_FLOAT;
  f.func_dloss = neurons_dsquared_loss_TYPE_FLOAT;
  // Softplus at 0 is ln(1 + e^0) = ln 2, and its slope there is the sigmoid of 0, exactly 0.5.
  EXPECT_EQ(f.func_activation(0.0f), std::log1p(1.0f));
  EXPECT_EQ(f.func_dactivation(0.0f), 0.5f);
  // Target 1 and output 3 give (3 - 1)^2 / 2 = 2.
  EXPECT_EQ(f.func_loss(1.0f, 3.0f), 2.0f);
  EXPECT_EQ(f.func_dloss(1.0f, 3.0f), 2.0f);
  neurons_TYPE_DOUBLE d{};
  d.func_activation = neurons_leaky_relu_TYPE_DOUBLE;
  d.func_dactivation = neurons_dleaky_relu_TYPE_DOUBLE;
  d.func_loss = neurons_squared_loss_TYPE_DOUBLE;
  d.func_dloss = neurons_dsquared_loss_TYPE_DOUBLE;
  // Below zero the slope is 0.01, so -2 gives -0.02.
  EXPECT_EQ(d.func_activation(-2.0), -0.02);
  EXPECT_EQ(d.func_dactivation(-2.0), 0.01);
  EXPECT_EQ(d.func_loss(0.0, -1.0), 0.5);
  // Output minus target is -1 - 0 = -1; with the arguments swapped the sign would turn.
  EXPECT_EQ(d.func_dloss(0.0, -1.0), -1.0);
}

template <typename T>
class StandardFunctions : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(StandardFunctions, ElementTypes);

// Points away from the kinks of the rectifiers (at 0) by more than the step.
const double kPoints[] = {-7.5, -3.0, -1.25, -0.4, -0.05, 0.05, 0.3, 0.9, 2.2, 6.0};

TYPED_TEST(StandardFunctions, EachDerivativeMatchesACentralDifference) {
  using T = TypeParam;
  using K = Std<T>;
  for (const auto &a : K::activations()) {
    // Even the float step leaves the nearest points on their own side of the kink: 0.05 - 0.01 =
    // 0.04. A point whose two neighbours straddled 0 would average the slopes of both sides.
    for (double p : kPoints) {
      const T x = static_cast<T>(p);
      const T hi = x + K::step;
      const T lo = x - K::step;
      // Dividing by hi - lo rather than by twice the step matters because x + step is rounded:
      // near 7.5 neighbouring floats are about 4.8e-7 apart. The subtractions are done in double
      // so that they add no further float rounding.
      const double slope = (static_cast<double>(a.f(hi)) - static_cast<double>(a.f(lo))) /
                           (static_cast<double>(hi) - static_cast<double>(lo));
      const double d = a.df(x);
      SCOPED_TRACE(std::string(a.name) + " at " + std::to_string(p));
      // The 1 in the factor keeps an absolute margin where the slope is near 0; the other term
      // scales the margin for steeper slopes.
      EXPECT_NEAR(d, slope, K::tolerance * (1 + std::fabs(d)));
    }
  }
}

TYPED_TEST(StandardFunctions, LossDerivativeIsTheSlopeInTheOutput) {
  using T = TypeParam;
  using K = Std<T>;
  // Each pair is target, then output. They put the output on both sides of the target, and the
  // last pair, with the two equal, must give a slope of 0.
  const double pairs[][2] = {{0.0, 1.0}, {1.0, 0.0}, {0.25, -2.0}, {-3.0, 4.5}, {0.7, 0.7}};
  for (const auto &pair : pairs) {
    const T t = static_cast<T>(pair[0]);
    const T o = static_cast<T>(pair[1]);
    const T hi = o + K::step;
    const T lo = o - K::step;
    // Only the output moves while the target stays fixed. For a halved square the central
    // difference equals output minus target apart from rounding, so curvature adds no error here.
    const double slope = (static_cast<double>(K::loss(t, hi)) - K::loss(t, lo)) /
                         (static_cast<double>(hi) - static_cast<double>(lo));
    SCOPED_TRACE("target " + std::to_string(pair[0]) + " output " + std::to_string(pair[1]));
    EXPECT_NEAR(K::dloss(t, o), slope, K::tolerance * (1 + std::fabs(slope)));
  }
}

TYPED_TEST(StandardFunctions, LossTakesTheTargetFirst) {
  using T = TypeParam;
  using K = Std<T>;
  // The values are exact binary fractions, so exact equality holds in both types.
  EXPECT_EQ(K::dloss(T(0.25), T(1)), T(0.75));  // output - target
  EXPECT_EQ(K::dloss(T(1), T(0.25)), T(-0.75));
  // (4 - 1)^2 / 2 = 4.5. The loss is the same with its arguments swapped, so the order can be seen
  // only in the derivative checks above.
  EXPECT_EQ(K::loss(T(1), T(4)), T(4.5));
  EXPECT_EQ(K::loss(T(2), T(2)), T(0));
}

TYPED_TEST(StandardFunctions, LossGivesTheMeanErrorOfTheLastLayer) {
  using T = TypeParam;
  using K = Std<T>;
  typename K::Layer *n = nullptr;
  const size_t counts[] = {1, 2};
  neurons_testing::xor_api<T>::build_one_axis(&n, counts, 2, false, T(0), T(1), 5000);
  // The derivative of the loss comes before the loss, but the function itself before its
  // derivative for the activation. Both loss pointers have one type, so exchanging them would
  // still compile.
  neurons_testing::xor_api<T>::setup_functions(n, neurons_testing::xor_api<T>::contract_thread,
                                               neurons_testing::xor_api<T>::prod_thread, K::dloss,
                                               K::loss, K::sigmoid, K::dsigmoid);
  // Target and output are written by hand, with no forward pass, so the result depends on the
  // error calculation alone.
  n->next->target->x[0] = T(0.1);
  n->next->target->x[1] = T(0.8);
  n->next->output->x[0] = T(0.3);
  n->next->output->x[1] = T(0.8);
  // The first unit gives (0.3 - 0.1)^2 / 2 = 0.02 and the second gives 0; the mean over two units
  // is 0.01. The margin covers the rounding of these decimals in float.
  EXPECT_NEAR(K::error(n), 0.01, 1e-7);
  neurons_testing::xor_api<T>::free_chain(n);
}

TYPED_TEST(StandardFunctions, ExtremesAreFiniteWithoutOverflow) {
  using T = TypeParam;
  using K = Std<T>;
  const T big = std::numeric_limits<T>::max();
  // e^89 is beyond the largest float, whose logarithm is about 88.7, and e^710 beyond the largest
  // double, at about 709.8. These are the first whole numbers where a direct exponential
  // overflows.
  const T extremes[] = {T(1000), T(-1000), T(89), T(-89), T(710), T(-710), big, -big};
  for (const auto &a : K::activations()) {
    for (T x : extremes) {
      SCOPED_TRACE(std::string(a.name) + " at " + std::to_string(static_cast<double>(x)));
      // The flags are sticky, so they are cleared for each value, and only after the trace text is
      // built, because its number formatting could set some of them too.
      std::feclearexcept(FE_ALL_EXCEPT);
      const T y = a.f(x);
      const T dy = a.df(x);
      // Underflow and inexact are left out on purpose: a tail such as e^-1000 may properly round
      // to 0.
      EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO));
      EXPECT_TRUE(std::isfinite(y));
      EXPECT_TRUE(std::isfinite(dy));
    }
  }
  // The limits are reached exactly: e^-1000 is below the smallest positive number of both types,
  // so the sigmoid becomes 1 / (1 + 0) = 1 and softplus becomes 1000 + ln(1 + 0) = 1000.
  EXPECT_EQ(K::sigmoid(T(1000)), T(1));
  EXPECT_EQ(K::sigmoid(T(-1000)), T(0));
  EXPECT_EQ(K::dsigmoid(T(1000)), T(0));
  EXPECT_EQ(K::dsigmoid(T(-1000)), T(0));
  EXPECT_EQ(K::softplus(T(1000)), T(1000));
  EXPECT_EQ(K::softplus(T(-1000)), T(0));
  EXPECT_EQ(K::tanh(T(-1000)), T(-1));
  EXPECT_EQ(K::dtanh(T(1000)), T(0));
}

// Where 1 - sigmoid(x) rounds to 1 - 1 = 0 the slope still has its value, about e^-|x|.
TYPED_TEST(StandardFunctions, SlopesKeepTheirPrecisionInTheTails) {
  using T = TypeParam;
  using K = Std<T>;
  // At 30 the tail is about 9e-14, lost beside 1 in float but not in double; at 40 it is about
  // 4e-18 and lost in double as well.
  for (T x : {T(30), T(-30), T(40)}) {
    SCOPED_TRACE(static_cast<double>(x));
    const double tail = std::exp(-std::fabs(static_cast<double>(x)));
    // A ratio is checked because the slopes are so small that an absolute margin of 1e-5 would
    // accept 0.
    EXPECT_NEAR(K::dsigmoid(x) / tail, 1.0, 1e-5);
    // 1 - tanh(y)^2 is about 4e^(-2|y|) for large |y|, so half of x brings back the same tail,
    // times 4.
    EXPECT_NEAR(K::dtanh(x / 2) / (4 * tail), 1.0, 1e-5);
  }
}

TYPED_TEST(StandardFunctions, NotANumberPassesThrough) {
  using T = TypeParam;
  using K = Std<T>;
  // Every ordered comparison with not-a-number is false, so a rectifier that simply picks 0 unless
  // x > 0 would turn it into an ordinary value; the piecewise functions therefore need this check
  // most.
  const T nan = std::numeric_limits<T>::quiet_NaN();
  for (const auto &a : K::activations()) {
    SCOPED_TRACE(a.name);
    EXPECT_TRUE(std::isnan(a.f(nan)));
    EXPECT_TRUE(std::isnan(a.df(nan)));
  }
  // The loss gets it as output and the derivative as target, so both argument positions are tried.
  EXPECT_TRUE(std::isnan(K::loss(T(0), nan)));
  EXPECT_TRUE(std::isnan(K::dloss(nan, T(0))));
}

// The products on the calling thread, for learning runs of many small steps.
template <typename T, typename Tensor = typename neurons_testing::xor_types<T>::tensor>
void plain_contract(Tensor **out, const Tensor *a, const Tensor *b, uint64_t n, uint64_t) {
  // The unnamed last argument exists to fit the signature that the setup operation takes, and is
  // ignored.
  neurons_testing::xor_api<T>::contract(out, a, b, n);
}
// Tensor has a default worked out from T, so plain_prod<T> is enough to name the function when it
// is passed as a pointer.
template <typename T, typename Tensor = typename neurons_testing::xor_types<T>::tensor>
void plain_prod(Tensor **out, const Tensor *a, const Tensor *b, uint64_t) {
  neurons_testing::xor_api<T>::prod(out, a, b);
}

// Given to the fields through the setup operation, they make a network learn exclusive-or.
TYPED_TEST(StandardFunctions, NetworkLearnsExclusiveOrWithThem) {
  using T = TypeParam;
  using K = Std<T>;
  using api = neurons_testing::xor_api<T>;
  auto *n = neurons_testing::xor_network<T>(1, 1, T(0.5));
  api::setup_functions(n, plain_contract<T>, plain_prod<T>, K::dloss, K::loss, K::sigmoid,
                       K::dsigmoid);
  auto *data = neurons_testing::xor_data<T>();
  // For each sample the order is load, forward, error: the error compares the output of the
  // forward pass with the target that was loaded, so a skipped step would measure the sample
  // before.
  const auto mean_error = [&] {
    double sum = 0;
    for (size_t i = 0; i < data->nb_data; ++i) {
      // Receives the output of the forward pass but is not read; the error is taken from the
      // network itself.
      typename api::tensor *out = nullptr;
      K::load(n, data->input[i], data->target[i]);
      K::forward(n, data->input[i], &out);
      sum += K::error(n);
    }
    return sum / static_cast<double>(data->nb_data);
  };
  const double before = mean_error();
  ::testing::internal::CaptureStdout();
  // The condition ignores the error it is handed and ends the run by count at 20000. It captures
  // nothing, so it can also serve as a plain function pointer. Output is captured and dropped to
  // keep the test log short.
  K::online(n, data, [](T, size_t reps) { return reps >= 20000; });
  ::testing::internal::GetCapturedStdout();
  const double after = mean_error();
  // The first bound shows that learning made progress, the second that the problem is solved: a
  // network stuck at 0.5 for each sample would have a mean error of 0.5^2 / 2 = 0.125.
  EXPECT_LT(after, before / 10);
  EXPECT_LT(after, 0.01);
  // The functions must still be in place after the run. The walk begins at the second layer, the
  // first one with incoming weights.
  for (auto *l = n->next; l != nullptr; l = l->next) {
    EXPECT_EQ(l->func_activation, K::sigmoid);
    EXPECT_EQ(l->func_dloss, K::dloss);
  }
  K::free_data(data);
  api::free_chain(n);
}

}  // namespace
