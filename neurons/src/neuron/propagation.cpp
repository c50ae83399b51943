// The arithmetic of one layer: weighted sums, activations, error terms from the target or from the
// next layer, the weight gradient and the gradient step, and one forward pass over a network.
#include "neurons/neuron/propagation.h"

#include <cassert>
#include <cstdio>

#include "neuron/detail/layer_checks.h"
#include "neuron/detail/neuron_api.h"
#include "neuron/detail/standard_functions.h"
#include "runtime/detail/last_error.h"
#include "runtime/detail/workers.h"
#include "tensor/detail/kernels_tensor_api.h"
#include "tensor/detail/ordered_ops.h"

namespace {

using neurons::detail::neuron_api;
using neurons::detail::tensor_of;

// One line on standard error and as the last error; the caller then leaves every tensor as it was.
template <typename Layer>
bool refuse(const Layer *layer, const char *operation, const char *missing) {
  neurons::detail::report_refusal("%s_TYPE_%s: layer %zu has no %s, nothing computed", operation,
                                  neuron_api<Layer>::suffix, layer->layer_index, missing);
  return false;
}

template <typename Layer>
bool can_compute_net(const Layer *layer, const char *operation) {
  const char *missing = neurons::detail::missing_for_net(layer);
  return missing == nullptr || refuse(layer, operation, missing);
}

template <typename Layer>
bool can_compute_output(const Layer *layer, const char *operation) {
  const char *missing = neurons::detail::missing_for_output(layer);
  return missing == nullptr || refuse(layer, operation, missing);
}

template <typename Layer>
bool can_compute_delta(const Layer *layer, const char *operation) {
  const char *missing = neurons::detail::missing_for_delta(layer);
  return missing == nullptr || refuse(layer, operation, missing);
}

// Whether an element-wise update of `count` positions split over t workers would run on the calling
// thread anyway (one worker, or work below the inline limit): the layer then runs it as its own
// loop, each position through the same function in the same order, so the bits are the same
// without the records and calls of the threaded update.
bool update_runs_inline(size_t count, size_t t) {
  namespace d = neurons::detail;
  return t <= 1 || d::work_product(count, d::element_visit_work) < d::inline_limit();
}

// Whether the library's threaded product of a and b over t workers would run on the calling
// thread: one worker, or work below the inline limit (a contraction's multiply-adds are at most
// the product of its operands' element counts, an outer product's work is exactly that).
template <typename Tensor>
bool product_runs_inline(const Tensor *a, const Tensor *b, size_t t) {
  namespace d = neurons::detail;
  return t == 1 || (t > 1 && d::work_product(a->dim->rank, b->dim->rank) < d::inline_limit());
}

// The layer's contraction and outer product. When its field holds the library's threaded version
// and that would run on the calling thread anyway, the single-threaded version runs instead: the
// same bits (the kernels give them for every split), without the workers' records and ranges.
template <typename Layer, typename Tensor = tensor_of<Layer>>
void layer_contract(const Layer *layer, Tensor **out, const Tensor *a, const Tensor *b,
                    uint64_t n) {
  const size_t t = layer->nb_prod_thread;
  if (layer->func_contract_prod == neuron_api<Layer>::contract_thread &&
      product_runs_inline(a, b, t))
    return neuron_api<Layer>::contract(out, a, b, n);
  layer->func_contract_prod(out, a, b, n, t);
}

template <typename Layer, typename Tensor = tensor_of<Layer>>
void layer_outer(const Layer *layer, Tensor **out, const Tensor *a, const Tensor *b) {
  const size_t t = layer->nb_prod_thread;
  if (layer->func_prod == neuron_api<Layer>::prod_thread && product_runs_inline(a, b, t))
    return neuron_api<Layer>::prod(out, a, b);
  layer->func_prod(out, a, b, t);
}

template <typename Layer>
void compute_net(Layer *layer) {
  layer_contract(layer, &layer->net, layer->input, layer->weight_in, layer->input->dim->size);
}

template <typename Layer>
void calc_net(Layer *layer) {
  if (can_compute_net(layer, "calc_net_neurons")) compute_net(layer);
}

template <typename Layer>
void compute_output(Layer *layer) {
  compute_net(layer);
  const auto activation = layer->func_activation;
  const size_t t = layer->nb_calc_thread;
  if (!update_runs_inline(layer->net->dim->rank, t)) {
    neuron_api<Layer>::update2(layer->output, layer->net, activation, t);
    return;
  }
  // the threaded update computes nothing when the shapes differ
  if (t > 1 && !is_equal_dim(layer->output->dim, layer->net->dim)) return;
  const auto *net = layer->net->x;
  auto *out = layer->output->x;
  const size_t count = layer->net->dim->rank;
  neurons::detail::with_function(activation, [&](auto f) {
    for (size_t i = 0; i < count; ++i) out[i] = f(net[i]);
  });
}

template <typename Layer>
void calc_out(Layer *layer) {
  if (can_compute_output(layer, "calc_out_neurons")) compute_output(layer);
}

template <typename Layer, typename Tensor = tensor_of<Layer>>
Layer *forward_network(Layer *network, const Tensor *x, Tensor **result) {
  if (network->next == nullptr) return nullptr;
  Tensor *first_output = network->output;
  if (x == nullptr || first_output == nullptr || x->dim->rank != first_output->dim->rank) {
    neurons::detail::report_refusal(
        "calculate_output_by_network_neurons_TYPE_%s: the input does not hold as many "
        "elements as the first layer, nothing computed",
        neuron_api<Layer>::suffix);
    return nullptr;
  }
  for (size_t i = 0; i < x->dim->rank; ++i) first_output->x[i] = x->x[i];
  Layer *layer = network->next;
  for (;; layer = layer->next) {
    calc_out(layer);
    if (layer->next == nullptr) break;
  }
  *result = layer->output;
  return layer;
}

// first * second with first's NaN kept when both are NaNs: the order these loops have always had
// compiled to, pinned so the inline loops of the standard functions give the same bits.
using neurons::detail::ordered::product_of;

// delta_out[i] := dloss(target[i], output[i]) x dactivation(net[i]).
template <typename Layer>
void delta_from_target(Layer *layer) {
  const auto dact = layer->func_dactivation;
  const auto dloss = layer->func_dloss;
  const size_t t = layer->nb_calc_thread;
  if (!update_runs_inline(layer->delta_out->dim->rank, t)) {
    neuron_api<Layer>::update5(layer->delta_out, layer->net, layer->target, layer->output,
                               neuron_api<Layer>::delta_target, dact, dloss, t);
    return;
  }
  if (t > 1 && !(is_equal_dim(layer->delta_out->dim, layer->net->dim) &&
                 is_equal_dim(layer->delta_out->dim, layer->target->dim) &&
                 is_equal_dim(layer->delta_out->dim, layer->output->dim)))
    return;
  const auto *net = layer->net->x;
  const auto *target = layer->target->x;
  const auto *out = layer->output->x;
  auto *delta = layer->delta_out->x;
  const size_t count = layer->net->dim->rank;
  neurons::detail::with_function(dact, [&](auto d) {
    neurons::detail::with_function(dloss, [&](auto l) {
      for (size_t i = 0; i < count; ++i) {
        const auto slope = d(net[i]);
        delta[i] = product_of(l(target[i], out[i]), slope);
      }
    });
  });
}

// The back-propagated error of the calling thread's last hidden layer, kept between calls so the
// contraction fills it in place through its result handle instead of allocating one per sample
// (each thread has its own: clone workers and the caller never share it). Released when the
// thread ends.
template <typename Tensor>
struct back_scratch {
  // Null until the first contraction on this thread stores its result here; from then on this
  // object owns the tensor.
  Tensor *tensor = nullptr;
  back_scratch() = default;
  // Copying is forbidden because two owners would release the same tensor twice.
  back_scratch(const back_scratch &) = delete;
  back_scratch &operator=(const back_scratch &) = delete;
  ~back_scratch() {
    if (tensor != nullptr) neurons::detail::tensor_api<Tensor>::release(tensor);
  }
};

// Returns a reference to the pointer, not its value, so that a tensor allocated by the contraction
// is stored in the thread's slot and found again on the next call. There is one slot per thread
// and tensor type.
template <typename Tensor>
Tensor *&back_handle() {
  thread_local back_scratch<Tensor> scratch;
  return scratch.tensor;
}

// The error reaching this layer is the next layer's error pulled back through its weights, over
// the whole of the next layer's input; the slice that falls on its bias belongs to no neuron here.
template <typename Layer>
void delta_from_next(Layer *layer) {
  using Tensor = tensor_of<Layer>;
  const Layer *next = layer->next;
  Tensor *&back = back_handle<Tensor>();
  layer_contract(layer, &back, next->weight_in, next->delta_out, next->delta_out->dim->size);
  if (back == nullptr) {
    refuse(layer, "calc_delta_neurons", "back-propagated error");
    return;
  }
  const size_t count = layer->output->dim->rank;
  assert(back->dim->rank >= count);
  // the bias slice sits after the activations with `endian` true, before them with it false
  const size_t offset = endian ? 0 : back->dim->rank - count;
  Tensor own_part{layer->net->dim, back->x + offset};
  const auto dact = layer->func_dactivation;
  const size_t t = layer->nb_calc_thread;
  if (!update_runs_inline(layer->delta_out->dim->rank, t)) {
    neuron_api<Layer>::update4(layer->delta_out, layer->net, &own_part,
                               neuron_api<Layer>::delta_hidden, dact, t);
  } else if (t <= 1 || is_equal_dim(layer->delta_out->dim, layer->net->dim)) {
    const auto *net = layer->net->x;
    const auto *back_x = own_part.x;
    auto *delta = layer->delta_out->x;
    const size_t count = layer->net->dim->rank;
    neurons::detail::with_function(dact, [&](auto d) {
      for (size_t i = 0; i < count; ++i) delta[i] = product_of(d(net[i]), back_x[i]);
    });
  }
}

// Must follow calc_out on the same layer, whose net and output it reads, and precede
// update_weight, which reads the delta_out written here.
template <typename Layer>
void calc_delta(Layer *layer) {
  if (!can_compute_delta(layer, "calc_delta_neurons")) return;
  // The schedule sees the iteration count before it is raised, so a count starting at 0 is still 0
  // at the first step. step_based adds 1 itself and relies on this order.
  layer->update_learning_rate(layer);
  ++layer->iteration;
  if (layer->next == nullptr) {
    delta_from_target(layer);
  } else {
    delta_from_next(layer);
  }
}

// The inline loop is a few instructions, memory-bound: where the library's layout happens to put
// it across a 64-byte line it measured 30 % slower, so its loops start on a 32-byte boundary.
template <typename Layer>
__attribute__((optimize("align-loops=32"))) void weight_step(Layer *layer) {
  const auto rate = layer->learning_rate;
  const size_t t = layer->nb_calc_thread;
  if (!update_runs_inline(layer->weight_in->dim->rank, t)) {
    neuron_api<Layer>::update6(layer->weight_in, layer->weight_out, neuron_api<Layer>::weight_step,
                               rate, t);
    return;
  }
  // the threaded update steps nothing when the gradient's shape differs
  if (t > 1 && !is_equal_dim(layer->weight_in->dim, layer->weight_out->dim)) return;
  auto *w = layer->weight_in->x;
  const auto *g = layer->weight_out->x;
  // the gradient first in the vectors and in the tail alike, as the step function takes it
  neurons::detail::ordered::step_arrays(w, g, rate, 0, layer->weight_in->dim->rank);
}

// Steps along whatever gradient weight_out already holds and computes none itself. Calling it
// twice applies the same gradient twice.
template <typename Layer>
void only_update_weight(Layer *layer) {
  if (layer->weight_in == nullptr || layer->weight_out == nullptr) {
    refuse(layer, "only_update_weight_neurons", "weights or weight gradient");
    return;
  }
  weight_step(layer);
}

template <typename Layer>
void update_weight(Layer *layer) {
  constexpr const char *operation = "update_weight_neurons";
  if (layer->input == nullptr || layer->delta_out == nullptr || layer->weight_in == nullptr) {
    refuse(layer, operation, "input, error terms or weights");
    return;
  }
  if (layer->func_prod == nullptr) {
    refuse(layer, operation, "outer product");
    return;
  }
  layer_outer(layer, &layer->weight_out, layer->input, layer->delta_out);
  only_update_weight(layer);
}

template <typename T, typename Dactivation, typename Dloss>
T delta_target(T net, T target, T output, Dactivation d, Dloss l) {
  const T slope = d(net);
  return product_of(l(target, output), slope);
}

template <typename T, typename Dactivation>
T delta_hidden(T net, T back, Dactivation d) {
  return product_of(d(net), back);
}

template <typename T>
T step_weight(T weight, T gradient, T rate) {
  // the gradient first, as the inline step of the element-wise updates takes it
  return weight - neurons::detail::ordered::product_of(gradient, rate);
}

}  // namespace

