/* Layers and layouts: the layer record of a network, the layout record a network is built from,
 * linking two layers, release of a chain and the two text dumps of a network.
 *
 * A network is a doubly linked chain of neurons_TYPE_<T> records handled through its first record,
 * layer 0, which stands for the input layer: it owns no tensor and only exposes `output`, a view
 * into layer 1's `input` where callers write the input values. Every layer k >= 1 owns its
 * `input`: the previous layer's activations plus one bias slice of ones along the slowest axis
 * (the last slice when `endian` is true, the first when it is false). The previous layer's
 * `output` and this layer's `bias` are views into that `input`, so a forward pass reads the
 * activations and the bias without copying. `weight_in` has the axes of `input` followed by the
 * layer's own axes; `weight_out` (the gradient) has the same shape and exists after the first
 * weight update. `target` exists on the last layer only, whose `output` is owned.
 *
 * Function fields. The products have the signatures of the threaded products; the scalar functions
 * are called from several threads at once when a thread count is above 1 and must keep no state.
 * The builders set the thread counts to 1, the learning-rate fields to 0 and every function field
 * but `update_learning_rate` to null; a forward or backward operation on a layer whose functions
 * are still null prints one line on standard error and computes nothing.
 *
 * config_layers: `nb_layers` layers; layer k has `sizes[k]` axes with extents `perms[k]`. The
 * record owns both arrays and every `perms[k]`.
 *
 * create_config_layers(n, sizes, perms): a new layout holding copies of the caller's arrays.
 * create_config_layers_from_OneD(n, counts): a layout of one axis per layer, extent counts[k].
 * free_config_layers(layout): releases the layout; it must not be null.
 *
 * link_layers_TYPE_<T>(p, q): p->next = q, q->previous = p; q's `input` (which must exist) is split
 *   along its slowest axis into p's `output` and q's `bias` (the old pointers in those two fields
 *   are overwritten, not released) and every bias element is set to 1.
 * unlink_all_weigth_in_neurons_TYPE_<T>(layer): nulls `weight_in` on this layer and every following
 *   one without releasing anything, for chains whose weights belong to another chain.
 * free_neurons_TYPE_<T>(layer): releases this layer and every following one, tensors included
 *   (views release only their shape and record); accepts null. Shared weights must be unlinked
 *   first.
 * print_neurons_msg_TYPE_<T>(layer, label): dumps this layer and every following one to standard
 *   output: a header line, then each tensor (or its NULL line) between separator lines.
 * print_weight_in_neurons_TYPE_<T>(layer, label): prints every present `weight_in` from this layer
 *   on under the heading "<label> layer <k>", k counting the printed tensors from 0, and a
 *   "weight_in <k> NULL" line for each layer without weights.
 *
 * Errors: an operation on a layer whose needed fields are null prints its line, sets
 * neurons_last_error() and computes nothing; nothing returns an error. Building and linking
 * allocate: the process ends when memory runs out (see runtime/errors.h). */
#ifndef NEURONS_NEURON_LAYERS_H
#define NEURONS_NEURON_LAYERS_H

#include "neurons/tensor_t.h"

NEURONS_BEGIN_C

/* Signatures of the function fields, one set per element type. */
#define NEURONS_DECLARE_LAYER_FUNCTION_TYPES(S, C)                                          \
  struct neurons_TYPE_##S;                                                                  \
  typedef void (*contract_prod_func_TYPE_##S)(tensor_TYPE_##S **, const tensor_TYPE_##S *,  \
                                              const tensor_TYPE_##S *, uint64_t, uint64_t); \
  typedef void (*prod_func_TYPE_##S)(tensor_TYPE_##S **, const tensor_TYPE_##S *,           \
                                     const tensor_TYPE_##S *, uint64_t);                    \
  typedef C (*loss_func_TYPE_##S)(C, C);                                                    \
  typedef C (*activation_func_TYPE_##S)(C);                                                 \
  typedef void (*learning_rate_func_TYPE_##S)(struct neurons_TYPE_##S *);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_LAYER_FUNCTION_TYPES)
#undef NEURONS_DECLARE_LAYER_FUNCTION_TYPES

/* One layer of a network; the fields are described at the top of this header. */
#define NEURONS_DECLARE_LAYER_RECORD(S, C)            \
  typedef struct neurons_TYPE_##S {                   \
    size_t layer_index;                               \
    size_t iteration;                                 \
    size_t nb_prod_thread;                            \
    size_t nb_calc_thread;                            \
    C initial_learning_rate;                          \
    C learning_rate;                                  \
    C decay_rate;                                     \
    size_t epochs_drop;                               \
    learning_rate_func_TYPE_##S update_learning_rate; \
    tensor_TYPE_##S *input;                           \
    tensor_TYPE_##S *net;                             \
    tensor_TYPE_##S *output;                          \
    tensor_TYPE_##S *target;                          \
    tensor_TYPE_##S *weight_in;                       \
    tensor_TYPE_##S *bias;                            \
    tensor_TYPE_##S *weight_out;                      \
    tensor_TYPE_##S *delta_out;                       \
    struct neurons_TYPE_##S *previous;                \
    struct neurons_TYPE_##S *next;                    \
    contract_prod_func_TYPE_##S func_contract_prod;   \
    prod_func_TYPE_##S func_prod;                     \
    loss_func_TYPE_##S func_dloss;                    \
    loss_func_TYPE_##S func_loss;                     \
    activation_func_TYPE_##S func_activation;         \
    activation_func_TYPE_##S func_dactivation;        \
  } neurons_TYPE_##S;
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_LAYER_RECORD)
#undef NEURONS_DECLARE_LAYER_RECORD

/* The layout of a network. */
typedef struct config_layers {
  size_t nb_layers;
  size_t *sizes;
  size_t **perms;
} config_layers;

NEURONS_API config_layers *create_config_layers(size_t nb_layers, const size_t *sizes,
                                                size_t *const *perms);
NEURONS_API config_layers *create_config_layers_from_OneD(size_t nb_layers, const size_t *counts);
NEURONS_API void free_config_layers(config_layers *layout);

#define NEURONS_DECLARE_LAYER_CHAIN(S, C)                                                        \
  NEURONS_API void link_layers_TYPE_##S(neurons_TYPE_##S *previous, neurons_TYPE_##S *next);     \
  NEURONS_API void unlink_all_weigth_in_neurons_TYPE_##S(neurons_TYPE_##S *layer);               \
  NEURONS_API void free_neurons_TYPE_##S(neurons_TYPE_##S *layer);                               \
  NEURONS_API void print_neurons_msg_TYPE_##S(const neurons_TYPE_##S *layer, const char *label); \
  NEURONS_API void print_weight_in_neurons_TYPE_##S(const neurons_TYPE_##S *layer,               \
                                                    const char *label);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_LAYER_CHAIN)
#undef NEURONS_DECLARE_LAYER_CHAIN

NEURONS_END_C

#endif /* NEURONS_NEURON_LAYERS_H */
