// The batch axis contraction of the minibatch gradient, fused with the averaged weight step:
// register tiles of a few rows by a few vectors of columns, written once over the vector width (the
// product kernels' vector types) and stamped for each instruction set, chosen once for this
// processor.
#include "neuron/detail/batch_gradient.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tensor/detail/kernels_impl.h"

namespace neurons::detail {
namespace {

using kernels::lanes;
using kernels::term_order;

// The averaged step of one row of sums: every weight once, from its own sum; the row's weights
// are every `stride`-th (1, or the row count when the weights are stored transposed).
// The product takes the encoding of the kernel's own instruction set: a legacy-encoded multiply
// among the AVX kernels' instructions costs a change of register state at every weight.
// A row of weights side by side goes by vectors of W (the subtraction and the division have one
// operand order of their own; the multiply is pinned).
template <typename T, bool Vex, int W>
NEURONS_KERNEL_INLINE void step_row(T *w, size_t stride, const T *s, size_t cols, T rate, T count) {
  size_t c = 0;
  if (stride == 1) {
    using V = typename lanes<T, W>::type;
    // x - 0 is x for every x: exact broadcasts
    const V r = rate - V{}, n = count - V{};
    for (; c + W <= cols; c += W) {
      V sv, wv, p;
      std::memcpy(&sv, s + c, sizeof(V));
      std::memcpy(&wv, w + c, sizeof(V));
      ordered::mul_to<T, Vex>(p, r, sv);
      wv = wv - p / n;
      std::memcpy(w + c, &wv, sizeof(V));
    }
  }
  // the rate first, as the clone-by-clone average takes it
  for (; c < cols; ++c) {
    T p = rate;
    ordered::mul_into<T, Vex>(p, s[c]);
    w[c * stride] = w[c * stride] - p / count;
  }
}

// The averaged step of rows [r0, r0 + n) of the column block [c0, c0 + nc), from their sums (row
// i of them at s + i * nc), the weights stored as cols per row or, transposed, rows per column.
template <typename T, bool Vex, int W>
NEURONS_KERNEL_INLINE void step_rows(T *w, size_t rows, size_t cols, bool transposed, size_t r0,
                                     size_t n, size_t c0, size_t nc, const T *s, T rate, T count) {
  for (size_t i = 0; i < n; ++i) {
    if (transposed)
      step_row<T, Vex, W>(w + c0 * rows + r0 + i, rows, s + i * nc, nc, rate, count);
    else
      step_row<T, Vex, W>(w + (r0 + i) * cols + c0, 1, s + i * nc, nc, rate, count);
  }
}

// Sums of rows [r0, r0 + MR) and NV vectors of W columns at c0 + the offsets off, into s (MR rows
// of stride lds). Each sum starts at +0 (or, resuming, at the partial sum s holds, the terms of
// the samples before these) and takes its terms in batch order.
template <typename Order, typename T, int W, int MR, int NV>
NEURONS_KERNEL_INLINE void tile_sums(const T *const *l, const T *const *r, size_t batch, size_t r0,
                                     size_t c0, const size_t *off, T *s, size_t lds, bool resume) {
  using V = typename lanes<T, W>::type;
  V acc[MR][NV];
#pragma GCC unroll 16
  for (int i = 0; i < MR; ++i)
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v) {
      if (resume)
        std::memcpy(&acc[i][v], s + i * lds + off[v], sizeof(V));
      else
        acc[i][v] = V{};
    }
  for (size_t b = 0; b < batch; ++b) {
    const T *lb = l[b] + r0;
    const T *rb = r[b] + c0;
    V rv[NV];
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v) std::memcpy(&rv[v], rb + off[v], sizeof(V));
#pragma GCC unroll 16
    for (int i = 0; i < MR; ++i) {
      // x - 0 is x for every x, signed zeros included: an exact broadcast
      const V lv = lb[i] - V{};
#pragma GCC unroll 4
      for (int v = 0; v < NV; ++v) {
        V p;
        Order::product(p, lv, rv[v]);
        Order::add(acc[i][v], p);
      }
    }
  }
#pragma GCC unroll 16
  for (int i = 0; i < MR; ++i)
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v) std::memcpy(s + i * lds + off[v], &acc[i][v], sizeof(V));
}

