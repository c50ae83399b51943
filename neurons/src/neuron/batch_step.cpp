// One batch step of a clone set on samples given by the caller, in two halves a learner may call
// apart: the forward pass of every clone on its input, then the error terms of every clone from its
// target and the averaged step on the shared weights. When every layer computes with the library's
// products, each half runs a layer at a time over the whole batch (detail/batch_pass.h); otherwise
// the clones run one by one through their own function fields. Both give the same bits.
#include "neurons/neuron/batch_step.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <type_traits>
#include <vector>

#include "neuron/detail/batch_gradients.h"
#include "neuron/detail/batch_pass.h"
#include "neuron/detail/clone_batch.h"
#include "neuron/detail/layer_checks.h"
#include "runtime/detail/c_boundary.h"
#include "runtime/detail/last_error.h"

namespace {

using neurons::detail::average_into_base;
using neurons::detail::last_layer;
using neurons::detail::set_last_error;

#define DEFINE_LIBRARY_PRODUCTS(S, C)                                                           \
  bool is_library_contraction(contract_prod_func_TYPE_##S f) {                                  \
    return f == tensorContractnProdThread_TYPE_##S || f == tensorContractnPro2dThread_TYPE_##S; \
  }                                                                                             \
  bool is_library_outer(prod_func_TYPE_##S f) {                                                 \
    return f == tensorProdThread_TYPE_##S || f == tensorProdThrea2d_TYPE_##S;                   \
  }
NEURONS_TENSOR_TYPES(DEFINE_LIBRARY_PRODUCTS)
#undef DEFINE_LIBRARY_PRODUCTS

// Two shapes of the same axes, extents and element count.
inline bool same_shape(const dimension *a, const dimension *b) {
  if (a->size != b->size || a->rank != b->rank) return false;
  for (size_t i = 0; i < a->size; ++i)
    if (a->perm[i] != b->perm[i]) return false;
  return true;
}

// A sample tensor fits when it holds as many elements as the layer tensor it is copied into.
template <typename Tensor>
bool fits(const Tensor *sample, const Tensor *slot) {
  return sample != nullptr && slot != nullptr && sample->dim->rank == slot->dim->rank;
}

template <typename Tensor>
void copy_elements(Tensor *slot, const Tensor *sample) {
  neurons::detail::copy_row(static_cast<const decltype(+*slot->x) *>(sample->x), slot->x,
                            slot->dim->rank);
}

// A clone built from another layout than its base's: another number of layers, or a layer whose
// inputs or outputs have another shape. Its gradients would never fit the base's weights.
template <typename Layer>
bool clone_matches_base(const Layer *base, const Layer *clone, char *why, size_t size) {
  size_t k = 0;
  for (; base != nullptr && clone != nullptr; base = base->next, clone = clone->next, ++k) {
    if (k == 0) {
      if (base->output != nullptr && clone->output != nullptr &&
          !same_shape(base->output->dim, clone->output->dim)) {
        std::snprintf(why, size, "its inputs have another shape than the network's");
        return false;
      }
      continue;
    }
    if (base->net == nullptr || clone->net == nullptr) continue;
    if (!same_shape(base->net->dim, clone->net->dim) ||
        (base->input != nullptr && clone->input != nullptr &&
         !same_shape(base->input->dim, clone->input->dim))) {
      std::snprintf(why, size, "layer %zu has another shape than the network's", k);
      return false;
    }
  }
  if (base != nullptr || clone != nullptr) {
    std::snprintf(why, size, "it has another number of layers than the network");
    return false;
  }
  return true;
}

// Checks every sample of the arrays the half needs (a null array pointer stands for one it does
// not need) before any clone is touched, so a bad batch changes nothing.
// `layers_checked`: a batch table of every clone was built, whose checks include everything the
// computability walk asks of a layer, so the walk is skipped.
template <typename Set, typename Tensor>
bool batch_fits(const Set *set, const Tensor *const *inputs, bool need_inputs,
                const Tensor *const *targets, bool need_targets, const char *operation,
                bool layers_checked = false) {
  if (set == nullptr || (need_inputs && inputs == nullptr) ||
      (need_targets && targets == nullptr)) {
    set_last_error(
        "%s: no %s", operation,
        set == nullptr ? "clone set" : (need_inputs && inputs == nullptr ? "inputs" : "targets"));
    return false;
  }
  for (size_t i = 0; i < set->nb_clones; ++i) {
    auto *clone = set->clones[i];
    if (clone == nullptr || clone->next == nullptr) {
      set_last_error("%s: clone %zu has no weighted layer", operation, i);
      return false;
    }
    char why[160];
    if (!clone_matches_base(set->base, clone, why, sizeof why)) {
      set_last_error("%s: clone %zu: %s", operation, i, why);
      return false;
    }
    if (!layers_checked &&
        neurons::detail::network_cannot_compute(clone, need_targets, why, sizeof why)) {
      set_last_error("%s: clone %zu: %s", operation, i, why);
      return false;
    }
    if (need_inputs && !fits(inputs[i], clone->output)) {
      set_last_error("%s: input %zu does not hold the network's %zu inputs", operation, i,
                     clone->output->dim->rank);
      return false;
    }
    const Tensor *target = last_layer(clone)->target;
    if (need_targets && !fits(targets[i], target)) {
      set_last_error("%s: target %zu does not hold the network's %zu outputs", operation, i,
                     target == nullptr ? size_t{0} : target->dim->rank);
      return false;
    }
  }
  return true;
}

// The weights hold the input's axes followed by the layer's own, so the contraction over the
// input's axes is the [1, k] x [k, m] product of the batched loops.
template <typename Layer>
bool weights_fit(const Layer *l) {
  const dimension *w = l->weight_in->dim;
  const dimension *in = l->input->dim;
  const dimension *net = l->net->dim;
  if (w->size != in->size + net->size || w->rank != in->rank * net->rank) return false;
  for (size_t i = 0; i < in->size; ++i)
    if (w->perm[i] != in->perm[i]) return false;
  for (size_t i = 0; i < net->size; ++i)
    if (w->perm[in->size + i] != net->perm[i]) return false;
  return true;
}


// A layer tensor beside the layer's weighted sums: the same shape, so the plain loops (which read
// as many elements as `net` holds), the threaded element-wise updates (which compare shapes) and
// the contraction of the next layer's weights with the error terms (over their axes) all see the
// layout the batched loops assume.
template <typename Tensor>
bool matches_net(const Tensor *t, const Tensor *net) {
  return t != nullptr && same_shape(t->dim, net->dim);
}

// What the batched loops assume of a clone layer, beside the base layer of the same index: the
// base's weights, the library's products on at least one thread, and tensors of matching shapes
// (with them the threaded element-wise updates compute what the plain loops do). Checked at
// every call, since a caller may change any field between steps; the checks cost a few
// comparisons per clone and layer.
template <typename Layer>
bool layer_batches(const Layer *base, const Layer *l, bool backward) {
  if (base->weight_in == nullptr || l->weight_in != base->weight_in) return false;
  if (l->input == nullptr || l->net == nullptr) return false;
  if (!matches_net(l->output, l->net) || !weights_fit(l)) return false;
  if (!is_library_contraction(l->func_contract_prod) || l->nb_prod_thread == 0) return false;
  if (l->func_activation == nullptr) return false;
  // the outputs are the view into the next input the layout makes: its leading elements with
  // `endian` true, its trailing ones with it false, the rest being the bias
  if (l->next != nullptr) {
    const auto *in_next = l->next->input;
    const size_t m = l->net->dim->rank;
    if (in_next == nullptr || in_next->dim->rank < m ||
        l->output->x != in_next->x + (endian ? 0 : in_next->dim->rank - m))
      return false;
  }
  if (!backward) return true;
  if (!matches_net(l->delta_out, l->net)) return false;
  if (!is_library_outer(l->func_prod) || l->func_dactivation == nullptr ||
      l->update_learning_rate == nullptr)
    return false;
  if (l->next != nullptr) return true;
  return matches_net(l->target, l->net) && l->func_dloss != nullptr;
}

// The calling thread's table of layers, grown as needed and kept until the thread ends: a batch
// call reads it only until it returns.
template <typename Layer>
Layer **layer_scratch(size_t count) {
  thread_local neurons::detail::batch_scratch<Layer *> table;
  return table.get(0, count);
}

// layers[d * n + i]: layer d + 1 of clone i, for the depth of the base's chain, when every clone
// has a weighted layer and every clone layer batches beside its base layer (one walk checks and
// fills; the table is the calling thread's scratch); null otherwise.
template <typename Set>
auto batch_table(const Set *set, bool backward, size_t *depth) {
  using Layer = std::remove_pointer_t<decltype(set->base)>;
  const size_t n = set->nb_clones;
  size_t d = 0;
  for (const Layer *l = set->base->next; l != nullptr; l = l->next) ++d;
  Layer **table = layer_scratch<Layer>(d * n);
  for (size_t i = 0; i < n; ++i) {
    const Layer *base = set->base->next;
    Layer *l = set->clones[i] != nullptr ? set->clones[i]->next : nullptr;
    if (l == nullptr) return static_cast<Layer **>(nullptr);
    for (size_t k = 0; k < d; ++k, base = base->next, l = l->next) {
      if (l == nullptr || !layer_batches(base, l, backward)) return static_cast<Layer **>(nullptr);
      table[k * n + i] = l;
    }
    if (l != nullptr) return static_cast<Layer **>(nullptr);
  }
  *depth = d;
  return table;
}

// table: the clones' layers when they batch (batch_table), null to run them one by one.
template <typename Set, typename Tensor, typename Layer>
void forward_all(Set *set, const Tensor *const *inputs, Layer *const *table, size_t depth) {
  const size_t n = set->nb_clones;
  for (size_t i = 0; i < n; ++i) copy_elements(set->clones[i]->output, inputs[i]);
  if (table == nullptr) {
    for (size_t i = 0; i < n; ++i) neurons::detail::forward_pass(set->clones[i]);
    return;
  }
  neurons::detail::forward_batch(table, n, 1, depth, n, static_cast<const Tensor *const *>(nullptr),
                                 static_cast<Tensor *const *>(nullptr));
}

template <typename Set, typename Tensor, typename Layer>
void backward_all(Set *set, const Tensor *const *targets, Layer *const *table, size_t depth) {
  const size_t n = set->nb_clones;
  for (size_t i = 0; i < n; ++i) copy_elements(last_layer(set->clones[i])->target, targets[i]);
  if (table == nullptr) {
    for (size_t i = 0; i < n; ++i) neurons::detail::clone_backward(set->clones[i]);
    average_into_base(set);
    return;
  }
  neurons::detail::backward_batch(table, depth, n);
  // every error term is computed with the weights of before the step, as the clones' own do
  auto *base = set->base->next;
  for (size_t k = 0; k < depth; ++k, base = base->next)
    neurons::detail::step_batch_layer(base, table + k * n, n);
}

// The batched prediction of one network: every layer on the library's products, the layer its own
// base.
template <typename Layer>
bool network_batches(const Layer *network) {
  for (const Layer *l = network->next; l != nullptr; l = l->next)
    if (!layer_batches(l, l, false)) return false;
  return true;
}

template <typename Layer, typename Tensor>
bool predictions_fit(const Layer *network, size_t n, const Tensor *const *inputs,
                     Tensor *const *outputs, const char *operation) {
  if (network == nullptr || (n > 0 && (inputs == nullptr || outputs == nullptr))) {
    set_last_error("%s: no %s", operation,
                   network == nullptr ? "network" : (inputs == nullptr ? "inputs" : "outputs"));
    return false;
  }
  if (network->next == nullptr) {
    set_last_error("%s: the network has no weighted layer", operation);
    return false;
  }
  const Tensor *last = last_layer(network)->output;
  for (size_t i = 0; i < n; ++i) {
    if (!fits(inputs[i], network->output)) {
      set_last_error("%s: input %zu does not hold the network's %zu inputs", operation, i,
                     network->output->dim->rank);
      return false;
    }
    if (!fits(static_cast<const Tensor *>(outputs[i]), last)) {
      set_last_error("%s: output %zu does not hold the network's %zu outputs", operation, i,
                     last->dim->rank);
      return false;
    }
  }
  return true;
}

template <typename Layer, typename Tensor>
int batch_predict(Layer *network, size_t n, const Tensor *const *inputs, Tensor *const *outputs,
                  const char *operation) {
  if (!predictions_fit(network, n, inputs, outputs, operation)) return -1;
  // a network that batches has every part the computability walk asks for
  const bool batches = network_batches(network);
  char why[160];
  if (!batches && neurons::detail::network_cannot_compute(network, false, why, sizeof why)) {
    set_last_error("%s: %s", operation, why);
    return -1;
  }
  if (n == 0) return 0;
  if (!batches) {
    for (size_t i = 0; i < n; ++i) {
      Tensor *q = nullptr;
      neurons::detail::neuron_api<Layer>::forward(network, inputs[i], &q);
      copy_elements(outputs[i], static_cast<const Tensor *>(q));
    }
    return 0;
  }
  size_t depth = 0;
  for (Layer *l = network->next; l != nullptr; l = l->next) ++depth;
  Layer **table = layer_scratch<Layer>(depth);
  Layer *l = network->next;
  for (size_t d = 0; d < depth; ++d, l = l->next) table[d] = l;
  neurons::detail::forward_batch(table, 1, 0, depth, n, inputs, outputs);
  // the batch read its inputs from the caller's tensors: the first layer's outputs (the next
  // layer's input) are left as the last one-by-one pass leaves them
  copy_elements(network->output, inputs[n - 1]);
  return 0;
}

// The checks of a half (or of the whole step) and its table: the table is built first, as its
// walk covers the per-layer checks; when it cannot be built the full checks run, so a refusal
// names the same reason either way. Returns false, nothing touched, when the batch is refused.
template <typename Set, typename Tensor, typename Layer>
bool checked_table(const Set *set, const Tensor *const *inputs, bool need_inputs,
                   const Tensor *const *targets, bool need_targets, const char *operation,
                   Layer ***table, size_t *depth) {
  *table = set != nullptr && set->nb_clones > 0 ? batch_table(set, need_targets, depth) : nullptr;
  return batch_fits(set, inputs, need_inputs, targets, need_targets, operation,
                    *table != nullptr);
}

template <typename Set>
using layer_of_set = std::remove_pointer_t<decltype(Set::base)>;

template <typename Set, typename Tensor>
int batch_forward(Set *set, const Tensor *const *inputs, const char *operation) {
  layer_of_set<Set> **table = nullptr;
  size_t depth = 0;
  if (!checked_table(set, inputs, true, static_cast<const Tensor *const *>(nullptr), false,
                     operation, &table, &depth))
    return -1;
  if (set->nb_clones > 0) forward_all(set, inputs, table, depth);
  return 0;
}

template <typename Set, typename Tensor>
int batch_backward(Set *set, const Tensor *const *targets, const char *operation) {
  layer_of_set<Set> **table = nullptr;
  size_t depth = 0;
  if (!checked_table(set, static_cast<const Tensor *const *>(nullptr), false, targets, true,
                     operation, &table, &depth))
    return -1;
  if (set->nb_clones > 0) backward_all(set, targets, table, depth);
  return 0;
}

// One table serves both halves: the forward pass writes the clones' values, never the fields
// and shapes the table was checked on.
template <typename Set, typename Tensor>
int batch_step(Set *set, const Tensor *const *inputs, const Tensor *const *targets,
               const char *operation) {
  layer_of_set<Set> **table = nullptr;
  size_t depth = 0;
  if (!checked_table(set, inputs, true, targets, true, operation, &table, &depth)) return -1;
  if (set->nb_clones == 0) return 0;
  if (table != nullptr) {
    forward_all(set, inputs, table, depth);
    backward_all(set, targets, table, depth);
    return 0;
  }
  // a set that batches forward but not backward still runs its forward pass batched
  table = batch_table(set, false, &depth);
  forward_all(set, inputs, table, depth);
  backward_all(set, targets, static_cast<layer_of_set<Set> *const *>(nullptr), depth);
  return 0;
}

template <typename Set, typename Tensor, typename T>
int mean_gradients(Set *set, const Tensor *const *targets, T *const *grads,
                   const char *operation) {
  layer_of_set<Set> **table = nullptr;
  size_t depth = 0;
  if (!checked_table(set, static_cast<const Tensor *const *>(nullptr), false, targets, true,
                     operation, &table, &depth))
    return -1;
  if (grads == nullptr) {
    set_last_error("%s: no gradients", operation);
    return -1;
  }
  const size_t n = set->nb_clones;
  if (n == 0) return 0;
  for (size_t i = 0; i < n; ++i) copy_elements(last_layer(set->clones[i])->target, targets[i]);
  auto *base = set->base->next;
  if (table != nullptr) {
    neurons::detail::backward_batch(table, depth, n);
    for (size_t k = 0; k < depth; ++k, base = base->next) {
      T *g = grads[k];
      std::fill(g, g + base->weight_in->dim->rank, T(0));
      neurons::detail::step_batch_layer_into(g, T(-1), table + k * n, n);
    }
    return 0;
  }
  for (size_t i = 0; i < n; ++i) neurons::detail::clone_backward(set->clones[i]);
  std::vector<layer_of_set<Set> *> cursor(set->clones, set->clones + n);
  for (size_t k = 0; base != nullptr; ++k, base = base->next) {
    for (auto &c : cursor) c = c->next;
    const size_t count = base->weight_in->dim->rank;
    for (size_t i = 0; i < n; ++i) {
      const Tensor *wo = cursor[i]->weight_out;
      if (wo == nullptr || wo->dim->rank != count) {
        set_last_error("%s: clone %zu: layer %zu has no gradient", operation, i, k + 1);
        return -1;
      }
    }
    T *g = grads[k];
    for (size_t p = 0; p < count; ++p) {
      T s = 0;
      for (size_t i = 0; i < n; ++i) s = s + cursor[i]->weight_out->x[p];
      g[p] = T(0) - (T(-1) * s) / static_cast<T>(n);
    }
  }
  return 0;
}

// Every layer batches beside itself for a whole step, with one of the given schedules.
template <typename Layer, typename Schedule>
bool batches_whole(const Layer *network, std::initializer_list<Schedule> schedules) {
  for (const Layer *l = network->next; l != nullptr; l = l->next) {
    if (!layer_batches(l, l, true)) return false;
    if (std::find(schedules.begin(), schedules.end(), l->update_learning_rate) == schedules.end())
      return false;
  }
  return true;
}

}  // namespace

