// Register-tiled, cache-blocked product kernels, written once over the vector width and stamped
// for each instruction set by the target-specific entry points at the end of this file.
//
// Bit-exactness: every element keeps its own accumulator, which starts at +0 and receives, for
// j = 0, 1, ... in increasing order, the product of one L element and one R element followed by a
// separate add (the build forbids contraction into fused multiply-adds). Vectors only put several
// output elements side by side, and K blocks are visited in increasing order with the partial sums
// stored in C in between, so each element sees exactly the operations of the plain loop. Every
// multiply and add goes through the order policy Op (see ordered_ops.h): the factor the caller
// names first is the first operand of each multiply, the running sum the first of each add, so
// even the NaN a sum ends with is the same on every path.
//
// The helpers are always inlined so the whole kernel is compiled for the caller's instruction set;
// tests and benchmarks call each entry point directly to check that every path agrees.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "runtime/detail/alloc.h"
#include "tensor/detail/kernels.h"
#include "tensor/detail/ordered_ops.h"

#define NEURONS_KERNEL_INLINE inline __attribute__((always_inline))
// The plain loops run on rectangles a few elements wide, where the vectoriser's run-time checks and
// remainder loops cost more than they save.
#define NEURONS_PLAIN_LOOP __attribute__((optimize("no-tree-vectorize")))

