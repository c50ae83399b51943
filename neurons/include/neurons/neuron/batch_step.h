/* One batch step of an existing clone set on samples the caller gives, so that the samples of a
 * batch can change at every step without rebuilding the set; and its two halves, for a learner
 * that needs the network's outputs on the batch before it can form the targets.
 *
 * neurons_batch_step_cloneuronset_TYPE_<T>(set, inputs, targets): inputs and targets are arrays
 *   of set->nb_clones tensors; clone i takes inputs[i] into its first layer and targets[i] into
 *   its last layer's target, runs its forward pass and its backpropagation, as a worker of
 *   learning_cloneuronset_TYPE_<T> does with one sample. Then the clones' gradients are averaged
 *   into one step on the shared weights (update_cloneuronesets_weight_in_base_TYPE_<T>): every
 *   weight moves by the base layer's rate times the sum of the clones' gradients, added in clone
 *   order 0, 1, ..., divided by the number of clones. clon_error_batch_TYPE_<T>(set) afterwards
 *   gives the batch's error. The tensors stay the caller's and are only read; the clones keep
 *   their tensors from step to step, so a learner may fill the same input and target tensors
 *   anew and call it at every step.
 *   How it computes: when every layer of every clone has the base's weights, the library's
 *   products (tensorContractnProdThread_TYPE_<T> or tensorContractnPro2dThread_TYPE_<T>, and
 *   tensorProdThread_TYPE_<T> or tensorProdThrea2d_TYPE_<T>) on at least one thread, its
 *   activation, derivative and schedule functions, and tensors of the shapes the layout gives, each
 *   layer is computed for the whole batch at once on the calling thread: the weighted sums of all
 *   clones as one product of the batch's inputs with the weights, the back-propagated errors as one
 *   product with the next layer's weights, and the gradient as one contraction over the batch
 *   fused with the averaged step. Otherwise (a product of the caller's, a missing tensor) the
 *   clones run one after the other through their own function fields. Both give the same bits.
 *   On the batched path a layer function that is one of the library's standard functions
 *   (neurons/neuron/functions.h) runs inline, one with a vector form registered
 *   (neurons/neuron/vector_forms.h) is called on whole rows, and any other is called per element
 *   in the order the clone's own step calls it (one layer of every clone, clones in index order,
 *   before the next layer; on the last layer each element's derivative, then its loss
 *   derivative); schedules are called once per clone and layer, in clone order.
 *   What the clones hold afterwards: every clone's inputs, weighted sums, outputs, targets, error
 *   terms, `iteration` and learning rates are those its own step on its sample leaves (the same
 *   bits). On the batched path its `weight_out` is not written (it keeps what an earlier step left,
 *   or null): the clones' gradients are summed straight into the step and never stored one by one.
 *   Returns 0; a set of no clones changes nothing and returns 0. Returns -1 and changes nothing,
 *   with the reason in neurons_last_error(), when the set, an array or one of its tensors is null
 *   or a tensor's element count differs from the network's input or output count.
 *
 * neurons_batch_forward_cloneuronset_TYPE_<T>(set, inputs): the first half: clone i takes
 *   inputs[i] and runs its forward pass; its last layer's `output` then holds the network's
 *   outputs on inputs[i], the bits calculate_output_by_network_neurons_TYPE_<T> gives. The shared
 *   weights are only read, so a set of clones of a network serves as that network's batched
 *   prediction. Returns 0, or -1 as above (targets are not looked at).
 *
 * neurons_batch_backward_cloneuronset_TYPE_<T>(set, targets): the second half: clone i takes
 *   targets[i] and back-propagates the forward pass it holds (the last
 *   neurons_batch_forward_cloneuronset_TYPE_<T> on this set), then the averaged step. A forward
 *   half and this half give the bits of one neurons_batch_step_cloneuronset_TYPE_<T>. Returns 0,
 *   or -1 as above (inputs are not looked at).
 *
 * neurons_batch_predict_TYPE_<T>(network, n, inputs, outputs): the outputs of one network on n
 *   inputs at once: outputs[i] receives the network's last-layer outputs on inputs[i] (the bits
 *   calculate_output_by_network_neurons_TYPE_<T> gives), computed a layer at a time for all n
 *   when every layer has weights and the library's contraction on at least one thread, one
 *   input after the other otherwise. The weights are only read; the network's own tensors are left
 *   holding the pass of inputs[n - 1], as the one-by-one passes leave them. inputs and outputs
 *   are arrays of n tensors, the caller's. Returns 0 (n = 0 computes nothing); -1, with the reason
 *   in neurons_last_error() and nothing computed, when the network or an array is null, the
 *   network has no weighted layer, or a tensor's element count differs from the network's input or
 *   output count.
 *
 * Errors: each returns -1 with the reason in neurons_last_error(), never ends the process:
 * besides the cases above, a clone (or, for the prediction, a network) with a layer that would refuse or skip its part (a function field
 * left null, a product thread count of 0) is refused before anything is touched, and a failed
 * allocation gives "<the function's name>: out of memory". */
#ifndef NEURONS_BATCH_STEP_H
#define NEURONS_BATCH_STEP_H

#include "neurons/neuron/clones.h"

NEURONS_BEGIN_C

#define NEURONS_DECLARE_BATCH_STEP(S, C)                                                           \
  NEURONS_API int neurons_batch_step_cloneuronset_TYPE_##S(cloneuronset_TYPE_##S *set,             \
                                                           const tensor_TYPE_##S *const *inputs,   \
                                                           const tensor_TYPE_##S *const *targets); \
  NEURONS_API int neurons_batch_forward_cloneuronset_TYPE_##S(                                     \
      cloneuronset_TYPE_##S *set, const tensor_TYPE_##S *const *inputs);                           \
  NEURONS_API int neurons_batch_backward_cloneuronset_TYPE_##S(                                    \
      cloneuronset_TYPE_##S *set, const tensor_TYPE_##S *const *targets);                          \
  NEURONS_API int neurons_batch_predict_TYPE_##S(neurons_TYPE_##S *network, size_t n,              \
                                                 const tensor_TYPE_##S *const *inputs,             \
                                                 tensor_TYPE_##S *const *outputs);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_BATCH_STEP)
#undef NEURONS_DECLARE_BATCH_STEP

NEURONS_END_C

#endif /* NEURONS_BATCH_STEP_H */
