// What the writer and the reader of network files share: the header words, the names that stand
// for the library's functions in each function field, the list of a layer's saved fields (walked
// in the same order by both), and the weight shape a layout gives a layer.
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

#include "neuron/detail/neuron_api.h"
#include "neurons/neuron/functions.h"

namespace neurons::detail {

inline constexpr const char *network_format_name = "neurons-network";
inline constexpr unsigned long network_format_version = 1;

// One function the file names.
template <typename F>
struct named_function {
  const char *name;
  F function;
};

template <typename Layer>
struct network_names;

#define NEURONS_DEFINE_NETWORK_NAMES(S, C)                                                      \
  template <>                                                                                   \
  struct network_names<neurons_TYPE_##S> {                                                      \
    static constexpr named_function<learning_rate_func_TYPE_##S> schedules[] = {                \
        {"do_not_update", &do_not_update_learnig_rate_TYPE_##S},                                \
        {"time_based", &time_based_update_learning_rate_TYPE_##S},                              \
        {"step_based", &step_based_update_learning_rate_TYPE_##S}};                             \
    static constexpr named_function<contract_prod_func_TYPE_##S> contractions[] = {             \
        {"threaded", &tensorContractnProdThread_TYPE_##S},                                      \
        {"threaded2d", &tensorContractnPro2dThread_TYPE_##S}};                                  \
    static constexpr named_function<prod_func_TYPE_##S> products[] = {                          \
        {"threaded", &tensorProdThread_TYPE_##S}, {"threaded2d", &tensorProdThrea2d_TYPE_##S}}; \
    static constexpr named_function<loss_func_TYPE_##S> losses[] = {                            \
        {"squared_loss", &neurons_squared_loss_TYPE_##S},                                       \
        {"dsquared_loss", &neurons_dsquared_loss_TYPE_##S}};                                    \
    static constexpr named_function<activation_func_TYPE_##S> activations[] = {                 \
        {"sigmoid", &neurons_sigmoid_TYPE_##S},                                                 \
        {"dsigmoid", &neurons_dsigmoid_TYPE_##S},                                               \
        {"tanh", &neurons_tanh_TYPE_##S},                                                       \
        {"dtanh", &neurons_dtanh_TYPE_##S},                                                     \
        {"relu", &neurons_relu_TYPE_##S},                                                       \
        {"drelu", &neurons_drelu_TYPE_##S},                                                     \
        {"leaky_relu", &neurons_leaky_relu_TYPE_##S},                                           \
        {"dleaky_relu", &neurons_dleaky_relu_TYPE_##S},                                         \
        {"identity", &neurons_identity_TYPE_##S},                                               \
        {"didentity", &neurons_didentity_TYPE_##S},                                             \
        {"softplus", &neurons_softplus_TYPE_##S},                                               \
        {"dsoftplus", &neurons_dsoftplus_TYPE_##S}};                                            \
  };
NEURONS_TENSOR_TYPES(NEURONS_DEFINE_NETWORK_NAMES)
#undef NEURONS_DEFINE_NETWORK_NAMES

// The words for a null field and for a function the file cannot name.
inline constexpr const char *null_function_name = "null";
inline constexpr const char *custom_function_name = "custom";

// Walks the saved fields of a layer record, after its `layer` and `axes` lines and before its
// weights, in file order, by member: v.count for size_t fields, v.value for element fields,
// v.function for function fields with the names they may take. The writer, the reader and the
// copy onto a built network all walk this one list.
template <typename Layer, typename Visitor>
void visit_saved_fields(Visitor &v) {
  using names = network_names<Layer>;
  v.count("nb_prod_thread", &Layer::nb_prod_thread);
  v.count("nb_calc_thread", &Layer::nb_calc_thread);
  v.count("iteration", &Layer::iteration);
  v.value("initial_learning_rate", &Layer::initial_learning_rate);
  v.value("learning_rate", &Layer::learning_rate);
  v.value("decay_rate", &Layer::decay_rate);
  v.count("epochs_drop", &Layer::epochs_drop);
  v.function("update_learning_rate", &Layer::update_learning_rate, names::schedules);
  v.function("func_contract_prod", &Layer::func_contract_prod, names::contractions);
  v.function("func_prod", &Layer::func_prod, names::products);
  v.function("func_dloss", &Layer::func_dloss, names::losses);
  v.function("func_loss", &Layer::func_loss, names::losses);
  v.function("func_activation", &Layer::func_activation, names::activations);
  v.function("func_dactivation", &Layer::func_dactivation, names::activations);
}

// Significant digits that make "%.*g" text read back to the same bits.
template <typename T>
inline constexpr int exact_digits = std::numeric_limits<T>::max_digits10;

// The shape of a layer's weights from the previous layer's axes and its own: the previous axes
// with the slowest one (the first when `endian` is true, the last otherwise) extended by the bias
// slice, then the layer's axes. False when an extent would overflow.
inline bool weight_shape_of(const std::vector<size_t> &previous, const std::vector<size_t> &own,
                            bool order, std::vector<size_t> &shape) {
  shape = previous;
  if (shape.empty()) return false;
  size_t &slowest = order ? shape.front() : shape.back();
  if (slowest == std::numeric_limits<size_t>::max()) return false;
  ++slowest;
  shape.insert(shape.end(), own.begin(), own.end());
  return true;
}

// The product of the extents; false when it overflows.
inline bool element_count_of(const std::vector<size_t> &shape, size_t &count) {
  count = 1;
  for (size_t e : shape)
    if (__builtin_mul_overflow(count, e, &count)) return false;
  return true;
}

}  // namespace neurons::detail
