// Minibatches on one network as blocks of rows. The block keeps a clone set of `capacity` clones
// built from the network's own layout, and a row view (a tensor record whose elements are the
// caller's row) per sample; a batch of n samples runs the clone set's batched halves on its first
// n clones, so its bits are those of the clone set by construction. With the softmax loss the
// forward half replaces the last layer's outputs by the softmax of its sums, and the backward
// half takes the error terms p - t through the library's identity slope and squared-loss
// derivative on the clones' last layers (the clones are the block's own; the network's fields are
// never changed).
#include "neurons/neuron/block_batch.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <string>

#include "neuron/detail/batch_gradients.h"
#include "neuron/detail/block_pass.h"
#include "neuron/detail/block_steps.h"
#include "neuron/detail/neuron_api.h"
#include "neuron/detail/softmax.h"
#include "neurons/neuron/batch_step.h"
#include "neurons/neuron/functions.h"
#include "neurons/runtime/errors.h"
#include "runtime/detail/alloc.h"
#include "runtime/detail/c_boundary.h"
#include "runtime/detail/last_error.h"

namespace {

using neurons::detail::alloc_array;
using neurons::detail::alloc_record;
using neurons::detail::last_layer;
using neurons::detail::set_last_error;

// The state one block carries between calls: a forward half leaves its sums and outputs here, in
// `blocks` or in the clones, and the backward half, block_result and predict_block read them back.
// In `value`, the unary plus turns the element lvalue into a plain value, so decltype gives the
// element type itself and not a reference to it.
template <typename Layer, typename Set, typename Tensor>
struct block_record {
  using layer = Layer;
  using set_type = Set;
  using tensor = Tensor;
  using value = decltype(+*Tensor{}.x);
  // Borrowed: free_block leaves the network alone, so it has to outlive the block. Its layers are
  // walked again on every forward and backward half, which is how changes made to it between calls
  // are noticed.
  Layer *network;
  Set *set;  // capacity clones of the network, built from its layout (which the set owns)
  size_t capacity, inputs, outputs;
  Tensor *in_rows, *target_rows;  // row views into the caller's arrays, one per sample
  const Tensor **in_ptrs, **target_ptrs;
  size_t forward_n;  // samples of the last forward pass; 0: none
  bool native_pass;  // that pass ran on the block's own blocks, not on the clones
  int loss;
  value error;
  neurons::detail::block_blocks<value> blocks;
};

}  // namespace

// Gives each element type a named struct of its own over the shared template. The extern "C"
// functions need such a name in the global namespace, while the templates below reach network,
// set, tensor and value types through the inherited aliases.
#define DEFINE_BLOCK_RECORD(S, C)                                                             \
  struct neurons_block_TYPE_##S                                                               \
      : block_record<neurons_TYPE_##S, cloneuronset_TYPE_##S, tensor_TYPE_##S> {};
NEURONS_TENSOR_TYPES(DEFINE_BLOCK_RECORD)
#undef DEFINE_BLOCK_RECORD

