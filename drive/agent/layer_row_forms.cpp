// Row forms of the agent's layer functions, registered as their vector forms with the library.
#include <cstddef>

#include "agent/layer_functions.h"
#include "agent/learn_to_drive.h"
#include "neurons/neuron/vector_forms.h"

namespace drive {

// The two the hidden layers of every minibatch take over whole blocks of rows: with AVX2, eight
// elements per compare and mask instead of four (the same compare, so the same bits).
[[gnu::target_clones("avx2", "default")]] void relu_row(const float *x, float *y, size_t n) {
  for (size_t i = 0; i < n; ++i) y[i] = relu_value(x[i]);
}
[[gnu::target_clones("avx2", "default")]] void relu_slope_row(const float *x, float *y, size_t n) {
  for (size_t i = 0; i < n; ++i) y[i] = relu_slope(x[i]);
}
void identity_row(const float *x, float *y, size_t n) {
  for (size_t i = 0; i < n; ++i) y[i] = x[i];
}
void one_row(const float *, float *y, size_t n) {
  for (size_t i = 0; i < n; ++i) y[i] = 1.0f;
}
void squared_loss_slope_row(const float *t, const float *o, float *y, size_t n) {
  for (size_t i = 0; i < n; ++i) y[i] = squared_loss_slope(t[i], o[i]);
}

void register_layer_row_forms() {
  neurons_set_vector_form_TYPE_FLOAT(reLU, relu_row);
  neurons_set_vector_form_TYPE_FLOAT(d_reLU, relu_slope_row);
  neurons_set_vector_form_TYPE_FLOAT(id, identity_row);
  neurons_set_vector_form_TYPE_FLOAT(constOne, one_row);
  neurons_set_loss_vector_form_TYPE_FLOAT(D_L2, squared_loss_slope_row);
}

}  // namespace drive
