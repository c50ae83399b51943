/* Forward pass, back-propagation and learning-rate schedules: the arithmetic of one layer.
 *
 * Every operation works on one layer record and reaches the products and the scalar functions
 * through the layer's function fields. The element-wise steps use the threaded updates when
 * `nb_calc_thread` is above 1 and a plain loop otherwise; both give the same bits. An operation on
 * a layer whose needed function fields are null (or, for layer 0, which has no tensors) prints one
 * line on standard error and changes nothing.
 *
 * calc_net_neurons_TYPE_<T>(layer): `net` := contraction of `input` (all its axes) with
 *   `weight_in`; `net` is reused when its shape matches.
 * calc_out_neurons_TYPE_<T>(layer): calc_net, then `output`[i] := activation(`net`[i]). Writing
 *   `output` writes the next layer's `input` outside its bias slice.
 * calculate_output_by_network_neurons_TYPE_<T>(network, x, result): copies x's elements (exactly as
 *   many as layer 0's `output` holds) into layer 0's `output`, runs calc_out on layers 1 ... last,
 *   stores the last layer's `output` (owned by the network, overwritten by the next pass) in
 *   *result and returns the last layer. A one-layer network, or an x of the wrong element count,
 *   computes nothing, leaves *result unchanged and gives null.
 * calc_delta_neurons_TYPE_<T>(layer): calls `update_learning_rate`, adds 1 to `iteration`, then
 *   sets `delta_out`: on the last layer dloss(target, output) x dactivation(net); on a hidden layer
 *   dactivation(net) x the error back-propagated through the next layer's current `weight_in` and
 *   `delta_out` (the part that falls on the next layer's bias slice is dropped). Run it on the last
 *   layer first, then backwards; never on layer 0.
 * update_weight_neurons_TYPE_<T>(layer): `weight_out` := outer product of `input` and `delta_out`
 *   (created on the first call, reused after), then the weight step.
 * only_update_weight_neurons_TYPE_<T>(layer): the weight step alone: weight_in[i] -= weight_out[i]
 *   x learning_rate, bias weights included.
 *
 * Scalar functions handed to the threaded updates:
 * funcalc_delta_target_TYPE_<T>(net, target, output, d, l) = d(net) x l(target, output).
 * funcalc_delta_hidden_out_TYPE_<T>(net, back, d) = d(net) x back.
 * func_only_weight_in_TYPE_<T>(weight, gradient, rate) = weight - rate x gradient.
 *
 * Schedules (the `update_learning_rate` hook, called once per error-term step; `iteration` is the
 * number of earlier steps of the layer):
 * do_not_update_learnig_rate_TYPE_<T>: leaves the rate unchanged.
 * time_based_update_learning_rate_TYPE_<T>: rate := rate / (decay_rate x iteration + 1),
 * compounding. step_based_update_learning_rate_TYPE_<T>: rate := decay_rate ^ ((iteration + 1) /
 * epochs_drop) x initial_learning_rate, integer division; epochs_drop must be at least 1 (a layer
 * with 0 keeps its rate, with one line on standard error). The power is the product of repeated
 * multiplication, rounded at every step, in bounded time: once the product repeats (it reaches 0,
 * a subnormal fixed point, 1 or infinity, or alternates in sign between two values) the rest
 * follows without multiplying, and the products already made for the last few decay rates are
 * kept; so the rate has the bits of the plain loop whenever the product repeats within 2^27
 * multiplications (every decay rate not within a few millionths of +-1) or the count is at most
 * 2^27. Beyond that the rest of the count is taken by a long double power, so a layer loaded at a
 * huge iteration never stalls its training. power_TYPE_<T>(x, n): 1 multiplied by x, n times, in
 * the element type, always the loop's bits (the same shortcut once the product repeats, and no
 * limit). setup_learning_rate_params_neurons_TYPE_<T>(layer, rate, decay,
 * epochs_drop, schedule): on this layer and every following one sets both rates to rate, the decay,
 * the period and the hook; `iteration` is kept.
 *
 * Errors: each refusal above (a null function field or tensor, an input of the wrong count, a
 * step schedule with a period of 0) prints its line and sets neurons_last_error(); nothing
 * returns an error. The products and the back-propagated error allocate: the process ends when
 * memory runs out (see runtime/errors.h). */
#ifndef NEURONS_NEURON_PROPAGATION_H
#define NEURONS_NEURON_PROPAGATION_H

#include "neurons/neuron/layers.h"

NEURONS_BEGIN_C

#define NEURONS_DECLARE_PROPAGATION(S, C)                                                        \
  NEURONS_API void calc_net_neurons_TYPE_##S(neurons_TYPE_##S *layer);                           \
  NEURONS_API void calc_out_neurons_TYPE_##S(neurons_TYPE_##S *layer);                           \
  NEURONS_API neurons_TYPE_##S *calculate_output_by_network_neurons_TYPE_##S(                    \
      neurons_TYPE_##S *network, const tensor_TYPE_##S *x, tensor_TYPE_##S **result);            \
  NEURONS_API void calc_delta_neurons_TYPE_##S(neurons_TYPE_##S *layer);                         \
  NEURONS_API void update_weight_neurons_TYPE_##S(neurons_TYPE_##S *layer);                      \
  NEURONS_API void only_update_weight_neurons_TYPE_##S(neurons_TYPE_##S *layer);                 \
  NEURONS_API C funcalc_delta_target_TYPE_##S(C net, C target, C output,                         \
                                              activation_func_TYPE_##S d, loss_func_TYPE_##S l); \
  NEURONS_API C funcalc_delta_hidden_out_TYPE_##S(C net, C back, activation_func_TYPE_##S d);    \
  NEURONS_API C func_only_weight_in_TYPE_##S(C weight, C gradient, C rate);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_PROPAGATION)
#undef NEURONS_DECLARE_PROPAGATION

#define NEURONS_DECLARE_SCHEDULES(S, C)                                               \
  NEURONS_API void do_not_update_learnig_rate_TYPE_##S(neurons_TYPE_##S *layer);      \
  NEURONS_API void time_based_update_learning_rate_TYPE_##S(neurons_TYPE_##S *layer); \
  NEURONS_API void step_based_update_learning_rate_TYPE_##S(neurons_TYPE_##S *layer); \
  NEURONS_API C power_TYPE_##S(C x, size_t n);                                        \
  NEURONS_API void setup_learning_rate_params_neurons_TYPE_##S(                       \
      neurons_TYPE_##S *layer, C rate, C decay, size_t epochs_drop,                   \
      learning_rate_func_TYPE_##S schedule);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_SCHEDULES)
#undef NEURONS_DECLARE_SCHEDULES

NEURONS_END_C

#endif /* NEURONS_NEURON_PROPAGATION_H */
