// Contractions cut into a grid of pieces run on the pool's workers.
#include "tensor/detail/pool_products.h"

#include "neurons/runtime/pool.h"

#include <algorithm>

#include "runtime/detail/pool.h"
#include "runtime/detail/workers.h"
#include "tensor/detail/kernels_plan.h"
#include "tensor/detail/kernels_tensor_api.h"
#include "tensor/detail/product_grid.h"

namespace neurons::detail {
namespace {

template <typename T>
void pool_rect(const T *l, const T *r, T *c, uint64_t n, uint64_t k, uint64_t row0, uint64_t rows,
               uint64_t col0, uint64_t cols, first_factor first) {
  const unsigned workers = pool_workers();
  const uint64_t work = work_product(work_product(rows, cols), k);
  const uint64_t pieces = std::clamp<uint64_t>(work / pool_piece_work, 1, workers);
  if (pieces < 2 || cols * sizeof(T) < 32) {
    contract_rect(l, r, c, n, k, row0, rows, col0, cols, first);
    return;
  }
  // Pieces side by side in a row must not share a cache line of C: each stores its partial sums
  // after every block of terms, and a line written by two workers moves between their caches each
  // time (64 x 128 x 784 with C 32 bytes off a line: 141 us a piece instead of 115). The grid is
  // laid over the columns from the line C's first column lies in, so its cuts fall on lines when
  // C's rows are a whole number of lines apart.
  constexpr uint64_t line = 64 / sizeof(T);
  const auto first_column = reinterpret_cast<uintptr_t>(c + row0 * n + col0);
  const uint64_t lead = first_column % sizeof(T) == 0 ? first_column % 64 / sizeof(T) : 0;
  const product_grid grid = choose_grid(rows, cols + lead, pieces, 256 / sizeof(T), line);
  pool_for(grid.pieces, [&](uint64_t p) {
    const product_piece piece = grid.piece(p);
    const uint64_t begin = std::max(piece.col0, lead) - lead;
    const uint64_t end = std::max(piece.col0 + piece.cols, lead) - lead;
    contract_rect(l, r, c, n, k, row0 + piece.row0, piece.rows, col0 + begin, end - begin, first);
  });
}

}  // namespace

void pool_contract_rect(const float *l, const float *r, float *c, uint64_t n, uint64_t k,
                        uint64_t row0, uint64_t rows, uint64_t col0, uint64_t cols,
                        first_factor first) {
  pool_rect(l, r, c, n, k, row0, rows, col0, cols, first);
}
void pool_contract_rect(const double *l, const double *r, double *c, uint64_t n, uint64_t k,
                        uint64_t row0, uint64_t rows, uint64_t col0, uint64_t cols,
                        first_factor first) {
  pool_rect(l, r, c, n, k, row0, rows, col0, cols, first);
}

}  // namespace neurons::detail

namespace {

template <typename Tensor>
void pool_contraction(Tensor **out, const Tensor *a, const Tensor *b, uint64_t n,
                      const char *operation) {
  uint64_t m = 0, nf = 0, k = 0;
  if (!neurons::detail::contraction_sizes(a->dim, b->dim, n, operation, &m, &nf, &k)) return;
  neurons::detail::prepare_contraction(out, a, b, n);
  const neurons::detail::matched_operands<Tensor> matched(a, b, n);
  const auto first = neurons::detail::contraction_first(endian);
  const auto *x_a = matched.a()->x;
  const auto *x_b = matched.b()->x;
  // with `endian` false the result, read as rows of A's free rank, is B x A (see kernels.h)
  if (endian)
    neurons::detail::pool_contract_rect(x_a, x_b, (*out)->x, nf, k, 0, m, 0, nf, first);
  else
    neurons::detail::pool_contract_rect(x_b, x_a, (*out)->x, m, k, 0, nf, 0, m, first);
}

}  // namespace

extern "C" {
#define DEFINE_POOL_PRODUCTS(S, C)                                                          \
  void neurons_pool_contractnProd_TYPE_##S(tensor_TYPE_##S **out, const tensor_TYPE_##S *a, \
                                           const tensor_TYPE_##S *b, uint64_t n) {          \
    pool_contraction(out, a, b, n, "neurons_pool_contractnProd_TYPE_" #S);                  \
  }
NEURONS_TENSOR_TYPES(DEFINE_POOL_PRODUCTS)
#undef DEFINE_POOL_PRODUCTS
}
