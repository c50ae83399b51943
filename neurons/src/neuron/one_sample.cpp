// One sample from plain arrays: the forward pass alone, and one online learning step, each
// checked for a network and arrays before anything is touched.
#include "neurons/neuron/one_sample.h"

#include "neuron/detail/clone_network_walk.h"
#include "neuron/detail/layer_checks.h"
#include "runtime/detail/c_boundary.h"
#include "runtime/detail/last_error.h"

namespace {

using neurons::detail::forward_pass;
using neurons::detail::last_layer;
using neurons::detail::neuron_api;
using neurons::detail::set_last_error;
using neurons::detail::step_on_loaded_sample;

// Whether the call can go on (a target is needed only when learning); records the reason it
// cannot otherwise. The message is built only then: a step that goes on allocates nothing.
template <typename Layer, typename T>
bool usable(const char *name, const Layer *first, const T *input, bool needs_target,
            const T *target) {
  const char *reason = first == nullptr          ? "no network given"
                       : first->next == nullptr  ? "the network has no layer after its input layer"
                       : input == nullptr        ? "no input given"
                       : needs_target && !target ? "no target given"
                                                 : nullptr;
  if (reason != nullptr) {
    set_last_error("%s%s: %s", name, neuron_api<Layer>::suffix, reason);
    return false;
  }
  // A layer without its functions, or with a product thread count of 0, would refuse or skip its
  // part of the pass: refused here, before anything is touched.
  char why[160];
  if (neurons::detail::network_cannot_compute(first, needs_target, why, sizeof why)) {
    set_last_error("%s%s: %s", name, neuron_api<Layer>::suffix, why);
    return false;
  }
  return true;
}

// Inputs into layer 0's output, the target (when given) into the last layer's, each by the count
// its tensor holds: the library's own loading from arrays.
template <typename Layer, typename T>
void load(Layer *first, const T *input, const T *target) {
  const size_t nb_targets = target == nullptr ? 0 : last_layer(first)->target->dim->rank;
  neuron_api<Layer>::load_arrays(first, input, first->output->dim->rank, target, nb_targets);
}

template <typename Layer, typename T>
T *run(Layer *first, const T *input) {
  if (!usable("neurons_run_TYPE_", first, input, false, input)) return nullptr;
  load(first, input, static_cast<const T *>(nullptr));
  forward_pass(first);
  return last_layer(first)->output->x;
}

template <typename Layer, typename T>
int train(Layer *first, const T *input, const T *target) {
  if (!usable("neurons_train_TYPE_", first, input, true, target)) return -1;
  load(first, input, target);
  step_on_loaded_sample(first);
  return 0;
}

}  // namespace

extern "C" {
#define DEFINE_ONE_SAMPLE(S, C)                                                            \
  C *neurons_run_TYPE_##S(neurons_TYPE_##S *first, const C *input) {                       \
    return neurons::detail::guard_c_boundary<C *>("neurons_run_TYPE_" #S, nullptr,         \
                                                  [&] { return run(first, input); });      \
  }                                                                                        \
  int neurons_train_TYPE_##S(neurons_TYPE_##S *first, const C *input, const C *target) {   \
    return neurons::detail::guard_c_boundary("neurons_train_TYPE_" #S, -1,                 \
                                             [&] { return train(first, input, target); }); \
  }
NEURONS_TENSOR_TYPES(DEFINE_ONE_SAMPLE)
#undef DEFINE_ONE_SAMPLE
}
