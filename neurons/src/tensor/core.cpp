// Tensor core: creation, re-creation on a change of shape, views, copies, release, random filling.
#include "neurons/tensor/core.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/detail/alloc.h"
#include "runtime/detail/last_error.h"
#include "tensor/detail/tensor_traits.h"

namespace {

using neurons::detail::alloc_array;
using neurons::detail::alloc_record;
using neurons::detail::element_of;

// Creates, reshapes, views, copies, releases and randomly fills tensors, with the logic written
// once as templates and exposed through C functions for each element type. A tensor pairs a
// dimension with an array x of rank elements, so the functions that size an array refresh the rank
// first. A non-const dimension passed in is handed over: it ends up in the resulting tensor or is
// freed when the request is refused or not needed. Views are the exception to array ownership,
// since their x points into the source tensor.
constexpr size_t line_aligned_bytes = 4096;

// Takes over d on success and on refusal alike, so the caller must not free it afterwards. A null
// d simply yields null.
template <typename Tensor>
Tensor *create_tensor(dimension *d) {
  if (d == nullptr) return nullptr;
  updateRankDim(d);
  // Dividing the limit avoids overflowing the byte count: with 8-byte elements, any rank above
  // SIZE_MAX / 8 is refused. The SIZE_MAX that updateRankDim stores for an oversized product is
  // caught here too for elements wider than one byte.
  if (d->rank > SIZE_MAX / sizeof(element_of<Tensor>)) {
    neurons::detail::report_refusal(
        "tensor creation: extents of %zu axes hold more elements than an array can have",
        d->size);
    free_dimension(d);
    return nullptr;
  }
  auto *t = alloc_record<Tensor>();
  t->dim = d;
  // A tensor large enough to be cut between workers starts on a cache line: workers that write
  // neighbouring pieces of a result whose rows are whole lines then never write the same line.
  // Smaller ones come from malloc, which is faster for the many small tensors a step makes (the
  // driving agent's training ran 2-3 % slower with every tensor aligned).
  using T = element_of<Tensor>;
  // With 4-byte elements, 1024 of them make 4096 bytes and start on a cache line, while 1023 take
  // the ordinary path. Either array must be releasable by std::free, which free_tensor uses for
  // both.
  t->x = d->rank * sizeof(T) >= line_aligned_bytes ? neurons::detail::alloc_lines<T>(d->rank)
                                                   : alloc_array<T>(d->rank);
  return t;
}

// Releases the shape, the array and the record, so it suits tensors that own x. The x of a view_of
// result belongs to the source tensor and must not be released through the view.
template <typename Tensor>
void free_tensor(Tensor *t) {
  if (t == nullptr) return;
  free_dimension(t->dim);
  std::free(t->x);
  std::free(t);
}

// Consumes d in every case. It must be a separate object from the tensor's own dim, because on
// equal shapes d is freed while the tensor keeps its dim and its contents.
template <typename Tensor>
void recreate_tensor(Tensor **handle, dimension *d) {
  if (*handle != nullptr && is_equal_dim((*handle)->dim, d)) {
    free_dimension(d);
    return;
  }
  // The old tensor goes before the new one is made, so its elements are lost and other pointers to
  // it dangle. If creation is refused, the handle ends up null.
  free_tensor(*handle);
  *handle = create_tensor<Tensor>(d);
}

// A view or copy of part of src must fit inside it; otherwise it would reach outside src's array.
template <typename Tensor>
bool fits_inside(const Tensor *src, dimension *d, const char *operation) {
  // The comparison needs the count of the current extents, not whatever rank d arrived with.
  updateRankDim(d);
  if (d->rank <= src->dim->rank) return true;
  neurons::detail::report_refusal("%s: %zu elements asked of a tensor of %zu", operation, d->rank,
                                  src->dim->rank);
  // The caller has already handed d over, so a refusal has to release it.
  free_dimension(d);
  return false;
}

// Shares src's elements without copying: writes through either are seen by both, and the view is
// usable only while src's array exists.
template <typename Tensor>
Tensor *view_of(Tensor *src, dimension *d, bool tail, const char *operation) {
  if (!fits_inside(src, d, operation)) return nullptr;
  auto *v = alloc_record<Tensor>();
  v->dim = d;
  // For 4 elements of a 10-element source, the tail starts at offset 10 - 4 = 6 and the head at 0.
  // The subtraction cannot wrap because fits_inside has bounded d's rank.
  v->x = src->x + (tail ? src->dim->rank - d->rank : 0);
  return v;
}

// Selects the same elements as view_of but gives the result its own array, so later changes to src
// do not reach it.
template <typename Tensor>
Tensor *copy_of_part(const Tensor *src, dimension *d, bool tail, const char *operation) {
  if (!fits_inside(src, d, operation)) return nullptr;
  // From here d belongs to t; the lines below still read its rank through the same object.
  Tensor *t = create_tensor<Tensor>(d);
  const auto *from = src->x + (tail ? src->dim->rank - d->rank : 0);
  std::memcpy(t->x, from, d->rank * sizeof(element_of<Tensor>));
  return t;
}

// Leaves d with the caller, unlike create_tensor, since the new tensor receives its own copy of
// the shape.
template <typename Tensor>
Tensor *create_from_copied_dim(const dimension *d) {
  if (d == nullptr) return nullptr;
  // init_copy_dim recomputes the rank, so a stale cached rank never sizes the array
  return create_tensor<Tensor>(init_copy_dim(d->perm, d->size));
}

template <typename Tensor>
Tensor *clone_tensor(const Tensor *t) {
  if (t == nullptr) return nullptr;
  Tensor *c = create_tensor<Tensor>(clone_dim(t->dim));
  // The count comes from the clone's freshly computed rank, the one its array was sized by.
  std::memcpy(c->x, t->x, c->dim->rank * sizeof(element_of<Tensor>));
  return c;
}

// Copies only when the element counts match, whatever the shapes: a 2 by 3 source fills a 3 by 2
// destination. Otherwise dst stays unchanged and the result is the difference of the counts.
template <typename Tensor>
int32_t copy_tensor(Tensor *dst, const Tensor *src) {
  if (dst == nullptr || src == nullptr) return -1;
  if (dst->dim->rank == src->dim->rank)
    std::memcpy(dst->x, src->x, src->dim->rank * sizeof(element_of<Tensor>));
  // Unsigned subtraction wraps without undefined behaviour: 4 - 6 becomes 4294967294, which
  // converts to -2.
  return static_cast<int32_t>(static_cast<uint32_t>(dst->dim->rank) -
                              static_cast<uint32_t>(src->dim->rank));
}

template <typename Tensor>
void init_random_x(Tensor *t, element_of<Tensor> a, element_of<Tensor> b, int32_t n) {
  using T = element_of<Tensor>;
  // A remainder by zero is undefined, so this is refused before any element is written.
  if (n == 0) {
    neurons::detail::report_refusal("init_random_x: granularity 0, tensor left unchanged");
    return;
  }
  for (size_t i = 0; i < t->dim->rank; ++i) {
    const auto r = static_cast<int32_t>(xrand());
    const int32_t m = r % n;
    // The remainder picks a step on an even grid from a towards b: with a = 2, b = 4, n = 10 and m
    // = 3 the element is 3 * 2 / 10 + 2 = 2.6. Remainders 0 to n - 1 start at a itself and stop
    // one step short of b.
    t->x[i] = static_cast<T>(m) * (b - a) / static_cast<T>(n) + a;
  }
}

}  // namespace

