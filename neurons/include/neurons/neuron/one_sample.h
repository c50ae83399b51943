/* One sample at a time from plain arrays: the network's answer to an input, and one online
 * learning step on an input and its target, each in a single call.
 *
 * A network is passed as its first layer (layer 0, which holds the input values); its function
 * fields and parameters must be set as for any computation.
 *
 * neurons_run_TYPE_<T>(first, input): copies as many values from `input` as layer 0's `output`
 *   holds into it (as init_in_out_all_networks_OneD_TYPE_<T> loads an input) and runs the forward
 *   pass through layers 1 ... last. Returns the last layer's `output` values: they belong to the
 *   network and are overwritten by its next pass (and released with it), so copy what must be
 *   kept. The answer is bit for bit the one calculate_output_by_network_neurons_TYPE_<T> gives for
 *   the same input. NULL, with the reason in neurons_last_error(), when `first` or `input` is null
 *   or the network has no layer after layer 0; nothing is computed then.
 * neurons_train_TYPE_<T>(first, input, target): one online step on the sample: loads `input` as
 *   above and `target` (as many values as the last layer's `target` holds) into the last layer's
 *   `target`, runs the forward pass, computes every error term from the last layer down with the
 *   weights as they were, then takes every layer's weight step from layer 1 up: the very step
 *   learning_online2_neurons_TYPE_<T> takes for each sample, so a loop of these calls over a data
 *   set leaves the weights bit for bit as that loop does. The last layer's `output` then holds the
 *   answer of the forward pass that preceded the step. Returns 0, or -1 with the reason in
 *   neurons_last_error() when `first`, `input` or `target` is null or the network has no layer
 *   after layer 0; the network is left untouched then.
 * Both read exactly the counts above from the caller's arrays and keep no pointer to them.
 *
 * Errors: both return their failure (NULL, -1) with the reason in neurons_last_error(), never
 * end the process and print nothing: besides the null arguments above, a network with a layer
 * that would refuse or skip its part (a function field the call needs left null, a product
 * thread count of 0) is refused before anything is touched, and a failed allocation gives
 * "<name>: out of memory" (the network may then hold part of the step). */
#ifndef NEURONS_ONE_SAMPLE_H
#define NEURONS_ONE_SAMPLE_H

#include "neurons/neuron/layers.h"

NEURONS_BEGIN_C

#define NEURONS_DECLARE_ONE_SAMPLE(S, C)                                        \
  NEURONS_API C *neurons_run_TYPE_##S(neurons_TYPE_##S *first, const C *input); \
  NEURONS_API int neurons_train_TYPE_##S(neurons_TYPE_##S *first, const C *input, const C *target);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_ONE_SAMPLE)
#undef NEURONS_DECLARE_ONE_SAMPLE

NEURONS_END_C

#endif /* NEURONS_ONE_SAMPLE_H */
