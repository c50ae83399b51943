// Clone sets: building clones that share their base's weights, the averaged step of a batch, the
// batch error, release, and copying weights between two networks.
#include "neurons/neuron/clones.h"

#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "neuron/detail/clone_network_walk.h"
#include "runtime/detail/alloc.h"
#include "runtime/detail/last_error.h"
#include "tensor/detail/ordered_ops.h"

namespace {

using neurons::detail::alloc_array;
using neurons::detail::alloc_record;
using neurons::detail::alloc_zeroed;
using neurons::detail::last_layer;

#define DEFINE_CLONE_FORWARDERS(S, C)                                                    \
  void build_without_weights(neurons_TYPE_##S **out, config_layers *config) {            \
    setup_networks_layers_without_weights_from_config_TYPE_##S(out, config);             \
  }                                                                                      \
  void unlink_weights(neurons_TYPE_##S *l) { unlink_all_weigth_in_neurons_TYPE_##S(l); } \
  void free_chain(neurons_TYPE_##S *l) { free_neurons_TYPE_##S(l); }                     \
  void copy_tensor(tensor_TYPE_##S *dst, const tensor_TYPE_##S *src) {                   \
    copy_tensor_TYPE_##S(dst, src);                                                      \
  }
NEURONS_TENSOR_TYPES(DEFINE_CLONE_FORWARDERS)
#undef DEFINE_CLONE_FORWARDERS

// What a clone layer takes from the base layer of the same index: the weights themselves, and
// copies of the functions, rates, schedule and thread counts. Its tensors and `iteration` stay
// its own.
template <typename Layer>
void share_base_layer(Layer *clone, const Layer *base) {
  clone->weight_in = base->weight_in;
  clone->func_contract_prod = base->func_contract_prod;
  clone->func_prod = base->func_prod;
  clone->func_dloss = base->func_dloss;
  clone->func_loss = base->func_loss;
  clone->func_activation = base->func_activation;
  clone->func_dactivation = base->func_dactivation;
  clone->initial_learning_rate = base->initial_learning_rate;
  clone->learning_rate = base->learning_rate;
  clone->decay_rate = base->decay_rate;
  clone->epochs_drop = base->epochs_drop;
  clone->update_learning_rate = base->update_learning_rate;
  clone->nb_prod_thread = base->nb_prod_thread;
  clone->nb_calc_thread = base->nb_calc_thread;
  clone->layer_index = base->layer_index;
}

template <typename Set>
void link_clones(Set *set) {
  for (size_t i = 0; i < set->nb_clones; ++i) {
    auto *base = set->base;
    for (auto *clone = set->clones[i]; clone != nullptr && base != nullptr;
         clone = clone->next, base = base->next)
      share_base_layer(clone, base);
  }
}

template <typename Set, typename Layer>
Set *create_clone_set(Layer *base, config_layers *config, size_t nb_clones) {
  auto *set = alloc_record<Set>();
  set->nb_clones = nb_clones;
  set->config = config;
  set->base = base;
  set->clones = alloc_array<Layer *>(nb_clones);
  for (size_t i = 0; i < nb_clones; ++i) {
    set->clones[i] = nullptr;  // a layout of no layers builds nothing
    build_without_weights(&set->clones[i], config);
  }
  link_clones(set);
  return set;
}

template <typename Set>
void free_clone_set(Set *set) {
  if (set == nullptr) return;
  for (size_t i = 0; i < set->nb_clones; ++i) {
    // the weights belong to the base; releasing them here would free them under it
    if (set->clones[i] != nullptr) unlink_weights(set->clones[i]);
    free_chain(set->clones[i]);
  }
  std::free(set->clones);
  free_config_layers(set->config);
  std::free(set);
}

// Layer k of every clone, walked in step with the base: cursor[i] is clone i's layer.
template <typename Set, typename Layer>
Layer **first_layers(const Set *set) {
  auto **cursor = alloc_array<Layer *>(set->nb_clones);
  for (size_t i = 0; i < set->nb_clones; ++i) cursor[i] = set->clones[i];
  return cursor;
}

template <typename Layer>
void advance(Layer **cursor, size_t n) {
  for (size_t i = 0; i < n; ++i) cursor[i] = cursor[i]->next;
}

// A clone layer whose gradient has never been computed has nothing to average.
template <typename Layer>
bool has_gradients(Layer *const *cursor, size_t n, const Layer *base) {
  for (size_t i = 0; i < n; ++i) {
    const auto *g = cursor[i]->weight_out;
    if (g == nullptr || g->dim->rank != base->weight_in->dim->rank) return false;
  }
  return true;
}

template <typename Set>
void update_base_weights(Set *set) {
  using Layer = std::remove_pointer_t<decltype(set->base)>;
  using T = decltype(set->base->learning_rate);
  const size_t n = set->nb_clones;
  if (n == 0) return;
  Layer **cursor = first_layers<Set, Layer>(set);
  advance(cursor, n);
  for (Layer *base = set->base->next; base != nullptr; base = base->next, advance(cursor, n)) {
    if (base->weight_in == nullptr) continue;
    if (!has_gradients(cursor, n, base)) {
      neurons::detail::report_refusal(
          "update_cloneuronesets_weight_in_base: layer %zu has no gradient", base->layer_index);
      continue;
    }
    // every position's sum still adds the clones in order, from 0; walking each clone's
    // gradient whole instead of all clones per position keeps the reads in line
    const size_t rank = base->weight_in->dim->rank;
    T *w = base->weight_in->x;
    T *s = alloc_zeroed<T>(rank);
    // each add keeps the running sum first, as the batched gradient's sums do, so a NaN met
    // there is the same one
    for (size_t i = 0; i < n; ++i)
      neurons::detail::ordered::add_arrays(s, cursor[i]->weight_out->x, rank);
    const T rate = base->learning_rate;
    for (size_t p = 0; p < rank; ++p)
      w[p] = w[p] - neurons::detail::ordered::product_of(rate, s[p]) / static_cast<T>(n);
    std::free(s);
  }
  std::free(cursor);
}

template <typename Set>
auto batch_error(const Set *set) {
  using Layer = std::remove_pointer_t<decltype(set->base)>;
  using T = decltype(set->base->learning_rate);
  const size_t n = set->nb_clones;
  if (n == 0) return static_cast<T>(0);  // no clone has run a sample
  Layer **cursor = first_layers<Set, Layer>(set);
  const Layer *base = set->base;
  for (; base->next != nullptr; base = base->next) advance(cursor, n);
  const size_t rank = base->target->dim->rank;
  T s = 0;
  for (size_t k = 0; k < rank; ++k)
    for (size_t i = 0; i < n; ++i)
      s += cursor[i]->func_loss(cursor[i]->target->x[k], cursor[i]->output->x[k]);
  std::free(cursor);
  return static_cast<T>(s / static_cast<T>(rank * n));
}

template <typename Layer>
void copy_weights(Layer *dst, const Layer *src) {
  // a destination shorter than the source has nowhere to put the remaining weights
  for (; dst != nullptr && src != nullptr; dst = dst->next, src = src->next)
    copy_tensor(dst->weight_in, src->weight_in);
}

}  // namespace

extern "C" {
#define DEFINE_CLONE_SET(S, C)                                                                 \
  cloneuronset_TYPE_##S *create_cloneuronset_from_base_conf_TYPE_##S(                          \
      neurons_TYPE_##S *base, config_layers *config, size_t nb_clones) {                       \
    return create_clone_set<cloneuronset_TYPE_##S>(base, config, nb_clones);                   \
  }                                                                                            \
  void link_cloneuronset_weight_in_funcs_params_from_base_TYPE_##S(cloneuronset_TYPE_##S *s) { \
    link_clones(s);                                                                            \
  }                                                                                            \
  void update_cloneuronesets_weight_in_base_TYPE_##S(cloneuronset_TYPE_##S *s) {               \
    update_base_weights(s);                                                                    \
  }                                                                                            \
  C clon_error_batch_TYPE_##S(const cloneuronset_TYPE_##S *s) { return batch_error(s); }       \
  void free_cloneuronset_TYPE_##S(cloneuronset_TYPE_##S *s) { free_clone_set(s); }             \
  void copy_weight_in_neurons_TYPE_##S(neurons_TYPE_##S *dst, const neurons_TYPE_##S *src) {   \
    copy_weights(dst, src);                                                                    \
  }
NEURONS_TENSOR_TYPES(DEFINE_CLONE_SET)
#undef DEFINE_CLONE_SET
}