namespace {

// Overloads under one name per operation, so that the templates below can call the typed library
// functions without knowing the type suffix. The argument picks the overload; softmax_slope and
// softmax_dloss take an unnamed value only for that purpose, so a call such as softmax_slope(T(0))
// ignores the zero and returns a function pointer.
#define DEFINE_SET_CALLS(S, C)                                                                  \
  cloneuronset_TYPE_##S *make_set(neurons_TYPE_##S *base, config_layers *c, size_t n) {         \
    return create_cloneuronset_from_base_conf_TYPE_##S(base, c, n);                             \
  }                                                                                             \
  void free_set(cloneuronset_TYPE_##S *s) { free_cloneuronset_TYPE_##S(s); }                    \
  void link_set(cloneuronset_TYPE_##S *s) {                                                     \
    link_cloneuronset_weight_in_funcs_params_from_base_TYPE_##S(s);                             \
  }                                                                                             \
  int forward_set(cloneuronset_TYPE_##S *s, const tensor_TYPE_##S *const *in) {                 \
    return neurons_batch_forward_cloneuronset_TYPE_##S(s, in);                                  \
  }                                                                                             \
  int backward_set(cloneuronset_TYPE_##S *s, const tensor_TYPE_##S *const *t) {                 \
    return neurons_batch_backward_cloneuronset_TYPE_##S(s, t);                                  \
  }                                                                                             \
  C set_error(const cloneuronset_TYPE_##S *s) { return clon_error_batch_TYPE_##S(s); }          \
  C (*softmax_slope(C))(C) { return neurons_didentity_TYPE_##S; }                               \
  C (*softmax_dloss(C))(C, C) { return neurons_dsquared_loss_TYPE_##S; }
NEURONS_TENSOR_TYPES(DEFINE_SET_CALLS)
#undef DEFINE_SET_CALLS

// The failure of an inner call, told under the block's own operation: "<operation>: <reason>".
void relabel_last_error(const char *operation) {
  // The reason is copied into a string before set_last_error writes the new message, so the text
  // being read is not the one being replaced. Only the first prefix is cut: "inner: a: b" becomes
  // "<operation>: a: b", and a message without ": " is kept whole.
  std::string reason = neurons_last_error();
  const size_t colon = reason.find(": ");
  if (colon != std::string::npos) reason = reason.substr(colon + 2);
  set_last_error("%s: %s", operation, reason.c_str());
}

// Compares axis by axis, in order, so [2, 3] and [3, 2] differ although both hold 6 values. A null
// dimension counts as different, which lets layout_holds refuse a layer whose tensor has gone
// instead of reading through it.
inline bool same_extents(const dimension *d, size_t size, const size_t *perm) {
  if (d == nullptr || d->size != size) return false;
  for (size_t i = 0; i < size; ++i)
    if (d->perm[i] != perm[i]) return false;
  return true;
}

// The shape of layer k of the network: layer 0's inputs, every later layer's sums.
template <typename Layer>
const dimension *layer_shape(const Layer *l, size_t k) {
  // A missing tensor comes back as null rather than as an error: create_block turns that into a
  // message naming the layer, and same_extents takes it as a mismatch.
  const auto *t = k == 0 ? l->output : l->net;
  return t != nullptr ? t->dim : nullptr;
}

// Whether the network still has the layout its block was made for.
template <typename Block>
bool layout_holds(const Block *block, const char *operation) {
  // The reference is the config recorded when the set was built, not the clones. Only the number
  // of layers and their extents are compared; changed weights, functions or parameters do not fail
  // here, because clones_for relinks them for each pass.
  const config_layers *c = block->set->config;
  size_t k = 0;
  for (const auto *l = block->network; l != nullptr; l = l->next, ++k) {
    // The bound on k is tested first, so a network that has grown longer is refused before
    // sizes[k] and perms[k] are read past their end.
    if (k >= c->nb_layers || !same_extents(layer_shape(l, k), c->sizes[k], c->perms[k])) {
      set_last_error("%s: the network no longer has the layout of its block (layer %zu)",
                     operation, k);
      return false;
    }
  }
  // Reached when every layer walked has matched; a network that has become shorter shows up only
  // here, since the loop then ends with k below the recorded count.
  if (k != c->nb_layers) {
    set_last_error("%s: the network no longer has the layout of its block (%zu layers, not %zu)",
                   operation, k, c->nb_layers);
    return false;
  }
  return true;
}

// Builds a block in three stages: check the network and count its layers, describe its layout as a
// config, then make the clone set and the row views from it. Every refusal comes before the first
// allocation, so the early returns have nothing to release.
template <typename Block, typename Layer>
Block *create_block(Layer *network, size_t capacity, const char *operation) {
  // The order of the tests matters here and in the message: `network->next` may be read only once
  // `network` is known not to be null. A lone input layer is refused because there would be no
  // weights to train.
  if (network == nullptr || network->next == nullptr || capacity == 0) {
    set_last_error("%s: %s", operation,
                   network == nullptr         ? "no network"
                   : network->next == nullptr ? "the network has no weighted layer"
                                              : "a capacity of 0 samples");
    return nullptr;
  }
  // Counts the layers and makes sure each has a shape, so that the second walk can read size and
  // perm without testing again.
  size_t nb = 0;
  for (const Layer *l = network; l != nullptr; l = l->next, ++nb) {
    if (layer_shape(l, nb) == nullptr) {
      set_last_error("%s: layer %zu has no %s", operation, nb, nb == 0 ? "inputs" : "sums");
      return nullptr;
    }
  }
  // Temporary arrays for create_config_layers. The entries of `perms` point at the extents inside
  // the network's own dimensions, so only the array of pointers is freed afterwards, never what
  // the entries point to.
  size_t *sizes = alloc_array<size_t>(nb);
  size_t **perms = alloc_array<size_t *>(nb);
  size_t k = 0;
  for (const Layer *l = network; l != nullptr; l = l->next, ++k) {
    sizes[k] = layer_shape(l, k)->size;
    perms[k] = layer_shape(l, k)->perm;
  }
  config_layers *config = create_config_layers(nb, sizes, perms);
  std::free(perms);
  std::free(sizes);
  // The parentheses value-initialise the record, so forward_n starts at 0 and native_pass at false
  // without being set below. A backward half or a result asked for before any forward pass is
  // therefore refused.
  auto *block = new Block();
  block->network = network;
  block->capacity = capacity;
  block->set = make_set(network, config, capacity);
  // The row lengths are read from the first clone: a sample's input has as many values as the
  // input layer's output, and a target as many as the last layer's target tensor. These counts are
  // the default strides and the lower bounds for the caller's strides.
  block->inputs = block->set->clones[0]->output->dim->rank;
  block->outputs = last_layer(block->set->clones[0])->target->dim->rank;
  using Tensor = typename Block::tensor;
  block->in_rows = alloc_array<Tensor>(capacity);
  block->target_rows = alloc_array<Tensor>(capacity);
  block->in_ptrs = alloc_array<const Tensor *>(capacity);
  block->target_ptrs = alloc_array<const Tensor *>(capacity);
  // All row views share the dimensions of clone 0 and own nothing. The pointers in in_ptrs and
  // target_ptrs are fixed here for the block's whole life; a batch changes only the `x` of the
  // records they point to, through point_rows.
  for (size_t b = 0; b < capacity; ++b) {
    block->in_rows[b].dim = block->set->clones[0]->output->dim;
    block->target_rows[b].dim = last_layer(block->set->clones[0])->target->dim;
    block->in_rows[b].x = block->target_rows[b].x = nullptr;
    block->in_ptrs[b] = &block->in_rows[b];
    block->target_ptrs[b] = &block->target_rows[b];
  }
  // A new block uses the network's own loss function until set_loss says otherwise, and its error
  // reads as NaN until a backward half has computed one.
  block->loss = NEURONS_LOSS_LAYER;
  block->error = std::numeric_limits<typename Block::value>::quiet_NaN();
  // The storage of the native passes is sized for the full capacity at once, whether or not the
  // network can run natively now, since that is decided anew at each pass.
  block->blocks.size_for(network, capacity);
  return block;
}

// Releases what create_block made and accepts null. The row records are freed as plain arrays:
// their `dim` belongs to the set's clones and their `x` to the caller, so neither is freed through
// them.
template <typename Block>
void free_block(Block *block) {
  if (block == nullptr) return;
  free_set(block->set);
  std::free(block->in_rows);
  std::free(block->target_rows);
  std::free(block->in_ptrs);
  std::free(block->target_ptrs);
  delete block;
}

// The checks every batch call shares: a block, n in 1 ... capacity, rows of at least their count.
template <typename Block, typename T>
bool rows_fit(const Block *block, size_t n, const T *rows, size_t *stride, size_t count,
              const char *what, const char *operation) {
  if (block == nullptr) {
    set_last_error("%s: no block", operation);
    return false;
  }
  // Zero samples are refused because the batch error is a mean over n, and because forward_n uses
  // 0 to say that there is no pass to go back over.
  if (n == 0 || n > block->capacity) {
    set_last_error("%s: %zu samples, where the block takes 1 to %zu", operation, n,
                   block->capacity);
    return false;
  }
  if (rows == nullptr) {
    set_last_error("%s: no %s", operation, what);
    return false;
  }
  // The stride is counted in values and is changed in place: 0 stands for rows that follow each
  // other directly. With a count of 3, a stride of 0 becomes 3, a stride of 5 skips 2 values
  // between rows, and a stride of 2 is refused because the rows would overlap.
  if (*stride == 0) *stride = count;
  if (*stride < count) {
    set_last_error("%s: a stride of %zu for %s rows of %zu values", operation, *stride, what,
                   count);
    return false;
  }
  return true;
}

// The first n clones as a set of their own, relinked to the network's current weights, functions
// and parameters.
template <typename Block>
typename Block::set_type clones_for(Block *block, size_t n) {
  // Copies the set's record, not its clones: a block of capacity 8 given 3 samples runs clones 0
  // to 2 of the block's set. What the pass writes therefore stays in `block->set` after the view
  // is gone, and output_row reads it from there.
  typename Block::set_type view = *block->set;
  view.nb_clones = n;
  link_set(&view);
  return view;
}

// Row b starts at data + b * stride, so with a stride of 5 row 2 starts at value 10. The const is
// cast away only because the tensor record holds a plain pointer; the rows are handed on as
// pointers to const tensors. The views stay valid no longer than the caller's array.
template <typename Block, typename T>
void point_rows(typename Block::tensor *rows, size_t n, const T *data, size_t stride) {
  for (size_t b = 0; b < n; ++b) rows[b].x = const_cast<T *>(data + b * stride);
}

// The block's own passes take the network (detail/block_pass.h); otherwise its clones run.
template <typename Block>
bool runs_natively(const Block *block) {
  // Asked again at each pass, because the network's layers may change between calls. The answer
  // can thus differ between a forward half and its backward half, which prepare_backward checks.
  return endian && neurons::detail::network_batches_whole(block->network);
}

// The last layer's slope and loss derivative in the backward half: those that make the softmax
// loss's error terms p - t, or the layer's own.
template <typename Block, typename T = typename Block::value>
std::pair<T (*)(T), T (*)(T, T)> last_slopes(const Block *block) {
  // The softmax pair works because the identity's slope is 1 and the squared loss's derivative is
  // output minus target: an output of 0.7 against a target of 1 gives an error term of -0.3. The
  // zero arguments only select the overload.
  if (block->loss == NEURONS_LOSS_SOFTMAX_CROSS_ENTROPY)
    return {softmax_slope(T(0)), softmax_dloss(T(0))};
  const auto *last = last_layer(block->network);
  return {last->func_dactivation, last->func_dloss};
}

// Runs n samples forward, natively or on the clones, and records which of the two holds the
// results. Returns 0, or -1 with the last error set.
template <typename Block, typename T>
int forward_block(Block *block, size_t n, const T *inputs, size_t stride, const char *operation) {
  // The row count is chosen with a null test because arguments are evaluated before rows_fit can
  // look at the block. The short circuit then keeps layout_holds from running on a null block.
  if (!rows_fit(block, n, inputs, &stride, block == nullptr ? 0 : block->inputs, "input",
                operation) ||
      !layout_holds(block, operation))
    return -1;
  // Cleared only after the checks, so a refused call leaves the previous pass usable. From here on
  // the old results are being overwritten, and a failure below must not leave them looking
  // current.
  block->forward_n = 0;
  const bool softmax = block->loss == NEURONS_LOSS_SOFTMAX_CROSS_ENTROPY;
  if (runs_natively(block)) {
    neurons::detail::block_forward_pass(block->blocks, block->network, n, inputs, stride, softmax);
    block->native_pass = true;
    block->forward_n = n;
    return 0;
  }
  // Set before the clones run, so that output_row and the backward half look in the clones and not
  // in the native blocks.
  block->native_pass = false;
  auto view = clones_for(block, n);
  point_rows<Block>(block->in_rows, n, inputs, stride);
  if (forward_set(&view, block->in_ptrs) != 0) {
    relabel_last_error(operation);
    return -1;
  }
  // The clones have just applied the last layer's own activation; its outputs are overwritten here
  // with values computed from the sums in `net`. No targets are passed, since a forward half has
  // none; prepare_backward makes the opposite call, with targets and no output array, to get the
  // loss.
  if (softmax) {
    for (size_t b = 0; b < n; ++b) {
      auto *last = last_layer(view.clones[b]);
      neurons::detail::softmax_cross_entropy<T>(block->outputs, last->net->x, nullptr,
                                                last->output->x);
    }
  }
  // Set last, so that only a completed pass can be followed by a backward half or have its results
  // read.
  block->forward_n = n;
  return 0;
}

// The checks and the clones of a backward half; with the softmax loss, also its error and the
// clones' slopes that make their last error terms p - t.
template <typename Block, typename T>
bool prepare_backward(Block *block, size_t n, const T *targets, size_t &stride,
                      typename Block::set_type *view, const char *operation) {
  if (!rows_fit(block, n, targets, &stride, block == nullptr ? 0 : block->outputs, "target",
                operation) ||
      !layout_holds(block, operation))
    return false;
  // The sums and outputs of exactly n samples are needed, so a pass of 4 cannot be followed by a
  // backward half of 3. As rows_fit has ruled out n = 0, this also refuses when there is no valid
  // pass, as after set_loss.
  if (block->forward_n != n) {
    set_last_error("%s: %zu samples after a forward pass of %zu", operation, n, block->forward_n);
    return false;
  }
  // A native pass leaves its sums in the block's own storage and the clones have not seen the
  // samples, so the clones cannot take over. The reverse needs no test: after a pass on the clones
  // the backward half stays on them, even if the network could now run natively.
  if (block->native_pass && !runs_natively(block)) {
    set_last_error("%s: the network's layers changed since the forward pass", operation);
    return false;
  }
  if (block->native_pass) {
    if (view != nullptr) *view = *block->set;
  } else {
    *view = clones_for(block, n);
    point_rows<Block>(block->target_rows, n, targets, stride);
  }
  // The softmax loss is computed here from the sums of the forward pass, before any weight moves.
  // The layer's own loss is left to the callers, which compute it after their backward pass.
  if (block->loss == NEURONS_LOSS_SOFTMAX_CROSS_ENTROPY) {
    // These slopes have to be written after clones_for, which relinks the clones to the network's
    // functions and would undo them. The same relinking at the next pass takes them out again, so
    // they do not linger after a return to the layer's loss.
    const auto slopes = last_slopes(block);
    T sum = 0;
    for (size_t b = 0; b < n; ++b) {
      const T *net = block->native_pass
                         ? block->blocks.net.back().data() + b * block->outputs
                         : last_layer(view->clones[b])->net->x;
      if (!block->native_pass) {
        auto *last = last_layer(view->clones[b]);
        last->func_dactivation = slopes.first;
        last->func_dloss = slopes.second;
      }
      sum = sum + neurons::detail::softmax_cross_entropy<T>(block->outputs, net,
                                                            targets + b * stride, nullptr);
    }
    // The mean over the batch, not the sum: two samples with losses 0.2 and 0.6 give an error of
    // 0.4.
    block->error = sum / static_cast<T>(n);
  }
  return true;
}

// Takes one training step from the last forward pass: error terms for every layer, then the weight
// update. forward_n is kept, so the outputs of that pass can still be read with block_result
// afterwards.
template <typename Block, typename T>
int backward_block(Block *block, size_t n, const T *targets, size_t stride,
                   const char *operation) {
  typename Block::set_type view;
  if (!prepare_backward(block, n, targets, stride, &view, operation)) return -1;
  // The native branch updates the network's weights directly, layer by layer. Index d counts
  // weighted layers, so d = 0 is the layer after the input layer, the first one with a weight_in.
  if (block->native_pass) {
    auto &s = block->blocks;
    const auto slopes = last_slopes(block);
    neurons::detail::block_backward_pass(s, block->network, n, targets, stride, slopes.first,
                                         slopes.second);
    // every error term with the weights of before the step, as the clones' own
    size_t d = 0;
    for (auto *l = block->network->next; l != nullptr; l = l->next, ++d)
      neurons::detail::block_step_layer(s, d, n, l->weight_in->x, l->learning_rate);
    if (block->loss == NEURONS_LOSS_LAYER)
      block->error = neurons::detail::block_error_of(s, n, last_layer(block->network)->func_loss);
    return 0;
  }
  // On the clones a single library call does both the error terms and the step, through the
  // weights that clones_for has linked to the network's.
  if (backward_set(&view, block->target_ptrs) != 0) {
    relabel_last_error(operation);
    return -1;
  }
  // With the softmax loss the error has already been stored by prepare_backward, and asking the
  // clones here would replace it with the value of another loss.
  if (block->loss == NEURONS_LOSS_LAYER) block->error = set_error(&view);
  return 0;
}

// The backward half without the step: the mean gradients go to `grads` and the weights stay as
// they are. The caller provides one array per weighted layer, in network order from the layer
// after the input, each with room for as many values as that layer's weight_in.
template <typename Block, typename T>
int gradients_block(Block *block, size_t n, const T *targets, size_t stride, T *const *grads,
                    const char *operation) {
  typename Block::set_type view;
  if (!prepare_backward(block, n, targets, stride, &view, operation)) return -1;
  if (block->native_pass) {
    auto &s = block->blocks;
    const auto slopes = last_slopes(block);
    neurons::detail::block_backward_pass(s, block->network, n, targets, stride, slopes.first,
                                         slopes.second);
    size_t d = 0;
    for (auto *l = block->network->next; l != nullptr; l = l->next, ++d) {
      // The weight step is reused to obtain the gradient itself. A step subtracts rate times
      // gradient, so from a zeroed array at a rate of -1 a mean gradient of 0.25 gives 0 -
      // (-1)(0.25) = 0.25. Without the fill, the caller's old contents would be added in.
      std::fill(grads[d], grads[d] + l->weight_in->dim->rank, T(0));
      neurons::detail::block_step_layer(s, d, n, grads[d], T(-1));
    }
    if (block->loss == NEURONS_LOSS_LAYER)
      block->error = neurons::detail::block_error_of(s, n, last_layer(block->network)->func_loss);
    return 0;
  }
  if (neurons::detail::batch_mean_gradients(&view, block->target_ptrs, grads, operation) != 0)
    return -1;
  if (block->loss == NEURONS_LOSS_LAYER) block->error = set_error(&view);
  return 0;
}

// One full training step, the forward half followed by the backward half on the same n samples. If
// the forward half fails, the weights have not been touched.
template <typename Block, typename T>
int step_block(Block *block, size_t n, const T *inputs, size_t input_stride, const T *targets,
               size_t target_stride, const char *operation) {
  // the targets are checked before the forward pass changes anything
  size_t stride = target_stride;
  // rows_fit replaces a stride of 0 in place, hence the local copy. The caller's original value
  // goes on to backward_block, which checks and resolves it again by itself.
  if (!rows_fit(block, n, targets, &stride, block == nullptr ? 0 : block->outputs, "target",
                operation))
    return -1;
  if (forward_block(block, n, inputs, input_stride, operation) != 0) return -1;
  return backward_block(block, n, targets, target_stride, operation);
}

// Sample b's outputs of the last forward pass.
template <typename Block>
const typename Block::value *output_row(const Block *block, size_t b) {
  // Native outputs lie in one array, row after row without gaps, so sample b starts at b *
  // outputs. The caller must keep b below forward_n; nothing is checked here.
  if (block->native_pass) return block->blocks.out.data() + b * block->outputs;
  return last_layer(block->set->clones[b])->output->x;
}

// Copies one sample's outputs, `outputs` values in all, into the caller's array. Under the softmax
// loss these are the softmax values that the forward half stored.
template <typename Block, typename T>
int block_result(const Block *block, size_t b, T *out, const char *operation) {
  if (block == nullptr || out == nullptr) {
    set_last_error("%s: no %s", operation, block == nullptr ? "block" : "output");
    return -1;
  }
  // With forward_n at 0 every b is refused, so results cannot be read before a first pass, after a
  // failed one, or after a change of loss.
  if (b >= block->forward_n) {
    set_last_error("%s: sample %zu is not one of the last forward pass's %zu", operation, b,
                   block->forward_n);
    return -1;
  }
  std::memcpy(out, output_row(block, b), block->outputs * sizeof(T));
  return 0;
}

// Runs any number of samples through the block by cutting them into batches of at most `capacity`.
// It uses the ordinary forward half, so it replaces the last pass: afterwards block_result sees
// only the final batch, and a backward half would apply to that batch.
template <typename Block, typename T>
int predict_block(Block *block, size_t n, const T *inputs, size_t input_stride, T *outputs,
                  size_t output_stride, const char *operation) {
  if (block == nullptr) {
    set_last_error("%s: no block", operation);
    return -1;
  }
  if (n == 0 || inputs == nullptr || outputs == nullptr) {
    set_last_error("%s: %s", operation,
                   n == 0 ? "0 samples" : (inputs == nullptr ? "no inputs" : "no outputs"));
    return -1;
  }
  // Strides of 0 must be resolved here and not left to forward_block: the offsets below multiply
  // by the stride, and with 0 every batch would start again at the first row.
  if (input_stride == 0) input_stride = block->inputs;
  if (output_stride == 0) output_stride = block->outputs;
  if (input_stride < block->inputs || output_stride < block->outputs) {
    set_last_error("%s: a stride shorter than its row", operation);
    return -1;
  }
  // With a capacity of 8 and 20 samples the batches are 8, 8 and 4. Each batch's outputs are
  // copied out before the next one overwrites them. If a batch fails, the rows of the earlier ones
  // have already been written to `outputs`.
  for (size_t done = 0; done < n;) {
    const size_t m = std::min(block->capacity, n - done);
    if (forward_block(block, m, inputs + done * input_stride, input_stride, operation) != 0)
      return -1;
    for (size_t b = 0; b < m; ++b)
      std::memcpy(outputs + (done + b) * output_stride, output_row(block, b),
                  block->outputs * sizeof(T));
    done += m;
  }
  return 0;
}

// A tensor of two axes [n, count] as n rows.
template <typename Tensor>
bool two_axes(const Tensor *t, size_t count, size_t *n, const char *what, const char *operation) {
  // The number of axes is tested before perm[1] is read. The first axis is left open, so a tensor
  // of 0 samples passes here and is refused later by the check on n. `n` is written only on
  // success.
  if (t == nullptr || t->dim == nullptr || t->dim->size != 2 || t->dim->perm[1] != count) {
    set_last_error("%s: the %s are not a tensor of two axes [samples, %zu]", operation, what,
                   count);
    return false;
  }
  *n = t->dim->perm[0];
  return true;
}

// The tensor form of step_block. The block is tested first because its row lengths are needed to
// check the two shapes; the rows of a two-axis tensor follow each other directly, so the row
// lengths also serve as the strides.
template <typename Block, typename Tensor>
int step_tensor(Block *block, const Tensor *inputs, const Tensor *targets, const char *operation) {
  if (block == nullptr) {
    set_last_error("%s: no block", operation);
    return -1;
  }
  size_t n = 0, m = 0;
  if (!two_axes(inputs, block->inputs, &n, "inputs", operation) ||
      !two_axes(targets, block->outputs, &m, "targets", operation))
    return -1;
  if (n != m) {
    set_last_error("%s: %zu inputs and %zu targets", operation, n, m);
    return -1;
  }
  return step_block(block, n, inputs->x, block->inputs, targets->x, block->outputs, operation);
}

// The output tensor must already exist with exactly one row per input sample; it is filled and
// never resized, and one with spare rows is refused as well.
template <typename Block, typename Tensor>
int predict_tensor(Block *block, const Tensor *inputs, Tensor *outputs, const char *operation) {
  if (block == nullptr) {
    set_last_error("%s: no block", operation);
    return -1;
  }
  size_t n = 0, m = 0;
  if (!two_axes(inputs, block->inputs, &n, "inputs", operation) ||
      !two_axes(static_cast<const Tensor *>(outputs), block->outputs, &m, "outputs", operation))
    return -1;
  if (n != m) {
    set_last_error("%s: %zu inputs and room for %zu outputs", operation, n, m);
    return -1;
  }
  return predict_block(block, n, inputs->x, block->inputs, outputs->x, block->outputs, operation);
}

// Chooses between the layers' own loss and the softmax cross entropy. Any other value is refused
// and leaves the block as it was.
template <typename Block>
int set_loss(Block *block, int loss, const char *operation) {
  if (block == nullptr || (loss != NEURONS_LOSS_LAYER && loss != NEURONS_LOSS_SOFTMAX_CROSS_ENTROPY)) {
    set_last_error("%s: %s", operation, block == nullptr ? "no block" : "an unknown loss");
    return -1;
  }
  block->loss = loss;
  // The outputs of the last pass were made under the previous loss, so they cannot be paired with
  // the new one's backward half. Even setting the same loss again discards the pass, and a new
  // forward half is needed; the stored error is kept.
  block->forward_n = 0;
  return 0;
}

}  // namespace

namespace neurons::detail {
// Entry points for other C++ code of the library, which cannot name the templates in the unnamed
// namespace. The caller passes its own operation name, so a failure is reported under the call the
// user made. Nothing is caught here; an exception passes on to the caller.
#define DEFINE_BLOCK_STEPS(S, C)                                                                \
  neurons_TYPE_##S *block_network(neurons_block_TYPE_##S *block) { return block->network; }     \
  int block_forward(neurons_block_TYPE_##S *block, size_t n, const C *inputs, size_t stride,     \
                    const char *operation) {                                                    \
    return forward_block(block, n, inputs, stride, operation);                                  \
  }                                                                                             \
  int block_mean_gradients(neurons_block_TYPE_##S *block, size_t n, const C *targets,            \
                           size_t stride, C *const *grads, const char *operation) {             \
    return gradients_block(block, n, targets, stride, grads, operation);                        \
  }
NEURONS_TENSOR_TYPES(DEFINE_BLOCK_STEPS)
#undef DEFINE_BLOCK_STEPS
}  // namespace neurons::detail

extern "C" {
// Declares `operation` and returns, so it has to be the last statement of a function and can
// appear there once. The body is evaluated inside a lambda that captures by reference, which is
// why it can use both the parameters and `operation`; `failure` is the value returned when the
// guard stops an exception.
#define GUARDED(name, failure, body)                                          \
  static const char operation[] = name;                                      \
  return neurons::detail::guard_c_boundary(operation, failure, [&] { return body; });

// The C interface for one element type. Calls that compute or allocate go through GUARDED, while
// the plain reads, set_loss and result do without it and pass their names directly. The size
// queries answer 0 for a null block and the error query NaN, without setting a last error.
#define DEFINE_BLOCK_BATCH(S, C)                                                                 \
  neurons_block_TYPE_##S *neurons_block_create_TYPE_##S(neurons_TYPE_##S *network,              \
                                                        size_t capacity) {                      \
    GUARDED("neurons_block_create_TYPE_" #S, static_cast<neurons_block_TYPE_##S *>(nullptr),   \
            (create_block<neurons_block_TYPE_##S>(network, capacity, operation)))               \
  }                                                                                              \
  void neurons_block_free_TYPE_##S(neurons_block_TYPE_##S *block) { free_block(block); }        \
  size_t neurons_block_inputs_TYPE_##S(const neurons_block_TYPE_##S *block) {                   \
    return block != nullptr ? block->inputs : 0;                                                 \
  }                                                                                              \
  size_t neurons_block_outputs_TYPE_##S(const neurons_block_TYPE_##S *block) {                  \
    return block != nullptr ? block->outputs : 0;                                                \
  }                                                                                              \
  size_t neurons_block_capacity_TYPE_##S(const neurons_block_TYPE_##S *block) {                 \
    return block != nullptr ? block->capacity : 0;                                               \
  }                                                                                              \
  int neurons_block_set_loss_TYPE_##S(neurons_block_TYPE_##S *block, int loss) {                \
    return set_loss(block, loss, "neurons_block_set_loss_TYPE_" #S);                             \
  }                                                                                              \
  int neurons_block_step_TYPE_##S(neurons_block_TYPE_##S *block, size_t n, const C *inputs,     \
                                  size_t input_stride, const C *targets,                        \
                                  size_t target_stride) {                                       \
    GUARDED("neurons_block_step_TYPE_" #S, -1,                                                   \
            step_block(block, n, inputs, input_stride, targets, target_stride, operation))       \
  }                                                                                              \
  int neurons_block_forward_TYPE_##S(neurons_block_TYPE_##S *block, size_t n, const C *inputs,  \
                                     size_t input_stride) {                                     \
    GUARDED("neurons_block_forward_TYPE_" #S, -1,                                                \
            forward_block(block, n, inputs, input_stride, operation))                            \
  }                                                                                              \
  int neurons_block_backward_TYPE_##S(neurons_block_TYPE_##S *block, size_t n,                  \
                                      const C *targets, size_t target_stride) {                 \
    GUARDED("neurons_block_backward_TYPE_" #S, -1,                                               \
            backward_block(block, n, targets, target_stride, operation))                         \
  }                                                                                              \
  int neurons_block_result_TYPE_##S(const neurons_block_TYPE_##S *block, size_t b, C *out) {    \
    return block_result(block, b, out, "neurons_block_result_TYPE_" #S);                         \
  }                                                                                              \
  C neurons_block_error_TYPE_##S(const neurons_block_TYPE_##S *block) {                         \
    return block != nullptr ? block->error : std::numeric_limits<C>::quiet_NaN();                \
  }                                                                                              \
  int neurons_block_predict_TYPE_##S(neurons_block_TYPE_##S *block, size_t n, const C *inputs,  \
                                     size_t input_stride, C *outputs, size_t output_stride) {   \
    GUARDED("neurons_block_predict_TYPE_" #S, -1,                                                \
            predict_block(block, n, inputs, input_stride, outputs, output_stride, operation))    \
  }                                                                                              \
  int neurons_block_step_tensor_TYPE_##S(neurons_block_TYPE_##S *block,                         \
                                         const tensor_TYPE_##S *inputs,                         \
                                         const tensor_TYPE_##S *targets) {                      \
    GUARDED("neurons_block_step_tensor_TYPE_" #S, -1,                                            \
            step_tensor(block, inputs, targets, operation))                                      \
  }                                                                                              \
  int neurons_block_predict_tensor_TYPE_##S(neurons_block_TYPE_##S *block,                      \
                                            const tensor_TYPE_##S *inputs,                      \
                                            tensor_TYPE_##S *outputs) {                         \
    GUARDED("neurons_block_predict_tensor_TYPE_" #S, -1,                                         \
            predict_tensor(block, inputs, outputs, operation))                                   \
  }
NEURONS_TENSOR_TYPES(DEFINE_BLOCK_BATCH)
#undef DEFINE_BLOCK_BATCH
#undef GUARDED
}
