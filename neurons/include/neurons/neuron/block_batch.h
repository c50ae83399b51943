/* Minibatches on one network: the samples of a batch given as one block of B rows (a pointer and a
 * row stride, or a tensor of two axes), the network's layout taken from the network itself, and
 * the scratch for up to `capacity` samples sized once, when the block is made.
 *
 * neurons_block_create_TYPE_<T>(network, capacity): a block for batches of 1 ... capacity samples
 *   of `network` (its first layer; built, with its functions and parameters set). The block keeps
 *   a pointer to the network, which must outlive it, and reads the network's weights, functions,
 *   thread counts and learning rate at every call, so changes made to them between calls count.
 *   NULL, with the reason in neurons_last_error(), when the network is null or has no weighted
 *   layer, or capacity is 0. Released with neurons_block_free_TYPE_<T> (NULL: nothing).
 *
 * neurons_block_inputs_TYPE_<T>(block), neurons_block_outputs_TYPE_<T>(block): the number of
 *   values in one input row and in one target or output row (the network's first and last layer
 *   counts). neurons_block_capacity_TYPE_<T>(block): the largest batch.
 *
 * Rows: sample b of a batch of n reads its inputs at inputs[b * input_stride + i] for
 *   i < the input count, its targets at targets[b * target_stride + j]; a stride of 0 stands for
 *   the row's own count (rows packed one after the other). The caller's arrays are only read.
 *
 * neurons_block_step_TYPE_<T>(block, n, inputs, input_stride, targets, target_stride): one
 *   averaged gradient step on the n samples: every sample's forward pass and error terms with the
 *   weights as they were, then every weight moves by the layer's `learning_rate` times the sum of
 *   the samples' gradients (summed in sample order 0, 1, ...) divided by n. These are the bits of
 *   neurons_batch_step_cloneuronset_TYPE_<T> on a clone set of n clones of the network given the
 *   same samples in the same order, and so of the clones run one by one; schedules are treated as
 *   that step treats them (each sample's copy advances, the network's own rate is used and left
 *   unchanged). With the softmax loss (below) the last layer's error terms are those of the fused
 *   softmax and cross-entropy instead.
 * neurons_block_forward_TYPE_<T>(block, n, inputs, input_stride): the first half: the forward
 *   pass of the n samples, whose outputs neurons_block_result_TYPE_<T> then gives.
 * neurons_block_backward_TYPE_<T>(block, n, targets, target_stride): the second half: the error
 *   terms of the forward pass the block holds (of n samples, the n of that forward half) from the
 *   targets, then the averaged step. A forward and a backward half give the bits of one step.
 * neurons_block_result_TYPE_<T>(block, b, out): copies the outputs of sample b of the last
 *   forward pass (or step) into out (neurons_block_outputs_TYPE_<T> values). 0, or -1 when b is
 *   not a sample of that pass.
 * neurons_block_error_TYPE_<T>(block): the mean loss of the last step (or backward half) over
 *   its samples and outputs, by the last layer's `func_loss`, as clon_error_batch_TYPE_<T> gives
 *   it; with the softmax loss the mean cross-entropy per sample. NaN before any step.
 * neurons_block_predict_TYPE_<T>(block, n, inputs, input_stride, outputs, output_stride): the
 *   network's outputs on n inputs (any n: more than the capacity go in turns), row b of outputs
 *   receiving sample b's (the bits calculate_output_by_network_neurons_TYPE_<T> gives, or the
 *   softmax of the last layer's sums with the softmax loss). The weights are only read.
 * The _tensor_ forms take the block as a tensor of two axes, [n, count]: n is its first extent.
 *
 * How it computes: with `endian` true and every layer on the library's products (at least one
 *   thread), every function field set and one of the library's schedules, on blocks of rows of its
 *   own, one per layer, sized at creation; its products then run on the worker pool
 *   (neurons/runtime/pool.h) when one is started, on the calling thread otherwise, with the same
 *   bits, and the layers' thread counts are not used. Otherwise on clones of the network it keeps,
 *   as the clone set's step runs them. Both give the bits above.
 *
 * neurons_block_set_loss_TYPE_<T>(block, loss): NEURONS_LOSS_LAYER (the default) uses the last
 *   layer's own activation and loss functions; NEURONS_LOSS_SOFTMAX_CROSS_ENTROPY makes the
 *   network's outputs the softmax of the last layer's weighted sums (its activation field is not
 *   used) and the loss the cross-entropy of those with the targets, the last layer's error terms
 *   being softmax - target (neurons/neuron/losses.h). Returns 0, or -1 for another value.
 *
 * Errors: every call returns -1 (NULL for create) with the reason in neurons_last_error() and
 * changes nothing when the block, an array or a tensor is null, n is 0 or over the capacity, a
 * stride is shorter than its row, a tensor's shape is not [n, count], a half is called out of
 * turn (a backward half with another n than the forward pass it follows, or with none), or the
 * network no longer has the layout the block was made for (its layers changed shape or number);
 * a layer that would refuse or skip its part (a function field left null, a product thread count
 * of 0) is refused as the clone-set step refuses it. A failed allocation gives
 * "<the function's name>: out of memory". */
