// Reading the values of drive_train's options: whole numbers within bounds, nothing before or
// after them.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace drive {

// Digits only, within max.
inline bool read_whole(const char *text, uint64_t max, uint64_t &value) {
  if (*text < '0' || *text > '9') return false;
  char *end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (*end != '\0' || errno != 0 || v > max) return false;
  value = v;
  return true;
}

// A whole number from least to most into `into`; *given (when given) tells it was set.
template <typename T>
bool read_count(const char *v, uint64_t least, uint64_t most, T &into, bool *given = nullptr) {
  uint64_t n = 0;
  if (!read_whole(v, most, n) || n < least) return false;
  into = static_cast<T>(n);
  if (given != nullptr) *given = true;
  return true;
}

}  // namespace drive
