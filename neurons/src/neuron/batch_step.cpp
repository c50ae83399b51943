// One batch step of a clone set on samples given by the caller: every clone computes the
// gradient of its own sample, then the gradients are averaged into one step on the shared weights.
#include "neurons/neuron/batch_step.h"

#include "neuron/detail/clone_batch.h"
#include "neuron/detail/layer_checks.h"
#include "runtime/detail/c_boundary.h"
#include "runtime/detail/last_error.h"

namespace {

using neurons::detail::average_into_base;
using neurons::detail::clone_gradient;
using neurons::detail::last_layer;
using neurons::detail::set_last_error;

// A sample tensor fits when it holds as many elements as the layer tensor it is copied into.
template <typename Tensor>
bool fits(const Tensor *sample, const Tensor *slot) {
  return sample != nullptr && slot != nullptr && sample->dim->rank == slot->dim->rank;
}

// Checks every sample before any clone is touched, so a bad batch changes nothing.
template <typename Set, typename Tensor>
bool batch_fits(const Set *set, const Tensor *const *inputs, const Tensor *const *targets,
                const char *operation) {
  if (set == nullptr || inputs == nullptr || targets == nullptr) {
    set_last_error("%s: no %s", operation,
                   set == nullptr ? "clone set" : (inputs == nullptr ? "inputs" : "targets"));
    return false;
  }
  for (size_t i = 0; i < set->nb_clones; ++i) {
    auto *clone = set->clones[i];
    if (clone == nullptr || clone->next == nullptr) {
      set_last_error("%s: clone %zu has no weighted layer", operation, i);
      return false;
    }
    char why[160];
    if (neurons::detail::network_cannot_compute(clone, true, why, sizeof why)) {
      set_last_error("%s: clone %zu: %s", operation, i, why);
      return false;
    }
    if (!fits(inputs[i], clone->output)) {
      set_last_error("%s: input %zu does not hold the network's %zu inputs", operation, i,
                     clone->output->dim->rank);
      return false;
    }
    const Tensor *target = last_layer(clone)->target;
    if (!fits(targets[i], target)) {
      set_last_error("%s: target %zu does not hold the network's %zu outputs", operation, i,
                     target == nullptr ? size_t{0} : target->dim->rank);
      return false;
    }
  }
  return true;
}

template <typename Set, typename Tensor>
int batch_step(Set *set, const Tensor *const *inputs, const Tensor *const *targets,
               const char *operation) {
  if (!batch_fits(set, inputs, targets, operation)) return -1;
  if (set->nb_clones == 0) return 0;
  for (size_t i = 0; i < set->nb_clones; ++i) clone_gradient(set->clones[i], inputs[i], targets[i]);
  average_into_base(set);
  return 0;
}

}  // namespace

extern "C" {
#define DEFINE_BATCH_STEP(S, C)                                                         \
  int neurons_batch_step_cloneuronset_TYPE_##S(cloneuronset_TYPE_##S *set,              \
                                               const tensor_TYPE_##S *const *inputs,    \
                                               const tensor_TYPE_##S *const *targets) { \
    static const char operation[] = "neurons_batch_step_cloneuronset_TYPE_" #S;         \
    return neurons::detail::guard_c_boundary(                                           \
        operation, -1, [&] { return batch_step(set, inputs, targets, operation); });    \
  }
NEURONS_TENSOR_TYPES(DEFINE_BATCH_STEP)
#undef DEFINE_BATCH_STEP
}
