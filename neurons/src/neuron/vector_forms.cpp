// Registration of the callers' vector forms of their layer functions.
#include "neurons/neuron/vector_forms.h"

#include "neuron/detail/vector_forms.h"
#include "runtime/detail/last_error.h"

namespace {

using neurons::detail::set_last_error;

// Maps the table's answer to the C convention, 0 when the pair is stored and -1 when it is
// refused, leaving the reason as the last error under the name passed in `operation`.
template <typename Table, typename Scalar, typename Vector>
int set_form(Table &table, Scalar f, Vector v, const char *operation) {
  // Only the key `f` is checked here; `v` goes to the table as it came, null included.
  if (f == nullptr) {
    set_last_error("%s: no function", operation);
    return -1;
  }
  if (!table.set(f, v)) {
    set_last_error("%s: the table of %zu vector forms is full", operation, Table::capacity);
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" {
// Activation and loss forms live in separate tables for each scalar type, so filling one leaves
// the room in the others unchanged.
#define DEFINE_VECTOR_FORMS(S, C)                                                                \
  int neurons_set_vector_form_TYPE_##S(activation_func_TYPE_##S f, vector_form_TYPE_##S v) {     \
    return set_form(neurons::detail::activation_vector_forms<C>(), f, v,                         \
                    "neurons_set_vector_form_TYPE_" #S);                                         \
  }                                                                                              \
  int neurons_set_loss_vector_form_TYPE_##S(loss_func_TYPE_##S f, loss_vector_form_TYPE_##S v) { \
    return set_form(neurons::detail::loss_vector_forms<C>(), f, v,                               \
                    "neurons_set_loss_vector_form_TYPE_" #S);                                    \
  }
NEURONS_TENSOR_TYPES(DEFINE_VECTOR_FORMS)
#undef DEFINE_VECTOR_FORMS
}
