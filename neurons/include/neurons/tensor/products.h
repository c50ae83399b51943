/* Tensor products and contractions on the calling thread.
 *
 * Every product writes through a result handle `out` (the address of a tensor pointer): a null
 * *out receives a new tensor, a tensor of the right shape is reused in place (same record, every
 * element overwritten), and one of another shape is freed and replaced. The caller owns the
 * result. Operands are never changed. All index arithmetic follows `endian`.
 *
 * Outer product, A of p axes and B of q axes -> result of p + q axes (A's extents, then B's):
 *   R(f, g) = A(f) * B(g).
 *   tensorProd_TYPE_<T>(out, a, b): stride version (linear positions).
 *   tensorProdNotOpt_TYPE_<T>(out, a, b): coordinate version; the same values.
 *
 * Contraction of A's last n axes with B's first n axes -> A's first p - n extents followed by B's
 * last q - n extents: R(f, g) = sum over k of A(f, k) * B(k, g), each element summed from 0 in
 * increasing k, one multiply then one add per term, in the element type. Every fast version
 * (this one and the threaded ones) gives bit-identical results; the coordinate version agrees.
 *   tensorContractnProd_TYPE_<T>(out, a, b, n): stride version.
 *   tensorContractnProdNotOpt_TYPE_<T>(out, a, b, n): coordinate version.
 *   Contract: 1 <= n <= min(p, q) and (p - n) + (q - n) >= 1. A call outside it prints one line
 *   on standard error naming the operation and leaves *out as it was. The contracted extents
 *   should be equal; when they differ, the sum runs over their element-wise minimum.
 *
 * Scalar product of two equally shaped tensors (0 when the shapes differ; 0 is also a valid
 * product):
 *   scalarProduct_dep_contractProd_TYPE_<T>(a, b, t, f): computed by the contraction f (the
 *     signature of tensorContractnProdThread_TYPE_<T>) over all axes with t threads.
 *   scalarProduct_0_TYPE_<T>(a, b): the same with t = 4 and tensorContractnProdThread_TYPE_<T>.
 *
 * Errors: a refused product leaves *out as it was, prints its line and sets neurons_last_error():
 * a contraction of too many axes or of all of them, a null handle, a null operand or an operand
 * without a shape (the scalar products give 0 for those two), and a result whose element count
 * no array can hold (extents whose product passes what a size_t holds). Contracted extents that differ are contracted over the
 * smaller extent, as stated, with neurons_last_error() naming the axis and nothing printed. The
 * result tensor is allocated: the process ends when memory runs out (see runtime/errors.h). */
#ifndef NEURONS_TENSOR_PRODUCTS_H
#define NEURONS_TENSOR_PRODUCTS_H

#include "neurons/tensor/core.h"

NEURONS_BEGIN_C

#define NEURONS_DECLARE_TENSOR_PRODUCTS(S, C)                                                    \
  NEURONS_API void tensorProd_TYPE_##S(tensor_TYPE_##S **out, const tensor_TYPE_##S *a,          \
                                       const tensor_TYPE_##S *b);                                \
  NEURONS_API void tensorProdNotOpt_TYPE_##S(tensor_TYPE_##S **out, const tensor_TYPE_##S *a,    \
                                             const tensor_TYPE_##S *b);                          \
  NEURONS_API void tensorContractnProd_TYPE_##S(tensor_TYPE_##S **out, const tensor_TYPE_##S *a, \
                                                const tensor_TYPE_##S *b, uint64_t n);           \
  NEURONS_API void tensorContractnProdNotOpt_TYPE_##S(                                           \
      tensor_TYPE_##S **out, const tensor_TYPE_##S *a, const tensor_TYPE_##S *b, uint64_t n);    \
  NEURONS_API C scalarProduct_dep_contractProd_TYPE_##S(                                         \
      const tensor_TYPE_##S *a, const tensor_TYPE_##S *b, uint64_t t,                            \
      void (*f)(tensor_TYPE_##S **, const tensor_TYPE_##S *, const tensor_TYPE_##S *, uint64_t,  \
                uint64_t));                                                                      \
  NEURONS_API C scalarProduct_0_TYPE_##S(const tensor_TYPE_##S *a, const tensor_TYPE_##S *b);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_TENSOR_PRODUCTS)
#undef NEURONS_DECLARE_TENSOR_PRODUCTS

NEURONS_END_C

#endif /* NEURONS_TENSOR_PRODUCTS_H */
