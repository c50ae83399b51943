// Prediction printouts: the network's answer for one input, alone or with its error on a target.
#include <cstdio>

#include "neuron/detail/clone_network_walk.h"
#include "neurons/neuron/online.h"

namespace {

using neurons::detail::forward_pass;
using neurons::detail::last_layer;
using neurons::detail::load_sample;

#define DEFINE_PREDICT_FORWARDERS(S, C)                                       \
  neurons_TYPE_##S *forward_on(neurons_TYPE_##S *n, const tensor_TYPE_##S *x, \
                               tensor_TYPE_##S **result) {                    \
    return calculate_output_by_network_neurons_TYPE_##S(n, x, result);        \
  }                                                                           \
  void print_tensor(const tensor_TYPE_##S *t, const char *msg) {              \
    print_tensor_msg_TYPE_##S(t, msg);                                        \
  }                                                                           \
  C network_error(const neurons_TYPE_##S *n) { return error_out_TYPE_##S(n); }
NEURONS_TENSOR_TYPES(DEFINE_PREDICT_FORWARDERS)
#undef DEFINE_PREDICT_FORWARDERS

template <typename Layer, typename Tensor>
void print_predict(Layer *network, const Tensor *x) {
  Tensor *result = nullptr;
  // a network of one layer, or an input of the wrong size, computes nothing and has no answer
  if (forward_on(network, x, &result) != nullptr) print_tensor(result, "retult");
  print_tensor(x, "from input:");
}

template <typename Layer, typename Tensor>
void print_predict_with_error(Layer *network, const Tensor *x, const Tensor *t) {
  load_sample(network, x, t);
  forward_pass(network);
  // layer 0 alone has neither an answer nor a target to compare it with
  if (network->next != nullptr) {
    print_tensor(last_layer(network)->output, "retult");
    std::printf(" error : %f\n", static_cast<double>(network_error(network)));
  }
  print_tensor(x, "from input:");
}

}  // namespace

extern "C" {
#define DEFINE_PREDICT(S, C)                                                           \
  void print_predict_by_network_neurons_TYPE_##S(neurons_TYPE_##S *network,            \
                                                 const tensor_TYPE_##S *x) {           \
    print_predict(network, x);                                                         \
  }                                                                                    \
  void print_predict_by_network_with_error_neurons_TYPE_##S(                           \
      neurons_TYPE_##S *network, const tensor_TYPE_##S *x, const tensor_TYPE_##S *t) { \
    print_predict_with_error(network, x, t);                                           \
  }
NEURONS_TENSOR_TYPES(DEFINE_PREDICT)
#undef DEFINE_PREDICT
}
