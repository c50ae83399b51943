// The number of elements of a shape, without wrapping: a product of extents that passes what a
// size_t holds would otherwise come back as a small count and size an undersized array.
#pragma once

#include <cstddef>
#include <cstdint>

namespace neurons::detail {

// Sets *count to e[0] * ... * e[n - 1] and returns true, or returns false when the product does
// not fit in a size_t. Any zero extent makes the product 0, however large the others are.
inline bool extent_product(const size_t *e, size_t n, size_t *count) {
  size_t product = 1;
  bool overflow = false;
  for (size_t k = 0; k < n; ++k) {
    if (e[k] == 0) {
      *count = 0;
      return true;
    }
    overflow = overflow || __builtin_mul_overflow(product, e[k], &product);
  }
  *count = product;
  return !overflow;
}

// a * b, or false when it does not fit.
inline bool count_product(uint64_t a, uint64_t b, uint64_t *r) {
  return !__builtin_mul_overflow(a, b, r);
}

}  // namespace neurons::detail
