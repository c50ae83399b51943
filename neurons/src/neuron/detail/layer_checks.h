// What a layer lacks for each step of a computation, as the name of the missing part, or null when
// it has everything. The layer operations refuse with it (one line on standard error and the
// last error, nothing computed); the library's additions check a whole network with it before
// they touch anything, and return their failure instead.
#pragma once

#include <cstddef>
#include <cstdio>

namespace neurons::detail {

template <typename Layer>
const char *missing_for_net(const Layer *layer) {
  if (layer->input == nullptr || layer->weight_in == nullptr) return "input or weights";
  if (layer->func_contract_prod == nullptr) return "contraction product";
  return nullptr;
}

template <typename Layer>
const char *missing_for_output(const Layer *layer) {
  if (const char *missing = missing_for_net(layer)) return missing;
  if (layer->output == nullptr) return "output";
  if (layer->func_activation == nullptr) return "activation function";
  return nullptr;
}

template <typename Layer>
const char *missing_for_delta(const Layer *layer) {
  if (layer->net == nullptr || layer->delta_out == nullptr || layer->output == nullptr)
    return "weighted sums, output or error terms";
  if (layer->update_learning_rate == nullptr) return "learning-rate schedule";
  if (layer->func_dactivation == nullptr) return "activation derivative";
  const Layer *next = layer->next;
  if (next == nullptr) {
    if (layer->target == nullptr) return "target";
    if (layer->func_dloss == nullptr) return "loss derivative";
    return nullptr;
  }
  if (next->weight_in == nullptr || next->delta_out == nullptr)
    return "next layer with weights and error terms";
  if (layer->func_contract_prod == nullptr) return "contraction product";
  return nullptr;
}

// Why the network from `first` cannot run a forward pass (and, when `learning`, a learning step)
// without refusing or skipping work somewhere, written into `reason`; false when it can. The
// weighted sums are made by the first pass, so they are not asked for before it.
template <typename Layer>
bool network_cannot_compute(const Layer *first, bool learning, char *reason, size_t size) {
  for (const Layer *l = first->next; l != nullptr; l = l->next) {
    const char *missing = missing_for_output(l);
    if (missing == nullptr && learning) {
      if (l->delta_out == nullptr)
        missing = "error terms";
      else if (l->update_learning_rate == nullptr)
        missing = "learning-rate schedule";
      else if (l->func_dactivation == nullptr)
        missing = "activation derivative";
      else if (l->func_prod == nullptr)
        missing = "outer product";
      else if (l->next == nullptr && l->target == nullptr)
        missing = "target";
      else if (l->next == nullptr && l->func_dloss == nullptr)
        missing = "loss derivative";
    }
    if (missing != nullptr) {
      std::snprintf(reason, size, "layer %zu has no %s", l->layer_index, missing);
      return true;
    }
    if (l->nb_prod_thread == 0) {
      std::snprintf(reason, size,
                    "layer %zu has a product thread count of 0, which computes nothing",
                    l->layer_index);
      return true;
    }
  }
  return false;
}

}  // namespace neurons::detail
