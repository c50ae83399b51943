// Checked allocation: every allocation of the library goes through here. A failed allocation or an
// overflowing count x size ends the process with one line on standard error, so no caller ever
// works on an undersized or null block; inside a recoverable_allocation scope of the calling
// thread it throws std::bad_alloc instead, for the library's additions to catch at their C
// boundary and return their failure. Blocks come from malloc, so callers release them with free.
#pragma once

#include <cstddef>

namespace neurons::detail {

// count elements of size bytes each; the contents are uninitialised.
void *checked_malloc(std::size_t count, std::size_t size);
// count elements of size bytes each, the block starting on a 64-byte cache line; uninitialised.
void *checked_line_malloc(std::size_t count, std::size_t size);
// count elements of size bytes each, zero-filled.
void *checked_calloc(std::size_t count, std::size_t size);
// grows or shrinks block to count x size bytes.
void *checked_realloc(void *block, std::size_t count, std::size_t size);

// While one lives, a failed allocation of this thread throws std::bad_alloc instead of ending the
// process. Scopes nest.
class recoverable_allocation {
 public:
  recoverable_allocation();
  ~recoverable_allocation();
  recoverable_allocation(const recoverable_allocation &) = delete;
  recoverable_allocation &operator=(const recoverable_allocation &) = delete;

 private:
  bool outer_;
};

// Ends the process as a failed allocation does, for a std::bad_alloc caught from the standard
// library's containers in an operation that has no failure result.
[[noreturn]] void end_for_lack_of_memory(const char *operation);

template <typename T>
T *alloc_array(std::size_t count) {
  return static_cast<T *>(checked_malloc(count, sizeof(T)));
}
template <typename T>
T *alloc_lines(std::size_t count) {
  return static_cast<T *>(checked_line_malloc(count, sizeof(T)));
}
template <typename T>
T *alloc_zeroed(std::size_t count) {
  return static_cast<T *>(checked_calloc(count, sizeof(T)));
}
template <typename T>
T *alloc_record() {
  return static_cast<T *>(checked_calloc(1, sizeof(T)));
}

}  // namespace neurons::detail
