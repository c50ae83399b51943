// Learning-rate schedules: the hooks a layer calls at the start of every error-term step, the power
// they use, and installing a schedule on a chain.
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "neuron/detail/neuron_api.h"
#include "neuron/detail/repeated_product.h"
#include "neurons/neuron/propagation.h"
#include "runtime/detail/last_error.h"

namespace {

using neurons::detail::neuron_api;
using neurons::detail::product_walk;
using neurons::detail::value_of;

// The multiplications the step schedule makes at most for one decay rate before it takes the
// power the short way: about a quarter of a second, once per process and rate.
constexpr size_t step_power_limit = size_t{1} << 27;

// How many decay rates keep their walks at once: more than any network's layers use, so layers
// of many distinct rates stepping in turn never push each other's walks out (each walk is a few
// words). Past it, the least recently used walk makes room.
constexpr size_t kept_walks = 1024;

template <typename T>
uint64_t bits_of(T x) {
  if constexpr (sizeof(T) == sizeof(uint32_t)) {
    uint32_t b = 0;
    std::memcpy(&b, &x, sizeof b);
    return b;
  } else {
    uint64_t b = 0;
    std::memcpy(&b, &x, sizeof b);
    return b;
  }
}

// The decay power of the step schedule: decay^drops by repeated multiplication, bit for bit the
// plain loop's, whenever the loop's product repeats within step_power_limit multiplications (every
// decay rate not within a few millionths of +-1) or drops is at most that limit. Beyond it, the
// product of the limit's steps times decay^(drops - limit) in long double. Each rate's walk is
// kept, so a layer that moves on by one drop pays one multiplication, and a layer loaded at a huge
// iteration pays the walk once. Clone workers share them, hence the lock.
template <typename T>
T step_power(T decay, size_t drops) {
  struct kept {
    product_walk<T> walk;
    uint64_t last_use;
  };
  static std::mutex lock;
  static std::unordered_map<uint64_t, kept> walks;
  static uint64_t uses = 0;
  std::lock_guard<std::mutex> hold(lock);
  const uint64_t key = bits_of(decay);
  auto found = walks.find(key);
  if (found == walks.end()) {
    if (walks.size() >= kept_walks) {
      auto oldest = walks.begin();
      for (auto it = walks.begin(); it != walks.end(); ++it)
        if (it->second.last_use < oldest->second.last_use) oldest = it;
      walks.erase(oldest);
    }
    found = walks.emplace(key, kept{product_walk<T>(decay), 0}).first;
  }
  found->second.last_use = ++uses;
  product_walk<T> *w = &found->second.walk;
  T r;
  if (w->known(drops, r)) return r;
  if (drops < w->done) *w = product_walk<T>(decay);  // an earlier step than the walk's: start again
  w->walk_to(drops, step_power_limit);
  if (w->known(drops, r)) return r;
  const long double rest =
      std::pow(static_cast<long double>(decay), static_cast<long double>(drops - w->done));
  return static_cast<T>(static_cast<long double>(w->current) * rest);
}

// The current rate is divided again at every step, so the decay compounds.
template <typename Layer>
void time_based(Layer *layer) {
  using T = value_of<Layer>;
  // With a decay of 0.5 and a rate of 1, iteration 0 divides by 1, iteration 1 by 1.5 and
  // iteration 2 by 2, giving 1, 0.667 and 0.333.
  layer->learning_rate =
      layer->learning_rate / (layer->decay_rate * static_cast<T>(layer->iteration) + T(1));
}

template <typename Layer>
void step_based(Layer *layer) {
  if (layer->epochs_drop == 0) {
    neurons::detail::report_refusal(
        "step_based_update_learning_rate_TYPE_%s: layer %zu has a period of 0 iterations, rate "
        "left unchanged",
        neuron_api<Layer>::suffix, layer->layer_index);
    return;
  }
  const size_t drops = (layer->iteration + 1) / layer->epochs_drop;
  layer->learning_rate = step_power(layer->decay_rate, drops) * layer->initial_learning_rate;
}

// Covers the given layer and all that follow it; a null layer does nothing. The iteration counts
// are not reset, so a schedule installed midway continues from them.
template <typename Layer, typename T = value_of<Layer>, typename Schedule>
void install_schedule(Layer *layer, T rate, T decay, size_t epochs_drop, Schedule schedule) {
  for (; layer != nullptr; layer = layer->next) {
    layer->initial_learning_rate = rate;
    layer->learning_rate = rate;
    layer->decay_rate = decay;
    layer->epochs_drop = epochs_drop;
    layer->update_learning_rate = schedule;
  }
}

}  // namespace

extern "C" {
#define DEFINE_SCHEDULES(S, C)                                                                  \
  void do_not_update_learnig_rate_TYPE_##S(neurons_TYPE_##S *) {}                               \
  void time_based_update_learning_rate_TYPE_##S(neurons_TYPE_##S *layer) { time_based(layer); } \
  void step_based_update_learning_rate_TYPE_##S(neurons_TYPE_##S *layer) { step_based(layer); } \
  C power_TYPE_##S(C x, size_t n) { return neurons::detail::repeated_product(x, n); }           \
  void setup_learning_rate_params_neurons_TYPE_##S(neurons_TYPE_##S *layer, C rate, C decay,    \
                                                   size_t epochs_drop,                          \
                                                   learning_rate_func_TYPE_##S schedule) {      \
    install_schedule(layer, rate, decay, epochs_drop, schedule);                                \
  }
NEURONS_TENSOR_TYPES(DEFINE_SCHEDULES)
#undef DEFINE_SCHEDULES
}
