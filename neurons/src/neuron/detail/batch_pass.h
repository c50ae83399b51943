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

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "neuron/detail/batch_gradient.h"
#include "neuron/detail/clone_network_walk.h"
#include "neuron/detail/vector_forms.h"
#include "runtime/detail/alloc.h"
#include "tensor/detail/kernels.h"
#include "tensor/detail/ordered_ops.h"

namespace neurons::detail {

// Blocks of the calling thread that grow as needed and live until the thread ends; slot s is one
// operand of the current layer.
template <typename T>
struct batch_scratch {
  static constexpr int slots = 8;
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
const T **scratch_rows(size_t count) {
  thread_local batch_scratch<const T *> rows;
  return rows.get(0, count);
}

// The batch's operands, two of each kind so a layer reads one while it writes the next layer's.
enum { kInputs = 0, kProduct = 2, kErrors = 3, kRows = 5, kWeights = 6, kActivations = 7 };

// A layer function of the clones resolved for a row at a time (detail/vector_forms.h), resolved
// again only where a clone's function differs from the one before it.
template <typename F, typename Row>
class resolved_cache {
 public:
  const Row &of(F f) {
    if (!row_ || f != f_) {
      f_ = f;
      row_.emplace(f);
    }
    return *row_;
  }

 private:
  F f_ = nullptr;
  std::optional<Row> row_;
};
template <typename T>
using row_cache = resolved_cache<T (*)(T), row_function<T>>;
template <typename T>
using row_loss_cache = resolved_cache<T (*)(T, T), row_loss_function<T>>;

// A block of n values per sample as a product reads it: sample b as row b (n elements side by
// side), or as column b (the block read as n rows of batch elements).
struct batch_layout {
  size_t per_sample, per_element;
  batch_layout(size_t batch, size_t n, bool sample_rows)
      : per_sample(sample_rows ? n : 1), per_element(sample_rows ? 1 : batch) {}
  size_t at(size_t b, size_t i) const { return b * per_sample + i * per_element; }
};

// The clones' layers at one depth: layers[b * step] is sample b's layer (step 0: one network's
// layer serves every sample).
template <typename Layer>
struct batch_layers {
  Layer *const *layers;
  size_t step;
  Layer *operator[](size_t b) const { return layers[b * step]; }
};

// n contiguous elements from `from` to `to` (which do not overlap), inline: the rows of a batch
// are a few dozen elements, too short to pay for a call. Blocks of 8, the last one moved back to
// end at n (it copies some elements twice, with the same values); shorter rows element by element.
template <typename T>
inline void copy_row(const T *from, T *to, size_t n) {
  constexpr size_t block = 8;
  if (n < block) {
#pragma GCC unroll 8
    for (size_t j = 0; j < block - 1; ++j)
      if (j < n) to[j] = from[j];
    return;
  }
  for (size_t j = 0; j + block < n; j += block) std::memcpy(to + j, from + j, block * sizeof(T));
  std::memcpy(to + n - block, from + n - block, block * sizeof(T));
}

// n elements from every `from_step`-th of from to every `to_step`-th of to.
template <typename T>
inline void copy_strided(const T *from, size_t from_step, T *to, size_t to_step, size_t n) {
  if (from_step == 1 && to_step == 1) return copy_row(from, to, n);
  for (size_t j = 0; j < n; ++j) to[j * to_step] = from[j * from_step];
}

// n elements fill less than one 32-byte vector: as the long axis of a product they would leave
// the vector kernels for the plain loop.
template <typename T>
bool narrower_than_vector(size_t n) {
  return n * sizeof(T) < 32;
}

// How a layer's block of inputs is laid out: one row per sample with `endian` true, so the product
// with the weights has the layer's outputs as its columns; but when those are fewer than one
// 32-byte vector holds (a small output layer) and the batch is not, one column per sample, so the
// batch is the vector kernels' long axis instead of the outputs. One column per sample with
// `endian` false.
template <typename T, typename Layer>
bool inputs_as_rows(const Layer *l, size_t batch) {
  return endian && !(narrower_than_vector<T>(l->net->dim->rank) && !narrower_than_vector<T>(batch));
}

// Every sample's layer input (its previous layer's outputs and the bias) into one block; with
// samples given, their values in place of the outputs the layer's input holds.
template <typename Layer, typename T, typename Tensor>
void gather_inputs(batch_layers<Layer> layers, size_t batch, const Tensor *const *samples, T *x,
                   bool sample_rows) {
  const size_t k = layers[0]->input->dim->rank;
  const batch_layout at(batch, k, sample_rows);
  for (size_t b = 0; b < batch; ++b)
    copy_strided(static_cast<const T *>(layers[b]->input->x), 1, x + at.at(b, 0), at.per_element, k);
  if (samples == nullptr) return;
  const size_t count = samples[0]->dim->rank;
  // the previous layer's outputs lead the input with `endian` true, trail it with it false
  const size_t offset = endian ? 0 : k - count;
  for (size_t b = 0; b < batch; ++b)
    copy_strided(static_cast<const T *>(samples[b]->x), 1, x + at.at(b, offset), at.per_element,
                 count);
}

// Where the activations of one depth go: every sample's layer `net` and `output` (only the last
// sample's for one network serving them all), the next layer's block of inputs with the bias of
// its input, or the caller's outputs on the last layer.
template <typename Layer, typename T, typename Tensor>
struct activations_out {
  batch_layers<Layer> layers;
  size_t batch, m;
  batch_layout sums;
  T *x_next;  // null on the last layer
  batch_layout next;
  size_t offset, k_next;  // the outputs' place in the next input, and its size
  Tensor *const *outputs;

