// The kept worker threads of neurons/runtime/pool.h, as the library's code calls them.
//
// pool_run(parts, fn, context) calls fn(context, p) once for every part p in [0, parts) and returns
// when all have returned. The parts are handed out one at a time, in increasing order, to the
// calling thread and the pool's kept threads, whichever asks first; so a part must write only what
// no other part writes, and compute it the same way whichever thread runs it. Then the result is
// the same bits for any number of workers. Without a started pool, with one part, when another
// thread's call holds the pool, or from inside a part, every part runs on the calling thread in
// increasing order.
//
// pool_for(parts, f) is pool_run with a callable f(uint64_t part).
// pool_workers() is the number of workers a call would split over now: neurons_pool_threads().
#pragma once

#include <cstdint>
#include <type_traits>

namespace neurons::detail {

using pool_part = void (*)(void *context, uint64_t part);

void pool_run(uint64_t parts, pool_part fn, void *context);
unsigned pool_workers();

template <typename F>
void pool_for(uint64_t parts, F &&f) {
  using Callable = std::remove_reference_t<F>;
  pool_run(
      parts, [](void *context, uint64_t part) { (*static_cast<Callable *>(context))(part); },
      const_cast<void *>(static_cast<const void *>(&f)));
}

}  // namespace neurons::detail
