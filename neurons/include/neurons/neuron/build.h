/* Network construction: builders from a layout, weight initialisation, the setup operations for
 * functions, thread counts and rates, and loading one sample into a network.
 *
 * The builders store the first layer of a new chain in *out (nb_layers = 0 builds nothing and
 * leaves *out untouched; 1 gives a single record without tensors). Every layer gets its index,
 * `iteration` 0, `update_learning_rate` = do_not_update_learnig_rate_TYPE_<T>, thread counts 1,
 * learning-rate fields 0, `epochs_drop` 1 and null function fields; call
 * setup_all_layers_functions_TYPE_<T> and setup_all_layers_params_TYPE_<T> before computing.
 * Before any computation every tensor of layer k holds k, except the bias elements (1), the part of
 * layer k's `input` that is a hidden layer k - 1's `output` (k - 1) and the weights. Weights are
 * initialised in layer order, each tensor from its first element to its last: random (the grid
 * min + m (max - min) / modulus, m = xrand() mod modulus; modulus must not be 0) or, when random is
 * false, (min + max) / 2. The layout arrays stay with the caller.
 *
 * setup_networks_alloutputs_TYPE_<T>(out, perms, sizes, n, random, min, max, modulus): the complete
 *   builder; layer k has sizes[k] axes with extents perms[k].
 * setup_networks_alloutputs_config_TYPE_<T>(out, layout, random, min, max, modulus): the same from
 * a config_layers. setup_networks_OneD_TYPE_<T>(out, counts, n, random, min, max, modulus): one
 * axis per layer. setup_networks_alloutputs_GLOBAL_rdm01_TYPE_<T>(out, perms, sizes, n): random :=
 * the current value of randomizeInitWeight, min 0, max 1, modulus 5000; the constant is 0.5 when
 * not random. setup_networks_layers_without_weights_TYPE_<T>(out, perms, sizes, n) and its
 * _from_config twin: the same walk leaving every `weight_in` null (for clones, which share another
 * chain's weights). setup_weights_neurons_TYPE_<T>(first, random, min, max, modulus): gives every
 * layer after the first a new `weight_in`, random as above or every weight = max when random is
 * false. An existing `weight_in` is overwritten without being released.
 *
 * setup_all_layers_functions_TYPE_<T>(layer, contraction, product, dloss, loss, activation,
 *   dactivation) and setup_all_layers_params_TYPE_<T>(layer, nb_prod_thread, nb_calc_thread, rate):
 *   set those fields (both rates for the second) on this layer and every following one.
 *
 * Loading a sample: inputs go into the first layer's `output` (the bias is untouched), targets into
 * the last layer's `target`, both copied in linear order. Each copy happens only when its element
 * count (or, for init_in_out_networks_from_tensors, its shape) fits, and is skipped silently
 * otherwise, leaving the old values.
 * init_in_out_all_networks_OneD_TYPE_<T>(first, inputs, n_in, targets, n_out): from arrays.
 * init_copy_in_out_networks_from_tensors_TYPE_<T>(first, input, target): from tensors, by count.
 * init_in_out_networks_from_tensors_TYPE_<T>(first, input, target, reference): by shape; the input
 *   shape is compared with the reference network's first-layer `output`.
 * init_in_out_all_networks_TYPE_<T>(layer, input, target): the input goes into the given layer's
 *   own `input` (which must exist and hold as many elements).
 *
 * Errors: a layer operation that refuses prints its line and sets neurons_last_error(); nothing
 * returns an error. The builders refuse, the same way and leaving *out untouched, a layout of two
 * layers or more that is null or has a layer without axes, a layer with 0 units on an axis, or a
 * layer whose units or weights no array can hold. Construction allocates: the process ends when memory runs out (see
 * runtime/errors.h). */
#ifndef NEURONS_NEURON_BUILD_H
#define NEURONS_NEURON_BUILD_H

