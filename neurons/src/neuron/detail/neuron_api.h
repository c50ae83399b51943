// The network family by element type: for each layer record, its tensor and element types and
// every typed function of the layer, propagation and construction areas (plus the tensor functions
// the layer code calls), so templates take the layer record and find the rest here. Only a
// table: the logic lives in the templates of src/neuron/ (and the typed tests use it too).
#pragma once

#include <cstddef>

#include "neurons/neuron/build.h"

namespace neurons::detail {

// Maps a layer record type, at compile time, to the functions and types that share its element
// type, so one template body can serve each record. The primary template is declared but left
// undefined, so a type with no specialization fails to compile instead of falling back to
// something generic. A macro stamps out the specializations, and two aliases shorten access to the
// tensor and element types. Two small helpers complete it: one follows the next pointers to the
// end of a chain, the other writes one value through a tensor's flat storage. Nothing here
// allocates or keeps state.
template <typename Layer>
struct neuron_api;

// S is pasted into each name and C becomes the element type, so with S = X the entry calc_out
// holds the address of calc_out_neurons_TYPE_X and suffix is the text "X". A template then calls
// neuron_api<Layer>::calc_out(l) with no dispatch of its own. Since auto takes its type from the
// function, a changed signature shows up at the callers, and a name that is not declared for some
// S stops the build here. Notes inside the body must stay in block form: a line comment would
// swallow the lines joined to it by the backslashes.
#define NEURONS_DEFINE_NEURON_API(S, C)                                                     \
  template <>                                                                               \
  struct neuron_api<neurons_TYPE_##S> {                                                     \
    using tensor = tensor_TYPE_##S;                                                         \
    using element = C;                                                                      \
    static constexpr const char *suffix = #S;                                               \
    /* tensors */                                                                           \
    static constexpr auto create_tensor = &CREATE_TENSOR_TYPE_##S;                          \
    static constexpr auto create_on_copy = &CREATE_TENSOR_FROM_CPY_DIM_TYPE_##S;            \
    static constexpr auto free_tensor = &free_tensor_TYPE_##S;                              \
    static constexpr auto init_random = &init_random_x_TYPE_##S;                            \
    static constexpr auto split = &split_tensor_TYPE_##S;                                   \
    static constexpr auto print_tensor = &print_tensor_msg_TYPE_##S;                        \
    static constexpr auto to_text = &TYPE_##S##_TO_STR;                                     \
    static constexpr auto contract = &tensorContractnProd_TYPE_##S;                         \
    static constexpr auto prod = &tensorProd_TYPE_##S;                                      \
    static constexpr auto contract_thread = &tensorContractnProdThread_TYPE_##S;            \
    static constexpr auto prod_thread = &tensorProdThread_TYPE_##S;                         \
    static constexpr auto update2 = &update_2tensor_func_TYPE_##S;                          \
    static constexpr auto update4 = &update_4tensor_func_TYPE_##S;                          \
    static constexpr auto update5 = &update_5tensor_func_TYPE_##S;                          \
    static constexpr auto update6 = &update_6tensor_func_TYPE_##S;                          \
    /* layer chains */                                                                      \
    static constexpr auto link = &link_layers_TYPE_##S;                                     \
    static constexpr auto unlink_weights = &unlink_all_weigth_in_neurons_TYPE_##S;          \
    static constexpr auto free_chain = &free_neurons_TYPE_##S;                              \
    static constexpr auto print_network = &print_neurons_msg_TYPE_##S;                      \
    static constexpr auto print_weights = &print_weight_in_neurons_TYPE_##S;                \
    /* propagation */                                                                       \
    static constexpr auto calc_net = &calc_net_neurons_TYPE_##S;                            \
    static constexpr auto calc_out = &calc_out_neurons_TYPE_##S;                            \
    static constexpr auto forward = &calculate_output_by_network_neurons_TYPE_##S;          \
    static constexpr auto calc_delta = &calc_delta_neurons_TYPE_##S;                        \
    static constexpr auto update_weight = &update_weight_neurons_TYPE_##S;                  \
    static constexpr auto only_update_weight = &only_update_weight_neurons_TYPE_##S;        \
    static constexpr auto delta_target = &funcalc_delta_target_TYPE_##S;                    \
    static constexpr auto delta_hidden = &funcalc_delta_hidden_out_TYPE_##S;                \
    static constexpr auto weight_step = &func_only_weight_in_TYPE_##S;                      \
    static constexpr auto no_schedule = &do_not_update_learnig_rate_TYPE_##S;               \
    static constexpr auto time_schedule = &time_based_update_learning_rate_TYPE_##S;        \
    static constexpr auto step_schedule = &step_based_update_learning_rate_TYPE_##S;        \
    static constexpr auto power = &power_TYPE_##S;                                          \
    static constexpr auto setup_schedule = &setup_learning_rate_params_neurons_TYPE_##S;    \
    /* construction */                                                                      \
    static constexpr auto build = &setup_networks_alloutputs_TYPE_##S;                      \
    static constexpr auto build_config = &setup_networks_alloutputs_config_TYPE_##S;        \
    static constexpr auto build_one_axis = &setup_networks_OneD_TYPE_##S;                   \
    static constexpr auto build_global = &setup_networks_alloutputs_GLOBAL_rdm01_TYPE_##S;  \
    static constexpr auto build_bare = &setup_networks_layers_without_weights_TYPE_##S;     \
    static constexpr auto build_bare_config =                                               \
        &setup_networks_layers_without_weights_from_config_TYPE_##S;                        \
    static constexpr auto setup_weights = &setup_weights_neurons_TYPE_##S;                  \
    static constexpr auto setup_functions = &setup_all_layers_functions_TYPE_##S;           \
    static constexpr auto setup_params = &setup_all_layers_params_TYPE_##S;                 \
    static constexpr auto load_arrays = &init_in_out_all_networks_OneD_TYPE_##S;            \
    static constexpr auto load_by_count = &init_copy_in_out_networks_from_tensors_TYPE_##S; \
    static constexpr auto load_by_shape = &init_in_out_networks_from_tensors_TYPE_##S;      \
    static constexpr auto load_into_input = &init_in_out_all_networks_TYPE_##S;             \
  };