extern "C" {
// S completes the function and tensor type names, and C is the type of the bounds of the random
// fill. The stringized S puts the entry point's own name into refusal messages.
#define DEFINE_TENSOR_CORE(S, C)                                                               \
  tensor_TYPE_##S *CREATE_TENSOR_TYPE_##S(dimension *d) {                                       \
    return create_tensor<tensor_TYPE_##S>(d);                                                   \
  }                                                                                             \
  void _RECREATE_TENSOR_IF_NOT_THE_SAME_DIM_OR_NULL_TYPE_##S(tensor_TYPE_##S **t,               \
                                                             dimension *d) {                    \
    recreate_tensor(t, d);                                                                      \
  }                                                                                             \
  tensor_TYPE_##S *init_tensor_head_TYPE_##S(tensor_TYPE_##S *src, dimension *d) {              \
    return view_of(src, d, false, "init_tensor_head_TYPE_" #S);                                 \
  }                                                                                             \
  tensor_TYPE_##S *init_tensor_tail_TYPE_##S(tensor_TYPE_##S *src, dimension *d) {              \
    return view_of(src, d, true, "init_tensor_tail_TYPE_" #S);                                  \
  }                                                                                             \
  tensor_TYPE_##S *init_copy_tensor_head_TYPE_##S(const tensor_TYPE_##S *src, dimension *d) {   \
    return copy_of_part(src, d, false, "init_copy_tensor_head_TYPE_" #S);                       \
  }                                                                                             \
  tensor_TYPE_##S *init_copy_tensor_tail_TYPE_##S(const tensor_TYPE_##S *src, dimension *d) {   \
    return copy_of_part(src, d, true, "init_copy_tensor_tail_TYPE_" #S);                        \
  }                                                                                             \
  tensor_TYPE_##S *CREATE_TENSOR_FROM_CPY_DIM_TYPE_##S(const dimension *d) {                    \
    return create_from_copied_dim<tensor_TYPE_##S>(d);                                          \
  }                                                                                             \
  tensor_TYPE_##S *CLONE_TENSOR_TYPE_##S(const tensor_TYPE_##S *t) { return clone_tensor(t); }  \
  int32_t copy_tensor_TYPE_##S(tensor_TYPE_##S *dst, const tensor_TYPE_##S *src) {              \
    return copy_tensor(dst, src);                                                               \
  }                                                                                             \
  void free_tensor_TYPE_##S(tensor_TYPE_##S *t) { free_tensor(t); }                             \
  void init_random_x_TYPE_##S(tensor_TYPE_##S *t, C a, C b, int32_t n) {                        \
    init_random_x(t, a, b, n);                                                                  \
  }
// Each element type listed by NEURONS_TENSOR_TYPES gets the whole set of functions, so a function
// added to the macro appears for all of them.
NEURONS_TENSOR_TYPES(DEFINE_TENSOR_CORE)
#undef DEFINE_TENSOR_CORE
}
