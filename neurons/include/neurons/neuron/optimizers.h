/* Optimizers: plain and momentum gradient descent, RMSProp and Adam, with optional weight decay and
 * clipping of the gradient by its global norm, for one network; their state lives in an optimizer
 * object made for that network, and can be saved to a file and loaded back.
 *
 * neurons_optimizer_settings: the kind and its numbers (doubles, converted to the element type
 * when the optimizer is made). neurons_optimizer_defaults(kind) fills them with the usual values:
 *   NEURONS_OPTIMIZER_SGD       learning_rate 0.01
 *   NEURONS_OPTIMIZER_MOMENTUM  learning_rate 0.01, momentum 0.9
 *   NEURONS_OPTIMIZER_RMSPROP   learning_rate 0.01, decay 0.99, epsilon 1e-8
 *   NEURONS_OPTIMIZER_ADAM      learning_rate 0.001, momentum (beta1) 0.9, decay (beta2) 0.999,
 *                               epsilon 1e-8
 *   and weight_decay 0, clip_norm 0 (none) for all; an unknown kind gives kind -1.
 *
 * One step, for every weight w of every weighted layer (layers 1 ... last), with g its gradient
 * (the mean over the batch's samples), all in the element type, in this order:
 *   1. clipping (clip_norm > 0): n := sqrt of the sum of every g^2 (summed from +0 in layer order,
 *      each layer's weights in linear order); when n > clip_norm every g := g * (clip_norm / n).
 *   2. weight decay (weight_decay > 0): g := g + weight_decay * w.
 *   3. the update, with lr = learning_rate and the optimizer's step count t (1 on the first step):
 *      SGD:      w := w - lr * g
 *      MOMENTUM: v := momentum * v + g;  w := w - lr * v
 *      RMSPROP:  s := decay * s + (1 - decay) * g * g;  w := w - lr * g / (sqrt(s) + epsilon)
 *      ADAM:     m := momentum * m + (1 - momentum) * g;  s := decay * s + (1 - decay) * g * g;
 *                w := w - lr * (m / (1 - momentum^t)) / (sqrt(s / (1 - decay^t)) + epsilon)
 *   v, s and m start at 0; the powers are pow() in the element type. The layers' own
 *   `learning_rate` fields and schedules are not used by these steps.
 *
 * neurons_optimizer_create_TYPE_<T>(network, settings): an optimizer for the network's weights,
 *   its state zero and t = 0. NULL, with the reason in neurons_last_error(), when the network or
 *   settings are null, the network has no weighted layer or a layer without weights, or a setting
 *   is out of range (kind unknown; learning_rate not finite or < 0; momentum or decay outside
 *   [0, 1); epsilon <= 0 for RMSPROP and ADAM; weight_decay or clip_norm not finite or < 0).
 *   Released with neurons_optimizer_free_TYPE_<T> (NULL: nothing). The optimizer remembers the
 *   weight counts, not the network: it may be used with any network of the same layout (a clone
 *   set's base, a copy) and refuses one of another.
 * neurons_optimizer_settings_TYPE_<T>(opt): its settings (as made, with the learning rate last
 *   set); neurons_optimizer_set_learning_rate_TYPE_<T>(opt, rate): a new rate (0, or -1 when not
 *   finite or < 0); neurons_optimizer_steps_TYPE_<T>(opt): t, the steps taken.
 *
 * The gradients come from one of:
 * neurons_optimizer_apply_TYPE_<T>(opt, network, gradients): one step with the caller's
 *   gradients: gradients[k] holds the weight-count values of layer k + 1's gradient, in the linear
 *   order of its `weight_in`.
 * neurons_optimizer_train_TYPE_<T>(opt, network, input, target): one online step on one sample
 *   (arrays as neurons_train_TYPE_<T> reads them): forward pass, every error term with the
 *   weights as they were, every layer's gradient (`weight_out`, the outer product of its input
 *   and error terms), then the step with those gradients.
 * neurons_optimizer_step_cloneuronset_TYPE_<T>(opt, set, inputs, targets): the forward pass and
 *   error terms of a clone set on one batch (as neurons_batch_step_cloneuronset_TYPE_<T>), then
 *   the step on the base's weights with the mean of the clones' gradients (summed in clone order,
 *   divided by the number of clones). neurons_optimizer_backward_cloneuronset_TYPE_<T>(opt, set,
 *   targets): the same after a forward half (neurons_batch_forward_cloneuronset_TYPE_<T>).
 * neurons_optimizer_step_block_TYPE_<T>(opt, block, n, inputs, input_stride, targets,
 *   target_stride) and neurons_optimizer_backward_block_TYPE_<T>(opt, block, n, targets,
 *   target_stride): the same on a block batch (neurons/neuron/block_batch.h), its loss included;
 *   the clone set and the block give the same bits for the same samples in the same order.
 * Each returns 0, or -1 with the reason in neurons_last_error() and the weights and the state
 * unchanged when an argument is null, the network's weight counts are not the optimizer's, or
 * the step's own checks refuse (those of the functions named above).
 *
 * Files: neurons_optimizer_save_TYPE_<T>(opt, path) writes the settings, t and the state as the
 *   text file "neurons-optimizer 1" (every number in hexadecimal floating point, so it reads back
 *   bit for bit), written whole or not at all; 0, or -1 with the reason.
 *   neurons_optimizer_load_TYPE_<T>(path) gives a new optimizer holding what was saved, or NULL
 *   with the reason (no file, another format or version, another element type, a bad or missing
 *   number). A network file ("neurons-network 1") is not touched by either: the weights and the
 *   optimizer's state are saved side by side.
 * The same text in memory, for callers that keep it inside files of their own:
 *   neurons_optimizer_to_text_TYPE_<T>(opt, buffer, size) returns the text's length (its bytes,
 *   without a terminating NUL) and, when size > 0, writes as much of it as size - 1 bytes hold into
 *   buffer followed by a NUL (a size of length + 1 holds it whole; buffer may be NULL with size 0,
 *   to ask for the length); 0 with the reason when opt is null or buffer is null with size > 0.
 *   neurons_optimizer_from_text_TYPE_<T>(text, length) gives a new optimizer from the length bytes
 *   at text, as neurons_optimizer_load_TYPE_<T> reads a file (NULL with the reason, which calls the
 *   source "the text"). */
