// Layouts and layer chains: creating and releasing layouts, linking two layers so that one's output
// is a view into the other's input, dropping shared weights, and releasing a chain.
#include "neurons/neuron/layers.h"

#include <cstdlib>
#include <cstring>

#include "runtime/detail/alloc.h"
#include "neuron/detail/neuron_api.h"

namespace {

using neurons::detail::alloc_array;
using neurons::detail::alloc_record;
using neurons::detail::fill_tensor;
using neurons::detail::neuron_api;
using neurons::detail::tensor_of;
using neurons::detail::value_of;

size_t *copy_extents(const size_t *values, size_t n) {
  size_t *copy = alloc_array<size_t>(n);
  if (n != 0) std::memcpy(copy, values, n * sizeof(size_t));
  return copy;
}

// A layout of n layers whose extent arrays are still to be filled.
config_layers *create_layout(size_t n) {
  auto *layout = alloc_record<config_layers>();
  layout->nb_layers = n;
  layout->sizes = alloc_array<size_t>(n);
  layout->perms = alloc_array<size_t *>(n);
  return layout;
}

// Releases a view: its shape and record; the elements belong to the tensor it was cut from.
template <typename Tensor>
void free_view(Tensor *view) {
  if (view == nullptr) return;
  free_dimension(view->dim);
  std::free(view);
}

// The slowest axis of next's input holds one extra slice for the bias. Splitting there gives two
// contiguous blocks: with `endian` true the activations lead and the bias slice trails; with it
// false the bias slice leads and the activations trail.
template <typename Layer>
void link_layers(Layer *previous, Layer *next) {
  using Tensor = tensor_of<Layer>;
  previous->next = next;
  next->previous = previous;
  Tensor *input = next->input;
  const size_t axis = endian ? 0 : input->dim->size - 1;
  const size_t extent = input->dim->perm[axis];
  Tensor *head = nullptr;
  Tensor *tail = nullptr;
  if (endian) {
    neuron_api<Layer>::split(input, &head, &tail, axis, 1);
    previous->output = head;
    next->bias = tail;
  } else {
    neuron_api<Layer>::split(input, &head, &tail, axis, extent - 1);
    next->bias = head;
    previous->output = tail;
  }
  if (next->bias != nullptr) fill_tensor(next->bias, value_of<Layer>(1));
}

template <typename Layer>
void unlink_weights(Layer *layer) {
  for (; layer != nullptr; layer = layer->next) layer->weight_in = nullptr;
}

// Views go before the tensors they share elements with: a layer's output lives in the next
// layer's input, which is released one step later in the walk.
template <typename Layer>
void free_chain(Layer *layer) {
  const auto free_tensor = neuron_api<Layer>::free_tensor;
  while (layer != nullptr) {
    Layer *next = layer->next;
    free_tensor(layer->input);
    if (next == nullptr) {
      free_tensor(layer->output);
    } else {
      free_view(layer->output);
    }
    free_view(layer->bias);
    free_tensor(layer->net);
    free_tensor(layer->weight_in);
    free_tensor(layer->weight_out);
    free_tensor(layer->delta_out);
    free_tensor(layer->target);
    std::free(layer);
    layer = next;
  }
}

}  // namespace

extern "C" {

config_layers *create_config_layers(size_t nb_layers, const size_t *sizes, size_t *const *perms) {
  config_layers *layout = create_layout(nb_layers);
  for (size_t k = 0; k < nb_layers; ++k) {
    layout->sizes[k] = sizes[k];
    layout->perms[k] = copy_extents(perms[k], sizes[k]);
  }
  return layout;
}

config_layers *create_config_layers_from_OneD(size_t nb_layers, const size_t *counts) {
  config_layers *layout = create_layout(nb_layers);
  for (size_t k = 0; k < nb_layers; ++k) {
    layout->sizes[k] = 1;
    layout->perms[k] = copy_extents(counts + k, 1);
  }
  return layout;
}

void free_config_layers(config_layers *layout) {
  for (size_t k = 0; k < layout->nb_layers; ++k) std::free(layout->perms[k]);
  std::free(layout->perms);
  std::free(layout->sizes);
  std::free(layout);
}

#define DEFINE_LAYER_CHAIN(S, C)                                                                 \
  void link_layers_TYPE_##S(neurons_TYPE_##S *previous, neurons_TYPE_##S *next) {                \
    link_layers(previous, next);                                                                 \
  }                                                                                              \
  void unlink_all_weigth_in_neurons_TYPE_##S(neurons_TYPE_##S *layer) { unlink_weights(layer); } \
  void free_neurons_TYPE_##S(neurons_TYPE_##S *layer) { free_chain(layer); }
NEURONS_TENSOR_TYPES(DEFINE_LAYER_CHAIN)
#undef DEFINE_LAYER_CHAIN

}  // extern "C"
