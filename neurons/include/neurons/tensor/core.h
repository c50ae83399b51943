/* Tensor core: a shape plus its elements in the linear order `endian` selects.
 *
 * tensor_TYPE_<T> owns its `dim` and its `x` array of dim->rank elements, except a view, which owns
 * its `dim` and its record but shares `x` with the tensor it was made from (release a view with
 * free_dimension(v->dim) and free(v); never with free_tensor, and before its source).
 *
 * CREATE_TENSOR_TYPE_<T>(d): adopts d (recomputing its rank), uninitialised elements; null for null.
 *   Extents whose element count no array can hold are refused: null, one line on standard error
 *   and the last error, and d is released.
 * _RECREATE_TENSOR_IF_NOT_THE_SAME_DIM_OR_NULL_TYPE_<T>(&t, d): keeps *t when its shape equals d,
 *   otherwise frees it and stores a new tensor on d. Always consumes d.
 * init_tensor_head/tail_TYPE_<T>(src, d): a view of src's first/last d->rank elements.
 * init_copy_tensor_head/tail_TYPE_<T>(src, d): a new tensor holding a copy of them.
 *   These four return null (with one line on standard error) when d holds more elements than src.
 * CREATE_TENSOR_FROM_CPY_DIM_TYPE_<T>(d): a new tensor on a copy of d; d stays with the caller.
 * CLONE_TENSOR_TYPE_<T>(t): a deep copy; null for null.
 * copy_tensor_TYPE_<T>(dst, src): copies the elements when the ranks agree (shapes may differ);
 *   returns -1 for a null side, else dst rank - src rank (0: copied; otherwise nothing copied).
 * free_tensor_TYPE_<T>(t): releases dim, elements and record; accepts null.
 * init_random_x_TYPE_<T>(t, a, b, n): element i = (xrand() mod n) * (b - a) / n + a, in order.
 *
 * Errors: the four views and copies of a part set neurons_last_error() with their line when d
 * holds too many elements, and so does init_random_x for a granularity of 0; copy_tensor returns
 * its difference and sets nothing. Every create, view and copy allocates: the process ends when
 * memory runs out (see runtime/errors.h). */
#ifndef NEURONS_TENSOR_CORE_H
#define NEURONS_TENSOR_CORE_H

#include "neurons/dimension_t.h"

NEURONS_BEGIN_C

#define NEURONS_DECLARE_TENSOR_RECORD(S, C) \
  typedef struct tensor_TYPE_##S {          \
    dimension *dim;                         \
    C *x;                                   \
  } tensor_TYPE_##S;
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_TENSOR_RECORD)
#undef NEURONS_DECLARE_TENSOR_RECORD

#define NEURONS_DECLARE_TENSOR_CORE(S, C)                                                       \
  NEURONS_API tensor_TYPE_##S *CREATE_TENSOR_TYPE_##S(dimension *d);                             \
  NEURONS_API void _RECREATE_TENSOR_IF_NOT_THE_SAME_DIM_OR_NULL_TYPE_##S(tensor_TYPE_##S **t,    \
                                                                         dimension *d);          \
  NEURONS_API tensor_TYPE_##S *init_tensor_head_TYPE_##S(tensor_TYPE_##S *src, dimension *d);   \
  NEURONS_API tensor_TYPE_##S *init_tensor_tail_TYPE_##S(tensor_TYPE_##S *src, dimension *d);   \
  NEURONS_API tensor_TYPE_##S *init_copy_tensor_head_TYPE_##S(const tensor_TYPE_##S *src,       \
                                                              dimension *d);                    \
  NEURONS_API tensor_TYPE_##S *init_copy_tensor_tail_TYPE_##S(const tensor_TYPE_##S *src,       \
                                                              dimension *d);                    \
  NEURONS_API tensor_TYPE_##S *CREATE_TENSOR_FROM_CPY_DIM_TYPE_##S(const dimension *d);         \
  NEURONS_API tensor_TYPE_##S *CLONE_TENSOR_TYPE_##S(const tensor_TYPE_##S *t);                 \
  NEURONS_API int32_t copy_tensor_TYPE_##S(tensor_TYPE_##S *dst, const tensor_TYPE_##S *src);   \
  NEURONS_API void free_tensor_TYPE_##S(tensor_TYPE_##S *t);                                    \
  NEURONS_API void init_random_x_TYPE_##S(tensor_TYPE_##S *t, C a, C b, int32_t n);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_TENSOR_CORE)
#undef NEURONS_DECLARE_TENSOR_CORE

NEURONS_END_C

#endif /* NEURONS_TENSOR_CORE_H */