#ifndef NEURONS_BLOCK_BATCH_H
#define NEURONS_BLOCK_BATCH_H

#include "neurons/neuron/layers.h"

NEURONS_BEGIN_C

/* The loss of a block's training steps. */
enum { NEURONS_LOSS_LAYER = 0, NEURONS_LOSS_SOFTMAX_CROSS_ENTROPY = 1 };

#define NEURONS_DECLARE_BLOCK_BATCH(S, C)                                                         \
  typedef struct neurons_block_TYPE_##S neurons_block_TYPE_##S;                                   \
  NEURONS_API neurons_block_TYPE_##S *neurons_block_create_TYPE_##S(neurons_TYPE_##S *network,   \
                                                                    size_t capacity);             \
  NEURONS_API void neurons_block_free_TYPE_##S(neurons_block_TYPE_##S *block);                    \
  NEURONS_API size_t neurons_block_inputs_TYPE_##S(const neurons_block_TYPE_##S *block);          \
  NEURONS_API size_t neurons_block_outputs_TYPE_##S(const neurons_block_TYPE_##S *block);         \
  NEURONS_API size_t neurons_block_capacity_TYPE_##S(const neurons_block_TYPE_##S *block);        \
  NEURONS_API int neurons_block_set_loss_TYPE_##S(neurons_block_TYPE_##S *block, int loss);       \
  NEURONS_API int neurons_block_step_TYPE_##S(neurons_block_TYPE_##S *block, size_t n,            \
                                              const C *inputs, size_t input_stride,               \
                                              const C *targets, size_t target_stride);            \
  NEURONS_API int neurons_block_forward_TYPE_##S(neurons_block_TYPE_##S *block, size_t n,         \
                                                 const C *inputs, size_t input_stride);           \
  NEURONS_API int neurons_block_backward_TYPE_##S(neurons_block_TYPE_##S *block, size_t n,        \
                                                  const C *targets, size_t target_stride);        \
  NEURONS_API int neurons_block_result_TYPE_##S(const neurons_block_TYPE_##S *block, size_t b,    \
                                                C *out);                                          \
  NEURONS_API C neurons_block_error_TYPE_##S(const neurons_block_TYPE_##S *block);                \
  NEURONS_API int neurons_block_predict_TYPE_##S(neurons_block_TYPE_##S *block, size_t n,         \
                                                 const C *inputs, size_t input_stride,            \
                                                 C *outputs, size_t output_stride);               \
  NEURONS_API int neurons_block_step_tensor_TYPE_##S(                                             \
      neurons_block_TYPE_##S *block, const tensor_TYPE_##S *inputs,                               \
      const tensor_TYPE_##S *targets);                                                            \
  NEURONS_API int neurons_block_predict_tensor_TYPE_##S(                                          \
      neurons_block_TYPE_##S *block, const tensor_TYPE_##S *inputs, tensor_TYPE_##S *outputs);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_BLOCK_BATCH)
#undef NEURONS_DECLARE_BLOCK_BATCH

NEURONS_END_C

#endif /* NEURONS_BLOCK_BATCH_H */
