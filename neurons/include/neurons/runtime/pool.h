/* A pool of worker threads kept between calls, for the block functions that take it (their headers
 * say so). The products and contractions of tensor/threaded.h keep their own per-call threads and
 * never use the pool.
 *
 * A call on the pool splits its work over the pool's workers: the calling thread and the pool's
 * kept threads. Every such call gives the same bits whatever the number of workers, pool started
 * or not: each element of a result is computed by one worker in the order a single thread would
 * compute it.
 *
 * neurons_pool_start(threads): keeps threads - 1 threads besides the calling thread, so that a
 *   call on the pool runs on `threads` workers; 0 takes one worker per processor of the calling
 *   thread's affinity mask. A pool already started is stopped first (its threads are joined), so
 *   the count given last holds. 1 keeps no thread: every call runs on its calling thread.
 *   Returns 0, or -1 when the system refused a thread (neurons_last_error() says how many it
 *   gave); the pool then keeps the threads it got, and neurons_pool_threads() counts them.
 * neurons_pool_stop(): joins the kept threads; later calls run on their calling thread until the
 *   next start. Stopping a pool never started does nothing. The library never stops the pool by
 *   itself: a process that started it stops it before it ends, or lets exit end its threads.
 * neurons_pool_threads(): the workers a call on the pool splits over now (1 when stopped).
 *
 * neurons_pool_contractnProd_TYPE_<T>(out, a, b, n): the contraction tensorContractnProd_TYPE_<T>
 *   of tensor/products.h (same contract, result handle, refusals, errors and bits) computed on the
 *   pool: its result cut into rectangles, one worker each, when it is large enough to pay for
 *   more than one (a piece of at least 131072 multiply-adds); on the calling thread otherwise.
 *
 * The kept threads wait for work by spinning briefly after each call, then sleep until the next
 * call; between calls a stopped pool costs nothing. One call at a time uses the pool: a call made
 * while another thread's call holds it (or from inside a worker) runs on its own calling thread,
 * with the same bits. Start and stop may be called from any thread, but not while a call on the
 * pool is running on the thread that calls them.
 *
 * Errors: neurons_pool_start returns -1 as above. Nothing else fails. */
#ifndef NEURONS_POOL_H
#define NEURONS_POOL_H

#include "neurons/tensor_t.h"

NEURONS_BEGIN_C

NEURONS_API int neurons_pool_start(unsigned threads);
NEURONS_API void neurons_pool_stop(void);
NEURONS_API unsigned neurons_pool_threads(void);

#define NEURONS_DECLARE_POOL_PRODUCTS(S, C)                                                    \
  NEURONS_API void neurons_pool_contractnProd_TYPE_##S(                                        \
      tensor_TYPE_##S **out, const tensor_TYPE_##S *a, const tensor_TYPE_##S *b, uint64_t n);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_POOL_PRODUCTS)
#undef NEURONS_DECLARE_POOL_PRODUCTS

NEURONS_END_C

#endif /* NEURONS_POOL_H */
