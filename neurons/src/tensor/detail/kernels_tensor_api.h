// The tensor core's exported operations for one record type, so templates over the record reach
// the right suffix's functions.
#pragma once

#include <algorithm>
#include <cstdlib>

#include "runtime/detail/alloc.h"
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

// The operands a stride contraction runs on. When a's last n extents and b's first n are equal
// these are a and b themselves; when they differ, the sum runs over their element-wise minimum,
// and the kernels, which read a as rows of K elements, get copies of a and b cut to that minimum
// on the contracted axes: each element copied from where the coordinate version reads it, in the
// layout in force, so the sums meet the same terms in the same order. Call it once the contraction
// is known to be within its contract.
template <typename Tensor>
class matched_operands {
 public:
  matched_operands(const Tensor *a, const Tensor *b, uint64_t n) : a_(a), b_(b) {
    const uint64_t p = a->dim->size;
    bool equal = true;
    for (uint64_t i = 0; equal && i < n; ++i) equal = a->dim->perm[p - n + i] == b->dim->perm[i];
    if (equal) return;
    own_a_ = cut(a, p - n, b, 0, n);
    own_b_ = cut(b, 0, a, p - n, n);
    a_ = own_a_;
    b_ = own_b_;
  }
  ~matched_operands() {
    if (own_a_ != nullptr) tensor_api<Tensor>::release(own_a_);
    if (own_b_ != nullptr) tensor_api<Tensor>::release(own_b_);
  }
  matched_operands(const matched_operands &) = delete;
  matched_operands &operator=(const matched_operands &) = delete;

  const Tensor *a() const { return a_; }
  const Tensor *b() const { return b_; }

 private:
  // A copy of t with its axes [first, first + count) cut to the extents of other's axes
  // [other_first, other_first + count) where those are smaller.
  static Tensor *cut(const Tensor *t, uint64_t first, const Tensor *other, uint64_t other_first,
                     uint64_t count) {
    const size_t size = t->dim->size;
    auto *extents = alloc_array<size_t>(size);
    for (size_t i = 0; i < size; ++i) extents[i] = t->dim->perm[i];
    for (uint64_t i = 0; i < count; ++i)
      extents[first + i] = std::min(extents[first + i], other->dim->perm[other_first + i]);
    Tensor *c = tensor_api<Tensor>::create(init_dim(extents, size));
    auto *coords = alloc_array<size_t>(size);
    for (size_t i = 0; i < c->dim->rank; ++i) {
      vCoordFromLin(coords, static_cast<int64_t>(i), c->dim);
      c->x[i] = t->x[LineFromCoord(coords, t->dim)];
    }
    std::free(coords);
    return c;
  }

  const Tensor *a_;
  const Tensor *b_;
  Tensor *own_a_ = nullptr;
  Tensor *own_b_ = nullptr;
};

}  // namespace neurons::detail