namespace neurons::detail::kernels {

// W elements side by side; W = 1 is the element type itself.
template <typename T, int W>
struct lanes {
  typedef T type __attribute__((vector_size(W * sizeof(T))));
};
template <typename T>
struct lanes<T, 1> {
  using type = T;
};

// The arithmetic of one term, for element type T, the AVX encoding when Vex, and the R element
// as the first factor when RightFirst (else the L element).
template <typename T, bool Vex, bool RightFirst>
struct term_order {
  static constexpr bool right_first = RightFirst;
  // p := l * r in the chosen order (l is a broadcast L element, r a vector of R elements).
  template <typename V>
  static NEURONS_KERNEL_INLINE void product(V &p, const V &l, const V &r) {
    if constexpr (RightFirst)
      ordered::mul_to<T, Vex>(p, r, l);
    else
      ordered::mul_to<T, Vex>(p, l, r);
  }
  // sum := sum + p, the running sum first.
  template <typename V>
  static NEURONS_KERNEL_INLINE void add(V &sum, const V &p) {
    ordered::add_to<T, Vex>(sum, sum, p);
  }
};

// One register tile: MR rows by NV vectors of W columns of C, over kc terms of the sum; vector v
// covers the columns from off[v] (v * W unless the caller overlaps the last vector, see
// direct_columns). L elements are read at a[r * a_row + j * a_step], R rows at b + j * ldb, C rows
// at c + r * ldc. With first set the tile starts from +0; otherwise it continues the partial sums
// held in C. The vector loops unroll fully up to the single-row tile's 8 vectors (2 NV, NV = 4),
// so every sum and R vector stays in a register rather than in an array on the stack.
template <typename Op, typename T, int W, int MR, int NV>
NEURONS_KERNEL_INLINE void tile_at(uint64_t kc, const T *a, uint64_t a_row, uint64_t a_step,
                                   const T *b, uint64_t ldb, T *c, uint64_t ldc, bool first,
                                   const uint64_t *off) {
  using V = typename lanes<T, W>::type;
  V acc[MR][NV];
#pragma GCC unroll 16
  for (int r = 0; r < MR; ++r)
#pragma GCC unroll 8
    for (int v = 0; v < NV; ++v) {
      if (first)
        acc[r][v] = V{};
      else
        std::memcpy(&acc[r][v], c + r * ldc + off[v], sizeof(V));
    }
  for (uint64_t j = 0; j < kc; ++j) {
    if constexpr (MR == 1) {
      // one row uses each R vector once: load it where it is multiplied
      const V av = a[j * a_step] - V{};
#pragma GCC unroll 8
      for (int v = 0; v < NV; ++v) {
        V bv, p;
        std::memcpy(&bv, b + j * ldb + off[v], sizeof(V));
        Op::product(p, av, bv);
        Op::add(acc[0][v], p);
      }
      continue;
    }
    V bv[NV];
#pragma GCC unroll 8
    for (int v = 0; v < NV; ++v) std::memcpy(&bv[v], b + j * ldb + off[v], sizeof(V));
#pragma GCC unroll 16
    for (int r = 0; r < MR; ++r) {
      // x - 0 is x for every x, signed zeros included, so this is an exact broadcast
      const V av = a[r * a_row + j * a_step] - V{};
#pragma GCC unroll 8
      for (int v = 0; v < NV; ++v) {
        V p;
        Op::product(p, av, bv[v]);
        Op::add(acc[r][v], p);
      }
    }
  }
#pragma GCC unroll 16
  for (int r = 0; r < MR; ++r)
#pragma GCC unroll 8
    for (int v = 0; v < NV; ++v) std::memcpy(c + r * ldc + off[v], &acc[r][v], sizeof(V));
}

// The tile with its vectors side by side.
template <typename Op, typename T, int W, int MR, int NV>
NEURONS_KERNEL_INLINE void tile(uint64_t kc, const T *a, uint64_t a_row, uint64_t a_step,
                                const T *b, uint64_t ldb, T *c, uint64_t ldc, bool first) {
  uint64_t off[NV];
  for (int v = 0; v < NV; ++v) off[v] = static_cast<uint64_t>(v) * W;
  tile_at<Op, T, W, MR, NV>(kc, a, a_row, a_step, b, ldb, c, ldc, first, off);
}

// A tile of mr <= M rows, the row count chosen at run time.
template <typename Op, typename T, int W, int NV, int M>
NEURONS_KERNEL_INLINE void tile_rows(uint64_t mr, uint64_t kc, const T *a, uint64_t a_row,
                                     uint64_t a_step, const T *b, uint64_t ldb, T *c, uint64_t ldc,
                                     bool first) {
  if constexpr (M == 1) {
    tile<Op, T, W, 1, NV>(kc, a, a_row, a_step, b, ldb, c, ldc, first);
  } else {
    if (mr == M)
      tile<Op, T, W, M, NV>(kc, a, a_row, a_step, b, ldb, c, ldc, first);
    else
      tile_rows<Op, T, W, NV, M - 1>(mr, kc, a, a_row, a_step, b, ldb, c, ldc, first);
  }
}

// The columns [col, cols) left over once fewer than W remain: halving widths down to single
// elements, so every width is covered without reading past a row.
template <typename Op, typename T, int W, int MR>
NEURONS_KERNEL_INLINE void tile_narrow(uint64_t mr, uint64_t cols, uint64_t col, uint64_t kc,
                                       const T *a, uint64_t a_row, uint64_t a_step, const T *b,
                                       uint64_t ldb, T *c, uint64_t ldc, bool first) {
  if constexpr (W > 1) {
    constexpr int half = W / 2;
    if (col + half <= cols) {
      tile_rows<Op, T, half, 1, MR>(mr, kc, a, a_row, a_step, b + col, ldb, c + col, ldc, first);
      col += half;
    }
    tile_narrow<Op, T, half, MR>(mr, cols, col, kc, a, a_row, a_step, b, ldb, c, ldc, first);
  }
}

// mr rows by cols columns of C: full tiles of NV vectors, then the narrower remainder.
template <typename Op, typename T, int W, int MR, int NV>
NEURONS_KERNEL_INLINE void tile_columns(uint64_t mr, uint64_t cols, uint64_t kc, const T *a,
                                        uint64_t a_row, uint64_t a_step, const T *b, uint64_t ldb,
                                        T *c, uint64_t ldc, bool first) {
  uint64_t col = 0;
  for (; col + NV * W <= cols; col += NV * W)
    tile_rows<Op, T, W, NV, MR>(mr, kc, a, a_row, a_step, b + col, ldb, c + col, ldc, first);
  for (; col + W <= cols; col += W)
    tile_rows<Op, T, W, 1, MR>(mr, kc, a, a_row, a_step, b + col, ldb, c + col, ldc, first);
  tile_narrow<Op, T, W, MR>(mr, cols, col, kc, a, a_row, a_step, b, ldb, c, ldc, first);
}

// A tile of mr <= MR rows and nv <= NV (single row: 2 NV) vectors side by side, the last moved
// back by `back` columns, over the whole sum, counts chosen at run time. The offsets of all but the
// last vector are constants, which the loads carry in their addresses.
template <typename Op, typename T, int W, int MR, int NV, int N = 2 * NV>
NEURONS_KERNEL_INLINE void direct_tile(uint64_t mr, uint64_t nv, uint64_t k, const T *a,
                                       uint64_t lda, const T *b, uint64_t ldb, T *c, uint64_t ldc,
                                       uint64_t back) {
  if constexpr (N > 1) {
    if (nv < N)
      return direct_tile<Op, T, W, MR, NV, N - 1>(mr, nv, k, a, lda, b, ldb, c, ldc, back);
  }
  uint64_t off[N];
  for (int v = 0; v < N; ++v) off[v] = static_cast<uint64_t>(v) * W;
  off[N - 1] -= back;
  if (mr == 1) return tile_at<Op, T, W, 1, N>(k, a, lda, 1, b, ldb, c, ldc, true, off);
  if constexpr (N <= NV) {
    if (mr == MR) return tile_at<Op, T, W, MR, N>(k, a, lda, 1, b, ldb, c, ldc, true, off);
    // fewer rows than a full tile: one row at a time keeps the instantiations few
    for (uint64_t r = 0; r < mr; ++r)
      tile_at<Op, T, W, 1, N>(k, a + r * lda, lda, 1, b, ldb, c + r * ldc, ldc, true, off);
  }
}

// Columns [0, cols) of mr rows over the whole sum, straight from the operands. Every vector is
// full: when cols is not a multiple of W the last vector is moved back to end at cols, so it
// recomputes a few columns of its neighbour with exactly the same operations and stores the same
// bits again; fewer than W columns go to narrower vectors. A single row takes twice as many
// vectors per tile, so its independent sums hide the latency of the adds.
template <typename Op, typename T, int W, int MR, int NV>
NEURONS_KERNEL_INLINE void direct_columns(uint64_t mr, uint64_t cols, uint64_t k, const T *a,
                                          uint64_t lda, const T *b, uint64_t ldb, T *c,
                                          uint64_t ldc) {
  if (cols >= W) {
    const uint64_t vectors = (cols + W - 1) / W;
    const uint64_t per_tile = mr == 1 ? 2 * NV : NV;
    for (uint64_t v0 = 0; v0 < vectors; v0 += per_tile) {
      const uint64_t nv = std::min(per_tile, vectors - v0);
      const uint64_t end = (v0 + nv) * W;
      direct_tile<Op, T, W, MR, NV>(mr, nv, k, a, lda, b + v0 * W, ldb, c + v0 * W, ldc,
                                    end > cols ? end - cols : 0);
    }
  } else if constexpr (W > 1) {
    direct_columns<Op, T, W / 2, MR, NV>(mr, cols, k, a, lda, b, ldb, c, ldc);
  }
}

// One row of L times R, for cols a multiple of W, in passes over eight rows of R at a time: each
// pass runs the single-row tile of N vectors across the whole row, continuing the partial sums it
// left in C (the first pass starts them at +0). Each element still sees one multiply and one add
// per term in increasing j. R is read as eight streams along its rows, which the hardware
// prefetches well, and C is loaded and stored once a pass rather than once a term, so the sums do
// not wait on store-to-load forwarding (whose speed depends on where C and R happen to lie).
template <typename Op, typename T, int W, int N>
NEURONS_KERNEL_INLINE void row_sweep(uint64_t cols, uint64_t k, const T *a, const T *b,
                                     uint64_t ldb, T *c) {
  constexpr uint64_t rows_per_pass = 8;
  for (uint64_t j0 = 0; j0 < k; j0 += rows_per_pass) {
    const uint64_t kc = std::min(rows_per_pass, k - j0);
    const T *bj = b + j0 * ldb;
    const bool first = j0 == 0;
    uint64_t col = 0;
    for (; col + N * W <= cols; col += N * W)
      tile<Op, T, W, 1, N>(kc, a + j0, 0, 1, bj + col, ldb, c + col, 0, first);
    for (; col < cols; col += W)
      tile<Op, T, W, 1, 1>(kc, a + j0, 0, 1, bj + col, ldb, c + col, 0, first);
  }
}

// L rows [0, mr) by terms [0, kc), interleaved so a tile reads its mr values of one term together.
template <typename T>
NEURONS_KERNEL_INLINE void pack_l(const T *a, uint64_t lda, uint64_t mr, uint64_t kc, T *dst) {
  for (uint64_t j = 0; j < kc; ++j)
    for (uint64_t r = 0; r < mr; ++r) dst[j * mr + r] = a[r * lda + j];
}

// R terms [0, kc) by columns [0, nc), as consecutive panels of nr columns (the last may be
// narrower); panel q0 / nr starts at dst + q0 * kc and holds rows of its own width.
template <typename T>
NEURONS_KERNEL_INLINE void pack_r(const T *b, uint64_t ldb, uint64_t kc, uint64_t nc, uint64_t nr,
                                  T *dst) {
  for (uint64_t q0 = 0; q0 < nc; q0 += nr) {
    const uint64_t w = std::min(nr, nc - q0);
    for (uint64_t j = 0; j < kc; ++j, dst += w) std::memcpy(dst, b + j * ldb + q0, w * sizeof(T));
  }
}

// Problems whose R block fits in the first-level cache, and single rows, run straight on the
// operands; larger ones are packed so every tile streams contiguous memory. A few rows against an
// R that fits in the second-level cache run straight too: there copying R costs more than the
// copy saves (one AVX2 core, 785 terms by 128 columns: 16 rows 102 -> 82 us, 32 rows 136 -> 118;
// 48 rows 170 packed, 180 straight; 32 rows of 785 by 512 columns, an R of 1.6 MB: 523 packed,
// 644 straight).
constexpr uint64_t direct_r_bytes = 48 * 1024;
constexpr uint64_t direct_rows = 32;
constexpr uint64_t direct_few_rows_r_bytes = 512 * 1024;
constexpr uint64_t block_k = 256;
constexpr uint64_t block_r_bytes = 512 * 1024;

// Where the packed copies live: the library's checked allocation. Tests and benchmarks, which
// compile these kernels themselves, may hand in another policy with the same two members.
struct library_scratch {
  template <typename T>
  static T *get(uint64_t count) {
    return alloc_array<T>(count);
  }
  static void put(void *block) { std::free(block); }
};

template <typename T>
NEURONS_KERNEL_INLINE T *align_to_line(T *p) {
  const auto address = reinterpret_cast<uintptr_t>(p);
  return reinterpret_cast<T *>((address + 63) & ~static_cast<uintptr_t>(63));
}

// Whether contract_rect_impl packs R for these sizes (rather than running on the operands).
template <typename T>
constexpr bool takes_packed_path(uint64_t rows, uint64_t k, uint64_t cols) {
  const uint64_t r_bytes = k * cols * sizeof(T);
  return rows > 1 && r_bytes > direct_r_bytes &&
         (rows > direct_rows || r_bytes > direct_few_rows_r_bytes);
}

// The column blocks of the packed path for a tile width of nr columns.
template <typename T, uint64_t nr>
constexpr uint64_t block_n_of = block_r_bytes / sizeof(T) / block_k / nr * nr;

// One packed block of R (kc terms by nc columns, as pack_r lays it out) against rows [0, rows) of
// a (lda = k): every row tile packs its L part and runs the tiles over the block's panels.
template <typename Op, typename T, int W, int MR, int NV>
NEURONS_KERNEL_INLINE void packed_block_rows(const T *a, uint64_t k, uint64_t rows, uint64_t pc,
                                             uint64_t kc, uint64_t nc, const T *packed_r,
                                             T *packed_l, T *cc, uint64_t n) {
  constexpr uint64_t nr = static_cast<uint64_t>(NV) * W;
  for (uint64_t ir = 0; ir < rows; ir += MR) {
    const uint64_t mr = std::min<uint64_t>(MR, rows - ir);
    pack_l(a + ir * k + pc, k, mr, kc, packed_l);
    for (uint64_t q0 = 0; q0 < nc; q0 += nr) {
      const uint64_t w = std::min(nr, nc - q0);
      tile_columns<Op, T, W, MR, NV>(mr, w, kc, packed_l, 1, mr, packed_r + q0 * kc, w,
                                     cc + ir * n + q0, n, pc == 0);
    }
  }
}

template <typename Op, typename T, int W, int MR, int NV, typename Scratch>
NEURONS_KERNEL_INLINE void contract_rect_impl(const T *l, const T *r, T *c, uint64_t n, uint64_t k,
                                              uint64_t row0, uint64_t rows, uint64_t col0,
                                              uint64_t cols) {
  if (rows == 0 || cols == 0) return;
  const T *a = l + row0 * k;
  const T *b = r + col0;
  T *cc = c + row0 * n + col0;
  // one row wider than two register tiles: sweep R in passes of a few rows (see row_sweep), the
  // last few columns from registers
  if (rows == 1 && cols >= 4 * static_cast<uint64_t>(NV) * W) {
    const uint64_t vector_cols = cols / W * W;
    row_sweep<Op, T, W, 2 * NV>(vector_cols, k, a, b, n, cc);
    direct_columns<Op, T, W, MR, NV>(1, cols - vector_cols, k, a, k, b + vector_cols, n,
                                     cc + vector_cols, n);
    return;
  }
  if (!takes_packed_path<T>(rows, k, cols)) {
    for (uint64_t ir = 0; ir < rows; ir += MR)
      direct_columns<Op, T, W, MR, NV>(std::min<uint64_t>(MR, rows - ir), cols, k, a + ir * k, k,
                                       b, n, cc + ir * n, n);
    return;
  }
  constexpr uint64_t nr = static_cast<uint64_t>(NV) * W;
  constexpr uint64_t block_n = block_n_of<T, nr>;
  // packed rows start on cache lines, so no vector load straddles two of them
  constexpr uint64_t line = 64 / sizeof(T);
  T *scratch_r = Scratch::template get<T>(std::min(k, block_k) * std::min(cols, block_n) + line);
  T *scratch_l = Scratch::template get<T>(MR * std::min(k, block_k) + line);
  T *packed_r = align_to_line(scratch_r);
  T *packed_l = align_to_line(scratch_l);
  for (uint64_t jc = 0; jc < cols; jc += block_n) {
    const uint64_t nc = std::min(block_n, cols - jc);
    // K blocks in increasing order: each element continues its own sum where the last block left it
    for (uint64_t pc = 0; pc < k; pc += block_k) {
      const uint64_t kc = std::min(block_k, k - pc);
      pack_r(b + pc * n + jc, n, kc, nc, nr, packed_r);
      packed_block_rows<Op, T, W, MR, NV>(a, k, rows, pc, kc, nc, packed_r, packed_l, cc + jc, n);
    }
  }
  Scratch::put(scratch_l);
  Scratch::put(scratch_r);
}

template <typename Op, typename T, int W>
NEURONS_KERNEL_INLINE void outer_rect_impl(const T *l, const T *r, T *c, uint64_t n, uint64_t row0,
                                           uint64_t rows, uint64_t col0, uint64_t cols) {
  using V = typename lanes<T, W>::type;
  for (uint64_t i = row0; i < row0 + rows; ++i) {
    const T ai = l[i];
    const V av = ai - V{};
    const T *b = r + col0;
    T *out = c + i * n + col0;
    uint64_t x = 0;
    for (; x + W <= cols; x += W) {
      V bv;
      std::memcpy(&bv, b + x, sizeof(V));
      V p;
      Op::product(p, av, bv);
      std::memcpy(out + x, &p, sizeof(V));
    }
    for (; x < cols; ++x) Op::product(out[x], ai, b[x]);
  }
}

// Entry points, one per instruction set: 64-byte vectors, 32-byte vectors, and the 16-byte
// vectors every x86-64 processor has. With 16 vector registers six rows by two vectors fit (12
// sums, two R vectors, one broadcast); with the 32 of 64-byte vectors four by four measured best.
// `first` names the factor each term's multiply takes first (see kernels.h).
template <typename T, typename Scratch = library_scratch>
__attribute__((target("avx512f"))) void contract_rect_avx512(const T *l, const T *r, T *c,
                                                             uint64_t n, uint64_t k, uint64_t row0,
                                                             uint64_t rows, uint64_t col0,
                                                             uint64_t cols, first_factor first) {
  constexpr int W = 64 / sizeof(T);
  if constexpr (!ordered::pins_vex)
    contract_rect_impl<term_order<T, true, true>, T, W, 4, 4, Scratch>(l, r, c, n, k, row0, rows,
                                                                      col0, cols);
  else if (first == first_factor::right)
    contract_rect_impl<term_order<T, true, true>, T, W, 4, 4, Scratch>(l, r, c, n, k, row0, rows,
                                                                      col0, cols);
  else
    contract_rect_impl<term_order<T, true, false>, T, W, 4, 4, Scratch>(l, r, c, n, k, row0, rows,
                                                                       col0, cols);
}
template <typename T, typename Scratch = library_scratch>
__attribute__((target("avx2"))) void contract_rect_avx2(const T *l, const T *r, T *c, uint64_t n,
                                                        uint64_t k, uint64_t row0, uint64_t rows,
                                                        uint64_t col0, uint64_t cols,
                                                        first_factor first) {
  constexpr int W = 32 / sizeof(T);
  if constexpr (!ordered::pins_vex)
    contract_rect_impl<term_order<T, true, true>, T, W, 6, 2, Scratch>(l, r, c, n, k, row0, rows,
                                                                      col0, cols);
  else if (first == first_factor::right)
    contract_rect_impl<term_order<T, true, true>, T, W, 6, 2, Scratch>(l, r, c, n, k, row0, rows,
                                                                      col0, cols);
  else
    contract_rect_impl<term_order<T, true, false>, T, W, 6, 2, Scratch>(l, r, c, n, k, row0, rows,
                                                                       col0, cols);
}
template <typename T, typename Scratch = library_scratch>
void contract_rect_base(const T *l, const T *r, T *c, uint64_t n, uint64_t k, uint64_t row0,
                        uint64_t rows, uint64_t col0, uint64_t cols, first_factor first) {
  constexpr int W = 16 / sizeof(T);
  constexpr bool vex = ordered::baseline_vex;
  // The two-operand encoding overwrites the first factor of each multiply. With the R vector first,
  // six rows reusing each R vector copy it five times a term; two rows by four vectors (8 sums)
  // load the R vectors straight into the products instead (1024^3: 48 -> 43 ms).
  constexpr int right_rows = vex ? 6 : 2, right_vectors = vex ? 2 : 4;
  if (first == first_factor::right)
    contract_rect_impl<term_order<T, vex, true>, T, W, right_rows, right_vectors, Scratch>(
        l, r, c, n, k, row0, rows, col0, cols);
  else
    contract_rect_impl<term_order<T, vex, false>, T, W, 6, 2, Scratch>(l, r, c, n, k, row0, rows,
                                                                      col0, cols);
}

// The plain loop itself, the reference every path is compared with.
template <typename T>
NEURONS_PLAIN_LOOP void contract_rect_scalar(const T *l, const T *r, T *c, uint64_t n, uint64_t k,
                                             uint64_t row0, uint64_t rows, uint64_t col0,
                                             uint64_t cols, first_factor first) {
  const bool right = first == first_factor::right;
  for (uint64_t i = row0; i < row0 + rows; ++i)
    for (uint64_t col = col0; col < col0 + cols; ++col) {
      T sum = 0;
      for (uint64_t j = 0; j < k; ++j) {
        const T a = l[i * k + j];
        const T b = r[j * n + col];
        ordered::accumulate(sum, right ? b : a, right ? a : b);
      }
      c[i * n + col] = sum;
    }
}

// Rectangles narrower than a vector: the plain loop's operations, with eight rows' sums of one
// column kept side by side so their adds do not wait on each other (each sum still takes its terms
// in increasing j, one multiply then one add).
template <typename Op, typename T>
NEURONS_KERNEL_INLINE void narrow_rows(const T *l, const T *r, T *c, uint64_t n, uint64_t k,
                                       uint64_t row0, uint64_t rows, uint64_t col0,
                                       uint64_t cols) {
  constexpr uint64_t side = 8;
  uint64_t i = row0;
  for (; i + side <= row0 + rows; i += side)
    for (uint64_t col = col0; col < col0 + cols; ++col) {
      T sum[side] = {};
      for (uint64_t j = 0; j < k; ++j) {
        const T b = r[j * n + col];
#pragma GCC unroll 8
        for (uint64_t q = 0; q < side; ++q) {
          T p;
          Op::product(p, l[(i + q) * k + j], b);
          Op::add(sum[q], p);
        }
      }
      for (uint64_t q = 0; q < side; ++q) c[(i + q) * n + col] = sum[q];
    }
  contract_rect_scalar(l, r, c, n, k, i, row0 + rows - i, col0, cols,
                       Op::right_first ? first_factor::right : first_factor::left);
}

template <typename T>
NEURONS_PLAIN_LOOP void contract_rect_narrow(const T *l, const T *r, T *c, uint64_t n, uint64_t k,
                                             uint64_t row0, uint64_t rows, uint64_t col0,
                                             uint64_t cols, first_factor first) {
  constexpr bool vex = ordered::baseline_vex;
  if (first == first_factor::right)
    narrow_rows<term_order<T, vex, true>>(l, r, c, n, k, row0, rows, col0, cols);
  else
    narrow_rows<term_order<T, vex, false>>(l, r, c, n, k, row0, rows, col0, cols);
}
#if defined(__x86_64__) || defined(__i386__)
// Eight rows by C columns of float sums in the lanes of C vectors, one lane per row: the eight
// rows' L elements of each j side by side (eight j at a time by transposing the rows' next eight
// elements, the last few gathered 8 apart by k), times the R element of each column broadcast.
// Each lane sees its row's terms in increasing j, one multiply then one add in the order Op
// fixes, as the plain loop does.
template <typename Op, int C>
__attribute__((target("avx2"))) NEURONS_KERNEL_INLINE void narrow_eight_rows(
    const float *l, const float *r, float *c, uint64_t n, uint64_t k, uint64_t i, uint64_t col) {
  using V = lanes<float, 8>::type;
  V acc[C];
#pragma GCC unroll 8
  for (int q = 0; q < C; ++q) acc[q] = V{};
  const float *a = l + i * k;
  const auto term = [&](const __m256 column, uint64_t j) __attribute__((target("avx2"))) {
    V lv;
    std::memcpy(&lv, &column, sizeof lv);
    const float *b = r + j * n + col;
#pragma GCC unroll 8
    for (int q = 0; q < C; ++q) {
      const V bv = b[q] - V{};
      V p;
      Op::product(p, lv, bv);
      Op::add(acc[q], p);
    }
  };
  uint64_t j = 0;
  for (; j + 8 <= k; j += 8) {
    __m256 row[8];
#pragma GCC unroll 8
    for (int q = 0; q < 8; ++q) row[q] = _mm256_loadu_ps(a + q * k + j);
    const __m256 t0 = _mm256_unpacklo_ps(row[0], row[1]), t1 = _mm256_unpackhi_ps(row[0], row[1]);
    const __m256 t2 = _mm256_unpacklo_ps(row[2], row[3]), t3 = _mm256_unpackhi_ps(row[2], row[3]);
    const __m256 t4 = _mm256_unpacklo_ps(row[4], row[5]), t5 = _mm256_unpackhi_ps(row[4], row[5]);
    const __m256 t6 = _mm256_unpacklo_ps(row[6], row[7]), t7 = _mm256_unpackhi_ps(row[6], row[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xee);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xee);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xee);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xee);
    term(_mm256_permute2f128_ps(u0, u4, 0x20), j);
    term(_mm256_permute2f128_ps(u1, u5, 0x20), j + 1);
    term(_mm256_permute2f128_ps(u2, u6, 0x20), j + 2);
    term(_mm256_permute2f128_ps(u3, u7, 0x20), j + 3);
    term(_mm256_permute2f128_ps(u0, u4, 0x31), j + 4);
    term(_mm256_permute2f128_ps(u1, u5, 0x31), j + 5);
    term(_mm256_permute2f128_ps(u2, u6, 0x31), j + 6);
    term(_mm256_permute2f128_ps(u3, u7, 0x31), j + 7);
  }
  const auto step = static_cast<int>(k);
  const __m256i at = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                        _mm256_set1_epi32(step));
  for (; j < k; ++j) term(_mm256_i32gather_ps(a + j, at, 4), j);
