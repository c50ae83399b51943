// Threaded outer products and contractions: the calling thread prepares the result and hands
// consecutive ranges of it to workers through the shared worker helper; each worker runs the same
// kernels as the single-threaded products on its own range, so every thread count gives the same
// bits.
#include "neurons/tensor/threaded.h"

#include <algorithm>

#include "runtime/detail/workers.h"
#include "tensor/detail/kernels.h"
#include "tensor/detail/kernels_plan.h"
#include "tensor/detail/kernels_tensor_api.h"
#include "tensor/detail/product_grid.h"

namespace {

using neurons::detail::operands_present;
using neurons::detail::outer_fits;
using neurons::detail::prepare_outer;
using neurons::detail::run_workers;
using neurons::detail::work_range;
using neurons::detail::worker_routine;

// ---- workers ----

// With `endian` false every kernel reads B as the left operand and A as the right one: the
// result, read as rows, is then B-major (see detail/kernels.h).
template <typename Record>
void *run_outer(void *arg) {
  const auto *w = static_cast<const Record *>(arg);
  const auto first = neurons::detail::outer_first(endian);
  if (endian)
    neurons::detail::outer_range(w->x_a, w->x_b, w->x_out, w->split_rank, w->begin, w->end, first);
  else
    neurons::detail::outer_range(w->x_b, w->x_a, w->x_out, w->split_rank, w->begin, w->end, first);
  return nullptr;
}

template <typename Record>
void *run_outer_2d(void *arg) {
  const auto *w = static_cast<const Record *>(arg);
  const uint64_t count = w->end > w->begin ? w->end - w->begin : 0;
  const auto first = neurons::detail::outer_first(endian);
  if (endian)
    neurons::detail::outer_rect(w->x_a, w->x_b, w->x_out, w->rank_b, w->begin, count, 0, w->rank_b,
                                first);
  else
    neurons::detail::outer_rect(w->x_b, w->x_a, w->x_out, w->rank_a, 0, w->rank_b, w->begin, count,
                                first);
  return nullptr;
}

template <typename Record>
void *run_contract(void *arg) {
  const auto *w = static_cast<const Record *>(arg);
  const auto first = neurons::detail::contraction_first(endian);
  if (endian)
    neurons::detail::contract_range(w->x_a, w->x_b, w->x_out, w->split_rank, w->rank_k, w->begin,
                                    w->end, first);
  else
    neurons::detail::contract_range(w->x_b, w->x_a, w->x_out, w->split_rank, w->rank_k, w->begin,
                                    w->end, first);
  return nullptr;
}

template <typename Record>
void *run_contract_2d(void *arg) {
  const auto *w = static_cast<const Record *>(arg);
  const uint64_t count = w->end > w->begin ? w->end - w->begin : 0;
  const auto first = neurons::detail::contraction_first(endian);
  if (endian)
    neurons::detail::contract_rect(w->x_a, w->x_b, w->x_out, w->rank_b_free, w->rank_k, w->begin,
                                   count, 0, w->rank_b_free, first);
  else
    neurons::detail::contract_rect(w->x_b, w->x_a, w->x_out, w->rank_a_free, w->rank_k, 0,
                                   w->rank_b_free, w->begin, count, first);
  return nullptr;
}

// A rectangle of the result for the contractions cut into a grid of pieces: rows [row0,
// row0 + rows) by columns [col0, col0 + cols) of C, C of n columns.
template <typename T>
struct rect_record {
  const T *l;
  const T *r;
  T *c;
  uint64_t n, k, row0, rows, col0, cols;
  neurons::detail::first_factor first;
};

template <typename T>
void *run_contract_rect(void *arg) {
  const auto *w = static_cast<const rect_record<T> *>(arg);
  neurons::detail::contract_rect(w->l, w->r, w->c, w->n, w->k, w->row0, w->rows, w->col0, w->cols,
                                 w->first);
  return nullptr;
}

// ---- calling thread ----

// The stack of a worker that runs only the product kernels, which keep their packed copies on the
// heap and need a few kilobytes of stack. With the system's default (8 MiB) the C library keeps
// no more than four or five stacks for reuse, so eight workers mapped and unmapped stacks on every
// call: starting and joining 8 threads took 340 us on 8 cores, 185 us with these stacks, and
// 1024^3 on 8 workers ran 8% faster.
constexpr size_t kernel_stack_bytes = size_t{1} << 20;

// Work large enough for threads is cut into one rectangle of C per worker (see product_grid.h):
// each worker packs only the parts of the operands its rectangle reads, a product with fewer rows
// than workers is cut along its columns, and the calling thread only starts and joins. A thread's
// start and join cost 60 us for the first one and 25 us for each further one on the 15-core
// machine measured, as much as 4M multiply-adds of arithmetic, so every piece carries at least
// three times the limit's cost (256^3 on two threads, six times the limit, ran no faster than on
// one), counted as the multiply-adds plus 16 for every element of R: a product of few rows streams
// R from memory, which took as long as 16 multiply-adds an element (7 x 2048 x 1024: 390 us on one
// core, 120 us of it arithmetic). Fewer pieces than workers when the cost is small, and a product
// that would get one piece runs on the calling thread. False (nothing done)
// for limit 0, whose literal split of the worker records stays, and for results narrower than a
// vector, which the literal split handles as well.
template <typename T>
bool grid_slices(uint64_t t, uint64_t work, const T *l, const T *r, T *c, uint64_t rows,
                 uint64_t cols, uint64_t k) {
  const size_t limit = neurons::detail::inline_limit();
  if (limit == 0 || t < 2 || work < limit || cols * sizeof(T) < 32) return false;
  const uint64_t reading =
      neurons::detail::work_product(16, neurons::detail::work_product(k, cols));
  const uint64_t cost = work > UINT64_MAX - reading ? UINT64_MAX : work + reading;
  const uint64_t pieces = std::clamp<uint64_t>(cost / limit / 3, 1, t);
  const neurons::detail::product_grid grid =
      neurons::detail::choose_grid(rows, cols, pieces, 256 / sizeof(T), 64 / sizeof(T));
  using Record = rect_record<T>;
  const auto first = neurons::detail::contraction_first(endian);
  run_workers<Record>(
      grid.pieces, grid.pieces, work, run_contract_rect<T>,
      [&](Record &w, work_range g) {
        const neurons::detail::product_piece p = grid.piece(g.begin);
        w = Record{l, r, c, cols, k, p.row0, p.rows, p.col0, p.cols, first};
      },
      kernel_stack_bytes);
  return true;
}

// The contraction of a (m free positions) with b (nf free positions) over k terms: with `endian`
// true C's rows are A's free positions, with it false B's.
template <typename Tensor>
bool contract_grid(uint64_t t, uint64_t work, const Tensor *a, const Tensor *b, const Tensor *r,
                   uint64_t m, uint64_t nf, uint64_t k) {
  if (endian) return grid_slices(t, work, a->x, b->x, r->x, m, nf, k);
  return grid_slices(t, work, b->x, a->x, r->x, nf, m, k);
}

template <typename Record, typename Tensor>
void outer_thread(Tensor **out, const Tensor *a, const Tensor *b, uint64_t t,
                  worker_routine routine, const char *operation) {
  if (!operands_present(out, a, b, operation) || !outer_fits(a, b, operation)) return;
  prepare_outer(out, a, b);
  const Tensor *r = *out;
  const uint64_t split = endian ? b->dim->rank : a->dim->rank;
  run_workers<Record>(t, r->dim->rank, r->dim->rank, routine, [&](Record &w, work_range range) {
    w = Record{a->x, b->x, r->x, range.begin, range.end, split};
  });
}

template <typename Record, typename Tensor>
void outer_thread_2d(Tensor **out, const Tensor *a, const Tensor *b, uint64_t t,
                     worker_routine routine, const char *operation) {
  if (!operands_present(out, a, b, operation) || !outer_fits(a, b, operation)) return;
  prepare_outer(out, a, b);
  const Tensor *r = *out;
  run_workers<Record>(t, a->dim->rank, r->dim->rank, routine, [&](Record &w, work_range range) {
    w = Record{a->x, b->x, r->x, range.begin, range.end, a->dim->rank, b->dim->rank};
  });
}

template <typename Record, typename Tensor>
void contract_thread(Tensor **out, const Tensor *a, const Tensor *b, uint64_t n, uint64_t t,
                     worker_routine routine, const char *operation) {
  uint64_t m = 0, nf = 0, k = 0;
  if (!operands_present(out, a, b, operation)) return;
  if (!neurons::detail::contraction_sizes(a->dim, b->dim, n, operation, &m, &nf, &k)) return;
  neurons::detail::prepare_contraction(out, a, b, n);
  const neurons::detail::matched_operands<Tensor> matched(a, b, n);
  a = matched.a();
  b = matched.b();
  const Tensor *r = *out;
  const uint64_t split = endian ? nf : m;
  const uint64_t work = neurons::detail::work_product(r->dim->rank, k);
  if (contract_grid(t, work, a, b, r, m, nf, k)) return;
  run_workers<Record>(t, r->dim->rank, work, routine, [&](Record &w, work_range range) {
    w = Record{a->x, b->x, r->x, range.begin, range.end, split, k};
  });
}

template <typename Record, typename Tensor>
void contract_thread_2d(Tensor **out, const Tensor *a, const Tensor *b, uint64_t n, uint64_t t,
                        worker_routine routine, const char *operation) {
  uint64_t m = 0, nf = 0, k = 0;
  if (!operands_present(out, a, b, operation)) return;
  if (!neurons::detail::contraction_sizes(a->dim, b->dim, n, operation, &m, &nf, &k)) return;
  neurons::detail::prepare_contraction(out, a, b, n);
  const neurons::detail::matched_operands<Tensor> matched(a, b, n);
  a = matched.a();
  b = matched.b();
  const Tensor *r = *out;
  const uint64_t work = neurons::detail::work_product(r->dim->rank, k);
  if (contract_grid(t, work, a, b, r, m, nf, k)) return;
  run_workers<Record>(t, m, work, routine, [&](Record &w, work_range range) {
    w = Record{a->x, b->x, r->x, range.begin, range.end, k, m, nf};
  });
}

}  // namespace

