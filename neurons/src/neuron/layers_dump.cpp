// Text dumps of a network: every tensor of every layer, or only the weights, on standard output.
#include <cstdio>
#include <cstdlib>

#include "neuron/detail/neuron_api.h"
#include "neurons/neuron/layers.h"

namespace {

using neurons::detail::neuron_api;

void print_separator() { std::printf("===================================================== \n"); }

// Prints one tensor under its heading, or null_line when the layer does not have it. The separator
// follows in both cases, so a missing tensor still takes up its section.
template <typename Tensor, typename Print>
void print_part(const Tensor *t, const char *heading, const char *null_line, Print print) {
  if (t != nullptr) {
    print(t, heading);
  } else {
    std::printf("%s\n", null_line);
  }
  print_separator();
}

template <typename Layer>
void print_layer_header(const Layer *layer, const char *label) {
  // The text is a heap block owned here, so it is freed only after the printf that reads it.
  char *rate = neuron_api<Layer>::to_text(layer->learning_rate);
  std::printf("%s, layer %ld nb_prod_thread:%ld nb_calc_thread:%ld, learning_rate:%s\n", label,
              static_cast<long>(layer->layer_index), static_cast<long>(layer->nb_prod_thread),
              static_cast<long>(layer->nb_calc_thread), rate);
  std::free(rate);
}

// Walks forward from the given layer, so layers before it are not shown. Between layers joined by
// link_layers, output and bias are views into the next layer's input, so the same elements appear
// again under that input.
template <typename Layer>
void print_network(const Layer *layer, const char *label) {
  const auto print = neuron_api<Layer>::print_tensor;
  for (; layer != nullptr; layer = layer->next) {
    print_layer_header(layer, label);
    print_separator();
    print_part(layer->input, " input ", " input NULL", print);
    print_part(layer->bias, " bias ", " bias NULL", print);
    print_part(layer->output, " output ", " output NULL", print);
    print_part(layer->net, " net ", " net NULL", print);
    print_part(layer->weight_in, " weight_in ", " weight_in NULL", print);
    print_part(layer->weight_out, " weight_out ", " weight_out NULL", print);
    print_part(layer->delta_out, " delta_out ", " delta_out NULL", print);
    print_part(layer->target, " target ", " target NULL", print);
    if (layer->next == nullptr) std::printf("next layer of %s = NULL\n", label);
    print_separator();
  }
}

// Prints the weights alone, numbered by k, which counts the weight tensors printed so far and not
// the layers. In a chain of three whose first layer has no weights, the lines read "weight_in 0
// NULL", then layer 0 for the second layer and layer 1 for the third.
template <typename Layer>
void print_weights(const Layer *layer, const char *label) {
  long k = 0;
  for (; layer != nullptr; layer = layer->next) {
    if (layer->weight_in == nullptr) {
      std::printf("weight_in %ld NULL\n", k);
      continue;
    }
    char heading[256];  // a longer label is cut
    // The number comes last, so a label that fills the buffer pushes it out of the heading;
    // snprintf still ends the text with a null.
    std::snprintf(heading, sizeof heading, "%s layer %ld", label, k);
    ++k;
    neuron_api<Layer>::print_tensor(layer->weight_in, heading);
  }
}

}  // namespace

extern "C" {
#define DEFINE_LAYER_DUMPS(S, C)                                                            \
  void print_neurons_msg_TYPE_##S(const neurons_TYPE_##S *layer, const char *label) {       \
    print_network(layer, label);                                                            \
  }                                                                                         \
  void print_weight_in_neurons_TYPE_##S(const neurons_TYPE_##S *layer, const char *label) { \
    print_weights(layer, label);                                                            \
  }
// Gives each element type its own pair of C entry points; both take the chain as const and accept
// a null layer, for which the loops print nothing.
NEURONS_TENSOR_TYPES(DEFINE_LAYER_DUMPS)
#undef DEFINE_LAYER_DUMPS
}
