/* Standard functions for the layer function fields: activations with their derivatives, and the
 * squared loss with its derivative, ready to hand to setup_all_layers_functions_TYPE_<T>.
 *
 * Each has exactly the type of the field it is meant for: an activation and its derivative are
 * activation_func_TYPE_<T> (func_activation, func_dactivation), the loss and its derivative are
 * loss_func_TYPE_<T> (func_loss, func_dloss). They keep no state, so the threaded updates may call
 * them from several threads at once, and they compute in the element type throughout.
 *
 * An activation's derivative is evaluated on the same argument as the activation: the weighted
 * sum `net`, which is what the error terms hand to func_dactivation. So
 * neurons_dsigmoid_TYPE_<T>(x) is the slope of neurons_sigmoid_TYPE_<T> at x, not a function of the
 * sigmoid's value.
 *
 * neurons_sigmoid_TYPE_<T>(x) = 1 / (1 + e^-x); neurons_dsigmoid_TYPE_<T>(x) = its slope.
 * neurons_tanh_TYPE_<T>(x) = tanh x; neurons_dtanh_TYPE_<T>(x) = 1 - tanh^2 x.
 * neurons_relu_TYPE_<T>(x) = max(x, 0); neurons_drelu_TYPE_<T>(x) = 1 for x > 0, else 0.
 * neurons_leaky_relu_TYPE_<T>(x) = x for x > 0, else 0.01 x; neurons_dleaky_relu_TYPE_<T>(x) = 1
 *   for x > 0, else 0.01.
 * neurons_identity_TYPE_<T>(x) = x; neurons_didentity_TYPE_<T>(x) = 1.
 * neurons_softplus_TYPE_<T>(x) = ln(1 + e^x); neurons_dsoftplus_TYPE_<T>(x) = 1 / (1 + e^-x).
 * neurons_squared_loss_TYPE_<T>(target, output) = (output - target)^2 / 2;
 * neurons_dsquared_loss_TYPE_<T>(target, output) = output - target (the slope in the output).
 *
 * Numbers at the extremes: no exponential is ever taken of a positive argument, so the sigmoid,
 * the softplus and the derivatives stay finite and overflow nowhere for any finite x (sigmoid of
 * +-1000 is 1 and 0, softplus of 1000 is 1000 and of -1000 is 0). The slopes are computed from
 * e^-|x| rather than from the function's value, so they keep their precision far in the tails.
 * A not-a-number argument gives a not-a-number result (ReLU included), so divergence shows.
 *
 * Errors: none; these functions allocate nothing and keep no state. */
#ifndef NEURONS_FUNCTIONS_H
#define NEURONS_FUNCTIONS_H

#include "neurons/neuron/layers.h"

NEURONS_BEGIN_C

#define NEURONS_DECLARE_STANDARD_FUNCTIONS(S, C)                   \
  NEURONS_API C neurons_sigmoid_TYPE_##S(C x);                     \
  NEURONS_API C neurons_dsigmoid_TYPE_##S(C x);                    \
  NEURONS_API C neurons_tanh_TYPE_##S(C x);                        \
  NEURONS_API C neurons_dtanh_TYPE_##S(C x);                       \
  NEURONS_API C neurons_relu_TYPE_##S(C x);                        \
  NEURONS_API C neurons_drelu_TYPE_##S(C x);                       \
  NEURONS_API C neurons_leaky_relu_TYPE_##S(C x);                  \
  NEURONS_API C neurons_dleaky_relu_TYPE_##S(C x);                 \
  NEURONS_API C neurons_identity_TYPE_##S(C x);                    \
  NEURONS_API C neurons_didentity_TYPE_##S(C x);                   \
  NEURONS_API C neurons_softplus_TYPE_##S(C x);                    \
  NEURONS_API C neurons_dsoftplus_TYPE_##S(C x);                   \
  NEURONS_API C neurons_squared_loss_TYPE_##S(C target, C output); \
  NEURONS_API C neurons_dsquared_loss_TYPE_##S(C target, C output);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_STANDARD_FUNCTIONS)
#undef NEURONS_DECLARE_STANDARD_FUNCTIONS

NEURONS_END_C

#endif /* NEURONS_FUNCTIONS_H */