  // one network's layer serving every sample keeps only the last sample's pass in its tensors
  bool keeps(size_t b) const { return layers.step != 0 || b + 1 == batch; }
  T *caller_output(size_t b) const {
    return outputs != nullptr && x_next == nullptr ? outputs[b]->x : nullptr;
  }
  // the next input's elements that are not this layer's outputs: the bias slice. The outputs are
  // a view into the next input at `offset` (the batch table checks it), so the input starts there
  // before them, in the lines the outputs were just written to.
  void bias_of(size_t b) const {
    const T *in_next = layers[b]->output->x - offset;
    for (size_t p = 0; p < offset; ++p) x_next[next.at(b, p)] = in_next[p];
    for (size_t p = offset + m; p < k_next; ++p) x_next[next.at(b, p)] = in_next[p];
  }
};

template <typename Layer>
bool same_activation(batch_layers<Layer> layers, size_t batch) {
  if (layers.step == 0) return true;
  for (size_t b = 1; b < batch; ++b)
    if (layers[b]->func_activation != layers[0]->func_activation) return false;
  return true;
}

// One function for every sample that needs no call per element (a standard function or a vector
// form): one call on the whole block of sums, whose layout the activations keep.
template <typename Layer, typename T, typename Tensor>
void activate_block(const activations_out<Layer, T, Tensor> &to, const row_function<T> &f,
                    const T *net) {
  const size_t batch = to.batch, m = to.m;
  T *a = scratch_block<T>(kActivations, batch * m);
  f(net, a, batch * m);
  const size_t step = to.sums.per_element;
  for (size_t b = 0; b < batch; ++b) {
    const size_t at = to.sums.at(b, 0);
    if (to.keeps(b)) {
      Layer *l = to.layers[b];
      copy_strided(net + at, step, l->net->x, 1, m);
      copy_strided(static_cast<const T *>(a + at), step, l->output->x, 1, m);
    }
    if (T *copy = to.caller_output(b)) copy_strided(static_cast<const T *>(a + at), step, copy, 1, m);
  }
  if (to.x_next == nullptr) return;
  // both blocks one column per sample: the activations are one stretch of the next block
  if (to.sums.per_element == batch && to.next.per_element == batch) {
    copy_row(static_cast<const T *>(a), to.x_next + to.next.at(0, to.offset), batch * m);
  } else {
    for (size_t b = 0; b < batch; ++b)
      copy_strided(static_cast<const T *>(a + to.sums.at(b, 0)), step,
                   to.x_next + to.next.at(b, to.offset), to.next.per_element, m);
  }
  for (size_t b = 0; b < batch; ++b) to.bias_of(b);
}

// Sample by sample, each through its own layer's function, resolved once per run of samples
// sharing it: each sample's sums as one row (a view of the block when it is one), its
// activations in another.
template <typename Layer, typename T, typename Tensor>
void activate_rows(const activations_out<Layer, T, Tensor> &to, const T *net) {
  const size_t m = to.m;
  T *rows = scratch_block<T>(kRows, 2 * m);
  T *v_row = rows;
  T *a_row = rows + m;
  row_cache<T> activation;
  for (size_t b = 0; b < to.batch; ++b) {
    Layer *l = to.layers[b];
    const bool keep = to.keeps(b);
    T *copy = to.caller_output(b);
    const T *v = net + to.sums.at(b, 0);
    if (keep || to.sums.per_element != 1) {
      T *dest = keep ? l->net->x : v_row;
      copy_strided(v, to.sums.per_element, dest, 1, m);
      v = dest;
    }
    T *a = keep ? l->output->x : (copy != nullptr ? copy : a_row);
    activation.of(l->func_activation)(v, a, m);
    if (copy != nullptr && copy != a) copy_row(static_cast<const T *>(a), copy, m);
    if (to.x_next == nullptr) continue;
    copy_strided(static_cast<const T *>(a), 1, to.x_next + to.next.at(b, to.offset),
                 to.next.per_element, m);
    to.bias_of(b);
  }
}

// Weighted sums and activations at one depth for every sample: the sums of the block x of their
// inputs in one product, then per sample its layer's `net` and, through the layer's own
// activation, its `output`, which also goes into the next layer's block x_next (with the bias of
// the next layer's input) or, on the last layer, into outputs[b] when given.
template <typename Layer, typename T, typename Tensor>
void forward_batch_layer(batch_layers<Layer> layers, size_t batch, const T *x, bool x_rows,
                         T *x_next, bool next_rows, Tensor *const *outputs) {
  const Layer *first = layers[0];
  const T *w = first->weight_in->x;
  const size_t k = first->input->dim->rank;
  const size_t m = first->net->dim->rank;
  T *net = scratch_block<T>(kProduct, batch * m);
  // inputs as rows: their rows times the weights ([k, m] with `endian` true); as columns: the
  // weights read as one row per output times the inputs' columns, the weights' own layout with
  // `endian` false and their transpose with it true. Each sum is the same terms in the same order,
  // the weight the first factor of every product, so both give the same bits.
  if (x_rows) {
    contract_rect(x, w, net, m, k, 0, batch, 0, m, contraction_first(endian));
  } else if (!endian) {
    contract_rect(w, x, net, batch, k, 0, m, 0, batch, contraction_first(endian));
  } else {
    T *w_rows = scratch_block<T>(kWeights, m * k);
    for (size_t p = 0; p < k; ++p)
      for (size_t j = 0; j < m; ++j) w_rows[j * k + p] = w[p * m + j];
    contract_rect(static_cast<const T *>(w_rows), x, net, batch, k, 0, m, 0, batch,
                  first_factor::left);
  }
  const batch_layout sums(batch, m, x_rows);
  const size_t k_next = first->next != nullptr ? first->next->input->dim->rank : 0;
  const batch_layout next(batch, k_next, next_rows);
  // the outputs are the leading part of the next input with `endian` true, the trailing part with
  // it false; the rest is the bias slice
  const size_t offset = endian ? 0 : k_next - m;
  const activations_out<Layer, T, Tensor> to{layers, batch, m, sums, x_next, next, offset, k_next,
                                              outputs};
  const row_function<T> shared(first->func_activation);
  if (!shared.per_element() && same_activation(layers, batch))
    activate_block(to, shared, net);
  else
    activate_rows(to, net);
}

// The forward pass of every sample, depth by depth: table + d * row holds the layers at depth d
// (row = batch for clones, one per sample; row = 1 with step 0 for one network). samples and
// outputs may be null: the inputs are then those the first layers hold, and the outputs stay in
// the last layers' `output`.
template <typename Layer, typename Tensor, typename T = decltype(Layer::learning_rate)>
void forward_batch(Layer *const *table, size_t row, size_t step, size_t depth, size_t batch,
                   const Tensor *const *samples, Tensor *const *outputs) {
  T *x = scratch_block<T>(kInputs, batch * table[0]->input->dim->rank);
  bool x_rows = inputs_as_rows<T>(table[0], batch);
  gather_inputs(batch_layers<Layer>{table, step}, batch, samples, x, x_rows);
  for (size_t d = 0; d < depth; ++d) {
    const batch_layers<Layer> layers{table + d * row, step};
    const Layer *next = layers[0]->next;
    T *x_next = next == nullptr
                    ? nullptr
                    : scratch_block<T>(kInputs + (d + 1) % 2, batch * next->input->dim->rank);
    const bool next_rows = next != nullptr && inputs_as_rows<T>(next, batch);
    forward_batch_layer(layers, batch, x, x_rows, x_next, next_rows, outputs);
    x = x_next;
    x_rows = next_rows;
  }
}

// The clone's schedule and step count, as its own error-term step advances them.
template <typename Layer>
void advance_schedule(Layer *l) {
  l->update_learning_rate(l);
  ++l->iteration;
}

// The block of a layer's error terms, as the product with the weights reads it: one column per
// sample with `endian` true (the weights' rows times it), one row per sample with it false.
inline batch_layout errors_layout(size_t batch, size_t m) { return {batch, m, !endian}; }

// Error terms of the last layer from every clone's target, also into the block e.
template <typename Layer, typename T>
void delta_batch_last(Layer *const *layers, size_t batch, T *e) {
  const size_t m = layers[0]->net->dim->rank;
  const batch_layout at = errors_layout(batch, m);
  T *rows = scratch_block<T>(kRows, 2 * m);
  T *slope = rows;
  T *loss = rows + m;
  row_cache<T> dact;
  row_loss_cache<T> dloss;
  for (size_t b = 0; b < batch; ++b) {
    Layer *l = layers[b];
    advance_schedule(l);
    const T *net = l->net->x;
    T *delta = l->delta_out->x;
    const T *target = l->target->x;
    const T *out = l->output->x;
    const auto &d = dact.of(l->func_dactivation);
    const auto &g = dloss.of(l->func_dloss);
    if (d.per_element() && g.per_element()) {
      // two of the caller's functions: each element's derivative, then its loss derivative
      for (size_t i = 0; i < m; ++i) {
        slope[i] = d.scalar()(net[i]);
        loss[i] = g.scalar()(target[i], out[i]);
      }
    } else {
      d(net, slope, m);
      g(target, out, loss, m);
    }
    for (size_t i = 0; i < m; ++i) {
      delta[i] = ordered::product_of(loss[i], slope[i]);  // as the one-sample step
      e[at.at(b, i)] = delta[i];
    }
  }
}

// Error terms of a hidden layer, also into the block e: the next layer's errors of every clone
// (the block e_next) pulled back through its weights in one product, only over the part of its
// input that is this layer's output (the bias slice belongs to no neuron here).
template <typename Layer, typename T>
void delta_batch_hidden(Layer *const *layers, size_t batch, const T *e_next, T *e) {
  for (size_t b = 0; b < batch; ++b) advance_schedule(layers[b]);
  const Layer *q = layers[0]->next;
  const T *w = q->weight_in->x;
  const size_t kq = q->input->dim->rank;
  const size_t mq = q->delta_out->dim->rank;
  const size_t m = layers[0]->net->dim->rank;
  // with `endian` true the weights' rows times the errors' columns, [m, batch]; with it false the
  // errors' rows times the weights, [batch, kq], from column kq - m (the bias slice comes first)
  T *back = scratch_block<T>(kProduct, batch * kq);
  size_t offset = 0;
  if (endian) {
    contract_rect(w, e_next, back, batch, mq, 0, m, 0, batch, contraction_first(endian));
  } else {
    offset = kq - m;
    contract_rect(e_next, w, back, kq, mq, 0, batch, offset, m, contraction_first(endian));
  }
  const batch_layout back_at(batch, endian ? m : kq, !endian);
  const batch_layout at = errors_layout(batch, m);
  T *slope = scratch_block<T>(kRows, m);
  row_cache<T> dact;
  for (size_t b = 0; b < batch; ++b) {
    Layer *l = layers[b];
    T *delta = l->delta_out->x;
    dact.of(l->func_dactivation)(l->net->x, slope, m);
    for (size_t i = 0; i < m; ++i) {
      delta[i] = ordered::product_of(slope[i], back[offset + back_at.at(b, i)]);
      e[at.at(b, i)] = delta[i];
    }
  }
}

template <typename Layer, typename T = decltype(Layer::learning_rate)>
void backward_batch(Layer *const *table, size_t depth, size_t batch) {
  size_t widest = 0;
  for (size_t d = 0; d < depth; ++d) widest = std::max(widest, table[d * batch]->net->dim->rank);
  T *e = scratch_block<T>(kErrors, batch * widest);
  T *e_other = scratch_block<T>(kErrors + 1, batch * widest);
  delta_batch_last(table + (depth - 1) * batch, batch, e);
  for (size_t d = depth - 1; d-- > 0;) {
    std::swap(e, e_other);
    delta_batch_hidden(table + d * batch, batch, static_cast<const T *>(e_other), e);
  }
}

// The averaged step on the weights of one layer from the samples' rows: in[b] (the k inputs of
// sample b, the bias included) and delta[b] (its m error terms), summed in sample order.
template <typename T>
void step_batch_rows(T *w, T rate, const T *const *in, const T *const *delta, size_t batch,
                     size_t k, size_t m) {
  // the gradient is input x delta at [p, j] with `endian` true, delta x input at [j, p] with it
  // false: the same positions of the weights, read in their own linear order; each product takes
  // the input element first, as the outer product input x delta does
  const T *const *rows_of = in;
  const T *const *cols_of = delta;
  size_t rows = k, cols = m;
  bool right_first = false;
  if (!endian) {
    std::swap(rows_of, cols_of);
    std::swap(rows, cols);
    right_first = true;
  }
  // rows shorter than a vector (a small output layer) make the kernels' columns the long side
  // and store the sums transposed: the same sums at the same weights
  const bool transposed = narrower_than_vector<T>(cols) && rows > cols;
  if (transposed) {
    std::swap(rows_of, cols_of);
    std::swap(rows, cols);
    right_first = !right_first;
  }
  batch_gradient_step(rows_of, cols_of, batch, rows, cols, w, rate, static_cast<T>(batch),
                      right_first, transposed);
}

// The averaged step of one layer on the weights w with the rate given, the gradient of every
// clone (its input times its error terms, an outer product) summed over the batch in clone order:
// w := w - (rate x sum) / batch for every weight. With w all zero and rate -1 it leaves the batch's mean gradient in w instead.
template <typename Layer, typename T = decltype(Layer::learning_rate)>
void step_batch_layer_into(T *w, T rate, Layer *const *layers, size_t batch) {
  const size_t k = layers[0]->input->dim->rank;
  const size_t m = layers[0]->delta_out->dim->rank;
  const T **in = scratch_rows<T>(2 * batch);
  const T **delta = in + batch;
  for (size_t b = 0; b < batch; ++b) {
    in[b] = layers[b]->input->x;
    delta[b] = layers[b]->delta_out->x;
  }
  step_batch_rows(w, rate, in, delta, batch, k, m);
}

template <typename Layer>
void step_batch_layer(Layer *base, Layer *const *layers, size_t batch) {
  step_batch_layer_into(base->weight_in->x, base->learning_rate, layers, batch);
}

}  // namespace neurons::detail
