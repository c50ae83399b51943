// Product kernels shared by the single-threaded and threaded products.
//
// Every kernel works on row-major matrices: C (rows x n) = L (rows x k) times R (k x n), each
// element C[i][c] summed from 0 over j = 0 .. k-1 in increasing order, one multiply then one add
// per term, in the element type. Both tensor layouts reduce to this form: with `endian` true
// L, R and C are A, B and the result; with `endian` false they are B, A and the result, each read
// as the transpose of the true-layout matrix. The outer product is the same with k = 1 and no sum.
// Every instruction-set path gives the same bits as the plain loop.
#pragma once

#include <cstdint>

namespace neurons::detail {

// The elements of C at linear positions [begin, end).
void contract_range(const float *l, const float *r, float *c, uint64_t n, uint64_t k,
                    uint64_t begin, uint64_t end);
void contract_range(const double *l, const double *r, double *c, uint64_t n, uint64_t k,
                    uint64_t begin, uint64_t end);
// The elements of C in rows [row0, row0 + rows) and columns [col0, col0 + cols).
void contract_rect(const float *l, const float *r, float *c, uint64_t n, uint64_t k, uint64_t row0,
                   uint64_t rows, uint64_t col0, uint64_t cols);
void contract_rect(const double *l, const double *r, double *c, uint64_t n, uint64_t k,
                   uint64_t row0, uint64_t rows, uint64_t col0, uint64_t cols);

// Outer product C[i][c] = L[i] * R[c], C of n columns: positions [begin, end), or a rectangle.
void outer_range(const float *l, const float *r, float *c, uint64_t n, uint64_t begin,
                 uint64_t end);
void outer_range(const double *l, const double *r, double *c, uint64_t n, uint64_t begin,
                 uint64_t end);
void outer_rect(const float *l, const float *r, float *c, uint64_t n, uint64_t row0, uint64_t rows,
                uint64_t col0, uint64_t cols);
void outer_rect(const double *l, const double *r, double *c, uint64_t n, uint64_t row0,
                uint64_t rows, uint64_t col0, uint64_t cols);

}  // namespace neurons::detail
