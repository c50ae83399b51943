// Online learning: the error of the last sample seen, and the two loops that train a network one
// sample at a time, epoch-wise and sample-wise.
#include "neurons/neuron/online.h"

#include <cstdio>

#include "neuron/detail/clone_network_walk.h"
#include "neurons/runtime/verbose.h"

namespace {

using neurons::detail::calc_delta;
using neurons::detail::forward_pass;
using neurons::detail::last_layer;
using neurons::detail::load_sample;
using neurons::detail::running_error;
using neurons::detail::step_on_loaded_sample;
using neurons::detail::update_weight;

template <typename Layer, typename T>
T error_out(const Layer *network) {
  const Layer *last = last_layer(network);
  const size_t n = last->target->dim->rank;
  T sum = 0;
  for (size_t i = 0; i < n; ++i) sum += last->func_loss(last->target->x[i], last->output->x[i]);
  return sum / static_cast<T>(n);
}

template <typename Data>
bool is_empty(const Data *data) {
  return data == nullptr || data->nb_data == 0;
}

// Epoch-wise: each layer's weight step follows its own error terms at once, so a hidden layer
// back-propagates through the already updated weights of the layer after it.
template <typename Layer, typename Data, typename Stop>
size_t learning_online(Layer *network, const Data *data, Stop stop) {
  using T = decltype(network->learning_rate);
  size_t reps = 0;
  // An empty set has no epoch to end; the loop would never reach its stop condition.
  if (!is_empty(data)) {
    Layer *last = last_layer(network);
    for (bool done = false; !done;) {
      for (size_t i = 0; i < data->nb_data; ++i) {
        load_sample(network, data->input[i], data->target[i]);
        forward_pass(network);
        for (Layer *l = last; l != network; l = l->previous) {
          calc_delta(l);
          update_weight(l);
        }
      }
      reps += data->nb_data;
      const T e = error_out<Layer, T>(network);
      done = stop(e, reps);
    }
  }
  if (neurons_verbose()) std::printf(" ### reps : %ld \n", static_cast<long>(reps));
  return reps;
}

// Sample-wise: every error term of a sample is computed with the weights as they were before it,
// then every layer takes its step.
template <typename Layer, typename Data, typename Stop>
size_t learning_online2(Layer *network, const Data *data, Stop stop) {
  using T = decltype(network->learning_rate);
  size_t reps = 0;
  T err = 0;
  if (!is_empty(data)) {
    for (bool done = false; !done;) {
      for (size_t i = 0; i < data->nb_data && !done; ++i) {
        load_sample(network, data->input[i], data->target[i]);
        step_on_loaded_sample(network);
        err = running_error(err, error_out<Layer, T>(network));
        ++reps;
        done = stop(err, reps);
      }
    }
  }
  if (neurons_verbose())
    std::printf(" ### reps : %ld, err:%f \n", static_cast<long>(reps), static_cast<double>(err));
  return reps;
}

}  // namespace

extern "C" {
#define DEFINE_ONLINE(S, C)                                                                \
  C error_out_TYPE_##S(const neurons_TYPE_##S *network) {                                  \
    return error_out<neurons_TYPE_##S, C>(network);                                        \
  }                                                                                        \
  size_t learning_online_neurons_TYPE_##S(                                                 \
      neurons_TYPE_##S *network, const data_set_TYPE_##S *data, stop_func_TYPE_##S stop) { \
    return learning_online(network, data, stop);                                           \
  }                                                                                        \
  size_t learning_online2_neurons_TYPE_##S(                                                \
      neurons_TYPE_##S *network, const data_set_TYPE_##S *data, stop_func_TYPE_##S stop) { \
    return learning_online2(network, data, stop);                                          \
  }
NEURONS_TENSOR_TYPES(DEFINE_ONLINE)
#undef DEFINE_ONLINE
}