// The sums of mr <= MR rows over every column into s (rows of stride lds), by tiles of NV vectors
// of W columns; when cols is not a multiple of W the last vector is moved back to end at cols, so
// it recomputes a few sums of its neighbour with the same operations and stores the same bits
// again.
template <typename Order, typename T, int W, int MR, int NV>
NEURONS_KERNEL_INLINE void vector_sums(const T *const *l, const T *const *r, size_t batch,
                                       size_t r0, size_t mr, size_t c0, size_t cols, T *s,
                                       size_t lds, bool resume) {
  const size_t vectors = (cols + W - 1) / W;
  for (size_t v0 = 0; v0 < vectors; v0 += NV) {
    const size_t nv = std::min<size_t>(NV, vectors - v0);
    size_t off[NV];
    for (size_t v = 0; v < NV; ++v) off[v] = std::min((v0 + std::min(v, nv - 1)) * W, cols - W);
    // a short tile repeats its last vector: the same bits once more
    if (mr == MR) {
      tile_sums<Order, T, W, MR, NV>(l, r, batch, r0, c0, off, s, lds, resume);
    } else {
      for (size_t i = 0; i < mr; ++i)
        tile_sums<Order, T, W, 1, NV>(l, r, batch, r0 + i, c0, off, s + i * lds, lds, resume);
    }
  }
}

// The sums of mr <= MR rows over every column: fewer than W columns go to narrower vectors; so,
// when resuming from partial sums (where a moved-back vector would find its neighbour's sums
// already advanced), do the columns past the last full vector.
template <typename Order, typename T, int W, int MR, int NV>
NEURONS_KERNEL_INLINE void row_sums(const T *const *l, const T *const *r, size_t batch, size_t r0,
                                    size_t mr, size_t c0, size_t cols, T *s, size_t lds,
                                    bool resume) {
  if (cols < static_cast<size_t>(W)) {
    if constexpr (W > 1)
      row_sums<Order, T, W / 2, MR, NV>(l, r, batch, r0, mr, c0, cols, s, lds, resume);
    return;
  }
  const size_t full = resume ? cols / W * W : cols;
  vector_sums<Order, T, W, MR, NV>(l, r, batch, r0, mr, c0, full, s, lds, resume);
  if constexpr (W > 1)
    if (full < cols)
      row_sums<Order, T, W / 2, MR, NV>(l, r, batch, r0, mr, c0 + full, cols - full, s + full, lds,
                                        resume);
}

template <typename Order, bool Vex, typename T, int W, int MR, int NV>
NEURONS_KERNEL_INLINE void gradient_step_direct(const T *const *l, const T *const *r, size_t batch,
                                                size_t rows, size_t cols, T *w, T rate, T count,
                                                bool transposed) {
  // column blocks that keep a tile's sums on the stack
  constexpr size_t block = 512;
  // a large batch goes by pieces of this many samples, each over every row before the next,
  // so that the rows a piece reads stay in the cache while every tile reads them; the sums of
  // all rows then wait in memory between pieces
  constexpr size_t piece = 64;
  if (batch > 2 * piece) {
    thread_local std::vector<T> all;
    if (all.size() < rows * block) all.resize(rows * block);
    T *sums = all.data();
    for (size_t c0 = 0; c0 < cols; c0 += block) {
      const size_t nc = std::min(block, cols - c0);
      for (size_t b0 = 0; b0 < batch; b0 += piece) {
        const size_t nb = std::min(piece, batch - b0);
        for (size_t r0 = 0; r0 < rows; r0 += MR)
          row_sums<Order, T, W, MR, NV>(l + b0, r + b0, nb, r0, std::min<size_t>(MR, rows - r0), c0,
                                        nc, sums + r0 * nc, nc, b0 > 0);
      }
      step_rows<T, Vex, W>(w, rows, cols, transposed, 0, rows, c0, nc, sums, rate, count);
    }
    return;
  }
  T sums[MR * block];
  for (size_t c0 = 0; c0 < cols; c0 += block) {
    const size_t nc = std::min(block, cols - c0);
    for (size_t r0 = 0; r0 < rows; r0 += MR) {
      const size_t mr = std::min<size_t>(MR, rows - r0);
      row_sums<Order, T, W, MR, NV>(l, r, batch, r0, mr, c0, nc, sums, nc, false);
      step_rows<T, Vex, W>(w, rows, cols, transposed, r0, mr, c0, nc, sums, rate, count);
    }
  }
}

