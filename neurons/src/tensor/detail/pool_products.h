// Contractions on the kept worker threads (runtime/detail/pool.h), for the block functions.
//
// pool_contract_rect computes what contract_rect (detail/kernels.h) computes, with the same
// arguments and the same bits, but cuts the rectangle into a grid of pieces (product_grid.h) run
// on the pool's workers. Work too small to pay for a second worker (fewer than
// pool_piece_work multiply-adds a piece) runs on the calling thread; so does everything when the
// pool is stopped.
#pragma once

#include <cstdint>

#include "tensor/detail/kernels.h"

namespace neurons::detail {

// The least work, in multiply-adds, worth handing to a further worker of the pool.
inline constexpr uint64_t pool_piece_work = uint64_t{1} << 17;

void pool_contract_rect(const float *l, const float *r, float *c, uint64_t n, uint64_t k,
                        uint64_t row0, uint64_t rows, uint64_t col0, uint64_t cols,
                        first_factor first);
void pool_contract_rect(const double *l, const double *r, double *c, uint64_t n, uint64_t k,
                        uint64_t row0, uint64_t rows, uint64_t col0, uint64_t cols,
                        first_factor first);

}  // namespace neurons::detail