#pragma GCC unroll 8
  for (int q = 0; q < C; ++q) {
    float out[8];
    std::memcpy(out, &acc[q], sizeof out);
    for (uint64_t row = 0; row < 8; ++row) c[(i + row) * n + col + q] = out[row];
  }
}

// narrow_rows for floats with AVX2: groups of eight rows in vector lanes, columns in groups of up
// to seven; rows past the last group (and L matrices too long for 32-bit gather offsets) by the
// plain loop.
template <typename Op>
__attribute__((target("avx2"))) NEURONS_KERNEL_INLINE void narrow_rows_gathered(
    const float *l, const float *r, float *c, uint64_t n, uint64_t k, uint64_t row0,
    uint64_t rows, uint64_t col0, uint64_t cols) {
  uint64_t i = row0;
  if (k <= (uint64_t{1} << 27))
    for (; i + 8 <= row0 + rows; i += 8)
      for (uint64_t col = col0; col < col0 + cols; col += 7) {
        switch (std::min<uint64_t>(7, col0 + cols - col)) {
          case 1: narrow_eight_rows<Op, 1>(l, r, c, n, k, i, col); break;
          case 2: narrow_eight_rows<Op, 2>(l, r, c, n, k, i, col); break;
          case 3: narrow_eight_rows<Op, 3>(l, r, c, n, k, i, col); break;
          case 4: narrow_eight_rows<Op, 4>(l, r, c, n, k, i, col); break;
          case 5: narrow_eight_rows<Op, 5>(l, r, c, n, k, i, col); break;
          case 6: narrow_eight_rows<Op, 6>(l, r, c, n, k, i, col); break;
          default: narrow_eight_rows<Op, 7>(l, r, c, n, k, i, col); break;
        }
      }
  contract_rect_scalar(l, r, c, n, k, i, row0 + rows - i, col0, cols,
                       Op::right_first ? first_factor::right : first_factor::left);
}
#endif

