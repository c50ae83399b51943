// The order pattern of an array: each entry replaced by the first position, in the sorted array,
// of an entry the member's comparison reports equal to it. Shared by the permutation checks, the
// signature and the rank numbers.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "runtime/detail/alloc.h"
#include "neurons/permutation_t.h"

namespace neurons::detail {

template <typename Record>
using permutation_entry = std::remove_pointer_t<decltype(Record::perm)>;

// A scratch array of n elements, released when it goes out of scope.
template <typename T>
class scratch_array {
 public:
  explicit scratch_array(std::size_t n) : data_(alloc_array<T>(n)) {}
  ~scratch_array() { std::free(data_); }
  scratch_array(const scratch_array &) = delete;
  scratch_array &operator=(const scratch_array &) = delete;
  T *get() const { return data_; }
  T &operator[](std::size_t i) const { return data_[i]; }

 private:
  T *data_;
};

// The exact ascending order of the values, a strict weak order as sorting needs: texts by their
// bytes, floating-point values with every NaN after all numbers. The tolerant comparison is not
// one (closeness is not transitive), so it never drives a sort.
template <typename T>
bool exact_less(const T &a, const T &b) {
  if constexpr (std::is_same_v<T, char *>) {
    return std::strcmp(a, b) < 0;
  } else if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(a)) return false;
    return std::isnan(b) || a < b;
  } else {
    return a < b;
  }
}

// Copies the n values into `sorted` (the values themselves: for texts the pointers, never the
// characters) and sorts them exactly.
template <typename T>
void sort_copy(const T *values, std::size_t n, T *sorted) {
  std::copy(values, values + n, sorted);
  std::sort(sorted, sorted + n, exact_less<T>);
}

// q[i] := the smallest j with Compare(sorted[j], values[i]) == 0, where `sorted` is the exactly
// sorted copy of the values. The entries equal to values[i] under the tolerant comparison form one
// run of the sorted copy around values[i]'s own place (a difference only grows as the values move
// apart, and every NaN, which compares equal to everything, sorts last), so the search finds that
// place and steps back to the run's start.
template <typename T, auto Compare>
void order_pattern(const T *values, std::size_t n, T *sorted, std::size_t *q) {
  sort_copy(values, n, sorted);
  for (std::size_t i = 0; i < n; ++i) {
    auto j = static_cast<std::size_t>(
        std::lower_bound(sorted, sorted + n, values[i], exact_less<T>) - sorted);
    while (j > 0 && Compare(&sorted[j - 1], &values[i]) == 0) --j;
    q[i] = j;
  }
}

// The order pattern of a record as a new size_t permutation of its size.
template <typename Record, auto Compare>
permutation_TYPE_SIZE_T *order_pattern_of(const Record *p) {
  using T = permutation_entry<Record>;
  permutation_TYPE_SIZE_T *q = CREATE_PERMUTATION_TYPE_SIZE_T(p->size);
  if (q == nullptr) return nullptr;
  scratch_array<T> sorted(p->size);
  order_pattern<T, Compare>(p->perm, p->size, sorted.get(), q->perm);
  return q;
}

}  // namespace neurons::detail
