// One batch step of a clone set on samples given by the caller, in two halves a learner may call
// apart: the forward pass of every clone on its input, then the error terms of every clone from its
// target and the averaged step on the shared weights. When every layer computes with the library's
// products, each half runs a layer at a time over the whole batch (detail/batch_pass.h); otherwise
// the clones run one by one through their own function fields. Both give the same bits.
#include "neurons/neuron/batch_step.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "neuron/detail/batch_pass.h"
#include "neuron/detail/clone_batch.h"
#include "runtime/detail/last_error.h"

namespace {

using neurons::detail::alloc_array;
using neurons::detail::average_into_base;
using neurons::detail::last_layer;
using neurons::detail::set_last_error;

#define DEFINE_LIBRARY_PRODUCTS(S, C)                                              \
  bool is_library_contraction(contract_prod_func_TYPE_##S f) {                     \
    return f == tensorContractnProdThread_TYPE_##S ||                              \
           f == tensorContractnPro2dThread_TYPE_##S;                               \
  }                                                                                \
  bool is_library_outer(prod_func_TYPE_##S f) {                                    \
    return f == tensorProdThread_TYPE_##S || f == tensorProdThrea2d_TYPE_##S;      \
  }
NEURONS_TENSOR_TYPES(DEFINE_LIBRARY_PRODUCTS)
#undef DEFINE_LIBRARY_PRODUCTS

// A sample tensor fits when it holds as many elements as the layer tensor it is copied into.
template <typename Tensor>
bool fits(const Tensor *sample, const Tensor *slot) {
  return sample != nullptr && slot != nullptr && sample->dim->rank == slot->dim->rank;
}

template <typename Tensor>
void copy_elements(Tensor *slot, const Tensor *sample) {
  std::memcpy(slot->x, sample->x, slot->dim->rank * sizeof(*slot->x));
}

// Checks every sample of the arrays the half needs (a null array pointer stands for one it does
// not need) before any clone is touched, so a bad batch changes nothing.
template <typename Set, typename Tensor>
bool batch_fits(const Set *set, const Tensor *const *inputs, bool need_inputs,
                const Tensor *const *targets, bool need_targets, const char *operation) {
  if (set == nullptr || (need_inputs && inputs == nullptr) ||
      (need_targets && targets == nullptr)) {
    set_last_error("%s: no %s", operation,
                   set == nullptr ? "clone set"
                                  : (need_inputs && inputs == nullptr ? "inputs" : "targets"));
    return false;
  }
  for (size_t i = 0; i < set->nb_clones; ++i) {
    auto *clone = set->clones[i];
    if (clone == nullptr || clone->next == nullptr) {
      set_last_error("%s: clone %zu has no weighted layer", operation, i);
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

// What the batched loops assume of a clone layer, beside the base layer of the same index: the
// base's weights, the library's products on at least one thread, and tensors of matching shapes
// (with them the threaded element-wise updates compute what the plain loops do).
template <typename Layer>
bool layer_batches(const Layer *base, const Layer *l, bool backward) {
  if (base->weight_in == nullptr || l->weight_in != base->weight_in) return false;
  if (l->input == nullptr || l->net == nullptr || l->output == nullptr || l->delta_out == nullptr)
    return false;
  if (!is_equal_dim(l->output->dim, l->net->dim) || !weights_fit(l)) return false;
  if (!is_library_contraction(l->func_contract_prod) || l->nb_prod_thread == 0) return false;
  if (l->func_activation == nullptr) return false;
  if (!backward) return true;
  if (!is_equal_dim(l->delta_out->dim, l->net->dim)) return false;
  if (!is_library_outer(l->func_prod) || l->func_dactivation == nullptr ||
      l->update_learning_rate == nullptr)
    return false;
  if (l->next != nullptr) return true;
  return l->target != nullptr && is_equal_dim(l->target->dim, l->net->dim) &&
         l->func_dloss != nullptr;
}

template <typename Set>
bool set_batches(const Set *set, bool backward) {
  for (size_t i = 0; i < set->nb_clones; ++i) {
    const auto *base = set->base->next;
    const auto *l = set->clones[i]->next;
    for (; base != nullptr && l != nullptr; base = base->next, l = l->next)
      if (!layer_batches(base, l, backward)) return false;
    if (base != nullptr || l != nullptr) return false;
  }
  return true;
}

// layers[d * n + i]: layer d + 1 of clone i, for the depth of the clones' chains.
template <typename Set>
auto layer_table(const Set *set, size_t *depth) {
  using Layer = std::remove_pointer_t<decltype(set->base)>;
  const size_t n = set->nb_clones;
  size_t d = 0;
  for (const Layer *l = set->clones[0]->next; l != nullptr; l = l->next) ++d;
  Layer **table = alloc_array<Layer *>(d * n);
  for (size_t i = 0; i < n; ++i) {
    Layer *l = set->clones[i]->next;
    for (size_t k = 0; k < d; ++k, l = l->next) table[k * n + i] = l;
  }
  *depth = d;
  return table;
}

template <typename Set, typename Tensor>
void forward_all(Set *set, const Tensor *const *inputs) {
  const size_t n = set->nb_clones;
  for (size_t i = 0; i < n; ++i) copy_elements(set->clones[i]->output, inputs[i]);
  if (!set_batches(set, false)) {
    for (size_t i = 0; i < n; ++i) neurons::detail::forward_pass(set->clones[i]);
    return;
  }
  size_t depth = 0;
  auto **table = layer_table(set, &depth);
  for (size_t k = 0; k < depth; ++k) neurons::detail::forward_batch_layer(table + k * n, n);
  std::free(table);
}

template <typename Set, typename Tensor>
void backward_all(Set *set, const Tensor *const *targets) {
  const size_t n = set->nb_clones;
  for (size_t i = 0; i < n; ++i) copy_elements(last_layer(set->clones[i])->target, targets[i]);
  if (!set_batches(set, true)) {
    for (size_t i = 0; i < n; ++i) neurons::detail::clone_backward(set->clones[i]);
    average_into_base(set);
    return;
  }
  size_t depth = 0;
  auto **table = layer_table(set, &depth);
  neurons::detail::delta_batch_last(table + (depth - 1) * n, n);
  for (size_t k = depth - 1; k-- > 0;) neurons::detail::delta_batch_hidden(table + k * n, n);
  // every error term is computed with the weights of before the step, as the clones' own do
  auto *base = set->base->next;
  for (size_t k = 0; k < depth; ++k, base = base->next)
    neurons::detail::step_batch_layer(base, table + k * n, n);
  std::free(table);
}

template <typename Set, typename Tensor>
int batch_forward(Set *set, const Tensor *const *inputs, const char *operation) {
  if (!batch_fits(set, inputs, true, static_cast<const Tensor *const *>(nullptr), false,
                  operation))
    return -1;
  if (set->nb_clones > 0) forward_all(set, inputs);
  return 0;
}

template <typename Set, typename Tensor>
int batch_backward(Set *set, const Tensor *const *targets, const char *operation) {
  if (!batch_fits(set, static_cast<const Tensor *const *>(nullptr), false, targets, true,
                  operation))
    return -1;
  if (set->nb_clones > 0) backward_all(set, targets);
  return 0;
}

template <typename Set, typename Tensor>
int batch_step(Set *set, const Tensor *const *inputs, const Tensor *const *targets,
               const char *operation) {
  if (!batch_fits(set, inputs, true, targets, true, operation)) return -1;
  if (set->nb_clones == 0) return 0;
  forward_all(set, inputs);
  backward_all(set, targets);
  return 0;
}

}  // namespace

extern "C" {
#define DEFINE_BATCH_STEP(S, C)                                                                   \
  int neurons_batch_step_cloneuronset_TYPE_##S(cloneuronset_TYPE_##S *set,                        \
                                               const tensor_TYPE_##S *const *inputs,              \
                                               const tensor_TYPE_##S *const *targets) {           \
    return batch_step(set, inputs, targets, "neurons_batch_step_cloneuronset_TYPE_" #S);          \
  }                                                                                               \
  int neurons_batch_forward_cloneuronset_TYPE_##S(cloneuronset_TYPE_##S *set,                     \
                                                  const tensor_TYPE_##S *const *inputs) {         \
    return batch_forward(set, inputs, "neurons_batch_forward_cloneuronset_TYPE_" #S);             \
  }                                                                                               \
  int neurons_batch_backward_cloneuronset_TYPE_##S(cloneuronset_TYPE_##S *set,                    \
                                                   const tensor_TYPE_##S *const *targets) {       \
    return batch_backward(set, targets, "neurons_batch_backward_cloneuronset_TYPE_" #S);          \
  }
NEURONS_TENSOR_TYPES(DEFINE_BATCH_STEP)
#undef DEFINE_BATCH_STEP
}
