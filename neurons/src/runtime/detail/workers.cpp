// Creation and joining of worker threads for every threaded tensor operation.
#include "runtime/detail/workers.h"

#include <pthread.h>

#include <cstdlib>

namespace neurons::detail {

void run_worker_records(worker_routine routine, void **records, bool *busy, uint64_t t,
                        size_t stack_bytes) {
  auto *threads = alloc_array<pthread_t>(t);
  auto *started = alloc_zeroed<bool>(t);
  pthread_attr_t attr;
  const bool sized = stack_bytes != 0 && pthread_attr_init(&attr) == 0;
  const bool own_stack = sized && pthread_attr_setstacksize(&attr, stack_bytes) == 0;
  for (uint64_t k = 0; k < t; ++k)
    started[k] = busy[k] &&
                 pthread_create(&threads[k], own_stack ? &attr : nullptr, routine, records[k]) == 0;
  if (sized) pthread_attr_destroy(&attr);
  // Idle workers and those the system refused are done here, while the others run.
  for (uint64_t k = 0; k < t; ++k)
    if (!started[k]) routine(records[k]);
  for (uint64_t k = 0; k < t; ++k) {
    if (started[k]) pthread_join(threads[k], nullptr);
    std::free(records[k]);
  }
  std::free(started);
  std::free(busy);
  std::free(threads);
  std::free(records);
}

}  // namespace neurons::detail
