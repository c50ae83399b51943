/* Tensor views: sub-tensors that fix some axes at one position, and splits of one axis in two.
 *
 * Sub-tensors. Each takes a source t of s axes, an axis count a and a position b. The axes of t
 * are divided into a kept part and a fixed part; the result has the kept part's shape, and its
 * element j is t's element whose kept-part position is j and whose fixed-part position is b
 * (positions inside a part are linear positions in that part's own shape, in `endian` order):
 *
 *   sub_tensor_head            kept: first a axes        fixed: last s - a axes
 *   sub_tensor_tail            kept: last a axes         fixed: first s - a axes
 *   sub_minus_tensor_head      kept: first s - a axes    fixed: last a axes
 *   sub_minus_tensor_tail      kept: last s - a axes     fixed: first a axes
 *   sub_copy_*                 the same four, with an owned copy of the shape
 *
 * Every result owns its element array (a copy of the slice). The sub_copy_* results are ordinary
 * tensors, released with free_tensor. The other four carry a shape view: their `dim` record points
 * into t's extents (see sub_dim_head in dimension_t.h); release them with free(r->x), free(r->dim)
 * and free(r), never with free_tensor, and before t's dimension is gone.
 * Null when a is outside 1 .. s - 1 or b is not below the fixed part's element count.
 *
 * split_tensor(t, out1, out2, k, a): cuts axis k by a count a. *out1 becomes a view of t's first
 * elements, shaped like t with extent k lowered by a; *out2 a view of t's last elements, shaped
 * like t with extent k set to a. Along the slowest axis (axis 0 when `endian` is true, the last
 * axis otherwise) these are the two blocks of t below and at or above index e_k - a. Views share
 * t's elements: release each with free_dimension(v->dim) and free(v), before t.
 * split_copy_tensor: the same shapes, each result owning a copy of its elements (free_tensor).
 * When k >= t's axis count or a >= extent k, neither handle is written: initialise them to null
 * and test them.
 *
 * Errors: a sub-tensor refused (no axis left on a side, a fixed position out of range) gives
 * null, and a split out of range writes no handle; both set neurons_last_error() and print
 * nothing. Views and copies allocate: the process ends when memory runs out (see
 * runtime/errors.h). */
#ifndef NEURONS_TENSOR_VIEWS_H
#define NEURONS_TENSOR_VIEWS_H

#include "neurons/tensor/core.h"

NEURONS_BEGIN_C

#define NEURONS_DECLARE_TENSOR_VIEWS(S, C)                                                        \
  NEURONS_API tensor_TYPE_##S *sub_tensor_head_TYPE_##S(const tensor_TYPE_##S *t, size_t a,       \
                                                        size_t b);                                \
  NEURONS_API tensor_TYPE_##S *sub_tensor_tail_TYPE_##S(const tensor_TYPE_##S *t, size_t a,       \
                                                        size_t b);                                \
  NEURONS_API tensor_TYPE_##S *sub_minus_tensor_head_TYPE_##S(const tensor_TYPE_##S *t, size_t a, \
                                                              size_t b);                          \
  NEURONS_API tensor_TYPE_##S *sub_minus_tensor_tail_TYPE_##S(const tensor_TYPE_##S *t, size_t a, \
                                                              size_t b);                          \
  NEURONS_API tensor_TYPE_##S *sub_copy_tensor_head_TYPE_##S(const tensor_TYPE_##S *t, size_t a,  \
                                                             size_t b);                           \
  NEURONS_API tensor_TYPE_##S *sub_copy_tensor_tail_TYPE_##S(const tensor_TYPE_##S *t, size_t a,  \
                                                             size_t b);                           \
  NEURONS_API tensor_TYPE_##S *sub_copy_minus_tensor_head_TYPE_##S(const tensor_TYPE_##S *t,      \
                                                                   size_t a, size_t b);           \
  NEURONS_API tensor_TYPE_##S *sub_copy_minus_tensor_tail_TYPE_##S(const tensor_TYPE_##S *t,      \
                                                                   size_t a, size_t b);           \
  NEURONS_API void split_tensor_TYPE_##S(tensor_TYPE_##S *t, tensor_TYPE_##S **out1,              \
                                         tensor_TYPE_##S **out2, size_t k, size_t a);             \
  NEURONS_API void split_copy_tensor_TYPE_##S(tensor_TYPE_##S *t, tensor_TYPE_##S **out1,         \
                                              tensor_TYPE_##S **out2, size_t k, size_t a);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_TENSOR_VIEWS)
#undef NEURONS_DECLARE_TENSOR_VIEWS

NEURONS_END_C

#endif /* NEURONS_TENSOR_VIEWS_H */