// The same for processors with AVX2: the three-operand encoding lets the element all eight rows
// multiply stay in its register, where the two-operand one copies it before every multiply; for
// floats the eight rows' sums lie in the lanes of one vector. Where the AVX encoding cannot pin
// the order (clang builds) the baseline kernel runs instead.
template <typename T>
__attribute__((target("avx2"))) NEURONS_PLAIN_LOOP void contract_rect_narrow_avx2(
    const T *l, const T *r, T *c, uint64_t n, uint64_t k, uint64_t row0, uint64_t rows,
    uint64_t col0, uint64_t cols, first_factor first) {
  if constexpr (!ordered::pins_vex)
    contract_rect_narrow(l, r, c, n, k, row0, rows, col0, cols, first);
  else if constexpr (std::is_same_v<T, float>) {
    if (first == first_factor::right)
      narrow_rows_gathered<term_order<T, true, true>>(l, r, c, n, k, row0, rows, col0, cols);
    else
      narrow_rows_gathered<term_order<T, true, false>>(l, r, c, n, k, row0, rows, col0, cols);
  } else if (first == first_factor::right)
    narrow_rows<term_order<T, true, true>>(l, r, c, n, k, row0, rows, col0, cols);
  else
    narrow_rows<term_order<T, true, false>>(l, r, c, n, k, row0, rows, col0, cols);
}