// Expands the table once per element type in the list, so a type added there needs every function
// named above declared under its suffix. The expansion has to follow the primary template and come
// before code that looks up a record, because a specialization must be declared before its first
// use.
NEURONS_TENSOR_TYPES(NEURONS_DEFINE_NEURON_API)
#undef NEURONS_DEFINE_NEURON_API

template <typename Layer>
using tensor_of = typename neuron_api<Layer>::tensor;
// Layer must be the plain record type, since the specializations do not match a const one. A
// parameter written const Layer * still deduces the plain type, whereas Layer * given a pointer to
// const deduces const Layer and finds no table.
template <typename Layer>
using value_of = typename neuron_api<Layer>::element;

// The last layer of the chain that starts at `layer`.
template <typename Layer>
Layer *last_layer(Layer *layer) {
  while (layer->next != nullptr) layer = layer->next;
  // For a chain 0, 1, 2 this is layer 2; for a single layer it is the argument itself, so backward
  // loops that run from here until they reach the first layer do nothing. The argument must not be
  // null, and the chain must end in a null next or the walk never stops. The result points into
  // the chain and is not a copy.
  return layer;
}

// Every element of t := v.
template <typename Tensor, typename T>
void fill_tensor(Tensor *t, T v) {
  // The bound dim->rank is used as the number of elements in the flat array x, not as the number
  // of axes: a 2 by 3 tensor needs rank 6 to have x[0] to x[5] written. A rank of 0 writes
  // nothing. T is deduced separately from the tensor, so v is converted to the element type at
  // each assignment and a plain 0 can be passed for a floating-point tensor.
  for (std::size_t i = 0; i < t->dim->rank; ++i) t->x[i] = v;
}

}  // namespace neurons::detail
