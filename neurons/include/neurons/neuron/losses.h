/* Losses beyond the squared loss: per-element losses for the layer fields func_loss and func_dloss
 * (loss_func_TYPE_<T>: (target, output) -> value), and softmax with cross-entropy, fused.
 *
 * neurons_huber_loss_TYPE_<T>(t, o) = (o - t)^2 / 2 when |o - t| <= 1, else |o - t| - 1/2;
 *   neurons_dhuber_loss_TYPE_<T>(t, o) = o - t clamped to [-1, 1] (Huber with threshold 1).
 * neurons_binary_cross_entropy_TYPE_<T>(t, o) = -(t ln o + (1 - t) ln(1 - o)), o a probability
 *   (a sigmoid output); neurons_dbinary_cross_entropy_TYPE_<T>(t, o) = (o - t) / (o (1 - o)).
 *   o is first kept inside [eps, 1 - eps], eps the element type's epsilon, so a saturated output
 *   gives a large finite loss and slope rather than an infinite one.
 * neurons_logistic_loss_TYPE_<T>(t, z): the same cross-entropy taken on the weighted sum z (an
 *   identity output layer) rather than on its sigmoid: max(z, 0) - t z + ln(1 + e^-|z|), finite for
 *   every finite z; neurons_dlogistic_loss_TYPE_<T>(t, z) = sigmoid(z) - t.
 * A not-a-number argument gives a not-a-number result.
 *
 * neurons_softmax_cross_entropy_TYPE_<T>(n, net, target, probabilities, delta): for the n
 *   weighted sums net: p := softmax(net), computed stably as e^(net_i - max) / sum_j e^(net_j -
 *   max) (the sum taken in index order); writes p into probabilities and p - target into delta
 *   (the slope of the cross-entropy in net when the targets sum to 1), either may be NULL; returns
 *   the cross-entropy -sum_i t_i ln p_i, taken as sum_i t_i (ln sum_j e^(net_j - max) - (net_i -
 *   max)) so that it stays finite where a p_i is 0; a term whose t_i is 0 adds nothing. n = 0 or
 *   a NULL net or target returns NaN and writes nothing. */
#ifndef NEURONS_LOSSES_H
#define NEURONS_LOSSES_H

#include "neurons/neuron/layers.h"

NEURONS_BEGIN_C

#define NEURONS_DECLARE_LOSSES(S, C)                                                           \
  NEURONS_API C neurons_huber_loss_TYPE_##S(C target, C output);                               \
  NEURONS_API C neurons_dhuber_loss_TYPE_##S(C target, C output);                              \
  NEURONS_API C neurons_binary_cross_entropy_TYPE_##S(C target, C output);                     \
  NEURONS_API C neurons_dbinary_cross_entropy_TYPE_##S(C target, C output);                    \
  NEURONS_API C neurons_logistic_loss_TYPE_##S(C target, C net);                               \
  NEURONS_API C neurons_dlogistic_loss_TYPE_##S(C target, C net);                              \
  NEURONS_API C neurons_softmax_cross_entropy_TYPE_##S(size_t n, const C *net, const C *target, \
                                                       C *probabilities, C *delta);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_LOSSES)
#undef NEURONS_DECLARE_LOSSES

NEURONS_END_C

#endif /* NEURONS_LOSSES_H */
