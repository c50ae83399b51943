// The agent's layer functions as inline expressions, shared by the exported scalar functions
// (reLU, d_reLU, id, constOne, D_L2) and their row forms, so both give the same bits.
#pragma once

#include <cstddef>

namespace drive {

inline float relu_value(float x) { return x > 0.0f ? x : 0.0f; }
inline float relu_slope(float x) { return x > 0.0f ? 1.0f : 0.0f; }
inline float squared_loss_slope(float t, float o) { return o - t; }

// The row forms: y[i] := reLU(x[i]), d_reLU(x[i]), id(x[i]), constOne(x[i]) and
// D_L2(t[i], o[i]) for i < n.
void relu_row(const float *x, float *y, size_t n);
void relu_slope_row(const float *x, float *y, size_t n);
void identity_row(const float *x, float *y, size_t n);
void one_row(const float *x, float *y, size_t n);
void squared_loss_slope_row(const float *t, const float *o, float *y, size_t n);

// Tells the library's batched passes the row forms of the agent's layer functions, so a
// minibatch computes them a row at a time instead of one call per element (same bits).
void register_layer_row_forms();

}  // namespace drive
