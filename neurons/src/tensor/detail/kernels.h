// Product kernels shared by the single-threaded and threaded products.
//
// Every kernel works on row-major matrices: C (rows x n) = L (rows x k) times R (k x n), each
// element C[i][c] summed from 0 over j = 0 .. k-1 in increasing order, one multiply then one add
// per term, in the element type. Both tensor layouts reduce to this form: with `endian` true
// L, R and C are A, B and the result; with `endian` false they are B, A and the result, each read
// as the transpose of the true-layout matrix. The outer product is the same with k = 1 and no sum.
// Every instruction-set path gives the same bits as the plain loop, NaNs included: each term's
// multiply takes the factor `first` names as its first operand, and each add the running sum (see
// ordered_ops.h). The tensor products' order (B x A in a contraction, A x B in an outer product)
// is the L factor first for a contraction with `endian` false and an outer product with it true,
// the R factor first otherwise: contraction_first and outer_first give it.
#pragma once

#include <cstdint>

namespace neurons::detail {

enum class first_factor : bool { left, right };

// The first factor of the tensor products under the layout in force: B's elements in a
// contraction, A's in an outer product.
inline first_factor contraction_first(bool layout_endian) {
  return layout_endian ? first_factor::right : first_factor::left;
}
inline first_factor outer_first(bool layout_endian) {
  return layout_endian ? first_factor::left : first_factor::right;
}

// The elements of C at linear positions [begin, end).
void contract_range(const float *l, const float *r, float *c, uint64_t n, uint64_t k,
                    uint64_t begin, uint64_t end, first_factor first);
void contract_range(const double *l, const double *r, double *c, uint64_t n, uint64_t k,
                    uint64_t begin, uint64_t end, first_factor first);
// The elements of C in rows [row0, row0 + rows) and columns [col0, col0 + cols).
void contract_rect(const float *l, const float *r, float *c, uint64_t n, uint64_t k, uint64_t row0,
                   uint64_t rows, uint64_t col0, uint64_t cols, first_factor first);
void contract_rect(const double *l, const double *r, double *c, uint64_t n, uint64_t k,
                   uint64_t row0, uint64_t rows, uint64_t col0, uint64_t cols, first_factor first);

// Outer product C[i][c] = L[i] * R[c], C of n columns: positions [begin, end), or a rectangle.
void outer_range(const float *l, const float *r, float *c, uint64_t n, uint64_t begin,
                 uint64_t end, first_factor first);
void outer_range(const double *l, const double *r, double *c, uint64_t n, uint64_t begin,
                 uint64_t end, first_factor first);
void outer_rect(const float *l, const float *r, float *c, uint64_t n, uint64_t row0, uint64_t rows,
                uint64_t col0, uint64_t cols, first_factor first);
void outer_rect(const double *l, const double *r, double *c, uint64_t n, uint64_t row0,
                uint64_t rows, uint64_t col0, uint64_t cols, first_factor first);

}  // namespace neurons::detail
