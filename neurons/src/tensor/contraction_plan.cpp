// Cutting the operands' shapes into the parts a contraction needs.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "runtime/detail/alloc.h"
#include "runtime/detail/last_error.h"
#include "shape/detail/extent_product.h"
#include "tensor/detail/kernels_plan.h"

namespace neurons::detail {
namespace {

// A new dimension on a copy of `count` of d's extents starting at axis `first`; 0 axes allowed.
dimension *copy_of_axes(const dimension *d, size_t first, size_t count) {
  auto *extents = alloc_array<size_t>(count);
  subArray(extents, d->perm, 0, count, first);
  return init_dim(extents, count);
}

}  // namespace

namespace {

// The refusals and the note on unequal extents, away from the products' common path.
__attribute__((noinline, cold)) bool checked_contract(const dimension *a, const dimension *b,
                                                      uint64_t n, const char *operation) {
  const uint64_t p = a->size;
  const uint64_t q = b->size;
  if (n == 0 || n > p || n > q) {
    report_refusal("%s: cannot contract %" PRIu64 " axes of operands of %" PRIu64 " and %" PRIu64
                   " axes",
                   operation, n, p, q);
    return false;
  }
  if (p + q == 2 * n) {
    report_refusal("%s: contracting all %" PRIu64 " axes leaves a result without axes", operation,
                   n);
    return false;
  }
  // Unequal contracted extents are contracted over the smaller one, as defined; the caller learns
  // it from the last error.
  for (uint64_t i = 0; i < n; ++i)
    if (a->perm[p - n + i] != b->perm[i]) {
      set_last_error("%s: contracted axis %" PRIu64 " has extents %zu and %zu; contracted over %zu",
                     operation, i, a->perm[p - n + i], b->perm[i],
                     std::min(a->perm[p - n + i], b->perm[i]));
      break;
    }
  return true;
}

// Whether n axes contract: decided inline when the count leaves free axes and the contracted
// extents are equal, as in nearly every product; anything else goes through checked_contract.
inline bool within_contract(const dimension *a, const dimension *b, uint64_t n,
                            const char *operation) {
  const uint64_t p = a->size;
  const uint64_t q = b->size;
  bool ordinary = n != 0 && n <= p && n <= q && p + q != 2 * n;
  for (uint64_t i = 0; ordinary && i < n; ++i) ordinary = a->perm[p - n + i] == b->perm[i];
  return ordinary || checked_contract(a, b, n, operation);
}

// The free extents' products of both operands, when the result they make has an element count
// that an array of the widest element type can hold; otherwise a refusal.
bool result_fits(const dimension *a, const dimension *b, uint64_t n, const char *operation,
                 uint64_t *m, uint64_t *n_free) {
  size_t mm = 0, nn = 0;
  uint64_t count = 0;
  if (extent_product(a->perm, a->size - n, &mm) && extent_product(b->perm + n, b->size - n, &nn) &&
      count_product(mm, nn, &count) && count <= SIZE_MAX / sizeof(double)) {
    *m = mm;
    *n_free = nn;
    return true;
  }
  report_refusal("%s: the result would have more elements than an array can hold", operation);
  return false;
}

}  // namespace

bool contraction_sizes(const dimension *a, const dimension *b, uint64_t n, const char *operation,
                       uint64_t *m, uint64_t *n_free, uint64_t *k) {
  if (!within_contract(a, b, n, operation)) return false;
  const uint64_t p = a->size;
  uint64_t mm = 1, nn = 1, kk = 1;
  if (!result_fits(a, b, n, operation, &mm, &nn)) return false;
  for (uint64_t i = 0; i < n; ++i) kk *= std::min(a->perm[p - n + i], b->perm[i]);
  *m = mm;
  *n_free = nn;
  *k = kk;
  return true;
}

// Expects an n that within_contract would accept, since the unsigned subtractions wrap for a
// larger one.
bool is_contraction_shape(const dimension *d, const dimension *a, const dimension *b, uint64_t n) {
  const uint64_t free_a = a->size - n;
  if (d->size != free_a + b->size - n) return false;
  uint64_t rank = 1;
  for (uint64_t i = 0; i < d->size; ++i) {
    // Past a's free axes the index moves to b's, skipping its n contracted ones. With a = {2, 3,
    // 4}, b = {4, 5} and n = 1, i = 2 reads b->perm[1], which is 5.
    const size_t e = i < free_a ? a->perm[i] : b->perm[n + i - free_a];
    if (d->perm[i] != e) return false;
    rank *= e;
  }
  return d->rank == rank;
}

// Joins the free axes of a and b in that order, the layout is_contraction_shape tests for: {2, 3,
// 4} and {4, 5} over one axis give {2, 3, 5}. n must already be checked.
dimension *new_contraction_shape(const dimension *a, const dimension *b, uint64_t n) {
  const uint64_t free_a = a->size - n;
  const uint64_t size = free_a + b->size - n;
  auto *extents = alloc_array<size_t>(size);
  concatArray(extents, a->perm, b->perm, 0, 0, free_a, n, b->size);
  return init_dim(extents, size);
}

bool make_contraction_plan(const dimension *a, const dimension *b, uint64_t n,
                           const char *operation, contraction_plan *plan) {
  if (!within_contract(a, b, n, operation)) return false;
  uint64_t m = 0, nf = 0;
  if (!result_fits(a, b, n, operation, &m, &nf)) return false;
  const uint64_t p = a->size;
  const uint64_t q = b->size;
  plan->a_free = copy_of_axes(a, 0, p - n);
  plan->a_contracted = copy_of_axes(a, p - n, n);
  plan->b_contracted = copy_of_axes(b, 0, n);
  plan->b_free = copy_of_axes(b, n, q - n);
  plan->k = nullptr;
  min_copy_dimension(&plan->k, plan->a_contracted, plan->b_contracted);
  updateRankDim(plan->k);
  plan->m = plan->a_free->rank;
  plan->n = plan->b_free->rank;
  plan->rank_k = plan->k->rank;
  return true;
}

// The new dimension is not part of the plan and outlives free_contraction_plan.
dimension *contraction_result_dim(const contraction_plan &plan) {
  dimension *d = nullptr;
  add_dimension(&d, plan.a_free, plan.b_free);
  updateRankDim(d);
  return d;
}

// The pointers are not cleared, so call this once per successful make_contraction_plan and do not
// use the dimensions afterwards.
void free_contraction_plan(contraction_plan &plan) {
  free_dimension(plan.a_free);
  free_dimension(plan.a_contracted);
  free_dimension(plan.b_contracted);
  free_dimension(plan.b_free);
  free_dimension(plan.k);
}

}  // namespace neurons::detail
