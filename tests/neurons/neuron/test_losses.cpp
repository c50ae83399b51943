// The losses against their definitions computed directly in long double, at ordinary points and at
// the extremes where a naive formula overflows or loses every digit; softmax with cross-entropy
// against its definition, including sums far apart, and its slope against finite differences.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "neurons/neurons.h"

namespace {

template <typename T>
struct Kit;
#define DEFINE_KIT(S, C)                                                    \
  template <>                                                               \
  struct Kit<C> {                                                           \
    static constexpr auto huber = neurons_huber_loss_TYPE_##S;              \
    static constexpr auto dhuber = neurons_dhuber_loss_TYPE_##S;            \
    static constexpr auto bce = neurons_binary_cross_entropy_TYPE_##S;      \
    static constexpr auto dbce = neurons_dbinary_cross_entropy_TYPE_##S;    \
    static constexpr auto logistic = neurons_logistic_loss_TYPE_##S;        \
    static constexpr auto dlogistic = neurons_dlogistic_loss_TYPE_##S;      \
    static constexpr auto softmax_ce = neurons_softmax_cross_entropy_TYPE_##S; \
    static constexpr loss_func_TYPE_##S fields[] = {huber, dhuber, bce, dbce, logistic, dlogistic}; \
  };
NEURONS_TENSOR_TYPES(DEFINE_KIT)
#undef DEFINE_KIT

template <typename T>
class Losses : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(Losses, ElementTypes);

template <typename T>
long double tolerance() {
  return sizeof(T) == 4 ? 1e-6L : 1e-14L;
}

TYPED_TEST(Losses, HuberIsHalfTheSquareNearTheTargetAndLinearBeyond) {
  using T = TypeParam;
  using K = Kit<T>;
  const T points[][2] = {{0, 0}, {0, 0.5}, {1, 0}, {0, 1}, {0, -1}, {2, -3}, {-1, 4}, {0.25, 0.3}};
  for (const auto &p : points) {
    const long double d = (long double)p[1] - p[0];
    const long double loss = std::fabs(d) <= 1 ? d * d / 2 : std::fabs(d) - 0.5L;
    const long double slope = d > 1 ? 1 : (d < -1 ? -1 : d);
    EXPECT_NEAR(K::huber(p[0], p[1]), loss, tolerance<T>() * (1 + loss)) << p[0] << " " << p[1];
    EXPECT_NEAR(K::dhuber(p[0], p[1]), slope, tolerance<T>()) << p[0] << " " << p[1];
  }
}

TYPED_TEST(Losses, BinaryCrossEntropyOnProbabilitiesAndOnSums) {
  using T = TypeParam;
  using K = Kit<T>;
  const T targets[] = {0, 1, 0.3f};
  for (T t : targets)
    for (T o : {T(0.01), T(0.2), T(0.5), T(0.9)}) {
      const long double lo = o, lt = t;
      const long double loss = -(lt * std::log(lo) + (1 - lt) * std::log(1 - lo));
      EXPECT_NEAR(K::bce(t, o), loss, tolerance<T>() * 10 * (1 + loss)) << t << " " << o;
      EXPECT_NEAR(K::dbce(t, o), (lo - lt) / (lo * (1 - lo)), tolerance<T>() * 1e3L) << t << " " << o;
    }
  // a saturated output gives a finite loss and slope
  EXPECT_TRUE(std::isfinite(K::bce(1, 0)));
  EXPECT_TRUE(std::isfinite(K::dbce(0, 1)));
  EXPECT_GT(K::bce(1, 0), T(10));
  for (T t : targets)
    for (T z : {T(-30), T(-2), T(0), T(0.7), T(5), T(40)}) {
      const long double lz = z, lt = t;
      const long double s = 1 / (1 + std::exp(-lz));
      // ln s = -ln(1 + e^-z) and ln(1 - s) = -z - ln(1 + e^-z): the definition's two logs,
      // without the cancellation of 1 - s at large z
      const long double log_s = -std::log1p(std::exp(-lz));
      const long double loss = -(lt * log_s + (1 - lt) * (log_s - lz));
      EXPECT_NEAR(K::logistic(t, z), loss, tolerance<T>() * 10 * (1 + std::fabs(loss)))
          << t << " " << z;
      EXPECT_NEAR(K::dlogistic(t, z), s - lt, tolerance<T>()) << t << " " << z;
    }
  // far from 0 the sums keep a finite, exact-in-the-limit loss: |z| on the wrong side, 0 on the
  // right one
  EXPECT_NEAR(K::logistic(0, 1000), 1000, 1e-3);
  EXPECT_EQ(K::logistic(1, 1000), T(0));
  EXPECT_EQ(K::dlogistic(1, -1000), T(-1));
}

TYPED_TEST(Losses, NotANumberShows) {
  using T = TypeParam;
  const T nan = std::numeric_limits<T>::quiet_NaN();
  for (auto f : Kit<T>::fields) {
    EXPECT_TRUE(std::isnan(f(0, nan)));
    EXPECT_TRUE(std::isnan(f(nan, T(0.5))));
  }
}

TYPED_TEST(Losses, SoftmaxCrossEntropyFollowsItsDefinitionAndStaysFinite) {
  using T = TypeParam;
  using K = Kit<T>;
  const std::vector<T> net = {T(0.5), T(-1), T(2), T(0)};
  const std::vector<T> target = {T(0.1), T(0), T(0.7), T(0.2)};
  std::vector<T> p(4), delta(4);
  const T loss = K::softmax_ce(4, net.data(), target.data(), p.data(), delta.data());
  long double sum = 0, ref_loss = 0;
  for (T z : net) sum += std::exp((long double)z);
  for (size_t i = 0; i < 4; ++i) {
    const long double pi = std::exp((long double)net[i]) / sum;
    EXPECT_NEAR(p[i], pi, tolerance<T>());
    EXPECT_NEAR(delta[i], pi - target[i], tolerance<T>());
    ref_loss -= target[i] * std::log(pi);
  }
  EXPECT_NEAR(loss, ref_loss, tolerance<T>() * 4);
  // the slope is p - t: finite differences of the loss agree (targets summing to 1)
  for (size_t i = 0; i < 4; ++i) {
    std::vector<long double> up(net.begin(), net.end()), down(up);
    const long double h = 1e-3L;
    up[i] += h;
    down[i] -= h;
    auto ce = [&](const std::vector<long double> &z) {
      long double s = 0, l = 0;
      for (long double v : z) s += std::exp(v);
      for (size_t j = 0; j < 4; ++j) l -= target[j] * std::log(std::exp(z[j]) / s);
      return l;
    };
    EXPECT_NEAR(delta[i], (ce(up) - ce(down)) / (2 * h), 1e-4L);
  }
  // sums far apart: no overflow, the loss of the far class exact
  const std::vector<T> far = {T(1000), T(0), T(-1000)};
  const std::vector<T> last = {T(0), T(0), T(1)};
  std::vector<T> q(3);
  const T big = K::softmax_ce(3, far.data(), last.data(), q.data(), nullptr);
  EXPECT_NEAR(big, 2000, 1e-3);
  EXPECT_EQ(q[0], T(1));
  EXPECT_EQ(q[2], T(0));
  // nothing to compute
  EXPECT_TRUE(std::isnan(K::softmax_ce(0, far.data(), last.data(), nullptr, nullptr)));
  EXPECT_TRUE(std::isnan(K::softmax_ce(3, nullptr, last.data(), nullptr, nullptr)));
  const std::vector<T> with_nan = {T(1), std::numeric_limits<T>::quiet_NaN(), T(0)};
  EXPECT_TRUE(std::isnan(K::softmax_ce(3, with_nan.data(), last.data(), q.data(), nullptr)));
  EXPECT_TRUE(std::isnan(q[0]));
}

}  // namespace