namespace neurons::detail {
#define DEFINE_BATCH_GRADIENTS(S, C)                                                          \
  int batch_mean_gradients(cloneuronset_TYPE_##S *set, const tensor_TYPE_##S *const *targets, \
                           C *const *grads, const char *operation) {                          \
    return mean_gradients(set, targets, grads, operation);                                    \
  }                                                                                           \
  bool network_batches_whole(const neurons_TYPE_##S *network) {                               \
    return batches_whole(network, {do_not_update_learnig_rate_TYPE_##S,                       \
                                   time_based_update_learning_rate_TYPE_##S,                  \
                                   step_based_update_learning_rate_TYPE_##S});                \
  }
NEURONS_TENSOR_TYPES(DEFINE_BATCH_GRADIENTS)
#undef DEFINE_BATCH_GRADIENTS
}  // namespace neurons::detail

extern "C" {
#define DEFINE_BATCH_STEP(S, C)                                                              \
  int neurons_batch_step_cloneuronset_TYPE_##S(cloneuronset_TYPE_##S *set,                   \
                                               const tensor_TYPE_##S *const *inputs,         \
                                               const tensor_TYPE_##S *const *targets) {      \
    static const char operation[] = "neurons_batch_step_cloneuronset_TYPE_" #S;              \
    return neurons::detail::guard_c_boundary(                                                \
        operation, -1, [&] { return batch_step(set, inputs, targets, operation); });         \
  }                                                                                          \
  int neurons_batch_forward_cloneuronset_TYPE_##S(cloneuronset_TYPE_##S *set,                \
                                                  const tensor_TYPE_##S *const *inputs) {    \
    static const char operation[] = "neurons_batch_forward_cloneuronset_TYPE_" #S;           \
    return neurons::detail::guard_c_boundary(                                                \
        operation, -1, [&] { return batch_forward(set, inputs, operation); });               \
  }                                                                                          \
  int neurons_batch_backward_cloneuronset_TYPE_##S(cloneuronset_TYPE_##S *set,               \
                                                   const tensor_TYPE_##S *const *targets) {  \
    static const char operation[] = "neurons_batch_backward_cloneuronset_TYPE_" #S;          \
    return neurons::detail::guard_c_boundary(                                                \
        operation, -1, [&] { return batch_backward(set, targets, operation); });             \
  }                                                                                          \
  int neurons_batch_predict_TYPE_##S(neurons_TYPE_##S *network, size_t n,                    \
                                     const tensor_TYPE_##S *const *inputs,                   \
                                     tensor_TYPE_##S *const *outputs) {                      \
    static const char operation[] = "neurons_batch_predict_TYPE_" #S;                        \
    return neurons::detail::guard_c_boundary(                                                \
        operation, -1, [&] { return batch_predict(network, n, inputs, outputs, operation); }); \
  }
NEURONS_TENSOR_TYPES(DEFINE_BATCH_STEP)
#undef DEFINE_BATCH_STEP
}
