// Tensor views: sub-tensors that fix the leading or trailing axes at one position, and splits.
#include "neurons/tensor/views.h"

#include <cstddef>

#include "runtime/detail/alloc.h"
#include "runtime/detail/last_error.h"
#include "tensor/detail/tensor_traits.h"

namespace {

using neurons::detail::alloc_array;
using neurons::detail::alloc_record;
using neurons::detail::element_of;

using cut_dim = dimension *(*)(const dimension *, size_t);

// Number of elements of the axes [from, to) of d.
size_t extent_product(const dimension *d, size_t from, size_t to) {
  size_t product = 1;
  for (size_t k = from; k < to; ++k) product *= d->perm[k];
  return product;
}

// A sub-tensor keeps `kept` axes of t, leading ones when KeptLeads, and fixes the others at linear
// position b of their own shape. KeptDim builds the result's shape (a copy or a view of t's
// extents) from t's dimension and the caller's count a.
template <typename Tensor, bool KeptLeads, bool MinusCount, cut_dim KeptDim>
Tensor *sub_tensor(const Tensor *t, size_t a, size_t b) {
  const size_t s = t->dim->size;
  // both parts need at least one axis
  if (a == 0 || a >= s) {
    neurons::detail::set_last_error("sub-tensor: %zu kept axes of a tensor of %zu, none made", a,
                                    s);
    return nullptr;
  }
  const size_t kept = MinusCount ? s - a : a;
  const size_t fixed_rank =
      KeptLeads ? extent_product(t->dim, kept, s) : extent_product(t->dim, 0, s - kept);
  if (fixed_rank <= b) {
    neurons::detail::set_last_error("sub-tensor: position %zu of %zu fixed positions, none made", b,
                                    fixed_rank);
    return nullptr;
  }

  dimension *shape = KeptDim(t->dim, a);
  if (shape == nullptr) return nullptr;
  auto *r = alloc_record<Tensor>();
  r->dim = shape;
  const size_t P = shape->rank;
  const size_t F = fixed_rank;
  r->x = alloc_array<element_of<Tensor>>(P);

  // With the kept axes leading and `endian` true, the fixed part varies fastest: stride 1 for the
  // fixed position, F for the kept one. The other three combinations follow by symmetry.
  const bool fixed_fastest = (KeptLeads == endian);
  if (fixed_fastest) {
    for (size_t j = 0; j < P; ++j) r->x[j] = t->x[b + j * F];
  } else {
    for (size_t j = 0; j < P; ++j) r->x[j] = t->x[j + b * P];
  }
  return r;
}

// Splits axis k of t at count a; Head and Tail turn the two shapes into views or copies of t's
// leading and trailing elements. Out-of-range arguments leave both handles untouched.
template <typename Tensor, typename Head, typename Tail>
void split_tensor(Tensor *t, Tensor **out1, Tensor **out2, size_t k, size_t a, Head head,
                  Tail tail) {
  if (k >= t->dim->size || a >= t->dim->perm[k]) {
    neurons::detail::set_last_error("split: axis %zu at %zu is outside the tensor, nothing made", k,
                                    a);
    return;
  }
  dimension *d1 = nullptr;
  dimension *d2 = nullptr;
  split_dim_part(t->dim, &d1, &d2, k, a);
  if (d1 == nullptr || d2 == nullptr) {
    free_dimension(d1);
    free_dimension(d2);
    return;
  }
  *out1 = head(t, d1);
  *out2 = tail(t, d2);
}

}  // namespace

extern "C" {
#define DEFINE_TENSOR_VIEWS(S, C)                                                                 \
  tensor_TYPE_##S *sub_tensor_head_TYPE_##S(const tensor_TYPE_##S *t, size_t a, size_t b) {       \
    return sub_tensor<tensor_TYPE_##S, true, false, sub_dim_head>(t, a, b);                       \
  }                                                                                               \
  tensor_TYPE_##S *sub_tensor_tail_TYPE_##S(const tensor_TYPE_##S *t, size_t a, size_t b) {       \
    return sub_tensor<tensor_TYPE_##S, false, false, sub_dim_tail>(t, a, b);                      \
  }                                                                                               \
  tensor_TYPE_##S *sub_minus_tensor_head_TYPE_##S(const tensor_TYPE_##S *t, size_t a, size_t b) { \
    return sub_tensor<tensor_TYPE_##S, true, true, sub_minus_dim_head>(t, a, b);                  \
  }                                                                                               \
  tensor_TYPE_##S *sub_minus_tensor_tail_TYPE_##S(const tensor_TYPE_##S *t, size_t a, size_t b) { \
    return sub_tensor<tensor_TYPE_##S, false, true, sub_minus_dim_tail>(t, a, b);                 \
  }                                                                                               \
  tensor_TYPE_##S *sub_copy_tensor_head_TYPE_##S(const tensor_TYPE_##S *t, size_t a, size_t b) {  \
    return sub_tensor<tensor_TYPE_##S, true, false, sub_copy_dim_head>(t, a, b);                  \
  }                                                                                               \
  tensor_TYPE_##S *sub_copy_tensor_tail_TYPE_##S(const tensor_TYPE_##S *t, size_t a, size_t b) {  \
    return sub_tensor<tensor_TYPE_##S, false, false, sub_copy_dim_tail>(t, a, b);                 \
  }                                                                                               \
  tensor_TYPE_##S *sub_copy_minus_tensor_head_TYPE_##S(const tensor_TYPE_##S *t, size_t a,        \
                                                       size_t b) {                                \
    return sub_tensor<tensor_TYPE_##S, true, true, sub_copy_minus_dim_head>(t, a, b);             \
  }                                                                                               \
  tensor_TYPE_##S *sub_copy_minus_tensor_tail_TYPE_##S(const tensor_TYPE_##S *t, size_t a,        \
                                                       size_t b) {                                \
    return sub_tensor<tensor_TYPE_##S, false, true, sub_copy_minus_dim_tail>(t, a, b);            \
  }                                                                                               \
  void split_tensor_TYPE_##S(tensor_TYPE_##S *t, tensor_TYPE_##S **out1, tensor_TYPE_##S **out2,  \
                             size_t k, size_t a) {                                                \
    split_tensor(t, out1, out2, k, a, init_tensor_head_TYPE_##S, init_tensor_tail_TYPE_##S);      \
  }                                                                                               \
  void split_copy_tensor_TYPE_##S(tensor_TYPE_##S *t, tensor_TYPE_##S **out1,                     \
                                  tensor_TYPE_##S **out2, size_t k, size_t a) {                   \
    split_tensor(t, out1, out2, k, a, init_copy_tensor_head_TYPE_##S,                             \
                 init_copy_tensor_tail_TYPE_##S);                                                 \
  }
NEURONS_TENSOR_TYPES(DEFINE_TENSOR_VIEWS)
#undef DEFINE_TENSOR_VIEWS
}
