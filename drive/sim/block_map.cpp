// Points and the block map: construction, membership, distances and the bounding box.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "sim/drive_alloc.h"
#include "neurons/tensor/products.h"
#include "sim/vehicle.h"

namespace {

using drive::detail::alloc_record;
using drive::detail::alloc_zeroed;

// The rank of a dimension is its number of elements, not of axes, so a point made by
// create_coordinate(3) counts 3 components on its single axis.
size_t components(const coordinate *c) { return c->dim->rank; }

coordinate *copy_of(const coordinate *c) { return CLONE_TENSOR_TYPE_FLOAT(c); }

// Lower and upper corner of block i on axis k hold p[k] between them, faces included.
bool axis_holds(const blocks *m, size_t i, size_t k, const coordinate *p) {
  // Both comparisons are false for a NaN component, so such a point lies in no block.
  return m->lower[i]->x[k] <= p->x[k] && p->x[k] <= m->upper[i]->x[k];
}

// Block i holds p on every axis; p has the map's component count.
bool holds_every_axis(const blocks *m, size_t i, const coordinate *p) {
  for (size_t k = 0; k < m->nb_dims; ++k)
    if (!axis_holds(m, i, k, p)) return false;
  return true;
}

void free_pair(coordinate **pair) {
  if (pair == nullptr) return;
  free_coordinate(pair[0]);
  free_coordinate(pair[1]);
  std::free(pair);
}

}  // namespace

extern "C" {

coordinate *create_coordinate(size_t n) {
  dimension *d = create_dim(1);
  // The extent has to be in place before the tensor is created from d.
  d->perm[0] = n;
  return CREATE_TENSOR_TYPE_FLOAT(d);
}

void free_coordinate(coordinate *c) { free_tensor_TYPE_FLOAT(c); }

// The count comes from c alone, so values must hold at least that many floats.
void copy_coordinate(coordinate *c, const float *values) {
  for (size_t k = 0; k < components(c); ++k) c->x[k] = values[k];
}

void printCoordinate(const coordinate *c, const char *name) {
  for (size_t k = 0; k < components(c); ++k) std::printf(" %f,", static_cast<double>(c->x[k]));
  std::printf("{%s} [ %ld ]\n", name, static_cast<long>(components(c)));
}

// Returns the root of the summed squares: (0, 0) and (3, 4) give 9 + 16 = 25, hence 5. Points of
// different component counts give -1, which no real distance can be.
float distance2_coordinate(const coordinate *a, const coordinate *b) {
  if (components(a) != components(b)) return -1.0f;
  float sum = 0.0f;
  for (size_t k = 0; k < components(a); ++k) {
    const float diff = a->x[k] - b->x[k];
    sum += diff * diff;
  }
  return static_cast<float>(std::sqrt(static_cast<double>(sum)));
}

float scalar_product(const coordinate *a, const coordinate *b) {
  return scalarProduct_0_TYPE_FLOAT(a, b);
}

float vector_norm2(const coordinate *a) {
  return static_cast<float>(std::sqrt(static_cast<double>(scalar_product(a, a))));
}

blocks *create_blocks(size_t nb_blocks, size_t nb_dims) {
  auto *m = alloc_record<blocks>();
  m->nb_blocks = nb_blocks;
  m->nb_dims = nb_dims;
  m->lower = alloc_zeroed<coordinate *>(nb_blocks);
  m->upper = alloc_zeroed<coordinate *>(nb_blocks);
  for (size_t i = 0; i < nb_blocks; ++i) {
    m->lower[i] = create_coordinate(nb_dims);
    m->upper[i] = create_coordinate(nb_dims);
  }
  // No box is cached yet; the first update_bounds_limits_blocks computes it.
  m->bounds = nullptr;
  m->bounds_valid = false;
  m->visited = alloc_zeroed<unsigned char>(nb_blocks);
  return m;
}

void free_blocks(blocks *m) {
  if (m == nullptr) return;
  for (size_t i = 0; i < m->nb_blocks; ++i) {
    free_coordinate(m->lower[i]);
    free_coordinate(m->upper[i]);
  }
  std::free(m->lower);
  std::free(m->upper);
  free_pair(m->bounds);
  std::free(m->visited);
  std::free(m);
}

bool is_in_block_index(const blocks *m, size_t i, const coordinate *p) {
  // The count is checked before any axis is compared, because holds_every_axis reads nb_dims
  // components of p without looking at its size.
  if (components(p) != m->nb_dims || i >= m->nb_blocks) return false;
  return holds_every_axis(m, i, p);
}

// Returns the block's index plus one, so that 0 can mean "in no block". Where blocks overlap or
// share a face the lowest index wins: a point in blocks 2 and 4 gives 3.
int is_in_blocks(const blocks *m, const coordinate *p) {
  if (components(p) != m->nb_dims) return 0;
  // a block holds p when every axis does, so the first axis that does not settles it
  for (size_t i = 0; i < m->nb_blocks; ++i)
    if (holds_every_axis(m, i, p)) return static_cast<int>(i + 1);
  return 0;
}

coordinate **bounds_limits_blocks(const blocks *m) {
  if (m->nb_blocks == 0) return nullptr;
  auto **pair = alloc_zeroed<coordinate *>(2);
  // The box starts as copies of block 0's corners, since widening it in place must not move the
  // block itself. The caller owns the pair and both points.
  coordinate *lo = pair[0] = copy_of(m->lower[0]);
  coordinate *hi = pair[1] = copy_of(m->upper[0]);
  for (size_t i = 1; i < m->nb_blocks; ++i) {
    for (size_t k = 0; k < m->nb_dims; ++k) {
      // every corner of the block may extend the box, whichever side it is on
      for (const float c : {m->lower[i]->x[k], m->upper[i]->x[k]}) {
        // With block 0 spanning 0 to 2 on an axis and block 1 stored as lower 5, upper 3, the 5
        // raises hi and the box becomes 0 to 5.
        if (c < lo->x[k]) lo->x[k] = c;
        if (c > hi->x[k]) hi->x[k] = c;
      }
    }
  }
  return pair;
}

void update_bounds_limits_blocks(blocks *m) {
  // A valid box is returned to as it stands, so code that moves a corner afterwards must clear
  // bounds_valid to have it recomputed.
  if (m->bounds_valid) return;
  coordinate **pair = bounds_limits_blocks(m);
  if (pair == nullptr) return;  // no blocks: nothing to bound, nothing cached
  free_pair(m->bounds);
  m->bounds = pair;
  m->bounds_valid = true;
}

blocks *block_neighbord_Point(const coordinate *p, const float *half) {
  const size_t n = components(p);
  blocks *m = create_blocks(1, n);
  for (size_t k = 0; k < n; ++k) {
    m->lower[0]->x[k] = p->x[k] - half[k];
    m->upper[0]->x[k] = p->x[k] + half[k];
  }
  return m;
}

}  // extern "C"
