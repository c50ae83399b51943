// The mean gradient of a clone set's batch without a step: what an optimizer needs from the
// batched backward pass.
#pragma once

#include "neurons/neuron/clones.h"

namespace neurons::detail {

// Back-propagates the forward pass the clones hold (the last forward half on this set) from
// targets[i] (clone i's target) and writes into grads[k] (layer k + 1's weight count) the mean of
// the clones' gradients of that layer: at every weight 0 - (-1 x s) / N, s the sum of the clones'
// gradients in clone order, N the number of clones; the weights are only read. The batched
// passes and the clones one by one give the same bits. Returns 0, or -1 with the reason in the
// last error (the checks of the backward half) and nothing written.
// network_batches_whole(network): whether every layer of the network is one the batched passes
// take for a whole step beside itself (the library's products on at least one thread, every
// function set, tensors of the layout's shapes) with one of the library's schedules.
#define NEURONS_DECLARE_BATCH_GRADIENTS(S, C)                                             \
  int batch_mean_gradients(cloneuronset_TYPE_##S *set, const tensor_TYPE_##S *const *targets, \
                           C *const *grads, const char *operation);                          \
  bool network_batches_whole(const neurons_TYPE_##S *network);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_BATCH_GRADIENTS)
#undef NEURONS_DECLARE_BATCH_GRADIENTS

}  // namespace neurons::detail
