// Walking a network chain: the steps every learning loop takes on a network, shared by the online
// loops, the prediction printouts and the clone workers. The per-type library operations are
// reached through overloads keyed on the layer record type, so the loops are written once.
#pragma once

#include "neuron/detail/neuron_api.h"
#include "neurons/neuron/build.h"

namespace neurons::detail {

#define NEURONS_DEFINE_LAYER_STEPS(S, C)                                          \
  inline void load_sample(neurons_TYPE_##S *n, const tensor_TYPE_##S *x,          \
                          const tensor_TYPE_##S *t) {                             \
    init_copy_in_out_networks_from_tensors_TYPE_##S(n, x, t);                     \
  }                                                                               \
  inline void calc_out(neurons_TYPE_##S *l) { calc_out_neurons_TYPE_##S(l); }     \
  inline void calc_delta(neurons_TYPE_##S *l) { calc_delta_neurons_TYPE_##S(l); } \
  inline void update_weight(neurons_TYPE_##S *l) { update_weight_neurons_TYPE_##S(l); }
NEURONS_TENSOR_TYPES(NEURONS_DEFINE_LAYER_STEPS)
#undef NEURONS_DEFINE_LAYER_STEPS

// Layer 0 only holds the input values; the computed layers are 1 ... last, in order.
template <typename Layer>
void forward_pass(Layer *network) {
  for (Layer *l = network->next; l != nullptr; l = l->next) calc_out(l);
}

// One online step on the sample already loaded: forward pass, every error term from the last
// layer down with the weights as they were before the sample, then every layer's weight step from
// layer 1 up.
template <typename Layer>
void step_on_loaded_sample(Layer *network) {
  forward_pass(network);
  for (Layer *l = last_layer(network); l != network; l = l->previous) calc_delta(l);
  for (Layer *l = network->next; l != nullptr; l = l->next) update_weight(l);
}

// The running error of the sample-wise loops: it keeps its value while it is larger in magnitude
// than the new error, so it holds the largest error seen since learning began.
template <typename T>
T running_error(T err, T e) {
  return (err > e || -err > e) ? err : e;
}

}  // namespace neurons::detail
