/* Vector forms of a caller's layer functions: the same function applied to many elements in one
 * call, which the batched paths of neurons/neuron/batch_step.h then call once per layer (or per
 * sample and layer) instead of calling the scalar function once per element.
 *
 * neurons_set_vector_form_TYPE_<T>(f, v): from now on, wherever a batched path finds f in a
 *   layer's func_activation or func_dactivation it calls v(x, y, n) on n weighted sums x (one
 *   sample's layer, or a whole layer of the batch at once when every sample's layer holds f) and
 *   takes y[i] as f(x[i]). neurons_set_loss_vector_form_TYPE_<T>(f, v) does the same for a
 *   loss derivative f(target, output) in func_dloss: v(target, output, y, n), y[i] as
 *   f(target[i], output[i]). The caller vouches that v gives f's bits for every element, NaNs
 *   included, and keeps no state (it may be called on any thread, rows in any order); y never
 *   overlaps x, target or output. A null v removes f's vector form. Registering f again replaces
 *   its form. Register before the batched calls that should use it, not while they run.
 *   Returns 0; -1 with the reason in neurons_last_error() when f is null or the table (64 forms
 *   of each kind and type) is full.
 *
 * Functions without a vector form keep their calls per element, in the order batch_step.h gives;
 * the library's own standard functions (neurons/neuron/functions.h) need none, their loops run
 * inline. The one-sample operations of the layers never use vector forms. */
#ifndef NEURONS_VECTOR_FORMS_H
#define NEURONS_VECTOR_FORMS_H

#include "neurons/neuron/layers.h"

NEURONS_BEGIN_C

#define NEURONS_DECLARE_VECTOR_FORMS(S, C)                                                        \
  typedef void (*vector_form_TYPE_##S)(const C *x, C *y, size_t n);                               \
  typedef void (*loss_vector_form_TYPE_##S)(const C *target, const C *output, C *y, size_t n);    \
  NEURONS_API int neurons_set_vector_form_TYPE_##S(activation_func_TYPE_##S f,                    \
                                                   vector_form_TYPE_##S v);                       \
  NEURONS_API int neurons_set_loss_vector_form_TYPE_##S(loss_func_TYPE_##S f,                     \
                                                        loss_vector_form_TYPE_##S v);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_VECTOR_FORMS)
#undef NEURONS_DECLARE_VECTOR_FORMS

NEURONS_END_C

#endif /* NEURONS_VECTOR_FORMS_H */
