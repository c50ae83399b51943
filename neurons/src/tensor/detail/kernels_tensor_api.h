// The tensor core's exported operations for one record type, so templates over the record reach
// the right suffix's functions.
#pragma once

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
