/* Element-wise updates: apply a caller-given scalar function at every position i of one output
 * tensor `out`, reading position i of up to three input tensors, split over t POSIX threads.
 *
 *   update_1tensor_func_TYPE_<T>(out, f, t)             out[i] = f(out[i])
 *   update_2tensor_func_TYPE_<T>(out, a, f, t)          out[i] = f(a[i])
 *   update_3tensor_func_TYPE_<T>(out, a, b, f, t)       out[i] = f(a[i], b[i])
 *   update_4tensor_func_TYPE_<T>(out, a, b, f, g, t)    out[i] = f(a[i], b[i], g)
 *   update_5tensor_func_TYPE_<T>(out, a, b, c, f, g, h, t)
 *                                                       out[i] = f(a[i], b[i], c[i], g, h)
 *   update_6tensor_func_TYPE_<T>(out, a, f, v, t)       out[i] = f(out[i], a[i], v)
 *
 * Shapes: every input named is compared with out's shape (is_equal_dim) before anything runs,
 * except b of update_4, which is read at positions 0 .. R-1 (R = out's rank) whatever its shape
 * and must hold at least R elements. On a mismatch the call returns at once, out unchanged and
 * nothing reported. g and h are handed to f unchanged; v is handed to f at every position.
 *
 * Threads: worker k of t walks [k * R / t, (k + 1) * R / t) in increasing order; the calling
 * thread creates the workers, joins them in order and returns. With t = 0 nothing is computed.
 * A worker that cannot be created has its range computed by the calling thread. f is called
 * from several threads at once and must keep no state. The tensors belong to the caller; only
 * out changes.
 *
 * Worker records arg_update<k>_thread_TYPE_<T> (worker run<k>UpdatCalcfunc_thread_TYPE_<T>), one
 * per worker, filled by the calling thread and freed by it after the join; each worker takes its
 * record, writes out's positions [begin, end) and returns null.
 *
 * Errors: operands whose shapes differ from out's leave out unchanged, print nothing and set
 * neurons_last_error(); a thread count of 0 does the same. No function returns an error. Worker
 * records are allocated: the process ends when memory runs out (see runtime/errors.h). */
#ifndef NEURONS_TENSOR_ELEMENTWISE_H
#define NEURONS_TENSOR_ELEMENTWISE_H

#include "neurons/tensor/core.h"

NEURONS_BEGIN_C

/* The scalar functions the updates apply. */
#define NEURONS_DECLARE_ELEMENT_FUNCTIONS(S, C)                \
  typedef C (*elem_func1_TYPE_##S)(C);                         \
  typedef C (*elem_func2_TYPE_##S)(C, C);                      \
  typedef C (*elem_func3_TYPE_##S)(C, C, C);                   \
  typedef C (*elem_func4_TYPE_##S)(C, C, elem_func1_TYPE_##S); \
  typedef C (*elem_func5_TYPE_##S)(C, C, C, elem_func1_TYPE_##S, elem_func2_TYPE_##S);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_ELEMENT_FUNCTIONS)
#undef NEURONS_DECLARE_ELEMENT_FUNCTIONS

#define NEURONS_DECLARE_UPDATE_RECORDS(S, C)   \
  typedef struct arg_update1_thread_TYPE_##S { \
    C *x_out;                                  \
    uint64_t begin;                            \
    uint64_t end;                              \
    elem_func1_TYPE_##S func;                  \
  } arg_update1_thread_TYPE_##S;               \
  typedef struct arg_update2_thread_TYPE_##S { \
    C *x_out;                                  \
    C const *x_in1;                            \
    uint64_t begin;                            \
    uint64_t end;                              \
    elem_func1_TYPE_##S func;                  \
  } arg_update2_thread_TYPE_##S;               \
  typedef struct arg_update3_thread_TYPE_##S { \
    C *x_out;                                  \
    C const *x_in1;                            \
    C const *x_in2;                            \
    uint64_t begin;                            \
    uint64_t end;                              \
    elem_func2_TYPE_##S func;                  \
  } arg_update3_thread_TYPE_##S;               \
  typedef struct arg_update4_thread_TYPE_##S { \
    C *x_out;                                  \
    C const *x_in1;                            \
    C const *x_in2;                            \
    uint64_t begin;                            \
    uint64_t end;                              \
    elem_func4_TYPE_##S func;                  \
    elem_func1_TYPE_##S func_arg1;             \
  } arg_update4_thread_TYPE_##S;               \
  typedef struct arg_update5_thread_TYPE_##S { \
    C *x_out;                                  \
    C const *x_in1;                            \
    C const *x_in2;                            \
    C const *x_in3;                            \
    uint64_t begin;                            \
    uint64_t end;                              \
    elem_func5_TYPE_##S func;                  \
    elem_func1_TYPE_##S func_arg1;             \
    elem_func2_TYPE_##S func_arg2;             \
  } arg_update5_thread_TYPE_##S;               \
  typedef struct arg_update6_thread_TYPE_##S { \
    C *x_out;                                  \
    C const *x_in1;                            \
    uint64_t begin;                            \
    uint64_t end;                              \
    elem_func3_TYPE_##S func;                  \
    C value;                                   \
  } arg_update6_thread_TYPE_##S;
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_UPDATE_RECORDS)
#undef NEURONS_DECLARE_UPDATE_RECORDS