#ifndef NEURONS_OPTIMIZERS_H
#define NEURONS_OPTIMIZERS_H

#include "neurons/neuron/block_batch.h"
#include "neurons/neuron/clones.h"

NEURONS_BEGIN_C

enum {
  NEURONS_OPTIMIZER_SGD = 0,
  NEURONS_OPTIMIZER_MOMENTUM = 1,
  NEURONS_OPTIMIZER_RMSPROP = 2,
  NEURONS_OPTIMIZER_ADAM = 3
};

typedef struct neurons_optimizer_settings {
  int kind;
  double learning_rate;
  double momentum;     /* MOMENTUM's momentum; ADAM's beta1 */
  double decay;        /* RMSPROP's decay; ADAM's beta2 */
  double epsilon;      /* RMSPROP and ADAM */
  double weight_decay; /* 0: none */
  double clip_norm;    /* 0: no clipping */
} neurons_optimizer_settings;

NEURONS_API neurons_optimizer_settings neurons_optimizer_defaults(int kind);

#define NEURONS_DECLARE_OPTIMIZERS(S, C)                                                          \
  typedef struct neurons_optimizer_TYPE_##S neurons_optimizer_TYPE_##S;                           \
  NEURONS_API neurons_optimizer_TYPE_##S *neurons_optimizer_create_TYPE_##S(                      \
      const neurons_TYPE_##S *network, const neurons_optimizer_settings *settings);               \
  NEURONS_API void neurons_optimizer_free_TYPE_##S(neurons_optimizer_TYPE_##S *opt);              \
  NEURONS_API neurons_optimizer_settings neurons_optimizer_settings_TYPE_##S(                     \
      const neurons_optimizer_TYPE_##S *opt);                                                     \
  NEURONS_API int neurons_optimizer_set_learning_rate_TYPE_##S(neurons_optimizer_TYPE_##S *opt,   \
                                                               double rate);                      \
  NEURONS_API size_t neurons_optimizer_steps_TYPE_##S(const neurons_optimizer_TYPE_##S *opt);     \
  NEURONS_API int neurons_optimizer_apply_TYPE_##S(neurons_optimizer_TYPE_##S *opt,               \
                                                   neurons_TYPE_##S *network,                     \
                                                   const C *const *gradients);                    \
  NEURONS_API int neurons_optimizer_train_TYPE_##S(neurons_optimizer_TYPE_##S *opt,               \
                                                   neurons_TYPE_##S *network, const C *input,     \
                                                   const C *target);                              \
  NEURONS_API int neurons_optimizer_step_cloneuronset_TYPE_##S(                                   \
      neurons_optimizer_TYPE_##S *opt, cloneuronset_TYPE_##S *set,                                \
      const tensor_TYPE_##S *const *inputs, const tensor_TYPE_##S *const *targets);               \
  NEURONS_API int neurons_optimizer_backward_cloneuronset_TYPE_##S(                               \
      neurons_optimizer_TYPE_##S *opt, cloneuronset_TYPE_##S *set,                                \
      const tensor_TYPE_##S *const *targets);                                                     \
  NEURONS_API int neurons_optimizer_step_block_TYPE_##S(                                          \
      neurons_optimizer_TYPE_##S *opt, neurons_block_TYPE_##S *block, size_t n, const C *inputs,  \
      size_t input_stride, const C *targets, size_t target_stride);                               \
  NEURONS_API int neurons_optimizer_backward_block_TYPE_##S(                                      \
      neurons_optimizer_TYPE_##S *opt, neurons_block_TYPE_##S *block, size_t n, const C *targets, \
      size_t target_stride);                                                                      \
  NEURONS_API int neurons_optimizer_save_TYPE_##S(const neurons_optimizer_TYPE_##S *opt,          \
                                                  const char *path);                              \
  NEURONS_API neurons_optimizer_TYPE_##S *neurons_optimizer_load_TYPE_##S(const char *path);       \
  NEURONS_API size_t neurons_optimizer_to_text_TYPE_##S(const neurons_optimizer_TYPE_##S *opt,     \
                                                        char *buffer, size_t size);               \
  NEURONS_API neurons_optimizer_TYPE_##S *neurons_optimizer_from_text_TYPE_##S(const char *text,   \
                                                                               size_t length);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_OPTIMIZERS)
#undef NEURONS_DECLARE_OPTIMIZERS

NEURONS_END_C

#endif /* NEURONS_OPTIMIZERS_H */
