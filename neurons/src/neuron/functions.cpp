// Standard activations with their derivatives and the squared loss, for the layer function fields.
// Each is written once as a template on the element type; the exported names forward to it.
#include "neurons/neuron/functions.h"

#include <cmath>

namespace {

// e^-|x|, in (0, 1] for every finite x: the one exponential the sigmoid family takes, so none of
// them can overflow.
template <typename T>
T exp_minus_abs(T x) {
  return std::exp(-std::fabs(x));
}

template <typename T>
T sigmoid(T x) {
  const T e = exp_minus_abs(x);
  return x >= 0 ? T(1) / (T(1) + e) : e / (T(1) + e);
}

// s(x)(1 - s(x)) = e^-|x| / (1 + e^-|x|)^2, symmetric in x; exact in the tails where 1 - s(x)
// would round to 0.
template <typename T>
T dsigmoid(T x) {
  const T e = exp_minus_abs(x);
  return e / ((T(1) + e) * (T(1) + e));
}

template <typename T>
T tanh_of(T x) {
  return std::tanh(x);
}

// 1 - tanh^2 x = 4 e^-2|x| / (1 + e^-2|x|)^2; e^-2|x| as a square, since 2x may overflow.
template <typename T>
T dtanh(T x) {
  const T half = exp_minus_abs(x);
  const T e = half * half;
  return T(4) * e / ((T(1) + e) * (T(1) + e));
}

// Not-a-number passes through the rectifiers: x > 0 and x <= 0 are both false for it.
template <typename T>
T relu(T x) {
  return x > 0 ? x : (x <= 0 ? T(0) : x);
}

template <typename T>
T drelu(T x) {
  return x > 0 ? T(1) : (x <= 0 ? T(0) : x);
}

template <typename T>
constexpr T leaky_slope = T(0.01);

template <typename T>
T leaky_relu(T x) {
  return x > 0 ? x : leaky_slope<T> * x;
}

template <typename T>
T dleaky_relu(T x) {
  return x > 0 ? T(1) : (x <= 0 ? leaky_slope<T> : x);
}

template <typename T>
T identity(T x) {
  return x;
}

template <typename T>
T didentity(T x) {
  return x == x ? T(1) : x;
}

// ln(1 + e^x) = max(x, 0) + ln(1 + e^-|x|).
template <typename T>
T softplus(T x) {
  return (x > 0 ? x : T(0)) + std::log1p(exp_minus_abs(x));
}

template <typename T>
T squared_loss(T target, T output) {
  return (output - target) * (output - target) / 2;
}

template <typename T>
T dsquared_loss(T target, T output) {
  return output - target;
}

}  // namespace

extern "C" {
#define DEFINE_STANDARD_FUNCTIONS(S, C)                                                        \
  C neurons_sigmoid_TYPE_##S(C x) { return sigmoid(x); }                                       \
  C neurons_dsigmoid_TYPE_##S(C x) { return dsigmoid(x); }                                     \
  C neurons_tanh_TYPE_##S(C x) { return tanh_of(x); }                                          \
  C neurons_dtanh_TYPE_##S(C x) { return dtanh(x); }                                           \
  C neurons_relu_TYPE_##S(C x) { return relu(x); }                                             \
  C neurons_drelu_TYPE_##S(C x) { return drelu(x); }                                           \
  C neurons_leaky_relu_TYPE_##S(C x) { return leaky_relu(x); }                                 \
  C neurons_dleaky_relu_TYPE_##S(C x) { return dleaky_relu(x); }                               \
  C neurons_identity_TYPE_##S(C x) { return identity(x); }                                     \
  C neurons_didentity_TYPE_##S(C x) { return didentity(x); }                                   \
  C neurons_softplus_TYPE_##S(C x) { return softplus(x); }                                     \
  C neurons_dsoftplus_TYPE_##S(C x) { return sigmoid(x); }                                     \
  C neurons_squared_loss_TYPE_##S(C target, C output) { return squared_loss(target, output); } \
  C neurons_dsquared_loss_TYPE_##S(C target, C output) { return dsquared_loss(target, output); }
NEURONS_TENSOR_TYPES(DEFINE_STANDARD_FUNCTIONS)
#undef DEFINE_STANDARD_FUNCTIONS
}
