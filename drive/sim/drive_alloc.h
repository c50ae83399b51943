// Checked allocation for the simulation and the agent. The library keeps its own helper private, so
// the program has this small one: a failed allocation or an overflowing count x size ends the
// process with one line on standard error, so no caller ever works on a null block. Blocks come
// from malloc, so they are released with free.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace drive::detail {

[[noreturn]] inline void out_of_memory(std::size_t count, std::size_t size) {
  std::fprintf(stderr, "drive allocation: cannot allocate %zu x %zu bytes\n", count, size);
  std::exit(EXIT_FAILURE);
}

// count elements of T, zero-filled; at least one byte is asked for so a count of 0 is not null.
template <typename T>
T *alloc_zeroed(std::size_t count) {
  void *p = std::calloc(count == 0 ? 1 : count, sizeof(T));
  if (p == nullptr) out_of_memory(count, sizeof(T));
  return static_cast<T *>(p);
}

template <typename T>
T *alloc_record() {
  return alloc_zeroed<T>(1);
}

}  // namespace drive::detail