#define NEURONS_DECLARE_UPDATES(S, C)                                                            \
  NEURONS_API void *run1UpdatCalcfunc_thread_TYPE_##S(void *arg);                                \
  NEURONS_API void *run2UpdatCalcfunc_thread_TYPE_##S(void *arg);                                \
  NEURONS_API void *run3UpdatCalcfunc_thread_TYPE_##S(void *arg);                                \
  NEURONS_API void *run4UpdatCalcfunc_thread_TYPE_##S(void *arg);                                \
  NEURONS_API void *run5UpdatCalcfunc_thread_TYPE_##S(void *arg);                                \
  NEURONS_API void *run6UpdatCalcfunc_thread_TYPE_##S(void *arg);                                \
  NEURONS_API void update_1tensor_func_TYPE_##S(tensor_TYPE_##S *out, elem_func1_TYPE_##S f,     \
                                                uint64_t t);                                     \
  NEURONS_API void update_2tensor_func_TYPE_##S(tensor_TYPE_##S *out, const tensor_TYPE_##S *a,  \
                                                elem_func1_TYPE_##S f, uint64_t t);              \
  NEURONS_API void update_3tensor_func_TYPE_##S(tensor_TYPE_##S *out, const tensor_TYPE_##S *a,  \
                                                const tensor_TYPE_##S *b, elem_func2_TYPE_##S f, \
                                                uint64_t t);                                     \
  NEURONS_API void update_4tensor_func_TYPE_##S(tensor_TYPE_##S *out, const tensor_TYPE_##S *a,  \
                                                const tensor_TYPE_##S *b, elem_func4_TYPE_##S f, \
                                                elem_func1_TYPE_##S g, uint64_t t);              \
  NEURONS_API void update_5tensor_func_TYPE_##S(                                                 \
      tensor_TYPE_##S *out, const tensor_TYPE_##S *a, const tensor_TYPE_##S *b,                  \
      const tensor_TYPE_##S *c, elem_func5_TYPE_##S f, elem_func1_TYPE_##S g,                    \
      elem_func2_TYPE_##S h, uint64_t t);                                                        \
  NEURONS_API void update_6tensor_func_TYPE_##S(tensor_TYPE_##S *out, const tensor_TYPE_##S *a,  \
                                                elem_func3_TYPE_##S f, C v, uint64_t t);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_UPDATES)
#undef NEURONS_DECLARE_UPDATES

NEURONS_END_C

#endif /* NEURONS_TENSOR_ELEMENTWISE_H */
