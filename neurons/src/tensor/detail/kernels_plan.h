// The shapes a contraction works on: A-free, A-contracted, B-contracted, B-free and K (the
// element-wise minimum of the two contracted parts), with the ranks the kernels need.
#pragma once

#include <cstdint>

#include "neurons/dimension_t.h"

namespace neurons::detail {

struct contraction_plan {
  dimension *a_free;
  dimension *a_contracted;
  dimension *b_contracted;
  dimension *b_free;
  dimension *k;
  uint64_t m;       // A-free rank
  uint64_t n;       // B-free rank
  uint64_t rank_k;  // K rank
};

// M, N and K of contracting a's last n axes with b's first n, found without allocating; false (with
// the message of make_contraction_plan) outside the contract.
bool contraction_sizes(const dimension *a, const dimension *b, uint64_t n, const char *operation,
                       uint64_t *m, uint64_t *n_free, uint64_t *k);
// True when d is the result shape: a's first p - n extents followed by b's last q - n.
bool is_contraction_shape(const dimension *d, const dimension *a, const dimension *b, uint64_t n);
// A new dimension holding that shape, rank computed.
dimension *new_contraction_shape(const dimension *a, const dimension *b, uint64_t n);

// The five part dimensions, as the coordinate version walks them. When n is 0 or exceeds either
// operand's axes, or the result would have no axes, prints one line on standard error naming
// operation and returns false with nothing allocated.
bool make_contraction_plan(const dimension *a, const dimension *b, uint64_t n,
                           const char *operation, contraction_plan *plan);
// A new dimension: A-free's extents then B-free's, rank computed.
dimension *contraction_result_dim(const contraction_plan &plan);
void free_contraction_plan(contraction_plan &plan);

}  // namespace neurons::detail
