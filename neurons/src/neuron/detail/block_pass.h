// The block batch's own passes on one network, for a network every layer of which the clone set's
// batched passes would take (the library's products, functions set, tensors of the layout's
// shapes, a library schedule) under `endian` true: the samples' values live in blocks of rows, one
// per layer, sized once for the block's capacity, so nothing is copied into or out of per-sample
// tensors.
//
// Same bits as the clone set's batched passes (detail/batch_pass.h), operation for operation: the
// weighted sums as the product of the block of inputs (one row per sample) with the weights, the
// activations by the layer's function on the rows in sample order, the last error terms as the
// loss derivative times the activation's slope (each element's slope then its loss derivative for
// two functions of the caller's), the back-propagated errors as the product of the next layer's
// weights with the errors' block (one column per sample), and the gradient from the rows of inputs
// and error terms, summed in sample order. The schedules, which act only on the clones' own copies
// of the rates there, are left out: the library's schedules change nothing else.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "neuron/detail/batch_pass.h"
#include "neuron/detail/softmax.h"
#include "neuron/detail/vector_forms.h"
#include "tensor/detail/ordered_ops.h"
#include "tensor/detail/pool_products.h"

namespace neurons::detail {

// Every product of the block's passes: the pool's contraction, which runs on the calling thread
// when no pool is started, with the bits of contract_rect either way.
template <typename T>
void block_contract(const T *l, const T *r, T *c, size_t n, size_t k, size_t rows, size_t cols,
                    first_factor first = contraction_first(true)) {
  pool_contract_rect(l, r, c, n, k, 0, rows, 0, cols, first);
}

// The blocks of one network's passes, for up to `capacity` samples: x[d] the inputs of layer d + 1
// (k[d] values a row, the bias slice last, ones), net[d] and delta[d] its sums and error terms
// (m[d] a row), out the last layer's activations, target the batch's targets.
template <typename T>
struct block_blocks {
  size_t capacity = 0, depth = 0;
  std::vector<size_t> k, m;
  std::vector<std::vector<T>> x, net, delta;
  std::vector<T> out, target, e, e_next, back, slope, loss;
  std::vector<const T *> in_rows, delta_rows;

