// Shapes and values for tensor tests: a dimension from a list of extents, the extents of a
// dimension, and element values that show a change of summation order in their bits.
#pragma once

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "neurons/neurons.h"

namespace neurons_testing {

// A new dimension with these extents (the caller or the tensor it is given to frees it).
inline dimension *dim_of(const std::vector<size_t> &extents) {
  return init_copy_dim(extents.data(), extents.size());
}

inline std::vector<size_t> extents_of(const dimension *d) { return {d->perm, d->perm + d->size}; }

// Values of both signs and a spread of magnitudes, the same for the same seed.
template <typename T>
void fill_random(T *x, size_t count, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-6, 6);
  for (size_t i = 0; i < count; ++i)
    x[i] = static_cast<T>(std::ldexp(mantissa(gen), exponent(gen)));
}

}  // namespace neurons_testing
