// Shapes and the mapping between linear positions and coordinates.
#include "neurons/dimension_t.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/detail/alloc.h"
#include "shape/detail/axis_walk.h"
#include "shape/detail/extent_product.h"

using neurons::detail::alloc_array;
using neurons::detail::alloc_record;
using neurons::detail::fastest_first_walk;
using neurons::detail::slowest_first_walk;

extern "C" {

// Builds shapes and converts between linear positions and per-axis coordinates. Extents live in
// perm and their product in rank; constructors that know the extents finish with updateRankDim,
// because equality tests and coordinate conversion read the stored rank instead of multiplying
// again. The conversions share `endian`: when true the last axis varies fastest, when false the
// first. A linked list can also gather extents one at a time before being turned into a shape.
bool endian = true;

bool isLessEqThan(int64_t a, int64_t b) { return a <= b; }
bool isLessThan(int64_t a, int64_t b) { return a < b; }
bool isGreatEqThan(int64_t a, int64_t b) { return a >= b; }
bool isGreatThan(int64_t a, int64_t b) { return a > b; }
int64_t incr(int64_t a) { return a + 1; }
int64_t decr(int64_t a) { return a - 1; }

// A product of extents too large for a size_t is held as SIZE_MAX, a count no array can have, so
// every allocation or bounds check that reads it refuses instead of working on a wrapped count.
void updateRankDim(dimension *d) {
  if (!neurons::detail::extent_product(d->perm, d->size, &d->rank)) d->rank = SIZE_MAX;
}

// The extents are still to be filled in here, so a caller writes perm first and then calls
// updateRankDim.
dimension *create_dim(size_t n) { return CREATE_PERMUTATION_TYPE_SIZE_T(n); }

// Keeps the pointer `values` itself, not a copy: the array must live as long as the dimension, and
// a later change to it leaves rank stale until updateRankDim runs again.
dimension *init_dim(size_t *values, size_t n) {
  auto *d = alloc_record<dimension>();
  d->size = n;
  d->perm = values;
  updateRankDim(d);
  return d;
}

dimension *init_copy_dim(const size_t *values, size_t n) {
  dimension *d = INIT_COPY_PERMUTATION_TYPE_SIZE_T(values, n);
  if (d != nullptr) updateRankDim(d);
  return d;
}

// The rank is recomputed from the extents rather than taken over from d.
dimension *clone_dim(const dimension *d) { return init_copy_dim(d->perm, d->size); }

dimension *create_reverse_dim(size_t n) {
  dimension *d = create_dim(n);
  if (d == nullptr) return nullptr;
  for (size_t k = 0; k < n; ++k) d->perm[k] = n - 1 - k;
  updateRankDim(d);
  return d;
}

dimension *create_binary_dim(size_t n) {
  dimension *d = create_dim(n);
  if (d == nullptr) return nullptr;
  // Three axes give rank 8; with a 64-bit size_t, 64 axes would need 2^64, so rank becomes
  // SIZE_MAX.
  for (size_t k = 0; k < n; ++k) d->perm[k] = 2;
  updateRankDim(d);
  return d;
}

void free_dimension(dimension *d) { free_permut_TYPE_SIZE_T(d); }

bool is_equal_dim(const dimension *a, const dimension *b) {
  if (a->size != b->size) return false;
  // A cheap rejection before the extents are compared, which also means a stale rank makes shapes
  // with the same extents unequal.
  if (a->rank != b->rank) return false;
  for (size_t k = 0; k < a->size; ++k)
    if (a->perm[k] != b->perm[k]) return false;
  return true;
}

// Each coordinate is weighted by the product of the faster axes' extents. With `endian` true,
// extents 2, 3, 4 and coordinates 1, 2, 3 give 3*1 + 2*4 + 1*12 = 23. Coordinates are not checked
// against the extents.
int64_t signedLineFromCoord(const size_t *coords, const dimension *d) {
  int64_t weight = 1, sum = 0;
  const auto walk = fastest_first_walk(d->size);
  for (int64_t k = walk.start; walk.holds(k); k = walk.step(k)) {
    sum += static_cast<int64_t>(coords[k]) * weight;
    weight *= static_cast<int64_t>(d->perm[k]);
  }
  return sum;
}

void signedvCoordFromLin(size_t *coords, int64_t lin, const dimension *d) {
  if (d->size == 0) return;
  size_t stride = d->rank;
  auto rest = static_cast<size_t>(lin);
  const auto walk = slowest_first_walk(d->size);
  for (int64_t k = walk.start; walk.holds(k); k = walk.step(k)) {
    // an extent of 0 leaves nothing to divide: every coordinate past it is 0
    stride = d->perm[k] == 0 ? 0 : stride / d->perm[k];
    // For position 23 in extents 2, 3, 4 with `endian` true, stride 24/2 = 12 gives coordinate 1
    // and rest 11, then stride 12/3 = 4 gives 2 and rest 3.
    coords[k] = stride == 0 ? 0 : rest / stride;
    rest = stride == 0 ? rest : rest % stride;
  }
  coords[endian ? d->size - 1 : 0] = rest;
}

// The caller owns the returned array.
size_t *signedCoordFromLin(int64_t lin, const dimension *d) {
  size_t *coords = alloc_array<size_t>(d->size);
  signedvCoordFromLin(coords, lin, d);
  return coords;
}

int64_t LineFromCoord(const size_t *coords, const dimension *d) {
  return signedLineFromCoord(coords, d);
}
void vCoordFromLin(size_t *coords, int64_t lin, const dimension *d) {
  signedvCoordFromLin(coords, lin, d);
}
size_t *CoordFromLin(int64_t lin, const dimension *d) { return signedCoordFromLin(lin, d); }

void append_in_list_perm(list_perm **head, size_t value) {
  auto *cell = alloc_record<list_perm>();
  cell->value = value;
  cell->next = nullptr;
  if (*head == nullptr) {
    cell->index = 0;
    *head = cell;
    return;
  }
  list_perm *last = *head;
  while (last->next != nullptr) last = last->next;
  // Numbering continues from the last cell, so a list grown from a null head is indexed 0, 1, 2 in
  // order of appending.
  cell->index = last->index + 1;
  last->next = cell;
}

dimension *create_dim_from_list_perm(const list_perm *head) {
  if (head == nullptr) return nullptr;
  const list_perm *last = head;
  while (last->next != nullptr) last = last->next;
  dimension *d = create_dim(last->index + 1);
  // An index that no cell carries keeps extent 0 instead of an indeterminate value.
  std::memset(d->perm, 0, d->size * sizeof(size_t));
  // The last cell's index fixed the size, so a cell with a larger index is skipped rather than
  // written past perm.
  for (const list_perm *cell = head; cell != nullptr; cell = cell->next)
    if (cell->index < d->size) d->perm[cell->index] = cell->value;
  updateRankDim(d);
  return d;
}

void free_list_perm_in_dim(list_perm *head) {
  while (head != nullptr) {
    // The link must be read before its cell is freed.
    list_perm *next = head->next;
    std::free(head);
    head = next;
  }
}

}  // extern "C"
