// Per-element losses beyond the squared loss, and the fused softmax with cross-entropy.
#include "neurons/neuron/losses.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "neuron/detail/softmax.h"

namespace {

// Quadratic up to a distance of 1 and linear beyond it; both branches give 0.5 at distance 1, so
// the loss has no jump. Target 0 and output 3 give 2.5.
template <typename T>
T huber(T t, T o) {
  const T d = o - t;
  const T a = std::fabs(d);
  return a <= T(1) ? d * d / T(2) : a - T(0.5);
}

template <typename T>
T dhuber(T t, T o) {
  const T d = o - t;
  // Without this test std::max(-1, NaN) would return -1, and a NaN would pass as an ordinary
  // slope.
  if (std::isnan(d)) return d;
  return std::min(T(1), std::max(T(-1), d));
}

// A probability kept inside [eps, 1 - eps]; NaN stays NaN.
template <typename T>
T inside_unit(T o) {
  // The margin keeps both o and 1 - o above 0, so the logarithms and the quotient below stay
  // finite.
  const T eps = std::numeric_limits<T>::epsilon();
  if (std::isnan(o)) return o;
  return std::min(T(1) - eps, std::max(eps, o));
}

// With t = 1 and o = 0 the float loss is -ln eps, about 15.9, instead of infinity.
template <typename T>
T binary_cross_entropy(T t, T o) {
  o = inside_unit(o);
  return -(t * std::log(o) + (T(1) - t) * std::log(T(1) - o));
}

// Derivative with respect to o, using the same clamp as the loss so that the divisor is never 0; t
// = 1 and o = 0.5 give -2.
template <typename T>
T dbinary_cross_entropy(T t, T o) {
  o = inside_unit(o);
  return (o - t) / (o * (T(1) - o));
}

// Cross-entropy of t with the sigmoid of z, computed from z itself, so no clamp is needed. For z =
// 1000 and t = 0 it gives 1000, where e^z would overflow.
template <typename T>
T logistic(T t, T z) {
  return std::max(z, T(0)) - t * z + std::log1p(std::exp(-std::fabs(z)));
}

template <typename T>
T dlogistic(T t, T z) {
  // the sigmoid from e^-|z|, which never overflows
  const T e = std::exp(-std::fabs(z));
  const T s = z >= 0 ? T(1) / (T(1) + e) : e / (T(1) + e);
  return (std::isnan(z) ? z : s) - t;
}

template <typename T>
T softmax_ce(size_t n, const T *net, const T *target, T *p, T *delta) {
  // Refused before p or delta is written.
  if (n == 0 || net == nullptr || target == nullptr) return std::numeric_limits<T>::quiet_NaN();
  // Without p, delta holds the probabilities first and is then overwritten in place. The loss
  // reads net and target after the probabilities are stored, so this buffer must not overlap
  // either.
  T *probabilities = p != nullptr ? p : delta;
  T loss;
  if (probabilities != nullptr) {
    loss = neurons::detail::softmax_cross_entropy(n, net, target, probabilities);
    // The gradient with respect to net when the targets sum to 1: net {0, 0} and target {1, 0}
    // give delta {-0.5, 0.5} and loss ln 2.
    if (delta != nullptr)
      for (size_t i = 0; i < n; ++i) delta[i] = probabilities[i] - target[i];
  } else {
    // The cast is needed because T cannot be deduced from a bare nullptr.
    loss = neurons::detail::softmax_cross_entropy(n, net, target, static_cast<T *>(nullptr));
  }
  return loss;
}

}  // namespace

extern "C" {
#define DEFINE_LOSSES(S, C)                                                                   \
  C neurons_huber_loss_TYPE_##S(C t, C o) { return huber(t, o); }                             \
  C neurons_dhuber_loss_TYPE_##S(C t, C o) { return dhuber(t, o); }                           \
  C neurons_binary_cross_entropy_TYPE_##S(C t, C o) { return binary_cross_entropy(t, o); }    \
  C neurons_dbinary_cross_entropy_TYPE_##S(C t, C o) { return dbinary_cross_entropy(t, o); }  \
  C neurons_logistic_loss_TYPE_##S(C t, C z) { return logistic(t, z); }                       \
  C neurons_dlogistic_loss_TYPE_##S(C t, C z) { return dlogistic(t, z); }                     \
  C neurons_softmax_cross_entropy_TYPE_##S(size_t n, const C *net, const C *target, C *p,     \
                                           C *delta) {                                        \
    return softmax_ce(n, net, target, p, delta);                                              \
  }
NEURONS_TENSOR_TYPES(DEFINE_LOSSES)
#undef DEFINE_LOSSES
}