// A buffer of the packed operands, kept per thread between calls and aligned to a cache line.
template <typename T>
T *packing_buffer(size_t count) {
  thread_local std::vector<T> v;
  constexpr size_t line = 64 / sizeof(T);
  if (v.size() < count + line) v.resize(count + line);
  const uintptr_t at = reinterpret_cast<uintptr_t>(v.data());
  return v.data() + ((64 - at % 64) % 64) / sizeof(T);
}

template <typename Order, bool Vex, typename T, int W, int MR, int NV>
NEURONS_KERNEL_INLINE void gradient_step_packed(const T *const *l, const T *const *r, size_t batch,
                                                size_t rows, size_t cols, T *w, T rate, T count,
                                                bool transposed) {
  // column blocks that keep a tile's sums on the stack
  constexpr size_t block = 512;
  // the samples go by pieces of at most this many; within a piece both operands are copied into
  // contiguous panels (the column block's part of every R row, then the MR elements of each L
  // row a row tile reads), so that a tile streams them from the nearest cache; the sums of all
  // rows wait in memory between pieces
  constexpr size_t piece = 256;
  const size_t most = std::min(piece, batch), ldr_most = (std::min(block, cols) + 15) / 16 * 16;
  thread_local std::vector<const T *> rows_at;
  if (rows_at.size() < 2 * most) rows_at.resize(2 * most);
  const T **lp = rows_at.data();
  const T **rp = lp + most;
  T *lpack = packing_buffer<T>((most * MR + 15) / 16 * 16 + most * ldr_most);
  T *rpack = lpack + (most * MR + 15) / 16 * 16;
  const bool pieces = batch > piece;
  thread_local std::vector<T> all;
  T local[MR * block];
  T *sums = local;
  if (pieces) {
    if (all.size() < rows * block) all.resize(rows * block);
    sums = all.data();
  }
  for (size_t c0 = 0; c0 < cols; c0 += block) {
    const size_t nc = std::min(block, cols - c0);
    const size_t ldr = (nc + 15) / 16 * 16;
    for (size_t b0 = 0; b0 < batch; b0 += piece) {
      const size_t nb = std::min(piece, batch - b0);
      for (size_t b = 0; b < nb; ++b) {
        std::memcpy(rpack + b * ldr, r[b0 + b] + c0, nc * sizeof(T));
        rp[b] = rpack + b * ldr;
        lp[b] = lpack + b * MR;
      }
      for (size_t r0 = 0; r0 < rows; r0 += MR) {
        const size_t mr = std::min<size_t>(MR, rows - r0);
        for (size_t b = 0; b < nb; ++b) {
          const T *from = l[b0 + b] + r0;
          for (size_t i = 0; i < mr; ++i) lpack[b * MR + i] = from[i];
        }
        T *s = pieces ? sums + r0 * nc : sums;
        row_sums<Order, T, W, MR, NV>(lp, rp, nb, 0, mr, 0, nc, s, nc, b0 > 0);
        if (!pieces)
          step_rows<T, Vex, W>(w, rows, cols, transposed, r0, mr, c0, nc, s, rate, count);
      }
    }
    if (pieces) step_rows<T, Vex, W>(w, rows, cols, transposed, 0, rows, c0, nc, sums, rate, count);
  }
}

// Layers of at least these many rows and columns, with at least the third count of samples,
// take the packed way; smaller ones read the rows in place, where copying them costs more than it
// saves (one AVX2 core: 785 x 128 at 1024 samples 52 -> 70 GFLOPS packed, 257 x 256 at 256
// 51 -> 72; 65 x 64 at 1024 61 -> 52).
constexpr size_t packed_from[3] = {128, 64, 32};

