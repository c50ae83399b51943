// Building layer chains from a layout: every layer with its tensors, the inner outputs as views
// into the next inputs, and the weights initialised in layer order.
#include "neurons/neuron/build.h"

#include <cstdint>
#include <cstdlib>

#include "runtime/detail/alloc.h"
#include "neuron/detail/neuron_api.h"
#include "runtime/detail/last_error.h"
#include "shape/detail/extent_product.h"

extern "C" {
// Read with __atomic_load_n: callers may change it while other threads build networks.
bool randomizeInitWeight = true;
}

namespace {

using neurons::detail::alloc_array;
using neurons::detail::count_product;
using neurons::detail::extent_product;
using neurons::detail::alloc_record;
using neurons::detail::fill_tensor;
using neurons::detail::neuron_api;
using neurons::detail::tensor_of;
using neurons::detail::value_of;

// How the weights of a new chain start: not at all (clones share another chain's weights), on the
// random grid min + m (max - min) / modulus, or all at one constant.
template <typename T>
struct weight_init {
  bool create;
  bool random;
  T min;
  T max;
  int32_t modulus;
  T constant;
};

// A new weight tensor with the axes of the layer's input followed by those of its output.
template <typename Layer, typename T = value_of<Layer>>
tensor_of<Layer> *create_weights(const Layer *layer, const weight_init<T> &init) {
  dimension *shape = nullptr;
  add_dimension(&shape, layer->input->dim, layer->output->dim);
  tensor_of<Layer> *w = neuron_api<Layer>::create_tensor(shape);
  if (init.random) {
    neuron_api<Layer>::init_random(w, init.min, init.max, init.modulus);
  } else {
    fill_tensor(w, init.constant);
  }
  return w;
}

// A layer with no tensors yet. The fields the setup operations set later get defined values: one
// thread each, rates 0 and no functions, so an unconfigured layer refuses to compute.
template <typename Layer>
Layer *create_layer(size_t index, Layer *previous) {
  auto *layer = alloc_record<Layer>();  // zeroed: null tensors, functions and links, rates 0
  layer->layer_index = index;
  layer->iteration = 0;
  layer->nb_prod_thread = 1;
  layer->nb_calc_thread = 1;
  layer->epochs_drop = 1;
  layer->update_learning_rate = neuron_api<Layer>::no_schedule;
  layer->previous = previous;
  return layer;
}

template <typename Layer, typename T = value_of<Layer>>
tensor_of<Layer> *create_filled(dimension *shape, T value) {
  tensor_of<Layer> *t = neuron_api<Layer>::create_tensor(shape);
  fill_tensor(t, value);
  return t;
}

template <typename Layer, typename T = value_of<Layer>>
tensor_of<Layer> *create_filled_on_copy(const dimension *shape, T value) {
  tensor_of<Layer> *t = neuron_api<Layer>::create_on_copy(shape);
  fill_tensor(t, value);
  return t;
}

// Layer p sits between two layers: its output became a view into the input just built, so it
// gets its own weighted sums, error terms and weights now.
template <typename Layer, typename T = value_of<Layer>>
void complete_hidden_layer(Layer *p, T value, const weight_init<T> &init) {
  fill_tensor(p->output, value);
  p->net = create_filled_on_copy<Layer>(p->output->dim, value);
  p->delta_out = create_filled_on_copy<Layer>(p->output->dim, value);
  if (init.create) p->weight_in = create_weights(p, init);
}

template <typename Layer, typename T = value_of<Layer>>
void complete_last_layer(Layer *q, const size_t *extents, size_t axes, T value,
                         const weight_init<T> &init) {
  q->output = create_filled<Layer>(init_copy_dim(extents, axes), value);
  q->target = create_filled_on_copy<Layer>(q->output->dim, value);
  q->net = create_filled_on_copy<Layer>(q->output->dim, value);
  q->delta_out = create_filled_on_copy<Layer>(q->output->dim, value);
  if (init.create) q->weight_in = create_weights(q, init);
}

// Layer i's input: layer i - 1's shape grown by one slice along the slowest axis for the bias.
template <typename Layer>
void create_input(Layer *q, const size_t *previous_extents, size_t previous_axes) {
  dimension *shape = init_copy_dim(previous_extents, previous_axes);
  increment_dim_var(shape);
  q->input = create_filled<Layer>(shape, static_cast<value_of<Layer>>(q->layer_index));
}

// Whether a layout of n >= 2 layers can be built: every layer has at least one axis and one unit
// on each, and every layer's weights (its input, one bias slice more, times its output) fit in an
// array. Otherwise the reason goes to standard error and the last error.
bool buildable_layout(size_t *const *perms, const size_t *sizes, size_t n) {
  if (perms == nullptr || sizes == nullptr) {
    neurons::detail::report_refusal("network construction: the layout is null");
    return false;
  }
  size_t previous = 0;
  for (size_t i = 0; i < n; ++i) {
    size_t units = 0;
    const bool fits = perms[i] != nullptr && extent_product(perms[i], sizes[i], &units);
    if (sizes[i] == 0 || !fits || units == 0) {
      neurons::detail::report_refusal("network construction: layer %zu has %s", i,
                                      !fits ? "more units than an array can hold" : "no units");
      return false;
    }
    uint64_t weights = 0;
    if (i > 0 && !(count_product(previous, 2, &weights) && count_product(weights, units, &weights) &&
                   weights <= SIZE_MAX / sizeof(double))) {
      neurons::detail::report_refusal("network construction: the weights of layer %zu hold more "
                                      "elements than an array can have", i);
      return false;
    }
    previous = units;
  }
  return true;
}

template <typename Layer, typename T = value_of<Layer>>
void build_network(Layer **out, size_t *const *perms, const size_t *sizes, size_t n,
                   const weight_init<T> &init) {
  if (n >= 2 && !buildable_layout(perms, sizes, n)) return;
  Layer *p = nullptr;
  for (size_t i = 0; i < n; ++i) {
    Layer *q = create_layer<Layer>(i, p);
    if (i == 0) {
      *out = q;
    } else {
      p->next = q;
      create_input(q, perms[i - 1], sizes[i - 1]);
      neuron_api<Layer>::link(p, q);
      if (i >= 2) complete_hidden_layer(p, static_cast<T>(i - 1), init);
      if (i == n - 1) complete_last_layer(q, perms[i], sizes[i], static_cast<T>(i), init);
    }
    p = q;
  }
}

template <typename Layer, typename T = value_of<Layer>>
void build_from_layout(Layer **out, const config_layers *layout, const weight_init<T> &init) {
  if (layout == nullptr) {
    neurons::detail::report_refusal("network construction: the layout is null");
    return;
  }
  build_network(out, layout->perms, layout->sizes, layout->nb_layers, init);
}

template <typename T>
weight_init<T> weights_of(bool random, T min, T max, int32_t modulus) {
  return {true, random, min, max, modulus, (min + max) / T(2)};
}

template <typename T>
weight_init<T> no_weights() {
  return {false, false, T(0), T(0), 0, T(0)};
}

template <typename Layer, typename T = value_of<Layer>>
void build_one_axis_network(Layer **out, const size_t *counts, size_t n,
                            const weight_init<T> &init) {
  if (n >= 2 && counts == nullptr) {
    neurons::detail::report_refusal("network construction: the layout is null");
    return;
  }
  size_t *sizes = alloc_array<size_t>(n);
  auto **perms = alloc_array<size_t *>(n);
  for (size_t k = 0; k < n; ++k) {
    sizes[k] = 1;
    perms[k] = alloc_array<size_t>(1);
    perms[k][0] = counts[k];
  }
  build_network(out, perms, sizes, n, init);
  for (size_t k = 0; k < n; ++k) std::free(perms[k]);
  std::free(perms);
  std::free(sizes);
}

template <typename Layer>
void build_with_global_choice(Layer **out, size_t *const *perms, const size_t *sizes, size_t n) {
  using T = value_of<Layer>;
  const bool random = __atomic_load_n(&randomizeInitWeight, __ATOMIC_SEQ_CST);
  weight_init<T> init = weights_of<T>(random, T(0), T(1), 5000);
  init.constant = T(0.5);
  build_network(out, perms, sizes, n, init);
}

// Weights for a chain built without them; every weight is max when not random.
template <typename Layer, typename T = value_of<Layer>>
void setup_weights(Layer *first, bool random, T min, T max, int32_t modulus) {
  weight_init<T> init = weights_of<T>(random, min, max, modulus);
  init.constant = max;
  for (Layer *layer = first->next; layer != nullptr; layer = layer->next)
    layer->weight_in = create_weights(layer, init);
}

}  // namespace