extern "C" {
#define DEFINE_THREADED_PRODUCTS(S, C)                                                             \
  void *runProd_thread_TYPE_##S(void *arg) { return run_outer<arg_prod_thread_TYPE_##S>(arg); }    \
  void *runProd_thread2d_TYPE_##S(void *arg) {                                                     \
    return run_outer_2d<arg_prod_thread2d_TYPE_##S>(arg);                                          \
  }                                                                                                \
  void *runProdContract_thread_TYPE_##S(void *arg) {                                               \
    return run_contract<arg_prod_contract_thread_TYPE_##S>(arg);                                   \
  }                                                                                                \
  void *runPro2dContract_thread_TYPE_##S(void *arg) {                                              \
    return run_contract_2d<arg_pro2d_contract_thread_TYPE_##S>(arg);                               \
  }                                                                                                \
  void tensorProdThread_TYPE_##S(tensor_TYPE_##S **out, const tensor_TYPE_##S *a,                  \
                                 const tensor_TYPE_##S *b, uint64_t t) {                           \
    outer_thread<arg_prod_thread_TYPE_##S>(out, a, b, t, runProd_thread_TYPE_##S,                  \
                                           "tensorProdThread_TYPE_" #S);                           \
  }                                                                                                \
  void tensorProdThrea2d_TYPE_##S(tensor_TYPE_##S **out, const tensor_TYPE_##S *a,                 \
                                  const tensor_TYPE_##S *b, uint64_t t) {                          \
    outer_thread_2d<arg_prod_thread2d_TYPE_##S>(out, a, b, t, runProd_thread2d_TYPE_##S,           \
                                                "tensorProdThrea2d_TYPE_" #S);                     \
  }                                                                                                \
  void tensorContractnProdThread_TYPE_##S(tensor_TYPE_##S **out, const tensor_TYPE_##S *a,         \
                                          const tensor_TYPE_##S *b, uint64_t n, uint64_t t) {      \
    contract_thread<arg_prod_contract_thread_TYPE_##S>(                                            \
        out, a, b, n, t, runProdContract_thread_TYPE_##S, "tensorContractnProdThread_TYPE_" #S);   \
  }                                                                                                \
  void tensorContractnPro2dThread_TYPE_##S(tensor_TYPE_##S **out, const tensor_TYPE_##S *a,        \
                                           const tensor_TYPE_##S *b, uint64_t n, uint64_t t) {     \
    contract_thread_2d<arg_pro2d_contract_thread_TYPE_##S>(                                        \
        out, a, b, n, t, runPro2dContract_thread_TYPE_##S, "tensorContractnPro2dThread_TYPE_" #S); \
  }
NEURONS_TENSOR_TYPES(DEFINE_THREADED_PRODUCTS)
#undef DEFINE_THREADED_PRODUCTS
}
