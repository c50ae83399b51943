// Shapes and values for tensor tests: a dimension from a list of extents, the extents of a
// dimension, and element values that show a change of summation order (or of operand order, by
// the NaNs they meet) in their bits.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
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

// Values where about one in three is a quiet NaN of either sign (some with a payload), an
// infinity or a zero of either sign, the rest as fill_random gives them: sums meet NaNs of both
// signs, and infinity times zero makes the negative default NaN, so a path that adds or multiplies
// its operands in another order shows a NaN of another sign or payload.
template <typename T>
void fill_with_nans(T *x, size_t count, unsigned seed) {
  fill_random(x, count, seed);
  std::mt19937 gen(seed ^ 0x9e3779b9u);
  std::uniform_int_distribution<int> pick(0, 20);
  const T nan = std::numeric_limits<T>::quiet_NaN();
  const T inf = std::numeric_limits<T>::infinity();
  for (size_t i = 0; i < count; ++i) switch (pick(gen)) {
      case 0: case 1: x[i] = nan; break;
      case 2: case 3: x[i] = -nan; break;
      case 4: x[i] = static_cast<T>(std::nan("5")); break;
      case 5: x[i] = -static_cast<T>(std::nan("9")); break;
      case 6: x[i] = inf; break;
      case 7: x[i] = -inf; break;
      case 8: x[i] = T(0); break;
      case 9: x[i] = -T(0); break;
      default: break;
    }
}

}  // namespace neurons_testing