extern "C" {
#define DEFINE_BUILDERS(S, C)                                                                     \
  void setup_networks_alloutputs_TYPE_##S(neurons_TYPE_##S **out, size_t *const *perms,           \
                                          const size_t *sizes, size_t nb_layers, bool random,     \
                                          C min, C max, int32_t modulus) {                        \
    build_network(out, perms, sizes, nb_layers, weights_of<C>(random, min, max, modulus));        \
  }                                                                                               \
  void setup_networks_alloutputs_config_TYPE_##S(neurons_TYPE_##S **out,                          \
                                                 const config_layers *layout, bool random, C min, \
                                                 C max, int32_t modulus) {                        \
    build_from_layout(out, layout, weights_of<C>(random, min, max, modulus));                     \
  }                                                                                               \
  void setup_networks_OneD_TYPE_##S(neurons_TYPE_##S **out, const size_t *counts,                 \
                                    size_t nb_layers, bool random, C min, C max,                  \
                                    int32_t modulus) {                                            \
    build_one_axis_network(out, counts, nb_layers, weights_of<C>(random, min, max, modulus));     \
  }                                                                                               \
  void setup_networks_alloutputs_GLOBAL_rdm01_TYPE_##S(                                           \
      neurons_TYPE_##S **out, size_t *const *perms, const size_t *sizes, size_t nb_layers) {      \
    build_with_global_choice(out, perms, sizes, nb_layers);                                       \
  }                                                                                               \
  void setup_networks_layers_without_weights_TYPE_##S(                                            \
      neurons_TYPE_##S **out, size_t *const *perms, const size_t *sizes, size_t nb_layers) {      \
    build_network(out, perms, sizes, nb_layers, no_weights<C>());                                 \
  }                                                                                               \
  void setup_networks_layers_without_weights_from_config_TYPE_##S(neurons_TYPE_##S **out,         \
                                                                  const config_layers *layout) {  \
    build_from_layout(out, layout, no_weights<C>());                                              \
  }                                                                                               \
  void setup_weights_neurons_TYPE_##S(neurons_TYPE_##S *first, bool random, C min, C max,         \
                                      int32_t modulus) {                                          \
    setup_weights(first, random, min, max, modulus);                                              \
  }
NEURONS_TENSOR_TYPES(DEFINE_BUILDERS)
#undef DEFINE_BUILDERS
}