extern "C" {
// C linkage has no overloading, so each element type gets its own set of names. S is the type
// suffix and C the matching scalar type.
#define DEFINE_PROPAGATION(S, C)                                                                   \
  void calc_net_neurons_TYPE_##S(neurons_TYPE_##S *layer) { calc_net(layer); }                     \
  void calc_out_neurons_TYPE_##S(neurons_TYPE_##S *layer) { calc_out(layer); }                     \
  neurons_TYPE_##S *calculate_output_by_network_neurons_TYPE_##S(                                  \
      neurons_TYPE_##S *network, const tensor_TYPE_##S *x, tensor_TYPE_##S **result) {             \
    return forward_network(network, x, result);                                                    \
  }                                                                                                \
  void calc_delta_neurons_TYPE_##S(neurons_TYPE_##S *layer) { calc_delta(layer); }                 \
  void update_weight_neurons_TYPE_##S(neurons_TYPE_##S *layer) { update_weight(layer); }           \
  void only_update_weight_neurons_TYPE_##S(neurons_TYPE_##S *layer) { only_update_weight(layer); } \
  C funcalc_delta_target_TYPE_##S(C net, C target, C output, activation_func_TYPE_##S d,           \
                                  loss_func_TYPE_##S l) {                                          \
    return delta_target(net, target, output, d, l);                                                \
  }                                                                                                \
  C funcalc_delta_hidden_out_TYPE_##S(C net, C back, activation_func_TYPE_##S d) {                 \
    return delta_hidden(net, back, d);                                                             \
  }                                                                                                \
  C func_only_weight_in_TYPE_##S(C weight, C gradient, C rate) {                                   \
    return step_weight(weight, gradient, rate);                                                    \
  }
NEURONS_TENSOR_TYPES(DEFINE_PROPAGATION)
#undef DEFINE_PROPAGATION
}
