/* Threaded products: the outer product and the contraction of products.h, split over t POSIX
 * threads. Shapes, result handle, contract on n and the value of every element are those of
 * tensorProd_TYPE_<T> and tensorContractnProd_TYPE_<T>; results are bit-identical to them for
 * every t >= 1. Each call creates its workers, joins them all in creation order and returns; no
 * thread outlives the call. With t = 0 no worker runs and the result's elements are left as they
 * were (unset for a freshly prepared result). A worker that cannot be created has its range
 * computed by the calling thread, so a result is always complete.
 *
 * Ranges, W work units, worker k of t: [k * W / t, (k + 1) * W / t) in unsigned 64-bit
 * arithmetic (consecutive, covering 0 .. W-1 once, lengths differing by at most one).
 *   tensorProdThread_TYPE_<T>(out, a, b, t): W = result rank (result positions).
 *   tensorProdThrea2d_TYPE_<T>(out, a, b, t): W = A's rank (each worker does whole A positions).
 *   tensorContractnProdThread_TYPE_<T>(out, a, b, n, t): W = result rank.
 *   tensorContractnPro2dThread_TYPE_<T>(out, a, b, n, t): W = M, the A-free rank.
 *
 * Worker records: one heap record per worker, filled by the calling thread and freed by it after
 * the join; they hold element addresses and counts only. M, N, K are the A-free, B-free and
 * contracted ranks.
 *   arg_prod_thread_TYPE_<T> (runProd_thread_TYPE_<T>): result positions [begin, end);
 *     split_rank = B's rank when `endian` is true, A's rank when false.
 *   arg_prod_thread2d_TYPE_<T> (runProd_thread2d_TYPE_<T>): A positions [begin, end); rank_a,
 *     rank_b the operands' ranks.
 *   arg_prod_contract_thread_TYPE_<T> (runProdContract_thread_TYPE_<T>): result positions
 *     [begin, end); split_rank = N when `endian` is true, M when false; rank_k = K.
 *   arg_pro2d_contract_thread_TYPE_<T> (runPro2dContract_thread_TYPE_<T>): A-free positions
 *     [begin, end); rank_k = K, rank_a_free = M, rank_b_free = N.
 * Each worker takes its record, writes only the result elements of its range and returns null;
 * it may be called directly on the calling thread.
 *
 * Errors: the threaded products refuse and report as those of tensor/products.h; a thread count
 * of 0 computes nothing and sets neurons_last_error() ("a thread count of 0: nothing computed");
 * a worker thread that cannot be created runs its range on the calling thread. No function
 * returns an error. Results and worker records are allocated: the process ends when memory runs
 * out (see runtime/errors.h). */
#ifndef NEURONS_TENSOR_THREADED_H
#define NEURONS_TENSOR_THREADED_H

#include "neurons/tensor/products.h"

NEURONS_BEGIN_C

#define NEURONS_DECLARE_PRODUCT_RECORDS(S, C)         \
  typedef struct arg_prod_thread_TYPE_##S {           \
    C const *x_a;                                     \
    C const *x_b;                                     \
    C *x_out;                                         \
    uint64_t begin;                                   \
    uint64_t end;                                     \
    uint64_t split_rank;                              \
  } arg_prod_thread_TYPE_##S;                         \
  typedef struct arg_prod_thread2d_TYPE_##S {         \
    C const *x_a;                                     \
    C const *x_b;                                     \
    C *x_out;                                         \
    uint64_t begin;                                   \
    uint64_t end;                                     \
    uint64_t rank_a;                                  \
    uint64_t rank_b;                                  \
  } arg_prod_thread2d_TYPE_##S;                       \
  typedef struct arg_prod_contract_thread_TYPE_##S {  \
    C const *x_a;                                     \
    C const *x_b;                                     \
    C *x_out;                                         \
    uint64_t begin;                                   \
    uint64_t end;                                     \
    uint64_t split_rank;                              \
    uint64_t rank_k;                                  \
  } arg_prod_contract_thread_TYPE_##S;                \
  typedef struct arg_pro2d_contract_thread_TYPE_##S { \
    C const *x_a;                                     \
    C const *x_b;                                     \
    C *x_out;                                         \
    uint64_t begin;                                   \
    uint64_t end;                                     \
    uint64_t rank_k;                                  \
    uint64_t rank_a_free;                             \
    uint64_t rank_b_free;                             \
  } arg_pro2d_contract_thread_TYPE_##S;
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_PRODUCT_RECORDS)
#undef NEURONS_DECLARE_PRODUCT_RECORDS

#define NEURONS_DECLARE_THREADED_PRODUCTS(S, C)                                                \
  NEURONS_API void *runProd_thread_TYPE_##S(void *arg);                                        \
  NEURONS_API void *runProd_thread2d_TYPE_##S(void *arg);                                      \
  NEURONS_API void *runProdContract_thread_TYPE_##S(void *arg);                                \
  NEURONS_API void *runPro2dContract_thread_TYPE_##S(void *arg);                               \
  NEURONS_API void tensorProdThread_TYPE_##S(tensor_TYPE_##S **out, const tensor_TYPE_##S *a,  \
                                             const tensor_TYPE_##S *b, uint64_t t);            \
  NEURONS_API void tensorProdThrea2d_TYPE_##S(tensor_TYPE_##S **out, const tensor_TYPE_##S *a, \
                                              const tensor_TYPE_##S *b, uint64_t t);           \
  NEURONS_API void tensorContractnProdThread_TYPE_##S(                                         \
      tensor_TYPE_##S **out, const tensor_TYPE_##S *a, const tensor_TYPE_##S *b, uint64_t n,   \
      uint64_t t);                                                                             \
  NEURONS_API void tensorContractnPro2dThread_TYPE_##S(                                        \
      tensor_TYPE_##S **out, const tensor_TYPE_##S *a, const tensor_TYPE_##S *b, uint64_t n,   \
      uint64_t t);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_THREADED_PRODUCTS)
#undef NEURONS_DECLARE_THREADED_PRODUCTS

NEURONS_END_C

#endif /* NEURONS_TENSOR_THREADED_H */
