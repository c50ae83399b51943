/* Transpose and permute: a new tensor holding t's elements with its axes rearranged. Reference
 * versions that map every element through coordinates; each prints the result's shape to standard
 * output with printDebug_dimension under the label "dim_tr" before it fills the result.
 *
 * transpose_notOpt_tensor_TYPE_<T>(t): axis j of the result is axis size-1-j of t, so result
 *   element (c_(n-1), ..., c_0) = t element (c_0, ..., c_(n-1)); a [2, 3] tensor gives its matrix
 *   transpose of shape [3, 2].
 * permute_notOpt_tensor_TYPE_<T>(t, p): axis j of the result is axis p->perm[j] of t. p must hold
 *   exactly t's number of axes n entries forming a permutation of 0 .. n-1; otherwise (null
 *   included) nothing is printed, one line goes to standard error and the result is null. The
 *   permutation 0, 1, ..., n-1 gives a copy of t.
 * The caller owns the result and releases it with free_tensor_TYPE_<T>; t and p are unchanged.
 *
 * Errors: a refused permutation gives null, prints its line and sets neurons_last_error(). The
 * result is allocated: the process ends when memory runs out (see runtime/errors.h). */
#ifndef NEURONS_TENSOR_TRANSPOSE_H
#define NEURONS_TENSOR_TRANSPOSE_H

#include "neurons/tensor/core.h"

NEURONS_BEGIN_C

#define NEURONS_DECLARE_TRANSPOSE(S, C)                                                    \
  NEURONS_API tensor_TYPE_##S *transpose_notOpt_tensor_TYPE_##S(const tensor_TYPE_##S *t); \
  NEURONS_API tensor_TYPE_##S *permute_notOpt_tensor_TYPE_##S(const tensor_TYPE_##S *t,    \
                                                              const permutation_TYPE_SIZE_T *p);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_TRANSPOSE)
#undef NEURONS_DECLARE_TRANSPOSE

NEURONS_END_C

#endif /* NEURONS_TENSOR_TRANSPOSE_H */
