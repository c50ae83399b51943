// The tensor core's exported operations for one record type, so templates over the record reach
// the right suffix's functions.
#pragma once

#include "runtime/detail/last_error.h"
#include "shape/detail/extent_product.h"
#include "tensor/detail/kernels_plan.h"
#include "neurons/dimension_t.h"
#include "neurons/tensor/core.h"

namespace neurons::detail {

template <typename Tensor>
struct tensor_api;

#define NEURONS_DEFINE_TENSOR_API(S, C)                                                     \
  template <>                                                                               \
  struct tensor_api<tensor_TYPE_##S> {                                                      \
    static constexpr auto create = CREATE_TENSOR_TYPE_##S;                                  \
    static constexpr auto release = free_tensor_TYPE_##S;                                   \
    static constexpr auto recreate = _RECREATE_TENSOR_IF_NOT_THE_SAME_DIM_OR_NULL_TYPE_##S; \
    static constexpr auto copy = copy_tensor_TYPE_##S;                                      \
  };
NEURONS_TENSOR_TYPES(NEURONS_DEFINE_TENSOR_API)
#undef NEURONS_DEFINE_TENSOR_API

// Whether a product may read a and b and write its result through out: a null handle, operand or
// operand shape is refused with the reason in the last error, and nothing is touched.
template <typename Tensor>
bool operands_present(Tensor **out, const Tensor *a, const Tensor *b, const char *operation) {
  if (out != nullptr && a != nullptr && b != nullptr && a->dim != nullptr && b->dim != nullptr)
    return true;
  report_refusal("%s: %s is null", operation,
                 out == nullptr                        ? "the result handle"
                 : a == nullptr || a->dim == nullptr   ? "the first operand"
                                                       : "the second operand");
  return false;
}

// Whether the outer product's a.rank x b.rank elements fit in a size_t.
template <typename Tensor>
bool outer_fits(const Tensor *a, const Tensor *b, const char *operation) {
  uint64_t count = 0;
  if (count_product(a->dim->rank, b->dim->rank, &count) && count <= SIZE_MAX / sizeof(*a->x))
    return true;
  report_refusal("%s: the result of %zu x %zu elements is too large", operation, a->dim->rank,
                 b->dim->rank);
  return false;
}

// Makes *out hold the result shape of contracting a's last n axes with b's first n: a tensor that
// already has it is kept as it is, without allocating; otherwise it is replaced.
template <typename Tensor>
void prepare_contraction(Tensor **out, const Tensor *a, const Tensor *b, uint64_t n) {
  if (*out != nullptr && is_contraction_shape((*out)->dim, a->dim, b->dim, n)) return;
  tensor_api<Tensor>::recreate(out, new_contraction_shape(a->dim, b->dim, n));
}

// Makes *out hold the shape of the outer product of a and b, a's axes then b's: a tensor that
// already has it is kept without allocating (the shape test is that of a contraction of no axes).
template <typename Tensor>
void prepare_outer(Tensor **out, const Tensor *a, const Tensor *b) {
  if (*out != nullptr && is_contraction_shape((*out)->dim, a->dim, b->dim, 0)) return;
  dimension *d = nullptr;
  add_dimension(&d, a->dim, b->dim);
  updateRankDim(d);
  tensor_api<Tensor>::recreate(out, d);
}

}  // namespace neurons::detail
