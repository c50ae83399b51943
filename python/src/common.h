// What the parts of the Python module share: the library's functions for each element type, the
// exception that carries the library's reason, and the passage of numpy arrays to and from the
// library's tensor records without copying their elements.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <neurons/neurons.h>

#include <memory>
#include <string>
#include <vector>

namespace neurons_python {

namespace py = pybind11;

// The library's functions of one element type, by the element's C++ type.
template <class T>
struct Lib;

#define NEURONS_PYTHON_LIB(S, C)                                                 \
  template <>                                                                    \
  struct Lib<C> {                                                                \
    using tensor = tensor_TYPE_##S;                                              \
    using network = neurons_TYPE_##S;                                            \
    using clone_set = cloneuronset_TYPE_##S;                                     \
    using activation = activation_func_TYPE_##S;                                 \
    static constexpr const char *type_name = #S;                                 \
    static constexpr auto build = setup_networks_alloutputs_TYPE_##S;            \
    static constexpr auto set_functions = setup_all_layers_functions_TYPE_##S;   \
    static constexpr auto set_params = setup_all_layers_params_TYPE_##S;         \
    static constexpr auto run = neurons_run_TYPE_##S;                            \
    static constexpr auto train = neurons_train_TYPE_##S;                        \
    static constexpr auto predict_batch = neurons_batch_predict_TYPE_##S;        \
    static constexpr auto clone = create_cloneuronset_from_base_conf_TYPE_##S;   \
    static constexpr auto free_clones = free_cloneuronset_TYPE_##S;              \
    static constexpr auto batch_step = neurons_batch_step_cloneuronset_TYPE_##S; \
    static constexpr auto batch_error = clon_error_batch_TYPE_##S;               \
    static constexpr auto save = save_network_neurons_TYPE_##S;                  \
    static constexpr auto load = load_network_neurons_TYPE_##S;                  \
    static constexpr auto free_network = free_neurons_TYPE_##S;                  \
    static constexpr auto contract = tensorContractnProdThread_TYPE_##S;         \
    static constexpr auto product = tensorProdThread_TYPE_##S;                   \
    static constexpr auto free_tensor = free_tensor_TYPE_##S;                    \
    static constexpr auto create_tensor = CREATE_TENSOR_TYPE_##S;                \
    using block = neurons_block_TYPE_##S;                                        \
    static constexpr auto block_create = neurons_block_create_TYPE_##S;          \
    static constexpr auto block_free = neurons_block_free_TYPE_##S;              \
    static constexpr auto block_capacity = neurons_block_capacity_TYPE_##S;      \
    static constexpr auto block_step = neurons_block_step_TYPE_##S;              \
    static constexpr auto block_error = neurons_block_error_TYPE_##S;            \
    using optimizer = neurons_optimizer_TYPE_##S;                                \
    static constexpr auto optimizer_create = neurons_optimizer_create_TYPE_##S;  \
    static constexpr auto optimizer_free = neurons_optimizer_free_TYPE_##S;      \
    static constexpr auto optimizer_settings = neurons_optimizer_settings_TYPE_##S; \
    static constexpr auto optimizer_steps = neurons_optimizer_steps_TYPE_##S;    \
    static constexpr auto optimizer_train = neurons_optimizer_train_TYPE_##S;    \
    static constexpr auto optimizer_step_block = neurons_optimizer_step_block_TYPE_##S; \
    static constexpr auto optimizer_save = neurons_optimizer_save_TYPE_##S;      \
    static constexpr auto optimizer_load = neurons_optimizer_load_TYPE_##S;      \
    static constexpr auto optimizer_set_rate = neurons_optimizer_set_learning_rate_TYPE_##S; \
    using loss_function = loss_func_TYPE_##S;                                    \
    struct named_loss {                                                          \
      const char *name;                                                          \
      loss_function loss, derivative;                                            \
    };                                                                           \
    static constexpr named_loss losses[] = {                                     \
        {"squared", neurons_squared_loss_TYPE_##S, neurons_dsquared_loss_TYPE_##S}, \
        {"huber", neurons_huber_loss_TYPE_##S, neurons_dhuber_loss_TYPE_##S},    \
        {"binary_cross_entropy", neurons_binary_cross_entropy_TYPE_##S,          \
         neurons_dbinary_cross_entropy_TYPE_##S},                                \
        {"logistic", neurons_logistic_loss_TYPE_##S, neurons_dlogistic_loss_TYPE_##S}, \
        /* softmax of the last layer's sums, fused with the cross-entropy, on the block batch; */ \
        /* the layer fields keep the squared loss, which these steps do not call */ \
        {"softmax_cross_entropy", neurons_squared_loss_TYPE_##S,                 \
         neurons_dsquared_loss_TYPE_##S},                                        \
    };                                                                           \
    static constexpr auto block_set_loss = neurons_block_set_loss_TYPE_##S;      \
    static constexpr auto block_predict = neurons_block_predict_TYPE_##S;        \
    struct named_activation {                                                    \
      const char *name;                                                          \
      activation function, derivative;                                           \
    };                                                                           \
    static constexpr named_activation activations[] = {                          \
        {"sigmoid", neurons_sigmoid_TYPE_##S, neurons_dsigmoid_TYPE_##S},        \
        {"tanh", neurons_tanh_TYPE_##S, neurons_dtanh_TYPE_##S},                 \
        {"relu", neurons_relu_TYPE_##S, neurons_drelu_TYPE_##S},                 \
        {"leaky_relu", neurons_leaky_relu_TYPE_##S, neurons_dleaky_relu_TYPE_##S}, \
        {"identity", neurons_identity_TYPE_##S, neurons_didentity_TYPE_##S},     \
        {"softplus", neurons_softplus_TYPE_##S, neurons_dsoftplus_TYPE_##S},     \
    };                                                                           \
  };
NEURONS_TENSOR_TYPES(NEURONS_PYTHON_LIB)
#undef NEURONS_PYTHON_LIB

// neurons.Error: a refusal of the library, with the reason it gave.
void raise_library_error(const std::string &operation);
// The library's reason for its last refusal on this thread, or a generic text when it gave none.
std::string last_error_or(const char *fallback);

using shape_t = std::vector<size_t>;
std::string shape_text(const shape_t &shape);
shape_t array_shape(const py::array &a);

// A dimension record owned by C++.
struct dim_deleter {
  void operator()(dimension *d) const { free_dimension(d); }
};
using dim_ptr = std::unique_ptr<dimension, dim_deleter>;
dim_ptr make_dim(const shape_t &shape);

// The array itself when it already holds elements of type T in the library's linear order (the last
// axis fastest), otherwise a converted copy. Raises TypeError naming `what` when it cannot be
// converted.
template <class T>
using library_array_t = py::array_t<T, py::array::c_style | py::array::forcecast>;
template <class T>
library_array_t<T> library_array(py::handle obj, const char *what) {
  auto converted = library_array_t<T>::ensure(obj);
  if (!converted)
    throw py::type_error(std::string(what) + ": expected an array of numbers, got " +
                         std::string(py::str(obj.get_type().attr("__name__"))));
  return converted;
}

// Tensor records over the elements of an array without copying them, one per row along the first
// axis (rows) or one over the whole array; the records stay valid while the array lives.
template <class T>
struct borrowed_tensors {
  dim_ptr dim;
  std::vector<typename Lib<T>::tensor> records;
  std::vector<typename Lib<T>::tensor *> pointers;

  borrowed_tensors(T *data, size_t rows, const shape_t &row_shape) : dim(make_dim(row_shape)) {
    records.resize(rows);
    pointers.resize(rows);
    size_t count = dim->rank;
    for (size_t i = 0; i < rows; ++i) {
      records[i].dim = dim.get();
      records[i].x = data + i * count;
      pointers[i] = &records[i];
    }
  }
};

// Raises ValueError naming `what` when `elements` values of `item` bytes would not fit in the
// machine's memory: the library ends the process when an allocation fails, so what cannot be
// allocated is refused before it is asked for.
void check_fits(long double elements, size_t item, const std::string &what);

void bind_tensors(py::module_ &m);
void bind_networks(py::module_ &m);
void bind_drive(py::module_ &m);

}  // namespace neurons_python
