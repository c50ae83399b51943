// Axis walks: the order in which linear layout visits axes, chosen once from `endian` so the loops
// that use it never branch on the layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "neurons/dimension_t.h"

namespace neurons::detail {

struct axis_walk {
  int64_t start;
  int64_t bound;
  int64_t (*step)(int64_t);
  bool (*test)(int64_t, int64_t);
  bool holds(int64_t axis) const { return test(axis, bound); }
};

// All axes, the fastest-varying first.
inline axis_walk fastest_first_walk(std::size_t size) {
  const auto last = static_cast<int64_t>(size) - 1;
  if (endian) return {last, 0, decr, isGreatEqThan};
  return {0, last, incr, isLessEqThan};
}

// All axes but the fastest, the slowest first.
inline axis_walk slowest_first_walk(std::size_t size) {
  const auto last = static_cast<int64_t>(size) - 1;
  if (endian) return {0, last, incr, isLessThan};
  return {last, 0, decr, isGreatThan};
}

}  // namespace neurons::detail
