// Transpose and permute: every element is carried to its new place through its coordinates.
#include "neurons/tensor/transpose.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/detail/alloc.h"
#include "runtime/detail/last_error.h"

namespace {

using neurons::detail::alloc_array;

// Result axis j takes source axis source_axis[j] (a permutation of t's axes, checked by callers).
template <typename Tensor, typename Create>
Tensor *rearrange_axes(const Tensor *t, const size_t *source_axis, Create create) {
  const dimension *from = t->dim;
  const size_t n = from->size;
  size_t *extents = alloc_array<size_t>(n);
  for (size_t j = 0; j < n; ++j) extents[j] = from->perm[source_axis[j]];
  // init_dim, unlike the copying constructors, also takes a shape without axes
  dimension *to = init_dim(extents, n);
  printDebug_dimension(to, "dim_tr");
  Tensor *result = create(to);

  size_t *coords = alloc_array<size_t>(n);
  size_t *moved = alloc_array<size_t>(n);
  for (size_t i = 0; i < from->rank; ++i) {
    vCoordFromLin(coords, static_cast<int64_t>(i), from);
    for (size_t j = 0; j < n; ++j) moved[j] = coords[source_axis[j]];
    result->x[LineFromCoord(moved, to)] = t->x[i];
  }
  std::free(coords);
  std::free(moved);
  return result;
}

template <typename Tensor, typename Create>
Tensor *transpose(const Tensor *t, Create create) {
  const size_t n = t->dim->size;
  size_t *reversed = alloc_array<size_t>(n);
  for (size_t j = 0; j < n; ++j) reversed[j] = n - 1 - j;
  Tensor *result = rearrange_axes(t, reversed, create);
  std::free(reversed);
  return result;
}

// A record that is not a permutation of exactly t's axes would index outside the extents and
// coordinates, so it is refused before anything is read through it.
template <typename Tensor, typename Create>
Tensor *permute(const Tensor *t, const permutation_TYPE_SIZE_T *p, Create create,
                const char *operation) {
  if (!IS_PERMUTATION_SET_THEORIC_TYPE_SIZE_T(p)) {
    neurons::detail::report_refusal("%s: the axis order is not a permutation of 0 .. n-1",
                                    operation);
    return nullptr;
  }
  if (p->size != t->dim->size) {
    neurons::detail::report_refusal("%s: an axis order of %zu entries for a tensor of %zu axes",
                                    operation, p->size, t->dim->size);
    return nullptr;
  }
  return rearrange_axes(t, p->perm, create);
}

}  // namespace

extern "C" {

#define DEFINE_TRANSPOSE(S, C)                                                        \
  tensor_TYPE_##S *transpose_notOpt_tensor_TYPE_##S(const tensor_TYPE_##S *t) {       \
    return transpose(t, CREATE_TENSOR_TYPE_##S);                                      \
  }                                                                                   \
  tensor_TYPE_##S *permute_notOpt_tensor_TYPE_##S(const tensor_TYPE_##S *t,           \
                                                  const permutation_TYPE_SIZE_T *p) { \
    return permute(t, p, CREATE_TENSOR_TYPE_##S, __func__);                           \
  }
NEURONS_TENSOR_TYPES(DEFINE_TRANSPOSE)
#undef DEFINE_TRANSPOSE

}  // extern "C"