template <typename Order, bool Vex, typename T, int W, int MR, int NV>
NEURONS_KERNEL_INLINE void gradient_step(const T *const *l, const T *const *r, size_t batch,
                                         size_t rows, size_t cols, T *w, T rate, T count,
                                         bool transposed) {
  if (rows == 0 || cols == 0) return;
  if (rows >= packed_from[0] && cols >= packed_from[1] && batch >= packed_from[2])
    gradient_step_packed<Order, Vex, T, W, MR, NV>(l, r, batch, rows, cols, w, rate, count,
                                                   transposed);
  else
    gradient_step_direct<Order, Vex, T, W, MR, NV>(l, r, batch, rows, cols, w, rate, count,
                                                   transposed);
}

// Each instruction set's entry, with the product's first operand chosen at run time. Where the
// AVX encoding cannot pin the order (not this project's compiler), one order only is compiled.
template <typename T, bool Vex, int W, int MR, int NV>
NEURONS_KERNEL_INLINE void gradient_step_ordered(const T *const *l, const T *const *r, size_t batch,
                                                 size_t rows, size_t cols, T *w, T rate, T count,
                                                 bool right_first, bool transposed) {
  if (right_first && (!Vex || ordered::pins_vex))
    gradient_step<term_order<T, Vex, true>, Vex, T, W, MR, NV>(l, r, batch, rows, cols, w, rate,
                                                               count, transposed);
  else
    gradient_step<term_order<T, Vex, false>, Vex, T, W, MR, NV>(l, r, batch, rows, cols, w, rate,
                                                                count, transposed);
}

template <typename T>
__attribute__((target("avx512f"))) void gradient_step_avx512(const T *const *l, const T *const *r,
                                                             size_t batch, size_t rows, size_t cols,
                                                             T *w, T rate, T count,
                                                             bool right_first, bool transposed) {
  gradient_step_ordered<T, true, 64 / sizeof(T), 4, 4>(l, r, batch, rows, cols, w, rate, count,
                                                       right_first, transposed);
}
template <typename T>
__attribute__((target("avx2"))) void gradient_step_avx2(const T *const *l, const T *const *r,
                                                        size_t batch, size_t rows, size_t cols,
                                                        T *w, T rate, T count, bool right_first,
                                                        bool transposed) {
  gradient_step_ordered<T, true, 32 / sizeof(T), 6, 2>(l, r, batch, rows, cols, w, rate, count,
                                                       right_first, transposed);
}
template <typename T>
void gradient_step_base(const T *const *l, const T *const *r, size_t batch, size_t rows,
                        size_t cols, T *w, T rate, T count, bool right_first, bool transposed) {
  gradient_step_ordered<T, ordered::baseline_vex, 16 / sizeof(T), 6, 2>(
      l, r, batch, rows, cols, w, rate, count, right_first, transposed);
}

template <typename T>
void gradient_step_any(const T *const *l, const T *const *r, size_t batch, size_t rows, size_t cols,
                       T *w, T rate, T count, bool right_first, bool transposed) {
  static const int isa = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return 2;
    if (__builtin_cpu_supports("avx2")) return 1;
    return 0;
  }();
  if (isa == 2)
    return gradient_step_avx512(l, r, batch, rows, cols, w, rate, count, right_first, transposed);
  if (isa == 1)
    return gradient_step_avx2(l, r, batch, rows, cols, w, rate, count, right_first, transposed);
  gradient_step_base(l, r, batch, rows, cols, w, rate, count, right_first, transposed);
}

}  // namespace

void batch_gradient_step(const float *const *l, const float *const *r, size_t batch, size_t rows,
                         size_t cols, float *w, float rate, float count, bool right_first,
                         bool transposed) {
  gradient_step_any(l, r, batch, rows, cols, w, rate, count, right_first, transposed);
}
void batch_gradient_step(const double *const *l, const double *const *r, size_t batch, size_t rows,
                         size_t cols, double *w, double rate, double count, bool right_first,
                         bool transposed) {
  gradient_step_any(l, r, batch, rows, cols, w, rate, count, right_first, transposed);
}

}  // namespace neurons::detail
