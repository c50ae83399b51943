/* One batch step of an existing clone set on samples the caller gives, so that the samples of a
 * batch can change at every step without rebuilding the set.
 *
 * neurons_batch_step_cloneuronset_TYPE_<T>(set, inputs, targets): inputs and targets are arrays
 *   of set->nb_clones tensors; clone i takes inputs[i] into its first layer and targets[i] into
 *   its last layer's target, runs its forward pass and its backpropagation, and leaves its weight
 *   gradient in its own `weight_out`, exactly as a worker of learning_cloneuronset_TYPE_<T> does
 *   with one sample. Then the clones' gradients are averaged into one step on the shared weights
 *   (update_cloneuronesets_weight_in_base_TYPE_<T>). The clones run in turn on the calling thread;
 *   each touches only its own tensors, so the result is the one the worker threads give.
 *   clon_error_batch_TYPE_<T>(set) afterwards gives the batch's error. The tensors stay the
 *   caller's and are only read; the clones keep their tensors from step to step, so a learner
 *   may fill the same input and target tensors anew and call it at every step.
 *   Returns 0; a set of no clones changes nothing and returns 0. Returns -1 and changes nothing,
 *   with the reason in neurons_last_error(), when the set, an array or one of its tensors is null
 *   or a tensor's element count differs from the network's input or output count.
 *
 * Errors: returns -1 with the reason in neurons_last_error(), never ends the process: besides
 * the cases above, a clone with a layer that would refuse or skip its part (a function field
 * left null, a product thread count of 0) is refused before anything is touched, and a failed
 * allocation gives "neurons_batch_step_cloneuronset_TYPE_<T>: out of memory". */
#ifndef NEURONS_BATCH_STEP_H
#define NEURONS_BATCH_STEP_H

#include "neurons/neuron/clones.h"

NEURONS_BEGIN_C

#define NEURONS_DECLARE_BATCH_STEP(S, C)                                                         \
  NEURONS_API int neurons_batch_step_cloneuronset_TYPE_##S(cloneuronset_TYPE_##S *set,           \
                                                           const tensor_TYPE_##S *const *inputs, \
                                                           const tensor_TYPE_##S *const *targets);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_BATCH_STEP)
#undef NEURONS_DECLARE_BATCH_STEP

NEURONS_END_C

#endif /* NEURONS_BATCH_STEP_H */
