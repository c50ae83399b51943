// Printing shapes and size_t arrays, to standard output or into a caller-owned text buffer.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/detail/alloc.h"
#include "neurons/dimension_t.h"

namespace {

// The element text of a size (TYPE_SIZE_T_TO_STR, unsigned decimal), copied into `digits`, which
// has room for every 64-bit value; returns its length.
size_t format_size(char (&digits)[22], size_t value) {
  char *text = TYPE_SIZE_T_TO_STR(value);
  const size_t length = std::strlen(text);
  std::memcpy(digits, text, length + 1);
  std::free(text);
  return length;
}

// Appends text of `length` bytes at `*cursor` and advances it.
void put(char **cursor, const char *text, size_t length) {
  std::memcpy(*cursor, text, length);
  *cursor += length;
}

}  // namespace

extern "C" {

void printDebug_dimension(const dimension *d, const char *label) {
  std::printf("(%s)->size = %ld | (%s)->rank = %ld \n[", label, static_cast<long>(d->size), label,
              static_cast<long>(d->rank));
  for (size_t k = 0; k < d->size; ++k) std::printf(" %ld,", static_cast<long>(d->perm[k]));
  std::printf("] \n");
}

size_t sprint_dimension(char **buf, const dimension *d) {
  static const char kSize[] = "dim->size=", kRank[] = " / dim->rank=", kOpen[] = " \n[";
  static const char kClose[] = "]\n";
  char size_text[22], rank_text[22], extent_text[22];
  const size_t size_length = format_size(size_text, d->size);
  const size_t rank_length = format_size(rank_text, d->rank);
  // measure first, so the buffer holds the whole text
  size_t bytes = (sizeof kSize - 1) + size_length + (sizeof kRank - 1) + rank_length +
                 (sizeof kOpen - 1) + (sizeof kClose - 1) + 1;
  for (size_t k = 0; k < d->size; ++k) bytes += format_size(extent_text, d->perm[k]) + 2;

  std::free(*buf);
  *buf = neurons::detail::alloc_array<char>(bytes);
  char *cursor = *buf;
  put(&cursor, kSize, sizeof kSize - 1);
  put(&cursor, size_text, size_length);
  put(&cursor, kRank, sizeof kRank - 1);
  put(&cursor, rank_text, rank_length);
  put(&cursor, kOpen, sizeof kOpen - 1);
  for (size_t k = 0; k < d->size; ++k) {
    put(&cursor, " ", 1);
    put(&cursor, extent_text, format_size(extent_text, d->perm[k]));
    put(&cursor, ",", 1);
  }
  put(&cursor, kClose, sizeof kClose - 1);
  *cursor = '\0';
  return bytes;
}

void printArraySzt(const size_t *values, size_t count, const char *title) {
  std::printf("======== %s ======= size: %ld\n", title, static_cast<long>(count));
  for (size_t k = 0; k < count; ++k)
    std::printf("[%ld : %ld ] ", static_cast<long>(k), static_cast<long>(values[k]));
  std::printf("\n");
}

}  // extern "C"
