// A clone set's forward pass and backpropagation computed one layer at a time for the whole
// batch: the weighted sums of B samples as one product of a [B, n] block with the layer's weights,
// the back-propagated errors as one product with the next layer's weights, and the weight gradient
// as one contraction over the batch axis fused with the averaged step.
//
// Same bits as the clones running one by one: every product is the library's product kernel on
// the rows of the batch side by side (each element keeps its own sum, in the same order, whatever
// the rows beside it), and the activations, error terms and schedules are each clone's own
// functions called per element in the order the clone's own step calls them. Every sample's
// values are written into its clone's tensors, so the clones hold what their own steps would have
// left, apart from their weight gradients, which are never formed one by one.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "neuron/detail/batch_gradient.h"
#include "neuron/detail/clone_network_walk.h"
#include "runtime/detail/alloc.h"
#include "tensor/detail/kernels.h"

namespace neurons::detail {

// Blocks of the calling thread that grow as needed and live until the thread ends; slot s is one
// operand of the current layer.
template <typename T>
struct batch_scratch {
  static constexpr int slots = 3;
  T *block[slots] = {};
  size_t size[slots] = {};
  batch_scratch() = default;
  batch_scratch(const batch_scratch &) = delete;
  batch_scratch &operator=(const batch_scratch &) = delete;
  ~batch_scratch() {
    for (T *b : block) std::free(b);
  }
  T *get(int slot, size_t count) {
    if (count > size[slot]) {
      std::free(block[slot]);
      block[slot] = alloc_array<T>(count);
      size[slot] = count;
    }
    return block[slot];
  }
};

template <typename T>
T *scratch_block(int slot, size_t count) {
  thread_local batch_scratch<T> scratch;
  return scratch.get(slot, count);
}

template <typename T>
const T **scratch_rows(int slot, size_t count) {
  thread_local batch_scratch<const T *> rows;
  return rows.get(slot, count);
}

enum { kOperand = 0, kProduct = 1, kRows = 2 };

// Rows of a [batch, n] block: row b is the n elements at rows[b], copied side by side (as B
// rows of n), or transposed (as n rows of B).
template <typename T>
void gather_rows(const T *const *rows, size_t batch, size_t n, T *out, bool transposed) {
  if (!transposed) {
    for (size_t b = 0; b < batch; ++b) std::memcpy(out + b * n, rows[b], n * sizeof(T));
    return;
  }
  for (size_t b = 0; b < batch; ++b)
    for (size_t p = 0; p < n; ++p) out[p * batch + b] = rows[b][p];
}

// Weighted sums and activations of one layer for every clone: layers[b] is clone b's layer.
template <typename Layer>
void forward_batch_layer(Layer *const *layers, size_t batch) {
  using T = decltype(Layer::learning_rate);
  const Layer *first = layers[0];
  const T *w = first->weight_in->x;
  const size_t k = first->input->dim->rank;
  const size_t m = first->net->dim->rank;
  T *x = scratch_block<T>(kOperand, batch * k);
  T *net = scratch_block<T>(kProduct, batch * m);
  const T **in = scratch_rows<T>(kRows, batch);
  for (size_t b = 0; b < batch; ++b) in[b] = layers[b]->input->x;
  // with `endian` true a sample's sums are its input row times the weights; with it false, the
  // weights (read as rows per output) times its input column
  if (endian) {
    gather_rows(in, batch, k, x, false);
    contract_rect(x, w, net, m, k, 0, batch, 0, m);
    for (size_t b = 0; b < batch; ++b) std::memcpy(layers[b]->net->x, net + b * m, m * sizeof(T));
  } else {
    gather_rows(in, batch, k, x, true);
    contract_rect(w, x, net, batch, k, 0, m, 0, batch);
    for (size_t b = 0; b < batch; ++b)
      for (size_t j = 0; j < m; ++j) layers[b]->net->x[j] = net[j * batch + b];
  }
  for (size_t b = 0; b < batch; ++b) {
    Layer *l = layers[b];
    const auto activation = l->func_activation;
    const T *s = l->net->x;
    T *out = l->output->x;
    for (size_t j = 0; j < m; ++j) out[j] = activation(s[j]);
  }
}

// The clone's schedule and step count, as its own error-term step advances them.
template <typename Layer>
void advance_schedule(Layer *l) {
  l->update_learning_rate(l);
  ++l->iteration;
}

// Error terms of the last layer from every clone's target.
template <typename Layer>
void delta_batch_last(Layer *const *layers, size_t batch) {
  for (size_t b = 0; b < batch; ++b) {
    Layer *l = layers[b];
    advance_schedule(l);
    const auto dact = l->func_dactivation;
    const auto dloss = l->func_dloss;
    const auto *net = l->net->x;
    const auto *target = l->target->x;
    const auto *out = l->output->x;
    auto *delta = l->delta_out->x;
    for (size_t i = 0; i < l->net->dim->rank; ++i) {
      const auto d = dact(net[i]);
      delta[i] = d * dloss(target[i], out[i]);
    }
  }
}

// Error terms of a hidden layer: the next layer's errors of every clone pulled back through its
// weights in one product, only over the part of its input that is this layer's output (the bias
// slice belongs to no neuron here).
template <typename Layer>
void delta_batch_hidden(Layer *const *layers, size_t batch) {
  using T = decltype(Layer::learning_rate);
  for (size_t b = 0; b < batch; ++b) advance_schedule(layers[b]);
  const Layer *q = layers[0]->next;
  const T *w = q->weight_in->x;
  const size_t kq = q->input->dim->rank;
  const size_t mq = q->delta_out->dim->rank;
  const size_t count = layers[0]->output->dim->rank;
  T *d = scratch_block<T>(kOperand, batch * mq);
  T *back = scratch_block<T>(kProduct, batch * kq);
  const T **next_delta = scratch_rows<T>(kRows, batch);
  for (size_t b = 0; b < batch; ++b) next_delta[b] = layers[b]->next->delta_out->x;
  // back(b, i): with `endian` true row i of [count, B] (the weights' rows by the errors' columns);
  // with it false row b of [B, kq] from column kq - count (the bias slice comes first)
  size_t row_step, col_step, offset;
  if (endian) {
    gather_rows(next_delta, batch, mq, d, true);
    contract_rect(w, d, back, batch, mq, 0, count, 0, batch);
    row_step = 1, col_step = batch, offset = 0;
  } else {
    gather_rows(next_delta, batch, mq, d, false);
    contract_rect(d, w, back, kq, mq, 0, batch, kq - count, count);
    row_step = kq, col_step = 1, offset = kq - count;
  }
  for (size_t b = 0; b < batch; ++b) {
    Layer *l = layers[b];
    const auto dact = l->func_dactivation;
    const auto *net = l->net->x;
    auto *delta = l->delta_out->x;
    const T *own = back + b * row_step + offset;
    for (size_t i = 0; i < l->net->dim->rank; ++i) delta[i] = dact(net[i]) * own[i * col_step];
  }
}

// The averaged step on the shared weights of one layer: the gradient of every clone (its input
// times its error terms, an outer product) summed over the batch in clone order.
template <typename Layer>
void step_batch_layer(Layer *base, Layer *const *layers, size_t batch) {
  using T = decltype(Layer::learning_rate);
  const size_t k = layers[0]->input->dim->rank;
  const size_t m = layers[0]->delta_out->dim->rank;
  const T **in = scratch_rows<T>(kRows, 2 * batch);
  const T **delta = in + batch;
  for (size_t b = 0; b < batch; ++b) {
    in[b] = layers[b]->input->x;
    delta[b] = layers[b]->delta_out->x;
  }
  // the gradient is input x delta at [p, j] with `endian` true, delta x input at [j, p] with it
  // false: the same positions of the weights, read in their own linear order
  const T rate = base->learning_rate;
  const T n = static_cast<T>(batch);
  if (endian)
    batch_gradient_step(in, delta, batch, k, m, base->weight_in->x, rate, n);
  else
    batch_gradient_step(delta, in, batch, m, k, base->weight_in->x, rate, n);
}

}  // namespace neurons::detail
