// The product 1 * x * x * ... (n factors of x), rounded after every multiplication exactly as a
// plain loop rounds it, found without always making the n multiplications.
//
// Each step maps the running product r to fl(r * x), a fixed function of r's bits. So once two
// steps give back a product already seen (r[k + 2] == r[k], bit for bit), the sequence repeats
// with period 1 or 2 from step k on, and r[n] for any n >= k is r[k] or r[k + 1] by the parity of
// n - k. Every x but those within a few millionths of +-1 reaches that within a few thousand
// steps: the product underflows to 0 (or a subnormal fixed point), overflows to infinity, or is 1.
#pragma once

#include <cstddef>
#include <cstring>

namespace neurons::detail {

template <typename T>
bool same_bits(T a, T b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Where a walk of the product stands after `done` multiplications.
template <typename T>
struct product_walk {
  T x = 0;
  size_t done = 0;       // multiplications made
  T current = 1;         // r[done]
  T previous = 1;        // r[done - 1] (when done >= 1)
  T before = 1;          // r[done - 2] (when done >= 2)
  bool repeats = false;  // from step `done - 2` on, the product repeats with period 1 or 2

  explicit product_walk(T base) : x(base) {}

  // r[n], when the walk reached n or repeats from before n.
  bool known(size_t n, T &r) const {
    if (repeats && done >= 2 && n >= done - 2) {
      r = (n - (done - 2)) % 2 == 0 ? before : previous;
      return true;
    }
    if (n == done) {
      r = current;
      return true;
    }
    return false;
  }

  // Multiplies on until step n is reached, the product repeats, or `limit` multiplications have
  // been made in all.
  void walk_to(size_t n, size_t limit) {
    while (!repeats && done < n && done < limit) {
      before = previous;
      previous = current;
      current = current * x;
      ++done;
      repeats = done >= 2 && same_bits(current, before);
    }
  }
};

// r[n] exactly as the plain loop gives it, however long that takes when the product never repeats.
template <typename T>
T repeated_product(T x, size_t n) {
  product_walk<T> w(x);
  w.walk_to(n, n);
  T r = w.current;
  w.known(n, r);
  return r;
}

}  // namespace neurons::detail