  template <typename Layer>
  void size_for(const Layer *network, size_t cap) {
    capacity = cap;
    first_count = network->output->dim->rank;
    size_t widest = 0;
    for (const Layer *l = network->next; l != nullptr; l = l->next) {
      k.push_back(l->input->dim->rank);
      m.push_back(l->net->dim->rank);
      widest = std::max(widest, m.back());
    }
    depth = k.size();
    x.resize(depth);
    net.resize(depth);
    delta.resize(depth);
    for (size_t d = 0; d < depth; ++d) {
      // the rows' elements past the previous layer's outputs are the bias slice: ones
      x[d].assign(cap * k[d], T(1));
      net[d].assign(cap * m[d], T(0));
      delta[d].assign(cap * m[d], T(0));
    }
    out.assign(cap * m.back(), T(0));
    target.assign(cap * m.back(), T(0));
    for (auto *v : {&e, &e_next, &back, &slope, &loss}) v->assign(cap * widest, T(0));
    in_rows.resize(cap);
    delta_rows.resize(cap);
  }
  size_t first_count = 0;  // the network's inputs per sample
};

// For every sample b < n and element i < m, v := value(b, i) into the rows (rows[b * m + i]) and
// the columns (cols[i * n + b]) of the error terms. By tiles of a few samples, so that neither
// layout is walked a whole column apart at every element.
template <typename T, typename Value>
void both_layouts(size_t n, size_t m, T *rows, T *cols, Value value) {
  constexpr size_t tile = 16;
  for (size_t b0 = 0; b0 < n; b0 += tile) {
    const size_t b1 = std::min(n, b0 + tile);
    for (size_t i = 0; i < m; ++i)
      for (size_t b = b0; b < b1; ++b) {
        const T v = value(b, i);
        rows[b * m + i] = v;
        cols[i * n + b] = v;
      }
  }
}

// The error terms of a hidden layer, slope[b * md + i] x back[i * n + b] (the slope first), into
// both layouts, as both_layouts computes them. For floats on x86 by squares of four samples by
// four elements: the slopes' square transposed, four products of four at once, and the square
// transposed back for the rows (transposes only move bits; each product is the same multiply).
template <typename T>
void hidden_error_terms(size_t n, size_t md, const T *slope, const T *back, T *rows, T *cols) {
  size_t b0 = 0;
  const auto one = [&](size_t b, size_t i) {
    const T v = ordered::product_of(slope[b * md + i], back[i * n + b]);
    rows[b * md + i] = v;
    cols[i * n + b] = v;
  };
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (std::is_same_v<T, float>) {
    using V = float __attribute__((vector_size(16)));
    for (; b0 + 4 <= n; b0 += 4) {
      size_t i0 = 0;
      for (; i0 + 4 <= md; i0 += 4) {
        __m128 q[4];
        for (size_t r = 0; r < 4; ++r) q[r] = _mm_loadu_ps(slope + (b0 + r) * md + i0);
        _MM_TRANSPOSE4_PS(q[0], q[1], q[2], q[3]);
        for (size_t r = 0; r < 4; ++r) {
          V sv, bv, p;
          std::memcpy(&sv, &q[r], sizeof sv);
          std::memcpy(&bv, back + (i0 + r) * n + b0, sizeof bv);
          ordered::mul_to<float, ordered::baseline_vex>(p, sv, bv);
          std::memcpy(cols + (i0 + r) * n + b0, &p, sizeof p);
          std::memcpy(&q[r], &p, sizeof p);
        }
        _MM_TRANSPOSE4_PS(q[0], q[1], q[2], q[3]);
        for (size_t r = 0; r < 4; ++r) _mm_storeu_ps(rows + (b0 + r) * md + i0, q[r]);
      }
      for (; i0 < md; ++i0)
        for (size_t b = b0; b < b0 + 4; ++b) one(b, i0);
    }
  }
#endif
  for (; b0 < n; ++b0)
    for (size_t i = 0; i < md; ++i) one(b0, i);
}

// The forward pass of n samples (row b of `inputs`, `stride` apart); `softmax` replaces the last
// layer's activation by the softmax of its sums.
template <typename Layer, typename T>
void block_forward_pass(block_blocks<T> &s, const Layer *network, size_t n, const T *inputs,
                        size_t stride, bool softmax) {
  for (size_t b = 0; b < n; ++b)
    copy_row(inputs + b * stride, s.x[0].data() + b * s.k[0], s.first_count);
  const Layer *l = network->next;
  for (size_t d = 0; d < s.depth; ++d, l = l->next) {
    const size_t k = s.k[d], m = s.m[d];
    T *net = s.net[d].data();
    block_contract<T>(s.x[d].data(), l->weight_in->x, net, m, k, n, m);
    const row_function<T> f(l->func_activation);
    if (d + 1 == s.depth) {
      if (softmax) {
        for (size_t b = 0; b < n; ++b)
          softmax_cross_entropy<T>(m, net + b * m, nullptr, s.out.data() + b * m);
      } else {
        f(net, s.out.data(), n * m);
      }
    } else {
      // the outputs lead the next layer's input; its bias slice stays ones. The function takes
      // the whole block in one call, into the slope block (free until the backward pass fills
      // it), and the rows are copied on: for small layers a call per row cost more than the rows
      const size_t k_next = s.k[d + 1];
      T *act = s.slope.data();
      f(net, act, n * m);
      T *next = s.x[d + 1].data();
      for (size_t b = 0; b < n; ++b)
        for (size_t i = 0; i < m; ++i) next[b * k_next + i] = act[b * m + i];
    }
  }
}

// The error terms of n samples from their targets (row b of `targets`, `stride` apart), every
// layer's with the weights as they are. The slope and loss derivative of the last layer are
// `dact` and `dloss` (the layer's own, or those that make the softmax loss's p - t).
template <typename Layer, typename T>
void block_backward_pass(block_blocks<T> &s, const Layer *network, size_t n, const T *targets,
                         size_t stride, T (*dact)(T), T (*dloss)(T, T)) {
  const size_t depth = s.depth;
  const Layer *layers[64];
  std::vector<const Layer *> many;
  const Layer **layer = layers;
  if (depth > 64) {
    many.resize(depth);
    layer = many.data();
  }
  {
    size_t d = 0;
    for (const Layer *l = network->next; l != nullptr; l = l->next) layer[d++] = l;
  }
  const size_t m = s.m[depth - 1];
  for (size_t b = 0; b < n; ++b) copy_row(targets + b * stride, s.target.data() + b * m, m);
  {
    T *slope = s.slope.data(), *loss = s.loss.data();
    const T *net = s.net[depth - 1].data(), *out = s.out.data(), *t = s.target.data();
    const row_function<T> d(dact);
    const row_loss_function<T> g(dloss);
    if (d.per_element() && g.per_element()) {
      for (size_t i = 0; i < n * m; ++i) {
        slope[i] = d.scalar()(net[i]);
        loss[i] = g.scalar()(t[i], out[i]);
      }
    } else {
      d(net, slope, n * m);
      g(t, out, loss, n * m);
    }
    both_layouts(n, m, s.delta[depth - 1].data(), s.e.data(), [&](size_t b, size_t i) {
      return ordered::product_of(loss[b * m + i], slope[b * m + i]);
    });
  }
  for (size_t d = depth - 1; d-- > 0;) {
    std::swap(s.e, s.e_next);
    const Layer *q = layer[d + 1];
    const size_t md = s.m[d], mq = s.m[d + 1];
    T *back = s.back.data();
    // the next layer's weights' first md rows (its inputs that are our outputs) times the errors
    block_contract<T>(q->weight_in->x, s.e_next.data(), back, n, mq, md, n);
    T *slope = s.slope.data();
    row_function<T>(layer[d]->func_dactivation)(s.net[d].data(), slope, n * md);
    hidden_error_terms(n, md, slope, back, s.delta[d].data(), s.e.data());
  }
}

// The averaged step of layer d + 1 on w with the rate given, from the blocks of the last passes:
// the batch gradient's register tiles read the samples' rows of inputs and error terms (each sum
// from +0 over the samples in order, the input element first in every term), then
// w := w - (rate x sum) / n per weight. (Summing the gradient as the blocked product of the
// error terms' columns with the inputs' rows, after a transposed copy, measured no faster on one
// AVX2 core once the tiles pack their operands: 784-128-10 at B = 256 and 512, 1-2 % slower.)
template <typename T>
void block_step_layer(block_blocks<T> &s, size_t d, size_t n, T *w, T rate) {
  for (size_t b = 0; b < n; ++b) {
    s.in_rows[b] = s.x[d].data() + b * s.k[d];
    s.delta_rows[b] = s.delta[d].data() + b * s.m[d];
  }
  step_batch_rows(w, rate, s.in_rows.data(), s.delta_rows.data(), n, s.k[d], s.m[d]);
}

// The mean loss of the last passes by the last layer's func_loss, as clon_error_batch adds it:
// every output position, then every sample.
template <typename T>
T block_error_of(const block_blocks<T> &s, size_t n, T (*loss)(T, T)) {
  const size_t m = s.m[s.depth - 1];
  T sum = 0;
  for (size_t i = 0; i < m; ++i)
    for (size_t b = 0; b < n; ++b) sum += loss(s.target[b * m + i], s.out[b * m + i]);
  return static_cast<T>(sum / static_cast<T>(m * n));
}

}  // namespace neurons::detail