#include "neurons/neuron/propagation.h"

NEURONS_BEGIN_C

/* Whether setup_networks_alloutputs_GLOBAL_rdm01_TYPE_<T> draws random weights; true at start.
 * The library reads it with __atomic_load_n; callers that change it while other threads may build
 * networks write it with __atomic_store_n (C) or std::atomic_ref<bool> (C++). */
NEURONS_API extern bool randomizeInitWeight;

#define NEURONS_DECLARE_BUILDERS(S, C)                                                         \
  NEURONS_API void setup_networks_alloutputs_TYPE_##S(                                         \
      neurons_TYPE_##S **out, size_t *const *perms, const size_t *sizes, size_t nb_layers,     \
      bool random, C min, C max, int32_t modulus);                                             \
  NEURONS_API void setup_networks_alloutputs_config_TYPE_##S(                                  \
      neurons_TYPE_##S **out, const config_layers *layout, bool random, C min, C max,          \
      int32_t modulus);                                                                        \
  NEURONS_API void setup_networks_OneD_TYPE_##S(neurons_TYPE_##S **out, const size_t *counts,  \
                                                size_t nb_layers, bool random, C min, C max,   \
                                                int32_t modulus);                              \
  NEURONS_API void setup_networks_alloutputs_GLOBAL_rdm01_TYPE_##S(                            \
      neurons_TYPE_##S **out, size_t *const *perms, const size_t *sizes, size_t nb_layers);    \
  NEURONS_API void setup_networks_layers_without_weights_TYPE_##S(                             \
      neurons_TYPE_##S **out, size_t *const *perms, const size_t *sizes, size_t nb_layers);    \
  NEURONS_API void setup_networks_layers_without_weights_from_config_TYPE_##S(                 \
      neurons_TYPE_##S **out, const config_layers *layout);                                    \
  NEURONS_API void setup_weights_neurons_TYPE_##S(neurons_TYPE_##S *first, bool random, C min, \
                                                  C max, int32_t modulus);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_BUILDERS)
#undef NEURONS_DECLARE_BUILDERS

#define NEURONS_DECLARE_LAYER_SETUP(S, C)                                                          \
  NEURONS_API void setup_all_layers_functions_TYPE_##S(                                            \
      neurons_TYPE_##S *layer, contract_prod_func_TYPE_##S contract_prod, prod_func_TYPE_##S prod, \
      loss_func_TYPE_##S dloss, loss_func_TYPE_##S loss, activation_func_TYPE_##S activation,      \
      activation_func_TYPE_##S dactivation);                                                       \
  NEURONS_API void setup_all_layers_params_TYPE_##S(                                               \
      neurons_TYPE_##S *layer, size_t nb_prod_thread, size_t nb_calc_thread, C learning_rate);     \
  NEURONS_API void init_in_out_all_networks_OneD_TYPE_##S(neurons_TYPE_##S *first,                 \
                                                          C const *inputs, size_t nb_inputs,       \
                                                          C const *targets, size_t nb_targets);    \
  NEURONS_API void init_copy_in_out_networks_from_tensors_TYPE_##S(                                \
      neurons_TYPE_##S *first, const tensor_TYPE_##S *input, const tensor_TYPE_##S *target);       \
  NEURONS_API void init_in_out_networks_from_tensors_TYPE_##S(                                     \
      neurons_TYPE_##S *first, const tensor_TYPE_##S *input, const tensor_TYPE_##S *target,        \
      const neurons_TYPE_##S *reference);                                                          \
  NEURONS_API void init_in_out_all_networks_TYPE_##S(                                              \
      neurons_TYPE_##S *layer, const tensor_TYPE_##S *input, const tensor_TYPE_##S *target);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_LAYER_SETUP)
#undef NEURONS_DECLARE_LAYER_SETUP

NEURONS_END_C

#endif /* NEURONS_NEURON_BUILD_H */
