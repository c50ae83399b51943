// The weight gradient of a minibatch as one contraction over the batch axis, fused with the
// averaged step on the weights.
//
// For every row r < rows and column c < cols: s starts at +0 and takes, for b = 0, 1, ... up to
// batch - 1 in order, s := s + l[b][r] x r[b][c] (a multiply with the l element as its first
// operand, or the r element when right_first, then an add with the sum first); then
// w[r * cols + c] := w[r * cols + c] - (rate x s) / count, or, with `transposed`, the same step on
// w[c * rows + r] (the weights stored with the columns as their rows, so the short side of a
// narrow layer need not be the kernels' vector axis). These are the operations of the
// per-sample outer products l[b] x r[b] followed by the clone set's averaged step, which sums the
// clones' gradients in clone order: every instruction-set path gives the same bits, NaNs included
// (the operand order decides which of two NaNs a product or a sum keeps).
#pragma once

#include <cstddef>

namespace neurons::detail {

void batch_gradient_step(const float *const *l, const float *const *r, size_t batch, size_t rows,
                         size_t cols, float *w, float rate, float count, bool right_first,
                         bool transposed);
void batch_gradient_step(const double *const *l, const double *const *r, size_t batch, size_t rows,
                         size_t cols, double *w, double rate, double count, bool right_first,
                         bool transposed);

}  // namespace neurons::detail
