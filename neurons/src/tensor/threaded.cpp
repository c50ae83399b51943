// Threaded outer products and contractions: the calling thread prepares the result and hands
// consecutive ranges of it to workers through the shared worker helper; each worker runs the same
// kernels as the single-threaded products on its own range, so every thread count gives the same
// bits.
#include "neurons/tensor/threaded.h"

#include <cstdlib>

#include "tensor/detail/kernels.h"
#include "tensor/detail/kernels_plan.h"
#include "tensor/detail/kernels_tensor_api.h"
#include "runtime/detail/workers.h"

namespace {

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

// A rectangle of the result for the contractions split along their other axis: rows [row0,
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

// Rows [row0, row0 + rows) of C from L and R packed once for the whole call (see pack_right).
template <typename T>
struct packed_rows_record {
  const T *l;
  const T *packed;
  T *c;
  uint64_t n, k, row0, rows;
  neurons::detail::first_factor first;
};

template <typename T>
void *run_packed_rows(void *arg) {
  const auto *w = static_cast<const packed_rows_record<T> *>(arg);
  neurons::detail::contract_rows_packed(w->l, w->packed, w->c, w->n, w->k, w->row0, w->rows, 0,
                                        w->n, w->first);
  return nullptr;
}

// ---- calling thread ----

// A contraction split along its rows reads (and packs) the whole right operand in every worker: a
// worker with only a few rows spends as long packing as computing, and one with less than a row
// repeats the whole product's reading for a part of a row, slower than one thread. Work whose
// split would leave a worker fewer than few_rows rows, with enough extent on the other axis, is
// split along that axis instead, so each worker reads and packs only its own part; on the calling
// thread or on threads, the slices are the same bits. The literal split stays for limit 0.
constexpr uint64_t few_rows = 16;
bool splits_other_axis(uint64_t split_extent, uint64_t other_extent, uint64_t t) {
  return neurons::detail::inline_limit() != 0 && t > 1 && split_extent < few_rows * t &&
         other_extent >= few_rows * t && other_extent > split_extent;
}

// C (rows x cols) = L times R over k terms, split into t slices of whole columns, or of whole
// rows; each slice is one rectangle of the kernels, which give the same bits for any rectangle.
template <typename T>
void rect_slices(uint64_t t, uint64_t work, const T *l, const T *r, T *c, uint64_t rows,
                 uint64_t cols, uint64_t k, bool along_columns) {
  using Record = rect_record<T>;
  const auto first = neurons::detail::contraction_first(endian);
  run_workers<Record>(t, along_columns ? cols : rows, work, run_contract_rect<T>,
                      [&](Record &w, work_range g) {
                        const uint64_t count = g.end - g.begin;
                        if (along_columns)
                          w = Record{l, r, c, cols, k, 0, rows, g.begin, count, first};
                        else
                          w = Record{l, r, c, cols, k, g.begin, count, 0, cols, first};
                      });
}

// Work large enough for threads, whose rows each worker would pack all of R for: the calling
// thread packs R once and the workers share it read-only, each computing whole rows of C and
// packing only its own rows of L. False (nothing done) when the work stays on the calling thread
// or the product does not pack R; the literal split stays for limit 0.
template <typename T>
bool shared_pack_slices(uint64_t t, uint64_t work, const T *l, const T *r, T *c, uint64_t rows,
                        uint64_t cols, uint64_t k) {
  const size_t limit = neurons::detail::inline_limit();
  if (limit == 0 || t < 2 || work < limit) return false;
  T *packed = neurons::detail::pack_right(r, cols, k, 0, cols, rows);
  if (packed == nullptr) return false;
  using Record = packed_rows_record<T>;
  const auto first = neurons::detail::contraction_first(endian);
  run_workers<Record>(t, rows, work, run_packed_rows<T>, [&](Record &w, work_range g) {
    w = Record{l, packed, c, cols, k, g.begin, g.end - g.begin, first};
  });
  std::free(packed);
  return true;
}

template <typename Tensor>
bool shared_pack(uint64_t t, uint64_t work, const Tensor *a, const Tensor *b, const Tensor *r,
                 uint64_t m, uint64_t nf, uint64_t k) {
  if (endian) return shared_pack_slices(t, work, a->x, b->x, r->x, m, nf, k);
  return shared_pack_slices(t, work, b->x, a->x, r->x, nf, m, k);
}

// The contraction of a (m free positions) with b (nf free positions) over k terms in slices of
// B's free axis, or of A's: with `endian` true these are C's columns and rows, with it false the
// other way round.
template <typename Tensor>
void contract_slices(uint64_t t, uint64_t work, const Tensor *a, const Tensor *b, const Tensor *r,
                     uint64_t m, uint64_t nf, uint64_t k, bool along_b_free) {
  if (endian)
    rect_slices(t, work, a->x, b->x, r->x, m, nf, k, along_b_free);
  else
    rect_slices(t, work, b->x, a->x, r->x, nf, m, k, !along_b_free);
}

template <typename Record, typename Tensor>
void outer_thread(Tensor **out, const Tensor *a, const Tensor *b, uint64_t t,
                  worker_routine routine) {
  prepare_outer(out, a, b);
  const Tensor *r = *out;
  const uint64_t split = endian ? b->dim->rank : a->dim->rank;
  run_workers<Record>(t, r->dim->rank, r->dim->rank, routine, [&](Record &w, work_range range) {
    w = Record{a->x, b->x, r->x, range.begin, range.end, split};
  });
}

template <typename Record, typename Tensor>
void outer_thread_2d(Tensor **out, const Tensor *a, const Tensor *b, uint64_t t,
                     worker_routine routine) {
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
  if (!neurons::detail::contraction_sizes(a->dim, b->dim, n, operation, &m, &nf, &k)) return;
  neurons::detail::prepare_contraction(out, a, b, n);
  const Tensor *r = *out;
  const uint64_t split = endian ? nf : m;
  const uint64_t work = neurons::detail::work_product(r->dim->rank, k);
  // the linear split cuts C's rows: B's free axis with `endian` true, A's with it false
  if (splits_other_axis(endian ? m : nf, split, t)) {
    contract_slices(t, work, a, b, r, m, nf, k, endian);
    return;
  }
  if (shared_pack(t, work, a, b, r, m, nf, k)) return;
  run_workers<Record>(t, r->dim->rank, work, routine, [&](Record &w, work_range range) {
    w = Record{a->x, b->x, r->x, range.begin, range.end, split, k};
  });
}

template <typename Record, typename Tensor>
void contract_thread_2d(Tensor **out, const Tensor *a, const Tensor *b, uint64_t n, uint64_t t,
                        worker_routine routine, const char *operation) {
  uint64_t m = 0, nf = 0, k = 0;
  if (!neurons::detail::contraction_sizes(a->dim, b->dim, n, operation, &m, &nf, &k)) return;
  neurons::detail::prepare_contraction(out, a, b, n);
  const Tensor *r = *out;
  const uint64_t work = neurons::detail::work_product(r->dim->rank, k);
  if (splits_other_axis(m, nf, t)) {
    contract_slices(t, work, a, b, r, m, nf, k, true);
    return;
  }
  if (shared_pack(t, work, a, b, r, m, nf, k)) return;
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
    outer_thread<arg_prod_thread_TYPE_##S>(out, a, b, t, runProd_thread_TYPE_##S);                 \
  }                                                                                                \
  void tensorProdThrea2d_TYPE_##S(tensor_TYPE_##S **out, const tensor_TYPE_##S *a,                 \
                                  const tensor_TYPE_##S *b, uint64_t t) {                          \
    outer_thread_2d<arg_prod_thread2d_TYPE_##S>(out, a, b, t, runProd_thread2d_TYPE_##S);          \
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
