// Chooses the product kernel for this processor once, and cuts ranges of linear positions into
// rectangles the kernels work on.
#include "tensor/detail/kernels.h"
#include "tensor/detail/kernels_impl.h"

namespace neurons::detail {
namespace {

enum class vector_isa { avx512, avx2, base };

vector_isa best_isa() {
  static const vector_isa isa = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return vector_isa::avx512;
    if (__builtin_cpu_supports("avx2")) return vector_isa::avx2;
    return vector_isa::base;
  }();
  return isa;
}

// Rectangles narrower than one 32-byte vector, as the layers of small networks give, cost more in
// the vector kernels' setup than in their arithmetic: the plain loop's operations compute them
// (for contractions with eight rows' sums side by side), which every path matches bit for bit.
template <typename T>
bool is_narrow(uint64_t cols) {
  return cols * sizeof(T) < 32;
}

// The choice is inlined into each caller: a call of its own cost a small product (a 4-term vector
// times a 4x24 matrix, 16 ns) about a nanosecond.
template <typename T>
[[gnu::always_inline]] inline void contract_rect_any(const T *l, const T *r, T *c, uint64_t n,
                                                     uint64_t k, uint64_t row0, uint64_t rows,
                                                     uint64_t col0, uint64_t cols,
                                                     first_factor first) {
  if (is_narrow<T>(cols)) {
    if (best_isa() == vector_isa::base)
      return kernels::contract_rect_narrow(l, r, c, n, k, row0, rows, col0, cols, first);
    return kernels::contract_rect_narrow_avx2(l, r, c, n, k, row0, rows, col0, cols, first);
  }
  switch (best_isa()) {
    case vector_isa::avx512:
      return kernels::contract_rect_avx512(l, r, c, n, k, row0, rows, col0, cols, first);
    case vector_isa::avx2:
      return kernels::contract_rect_avx2(l, r, c, n, k, row0, rows, col0, cols, first);
    case vector_isa::base:
      return kernels::contract_rect_base(l, r, c, n, k, row0, rows, col0, cols, first);
  }
}

template <typename T>
[[gnu::always_inline]] inline void outer_rect_any(const T *l, const T *r, T *c, uint64_t n,
                                                  uint64_t row0, uint64_t rows, uint64_t col0,
                                                  uint64_t cols, first_factor first) {
  if (is_narrow<T>(cols))
    return kernels::outer_rect_scalar(l, r, c, n, row0, rows, col0, cols, first);
  switch (best_isa()) {
    case vector_isa::avx512:
      return kernels::outer_rect_avx512(l, r, c, n, row0, rows, col0, cols, first);
    case vector_isa::avx2:
      return kernels::outer_rect_avx2(l, r, c, n, row0, rows, col0, cols, first);
    case vector_isa::base:
      return kernels::outer_rect_base(l, r, c, n, row0, rows, col0, cols, first);
  }
}

// Positions [begin, end) of a matrix of n columns are a tail of one row, whole rows and the head
// of another row; rect(row0, rows, col0, cols) computes one such rectangle.
template <typename Rect>
void for_each_rect(uint64_t n, uint64_t begin, uint64_t end, Rect rect) {
  if (begin >= end) return;
  uint64_t row = begin / n;
  const uint64_t col = begin % n;
  const uint64_t last_row = end / n;
  const uint64_t last_col = end % n;
  if (row == last_row) return rect(row, 1, col, last_col - col);
  if (col > 0) rect(row++, 1, col, n - col);
  if (last_row > row) rect(row, last_row - row, 0, n);
  if (last_col > 0) rect(last_row, 1, 0, last_col);
}

template <typename T>
void contract_range_any(const T *l, const T *r, T *c, uint64_t n, uint64_t k, uint64_t begin,
                        uint64_t end, first_factor first) {
  for_each_rect(n, begin, end, [&](uint64_t row0, uint64_t rows, uint64_t col0, uint64_t cols) {
    contract_rect_any(l, r, c, n, k, row0, rows, col0, cols, first);
  });
}

template <typename T>
void outer_range_any(const T *l, const T *r, T *c, uint64_t n, uint64_t begin, uint64_t end,
                     first_factor first) {
  for_each_rect(n, begin, end, [&](uint64_t row0, uint64_t rows, uint64_t col0, uint64_t cols) {
    outer_rect_any(l, r, c, n, row0, rows, col0, cols, first);
  });
}

}  // namespace

void contract_range(const float *l, const float *r, float *c, uint64_t n, uint64_t k,
                    uint64_t begin, uint64_t end, first_factor first) {
  contract_range_any(l, r, c, n, k, begin, end, first);
}
void contract_range(const double *l, const double *r, double *c, uint64_t n, uint64_t k,
                    uint64_t begin, uint64_t end, first_factor first) {
  contract_range_any(l, r, c, n, k, begin, end, first);
}
void contract_rect(const float *l, const float *r, float *c, uint64_t n, uint64_t k, uint64_t row0,
                   uint64_t rows, uint64_t col0, uint64_t cols, first_factor first) {
  contract_rect_any(l, r, c, n, k, row0, rows, col0, cols, first);
}
void contract_rect(const double *l, const double *r, double *c, uint64_t n, uint64_t k,
                   uint64_t row0, uint64_t rows, uint64_t col0, uint64_t cols, first_factor first) {
  contract_rect_any(l, r, c, n, k, row0, rows, col0, cols, first);
}
void outer_range(const float *l, const float *r, float *c, uint64_t n, uint64_t begin, uint64_t end,
                 first_factor first) {
  outer_range_any(l, r, c, n, begin, end, first);
}
void outer_range(const double *l, const double *r, double *c, uint64_t n, uint64_t begin,
                 uint64_t end, first_factor first) {
  outer_range_any(l, r, c, n, begin, end, first);
}
void outer_rect(const float *l, const float *r, float *c, uint64_t n, uint64_t row0, uint64_t rows,
                uint64_t col0, uint64_t cols, first_factor first) {
  outer_rect_any(l, r, c, n, row0, rows, col0, cols, first);
}
void outer_rect(const double *l, const double *r, double *c, uint64_t n, uint64_t row0,
                uint64_t rows, uint64_t col0, uint64_t cols, first_factor first) {
  outer_rect_any(l, r, c, n, row0, rows, col0, cols, first);
}

}  // namespace neurons::detail
