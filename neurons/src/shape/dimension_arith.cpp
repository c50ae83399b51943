// Shape arithmetic: cutting, joining, combining and splitting dimensions, growing the slowest
// axis, and the size_t array helpers the products use to cut and join coordinate tuples.
#include <algorithm>
#include <cstdio>

#include "neurons/dimension_t.h"
#include "runtime/detail/alloc.h"
#include "runtime/detail/last_error.h"

using neurons::detail::alloc_record;

namespace {

// A new dimension owning a copy of `count` extents starting at `first`; null for count = 0.
dimension *copy_axes(const size_t *first, size_t count) { return init_copy_dim(first, count); }

// A new record whose extents are `count` entries of another dimension's array, starting at
// `first`; it owns nothing but itself.
dimension *view_axes(size_t *first, size_t count) {
  if (count == 0) return nullptr;
  auto *view = alloc_record<dimension>();
  view->size = count;
  // Shares the source's array: the view is usable only while that array lives, and a write through
  // either one shows in both.
  view->perm = first;
  updateRankDim(view);
  return view;
}

// The axis that grows a tensor by whole slices, keeping every element at its linear position.
size_t slowest_axis(const dimension *d) { return endian ? 0 : d->size - 1; }

void step_slowest_extent(dimension *d, const char *operation, bool up) {
  // Without an axis, size - 1 in slowest_axis could wrap to a huge index, so the call is refused
  // before perm is read.
  if (d->size == 0) {
    neurons::detail::report_refusal("%s: the dimension has no axis", operation);
    return;
  }
  size_t &extent = d->perm[slowest_axis(d)];
  extent = up ? extent + 1 : extent - 1;
}

}  // namespace

extern "C" {

// Drops the last a axes: {2, 3, 4} with a = 1 gives {2, 3}. With a = 0 it copies the whole shape.
dimension *sub_copy_minus_dim_head(const dimension *d, size_t a) {
  if (a >= d->size) return nullptr;
  return copy_axes(d->perm, d->size - a);
}

// Drops the first a axes instead: {2, 3, 4} with a = 1 gives {3, 4}.
dimension *sub_copy_minus_dim_tail(const dimension *d, size_t a) {
  if (a >= d->size) return nullptr;
  return copy_axes(d->perm + a, d->size - a);
}

dimension *sub_copy_dim_head(const dimension *d, size_t a) {
  if (a >= d->size || a == 0) return nullptr;
  return copy_axes(d->perm, a);
}

// Keeps the last a axes: {2, 3, 4} with a = 2 starts at index 1 and gives {3, 4}. Asking for none
// or for all of them gives null.
dimension *sub_copy_dim_tail(const dimension *d, size_t a) {
  if (a >= d->size || a == 0) return nullptr;
  return copy_axes(d->perm + (d->size - a), a);
}

// Selects the same axes as sub_copy_minus_dim_head, but as a view into d's array.
dimension *sub_minus_dim_head(const dimension *d, size_t a) {
  if (a >= d->size) return nullptr;
  return view_axes(d->perm, d->size - a);
}

dimension *sub_minus_dim_tail(const dimension *d, size_t a) {
  if (a >= d->size) return nullptr;
  return view_axes(d->perm + a, d->size - a);
}

dimension *sub_dim_head(const dimension *d, size_t a) {
  if (a >= d->size || a == 0) return nullptr;
  return view_axes(d->perm, a);
}

dimension *sub_dim_tail(const dimension *d, size_t a) {
  if (a >= d->size || a == 0) return nullptr;
  return view_axes(d->perm + (d->size - a), a);
}

// Puts a's extents before b's: {2, 3} and {4} give {2, 3, 4}. *out becomes null when create_dim
// returns null.
void add_dimension(dimension **out, const dimension *a, const dimension *b) {
  dimension *joined = create_dim(a->size + b->size);
  if (joined != nullptr) {
    std::copy(a->perm, a->perm + a->size, joined->perm);
    std::copy(b->perm, b->perm + b->size, joined->perm + a->size);
    updateRankDim(joined);
  }
  *out = joined;
}

void add_copy_dimension(dimension **out, const dimension *a, const dimension *b) {
  add_dimension(out, a, b);
}

// Compares axes from index 0 and ignores the longer shape's extra ones: {5, 2, 7} and {3, 4} give
// {3, 2}. Neither input changes.
void min_copy_dimension(dimension **out, const dimension *a, const dimension *b) {
  dimension *smaller = create_dim(std::min(a->size, b->size));
  if (smaller != nullptr) {
    for (size_t k = 0; k < smaller->size; ++k)
      smaller->perm[k] = b->perm[k] < a->perm[k] ? b->perm[k] : a->perm[k];
    updateRankDim(smaller);
  }
  *out = smaller;
}

// Allocates nothing: *out is a or b itself. With different sizes the shorter one is chosen without
// comparing extents; with equal sizes a is overwritten by the smaller extents, so {5, 2} and {3,
// 4} turn a into {3, 2}.
void min_dimension(dimension **out, dimension *a, dimension *b) {
  dimension *chosen = a;
  if (b->size < a->size) {
    chosen = b;
  } else if (a->size == b->size) {
    for (size_t k = 0; k < a->size; ++k)
      if (a->perm[k] > b->perm[k]) a->perm[k] = b->perm[k];
  }
  updateRankDim(chosen);
  *out = chosen;
}

// Cuts axis k in two: {6, 4} with k = 0 and a = 2 gives *out1 = {4, 4} and *out2 = {2, 4}. Since a
// must be below the extent, the rest keeps at least 1. On a refused cut neither output is written.
void split_dim_part(const dimension *d, dimension **out1, dimension **out2, size_t k, size_t a) {
  if (k >= d->size || a >= d->perm[k]) return;
  dimension *rest = clone_dim(d);
  dimension *part = clone_dim(d);
  rest->perm[k] -= a;
  part->perm[k] = a;
  updateRankDim(rest);
  updateRankDim(part);
  *out1 = rest;
  *out2 = part;
}

void increment_dim_var(dimension *d) { step_slowest_extent(d, "increment_dim_var", true); }

void decrement_dim_var(dimension *d) { step_slowest_extent(d, "decrement_dim_var", false); }

// The range counts positions in dst, and offset shifts only the read: from = 2, to = 4, offset = 1
// copies src[3] and src[4] into dst[2] and dst[3].
void subArray(size_t *dst, const size_t *src, size_t from, size_t to, size_t offset) {
  for (size_t k = from; k < to; ++k) dst[k] = src[k + offset];
}

void concatArray(size_t *dst, const size_t *src1, const size_t *src2, size_t pos, size_t from1,
                 size_t to1, size_t from2, size_t to2) {
  // pos runs on through both loops, so the second range lands directly behind the first.
  for (size_t k = from1; k < to1; ++k) dst[pos++] = src1[k];
  for (size_t k = from2; k < to2; ++k) dst[pos++] = src2[k];
}

}  // extern "C"
