// Configuring a built chain (functions, thread counts, rates) and loading one sample into it:
// inputs into the first layer's output, targets into the last layer's target.
#include <cstring>

#include "neuron/detail/neuron_api.h"
#include "neurons/neuron/build.h"

namespace {

using neurons::detail::last_layer;
using neurons::detail::tensor_of;
using neurons::detail::value_of;

// Walks from the given layer to the end of the chain, so a null layer changes nothing and a later
// layer leaves those before it as they were. The derivative of the loss comes before the loss, but
// that of the activation comes after it. Each pair shares one type, so swapped arguments still
// compile. Clones hold copies of these pointers and see a change in the base only after
// link_clones runs again.
template <typename Layer, typename ContractProd, typename Prod, typename Loss, typename Activation>
void set_functions(Layer *layer, ContractProd contract_prod, Prod prod, Loss dloss, Loss loss,
                   Activation activation, Activation dactivation) {
  for (; layer != nullptr; layer = layer->next) {
    layer->func_contract_prod = contract_prod;
    layer->func_prod = prod;
    layer->func_dloss = dloss;
    layer->func_loss = loss;
    layer->func_activation = activation;
    layer->func_dactivation = dactivation;
  }
}

// Sets the same thread counts and rate on every layer from this one on. The decay rate,
// epochs_drop and the schedule function keep their values.
template <typename Layer, typename T = value_of<Layer>>
void set_params(Layer *layer, size_t nb_prod_thread, size_t nb_calc_thread, T rate) {
  for (; layer != nullptr; layer = layer->next) {
    layer->nb_prod_thread = nb_prod_thread;
    layer->nb_calc_thread = nb_calc_thread;
    // Both rates are written, so a second call also discards whatever value learning_rate had
    // reached since the first.
    layer->initial_learning_rate = rate;
    layer->learning_rate = rate;
  }
}

// Copies count values into dst when dst exists and holds exactly that many; skips silently
// otherwise, leaving the old values.
template <typename Tensor, typename T>
void copy_if_count_fits(Tensor *dst, const T *values, size_t count) {
  // rank is the number of elements, not of axes: a 2 x 3 tensor has rank 6. A null dst is an
  // ordinary case, since build_network gives a target to the last layer only, and to none in a
  // chain of one layer.
  if (dst == nullptr || values == nullptr || dst->dim->rank != count) return;
  std::memcpy(dst->x, values, count * sizeof(T));
}

// Compares element counts only, so a 2 x 3 source also fills a 3 x 2 or a 6-element destination,
// in storage order. The null test has to come first because src is dereferenced to form the
// arguments.
template <typename Tensor>
void copy_if_rank_fits(Tensor *dst, const Tensor *src) {
  if (src != nullptr) copy_if_count_fits(dst, src->x, src->dim->rank);
}

// src must have the shape of shape_owner and the element count of dst. With an owner of 2 x 3 and
// a dst of 6 elements, a 2 x 3 src is copied and a 3 x 2 one is skipped.
template <typename Tensor>
void copy_if_shape_fits(Tensor *dst, const Tensor *shape_owner, const Tensor *src) {
  if (dst == nullptr || shape_owner == nullptr || src == nullptr) return;
  if (is_equal_dim(shape_owner->dim, src->dim)) copy_if_count_fits(dst, src->x, src->dim->rank);
}

// The two copies are independent: if one count is wrong, that half keeps its old values while the
// other is still loaded. For layers of 3 and 2 units the counts must be 3 and 2, without the bias.
template <typename Layer, typename T = value_of<Layer>>
void load_arrays(Layer *first, const T *inputs, size_t nb_inputs, const T *targets,
                 size_t nb_targets) {
  // In a linked chain this output is a view into the next layer's input, so the copy also feeds
  // that layer and leaves its bias slice alone.
  copy_if_count_fits(first->output, inputs, nb_inputs);
  copy_if_count_fits(last_layer(first)->target, targets, nb_targets);
}

template <typename Layer, typename Tensor = tensor_of<Layer>>
void load_tensors(Layer *first, const Tensor *input, const Tensor *target) {
  copy_if_rank_fits(first->output, input);
  copy_if_rank_fits(last_layer(first)->target, target);
}

template <typename Layer, typename Tensor = tensor_of<Layer>>
void load_tensors_by_shape(Layer *first, const Tensor *input, const Tensor *target,
                           const Layer *reference) {
  // Without a reference the input is skipped, but the target is still loaded.
  if (reference != nullptr) copy_if_shape_fits(first->output, reference->output, input);
  Tensor *last_target = last_layer(first)->target;
  // The target is its own shape owner, so here the axes must agree as well as the count.
  copy_if_shape_fits(last_target, last_target, target);
}

// Fills the layer's own input, bias slice included: after a layer of 3 units the tensor must hold
// 4 elements. build_network creates inputs only for layers after the first.
template <typename Layer, typename Tensor = tensor_of<Layer>>
void load_into_input(Layer *layer, const Tensor *input, const Tensor *target) {
  copy_if_rank_fits(layer->input, input);
  copy_if_rank_fits(last_layer(layer)->target, target);
}

}  // namespace

extern "C" {
// The tensor loaders differ in their checks: init_copy_in_out_networks_from_tensors compares
// counts, init_in_out_networks_from_tensors compares shapes, and init_in_out_all_networks writes
// to input instead of output.
#define DEFINE_LAYER_SETUP(S, C)                                                                   \
  void setup_all_layers_functions_TYPE_##S(                                                        \
      neurons_TYPE_##S *layer, contract_prod_func_TYPE_##S contract_prod, prod_func_TYPE_##S prod, \
      loss_func_TYPE_##S dloss, loss_func_TYPE_##S loss, activation_func_TYPE_##S activation,      \
      activation_func_TYPE_##S dactivation) {                                                      \
    set_functions(layer, contract_prod, prod, dloss, loss, activation, dactivation);               \
  }                                                                                                \
  void setup_all_layers_params_TYPE_##S(neurons_TYPE_##S *layer, size_t nb_prod_thread,            \
                                        size_t nb_calc_thread, C learning_rate) {                  \
    set_params(layer, nb_prod_thread, nb_calc_thread, learning_rate);                              \
  }                                                                                                \
  void init_in_out_all_networks_OneD_TYPE_##S(neurons_TYPE_##S *first, C const *inputs,            \
                                              size_t nb_inputs, C const *targets,                  \
                                              size_t nb_targets) {                                 \
    load_arrays(first, inputs, nb_inputs, targets, nb_targets);                                    \
  }                                                                                                \
  void init_copy_in_out_networks_from_tensors_TYPE_##S(                                            \
      neurons_TYPE_##S *first, const tensor_TYPE_##S *input, const tensor_TYPE_##S *target) {      \
    load_tensors(first, input, target);                                                            \
  }                                                                                                \
  void init_in_out_networks_from_tensors_TYPE_##S(                                                 \
      neurons_TYPE_##S *first, const tensor_TYPE_##S *input, const tensor_TYPE_##S *target,        \
      const neurons_TYPE_##S *reference) {                                                         \
    load_tensors_by_shape(first, input, target, reference);                                        \
  }                                                                                                \
  void init_in_out_all_networks_TYPE_##S(neurons_TYPE_##S *layer, const tensor_TYPE_##S *input,    \
                                         const tensor_TYPE_##S *target) {                          \
    load_into_input(layer, input, target);                                                         \
  }
NEURONS_TENSOR_TYPES(DEFINE_LAYER_SETUP)
#undef DEFINE_LAYER_SETUP
}
