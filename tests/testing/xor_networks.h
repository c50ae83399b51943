// Small exclusive-or networks and data sets for the learning tests, by element type: the loss and
// activation they learn with, data sets made in memory the way the library makes them, a 2-4-1
// network with fixed distinct weights, and the weights as bytes for exact comparison.
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "neuron/detail/neuron_api.h"
#include "neurons/neurons.h"

namespace neurons_testing {

template <typename T>
struct xor_types;

#define NEURONS_TESTING_XOR_TYPES(S, C) \
  template <>                           \
  struct xor_types<C> {                 \
    using layer = neurons_TYPE_##S;     \
    using tensor = tensor_TYPE_##S;     \
    using data = data_set_TYPE_##S;     \
  };
NEURONS_TENSOR_TYPES(NEURONS_TESTING_XOR_TYPES)
#undef NEURONS_TESTING_XOR_TYPES

template <typename T>
using xor_api = neurons::detail::neuron_api<typename xor_types<T>::layer>;

template <typename T>
T half_square_loss(T target, T output) {
  return (output - target) * (output - target) / 2;
}
template <typename T>
T half_square_dloss(T target, T output) {
  return output - target;
}
template <typename T>
T sigmoid(T x) {
  return 1 / (1 + std::exp(-x));
}
template <typename T>
T dsigmoid(T x) {
  const T s = sigmoid(x);
  return s * (1 - s);
}

// A one-axis tensor holding `values`.
template <typename T>
typename xor_types<T>::tensor *vector_tensor(const std::vector<T> &values) {
  const size_t extent = values.size();
  auto *t = xor_api<T>::create_tensor(init_copy_dim(&extent, 1));
  std::memcpy(t->x, values.data(), extent * sizeof(T));
  return t;
}

// A data set made in memory the way the library makes one, so free_data_set releases it.
template <typename T>
typename xor_types<T>::data *make_data(const std::vector<std::vector<T>> &inputs,
                                       const std::vector<std::vector<T>> &targets) {
  using Data = typename xor_types<T>::data;
  using Tensor = typename xor_types<T>::tensor;
  auto *set = static_cast<Data *>(std::calloc(1, sizeof(Data)));
  set->nb_data = inputs.size();
  set->input = static_cast<Tensor **>(std::malloc(inputs.size() * sizeof(void *) + 1));
  set->target = static_cast<Tensor **>(std::malloc(inputs.size() * sizeof(void *) + 1));
  for (size_t i = 0; i < inputs.size(); ++i) {
    set->input[i] = vector_tensor(inputs[i]);
    set->target[i] = vector_tensor(targets[i]);
  }
  return set;
}

// The first n (at most 4) samples of the exclusive-or table.
template <typename T>
typename xor_types<T>::data *xor_data(size_t n = 4) {
  std::vector<std::vector<T>> in = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  std::vector<std::vector<T>> out = {{0}, {1}, {1}, {0}};
  in.resize(n);
  out.resize(n);
  return make_data<T>(in, out);
}

inline const size_t kXor[] = {2, 4, 1};

// A 2-4-1 sigmoid network with distinct weights (so the hidden units differ).
template <typename T>
typename xor_types<T>::layer *xor_network(size_t nb_prod_thread = 2, size_t nb_calc_thread = 1,
                                          T rate = T(0.5)) {
  using api = xor_api<T>;
  typename xor_types<T>::layer *n = nullptr;
  api::build_one_axis(&n, kXor, 3, false, T(0), T(1), 5000);
  api::setup_functions(n, api::contract_thread, api::prod_thread, half_square_dloss<T>,
                       half_square_loss<T>, sigmoid<T>, dsigmoid<T>);
  api::setup_params(n, nb_prod_thread, nb_calc_thread, rate);
  size_t k = 0;
  for (auto *l = n->next; l != nullptr; l = l->next)
    for (size_t p = 0; p < l->weight_in->dim->rank; ++p, ++k)
      l->weight_in->x[p] = T(0.1) * static_cast<T>(k % 7) - T(0.3);
  return n;
}

// The weights of every layer that has them, as bytes.
template <typename Layer>
std::vector<std::vector<unsigned char>> weight_bytes(const Layer *n) {
  std::vector<std::vector<unsigned char>> all;
  for (const Layer *l = n; l != nullptr; l = l->next) {
    if (l->weight_in == nullptr) continue;
    const auto *b = reinterpret_cast<const unsigned char *>(l->weight_in->x);
    all.emplace_back(b, b + l->weight_in->dim->rank * sizeof(*l->weight_in->x));
  }
  return all;
}

}  // namespace neurons_testing
