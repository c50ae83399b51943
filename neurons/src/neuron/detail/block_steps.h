// What the optimizers take from a block batch: its network, its forward half and its backward
// half as mean gradients (the block's record stays private to the block's own file).
#pragma once

#include "neurons/neuron/block_batch.h"

namespace neurons::detail {

#define NEURONS_DECLARE_BLOCK_STEPS(S, C)                                                      \
  neurons_TYPE_##S *block_network(neurons_block_TYPE_##S *block);                              \
  int block_forward(neurons_block_TYPE_##S *block, size_t n, const C *inputs, size_t stride,   \
                    const char *operation);                                                    \
  /* the backward half of the block's last forward pass (n samples) into grads[k], layer k + 1's \
     mean gradient, as batch_mean_gradients computes it; the weights are only read */          \
  int block_mean_gradients(neurons_block_TYPE_##S *block, size_t n, const C *targets,          \
                           size_t stride, C *const *grads, const char *operation);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_BLOCK_STEPS)
#undef NEURONS_DECLARE_BLOCK_STEPS

}  // namespace neurons::detail
