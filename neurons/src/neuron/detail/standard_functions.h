// The standard activations with their derivatives and the squared loss, written once as templates
// on the element type: the exported functions forward to them, and the layer code calls them
// inline when a layer's function field holds one of the exported functions (with_function), so
// both give the same bits.
#pragma once

#include <cmath>

#include "neurons/neuron/functions.h"

namespace neurons::detail::standard {

// e^-|x|, in (0, 1] for every finite x: the one exponential the sigmoid family takes, so none of
// them can overflow.
template <typename T>
inline T exp_minus_abs(T x) {
  return std::exp(-std::fabs(x));
}

template <typename T>
inline T sigmoid(T x) {
  const T e = exp_minus_abs(x);
  return x >= 0 ? T(1) / (T(1) + e) : e / (T(1) + e);
}

// s(x)(1 - s(x)) = e^-|x| / (1 + e^-|x|)^2, symmetric in x; exact in the tails where 1 - s(x)
// would round to 0.
template <typename T>
inline T dsigmoid(T x) {
  const T e = exp_minus_abs(x);
  return e / ((T(1) + e) * (T(1) + e));
}

template <typename T>
inline T tanh_of(T x) {
  return std::tanh(x);
}

// 1 - tanh^2 x = 4 e^-2|x| / (1 + e^-2|x|)^2; e^-2|x| as a square, since 2x may overflow.
template <typename T>
inline T dtanh(T x) {
  const T half = exp_minus_abs(x);
  const T e = half * half;
  return T(4) * e / ((T(1) + e) * (T(1) + e));
}

// Not-a-number passes through the rectifiers: x > 0 and x <= 0 are both false for it.
template <typename T>
inline T relu(T x) {
  return x > 0 ? x : (x <= 0 ? T(0) : x);
}

template <typename T>
inline T drelu(T x) {
  return x > 0 ? T(1) : (x <= 0 ? T(0) : x);
}

template <typename T>
constexpr T leaky_slope = T(0.01);

template <typename T>
inline T leaky_relu(T x) {
  return x > 0 ? x : leaky_slope<T> * x;
}

template <typename T>
inline T dleaky_relu(T x) {
  return x > 0 ? T(1) : (x <= 0 ? leaky_slope<T> : x);
}

template <typename T>
inline T identity(T x) {
  return x;
}

template <typename T>
inline T didentity(T x) {
  return x == x ? T(1) : x;
}

// ln(1 + e^x) = max(x, 0) + ln(1 + e^-|x|).
template <typename T>
inline T softplus(T x) {
  return (x > 0 ? x : T(0)) + std::log1p(exp_minus_abs(x));
}

template <typename T>
inline T squared_loss(T target, T output) {
  return (output - target) * (output - target) / 2;
}

template <typename T>
inline T dsquared_loss(T target, T output) {
  return output - target;
}

}  // namespace neurons::detail::standard

namespace neurons::detail {

template <typename T>
struct standard_functions;

#define NEURONS_DEFINE_STANDARD_TABLE(S, C)                                \
  template <>                                                              \
  struct standard_functions<C> {                                           \
    static constexpr auto sigmoid = &neurons_sigmoid_TYPE_##S;             \
    static constexpr auto dsigmoid = &neurons_dsigmoid_TYPE_##S;           \
    static constexpr auto tanh = &neurons_tanh_TYPE_##S;                   \
    static constexpr auto dtanh = &neurons_dtanh_TYPE_##S;                 \
    static constexpr auto relu = &neurons_relu_TYPE_##S;                   \
    static constexpr auto drelu = &neurons_drelu_TYPE_##S;                 \
    static constexpr auto leaky_relu = &neurons_leaky_relu_TYPE_##S;       \
    static constexpr auto dleaky_relu = &neurons_dleaky_relu_TYPE_##S;     \
    static constexpr auto identity = &neurons_identity_TYPE_##S;           \
    static constexpr auto didentity = &neurons_didentity_TYPE_##S;         \
    static constexpr auto softplus = &neurons_softplus_TYPE_##S;           \
    static constexpr auto dsoftplus = &neurons_dsoftplus_TYPE_##S;         \
    static constexpr auto dsquared_loss = &neurons_dsquared_loss_TYPE_##S; \
  };
NEURONS_TENSOR_TYPES(NEURONS_DEFINE_STANDARD_TABLE)
#undef NEURONS_DEFINE_STANDARD_TABLE

// Calls body(g), g computing what f computes: the inline template when f is one of the library's
// standard functions of one argument, f itself otherwise, so a loop written once runs without a
// call per element for the standard functions and with the caller's own function as before.
template <typename T, typename Body>
inline void with_function(T (*f)(T), Body &&body) {
  namespace s = standard;
  using fns = standard_functions<T>;
  if (f == fns::sigmoid) return body([](T x) { return s::sigmoid(x); });
  if (f == fns::dsigmoid) return body([](T x) { return s::dsigmoid(x); });
  if (f == fns::tanh) return body([](T x) { return s::tanh_of(x); });
  if (f == fns::dtanh) return body([](T x) { return s::dtanh(x); });
  if (f == fns::relu) return body([](T x) { return s::relu(x); });
  if (f == fns::drelu) return body([](T x) { return s::drelu(x); });
  if (f == fns::leaky_relu) return body([](T x) { return s::leaky_relu(x); });
  if (f == fns::dleaky_relu) return body([](T x) { return s::dleaky_relu(x); });
  if (f == fns::identity) return body([](T x) { return s::identity(x); });
  if (f == fns::didentity) return body([](T x) { return s::didentity(x); });
  if (f == fns::softplus) return body([](T x) { return s::softplus(x); });
  if (f == fns::dsoftplus) return body([](T x) { return s::sigmoid(x); });
  body(f);
}

// The same for a loss derivative of two arguments (the standard one is dsquared_loss).
template <typename T, typename Body>
inline void with_function(T (*f)(T, T), Body &&body) {
  if (f == standard_functions<T>::dsquared_loss)
    return body([](T target, T output) { return standard::dsquared_loss(target, output); });
  body(f);
}

}  // namespace neurons::detail
