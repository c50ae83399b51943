// Softmax of n weighted sums and the cross-entropy of a target with it, computed stably: every
// exponential is of net_i - max, so none overflows, and the cross-entropy is taken from the log of
// the sum rather than from the probabilities, so it stays finite where a probability is 0.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>

namespace neurons::detail {

// p_i := e^(net_i - max) / sum_j e^(net_j - max), the sum in index order; when target is given,
// returns sum_i t_i (ln sum - (net_i - max)) over the i with t_i != 0, else 0. p may be null.
template <typename T>
T softmax_cross_entropy(size_t n, const T *net, const T *target, T *p) {
  T top = -std::numeric_limits<T>::infinity();
  bool nan = false;
  for (size_t i = 0; i < n; ++i) {
    if (std::isnan(net[i])) nan = true;
    if (net[i] > top) top = net[i];
  }
  if (nan) top = std::numeric_limits<T>::quiet_NaN();
  T sum = 0;
  for (size_t i = 0; i < n; ++i) sum = sum + std::exp(net[i] - top);
  if (p != nullptr)
    for (size_t i = 0; i < n; ++i) p[i] = std::exp(net[i] - top) / sum;
  if (target == nullptr) return 0;
  const T log_sum = std::log(sum);
  T loss = 0;
  for (size_t i = 0; i < n; ++i)
    if (target[i] != 0) loss = loss + target[i] * (log_sum - (net[i] - top));
  return loss;
}

}  // namespace neurons::detail
