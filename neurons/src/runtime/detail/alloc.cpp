/*
 * Wraps the C allocators so that each returns a usable block or does not return. Byte counts pass
 * through one overflow check, and failures meet in one function that either throws or exits,
 * depending on a per-thread flag that scope objects set and restore.
 */
#include "runtime/detail/alloc.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace neurons::detail {
namespace {

thread_local bool recoverable = false;

[[noreturn]] void out_of_memory(std::size_t count, std::size_t size) {
  if (recoverable) throw std::bad_alloc();
  std::fprintf(stderr, "neurons: cannot allocate %zu x %zu bytes\n", count, size);
  std::exit(EXIT_FAILURE);
}

std::size_t checked_bytes(std::size_t count, std::size_t size) {
  std::size_t bytes = 0;
  // With a 64-bit size_t, 2^61 elements of 8 bytes would wrap to 0 and yield a tiny block.
  if (__builtin_mul_overflow(count, size, &bytes)) out_of_memory(count, size);
  // malloc(0) may return null; ask for one byte so a zero count still gives a valid block.
  return bytes == 0 ? 1 : bytes;
}

}  // namespace

void end_for_lack_of_memory(const char *operation) {
  std::fprintf(stderr, "neurons: cannot allocate memory in %s\n", operation);
  std::exit(EXIT_FAILURE);
}

// Saving the previous flag lets an inner scope end without switching off the outer one's throwing.
recoverable_allocation::recoverable_allocation() : outer_(recoverable) { recoverable = true; }
recoverable_allocation::~recoverable_allocation() { recoverable = outer_; }

void *checked_malloc(std::size_t count, std::size_t size) {
  void *block = std::malloc(checked_bytes(count, size));
  if (block == nullptr) out_of_memory(count, size);
  return block;
}

void *checked_line_malloc(std::size_t count, std::size_t size) {
  void *block = nullptr;
  if (posix_memalign(&block, 64, checked_bytes(count, size)) != 0) out_of_memory(count, size);
  return block;
}

void *checked_calloc(std::size_t count, std::size_t size) {
  // Called only for its overflow check; calloc takes the two factors separately.
  checked_bytes(count, size);
  void *block = std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
  if (block == nullptr) out_of_memory(count, size);
  return block;
}

void *checked_realloc(void *block, std::size_t count, std::size_t size) {
  // The request is at least one byte, so a zero count never becomes realloc's size-0 case. On
  // failure the old block remains allocated and still belongs to the caller.
  void *grown = std::realloc(block, checked_bytes(count, size));
  if (grown == nullptr) out_of_memory(count, size);
  return grown;
}

}  // namespace neurons::detail