// The plain outer-product loop, for rectangles too narrow for a vector.
template <typename T>
NEURONS_PLAIN_LOOP void outer_rect_scalar(const T *l, const T *r, T *c, uint64_t n, uint64_t row0,
                                          uint64_t rows, uint64_t col0, uint64_t cols,
                                          first_factor first) {
  const bool right = first == first_factor::right;
  for (uint64_t i = row0; i < row0 + rows; ++i)
    for (uint64_t col = col0; col < col0 + cols; ++col) {
      T p = right ? r[col] : l[i];
      ordered::mul_into<T, ordered::baseline_vex>(p, right ? l[i] : r[col]);
      c[i * n + col] = p;
    }
}

template <typename T>
__attribute__((target("avx512f"))) void outer_rect_avx512(const T *l, const T *r, T *c, uint64_t n,
                                                          uint64_t row0, uint64_t rows,
                                                          uint64_t col0, uint64_t cols,
                                                          first_factor first) {
  constexpr int W = 64 / sizeof(T);
  if constexpr (!ordered::pins_vex)
    outer_rect_impl<term_order<T, true, true>, T, W>(l, r, c, n, row0, rows, col0, cols);
  else if (first == first_factor::right)
    outer_rect_impl<term_order<T, true, true>, T, W>(l, r, c, n, row0, rows, col0, cols);
  else
    outer_rect_impl<term_order<T, true, false>, T, W>(l, r, c, n, row0, rows, col0, cols);
}
template <typename T>
__attribute__((target("avx2"))) void outer_rect_avx2(const T *l, const T *r, T *c, uint64_t n,
                                                     uint64_t row0, uint64_t rows, uint64_t col0,
                                                     uint64_t cols, first_factor first) {
  constexpr int W = 32 / sizeof(T);
  if constexpr (!ordered::pins_vex)
    outer_rect_impl<term_order<T, true, true>, T, W>(l, r, c, n, row0, rows, col0, cols);
  else if (first == first_factor::right)
    outer_rect_impl<term_order<T, true, true>, T, W>(l, r, c, n, row0, rows, col0, cols);
  else
    outer_rect_impl<term_order<T, true, false>, T, W>(l, r, c, n, row0, rows, col0, cols);
}
template <typename T>
void outer_rect_base(const T *l, const T *r, T *c, uint64_t n, uint64_t row0, uint64_t rows,
                     uint64_t col0, uint64_t cols, first_factor first) {
  constexpr int W = 16 / sizeof(T);
  constexpr bool vex = ordered::baseline_vex;
  if (first == first_factor::right)
    outer_rect_impl<term_order<T, vex, true>, T, W>(l, r, c, n, row0, rows, col0, cols);
  else
    outer_rect_impl<term_order<T, vex, false>, T, W>(l, r, c, n, row0, rows, col0, cols);
}

}  // namespace neurons::detail::kernels
