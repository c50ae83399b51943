// Learning-rate schedules: the hooks a layer calls at the start of every error-term step, the power
// they use, and installing a schedule on a chain.
#include <cstdio>

#include "neuron/detail/neuron_api.h"
#include "neurons/neuron/propagation.h"

namespace {

using neurons::detail::neuron_api;
using neurons::detail::value_of;

template <typename T>
T power(T x, size_t n) {
  T result = 1;
  for (size_t i = 0; i < n; ++i) result *= x;
  return result;
}

// The current rate is divided again at every step, so the decay compounds.
template <typename Layer>
void time_based(Layer *layer) {
  using T = value_of<Layer>;
  layer->learning_rate =
      layer->learning_rate / (layer->decay_rate * static_cast<T>(layer->iteration) + T(1));
}

template <typename Layer>
void step_based(Layer *layer) {
  if (layer->epochs_drop == 0) {
    std::fprintf(stderr,
                 "step_based_update_learning_rate_TYPE_%s: layer %zu has a period of 0 "
                 "iterations, rate left unchanged\n",
                 neuron_api<Layer>::suffix, layer->layer_index);
    return;
  }
  const size_t drops = (layer->iteration + 1) / layer->epochs_drop;
  layer->learning_rate = power(layer->decay_rate, drops) * layer->initial_learning_rate;
}

template <typename Layer, typename T = value_of<Layer>, typename Schedule>
void install_schedule(Layer *layer, T rate, T decay, size_t epochs_drop, Schedule schedule) {
  for (; layer != nullptr; layer = layer->next) {
    layer->initial_learning_rate = rate;
    layer->learning_rate = rate;
    layer->decay_rate = decay;
    layer->epochs_drop = epochs_drop;
    layer->update_learning_rate = schedule;
  }
}

}  // namespace

extern "C" {
#define DEFINE_SCHEDULES(S, C)                                                                  \
  void do_not_update_learnig_rate_TYPE_##S(neurons_TYPE_##S *) {}                               \
  void time_based_update_learning_rate_TYPE_##S(neurons_TYPE_##S *layer) { time_based(layer); } \
  void step_based_update_learning_rate_TYPE_##S(neurons_TYPE_##S *layer) { step_based(layer); } \
  C power_TYPE_##S(C x, size_t n) { return power(x, n); }                                       \
  void setup_learning_rate_params_neurons_TYPE_##S(neurons_TYPE_##S *layer, C rate, C decay,    \
                                                   size_t epochs_drop,                          \
                                                   learning_rate_func_TYPE_##S schedule) {      \
    install_schedule(layer, rate, decay, epochs_drop, schedule);                                \
  }
NEURONS_TENSOR_TYPES(DEFINE_SCHEDULES)
#undef DEFINE_SCHEDULES
}
