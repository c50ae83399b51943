// Optimizers: the state of one network's weights (a step count and up to two arrays per weighted
// layer), the step from a set of mean gradients, and the ways of getting those gradients (one
// sample, a clone set's batch, a block batch). The state is saved as text.
#include "neurons/neuron/optimizers.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "neuron/detail/batch_gradients.h"
#include "neuron/detail/block_steps.h"
#include "neuron/detail/clone_network_walk.h"
#include "neuron/detail/layer_checks.h"
#include "neurons/neuron/batch_step.h"
#include "neurons/neuron/one_sample.h"
#include "runtime/detail/c_boundary.h"
#include "runtime/detail/file_writer.h"
#include "runtime/detail/last_error.h"

namespace {

using neurons::detail::last_layer;
using neurons::detail::set_last_error;

// Keeps the training state of one network apart from the network itself and turns mean gradients
// into weight changes. Every training route first checks that the network fits the optimizer, then
// brings the gradients into the optimizer's own scratch arrays, and only then calls apply_step,
// the one place where weights, moments and the step count change together. A route that fails
// earlier therefore leaves the optimizer's moments and step count as they were. Saving writes the
// settings, step count and moments as lines of text in a fixed order, and read_optimizer demands
// that same order before it builds anything.
constexpr const char *kFormat = "neurons-optimizer";
// The reader accepts this number alone, so a change to the lines written by optimizer_text needs a
// new number here and a matching change in read_optimizer.
constexpr unsigned long kVersion = 1;
// Indexed by the kind constant itself: saving writes kKindNames[kind], and reading turns the
// position of the matching name back into the kind. The order must therefore follow the constants,
// and the reader's loop bound of 4 must follow the length.
constexpr const char *kKindNames[] = {"sgd", "momentum", "rmsprop", "adam"};

// Index k in each of the arrays means layer k + 1 of the network, since the input layer has no
// weights. The settings stay in double as they were given, which is what gets saved, while lr to
// clip_norm are the same values in the element type, which is what a step computes with. The two
// copies must be changed together.
template <typename T>
struct optimizer_record {
  neurons_optimizer_settings settings;
  T lr, momentum, decay, epsilon, weight_decay, clip_norm;
  size_t steps;
  std::vector<size_t> counts;        // weights of every weighted layer
  std::vector<std::vector<T>> v, s;  // first and second moments (only the kind's own)
  std::vector<std::vector<T>> grads; // scratch for the gradients of one step
};

}  // namespace

// The struct sits outside the unnamed namespace because the extern "C" functions take and return
// it by this name. It adds nothing to the record, so the templates reach the fields directly
// through Opt.
#define DEFINE_OPTIMIZER_RECORD(S, C) \
  struct neurons_optimizer_TYPE_##S : optimizer_record<C> {};
NEURONS_TENSOR_TYPES(DEFINE_OPTIMIZER_RECORD)
#undef DEFINE_OPTIMIZER_RECORD

namespace {

// These two predicates decide which settings are checked, which moment arrays are allocated and
// which rows a saved text must hold. They have to agree with the arrays each case of
// update_weights touches: a kind that used v without being listed here would write through an
// empty vector.
bool uses_first(int kind) { return kind == NEURONS_OPTIMIZER_MOMENTUM || kind == NEURONS_OPTIMIZER_ADAM; }
bool uses_second(int kind) { return kind == NEURONS_OPTIMIZER_RMSPROP || kind == NEURONS_OPTIMIZER_ADAM; }

// Why the settings cannot make an optimizer, or null.
const char *bad_settings(const neurons_optimizer_settings &s) {
  // The range test relies on the kinds being consecutive from SGD to ADAM. Past this point the
  // kind can index kKindNames, and update_weights can treat its default case as Adam.
  if (s.kind < NEURONS_OPTIMIZER_SGD || s.kind > NEURONS_OPTIMIZER_ADAM) return "an unknown kind";
  if (!std::isfinite(s.learning_rate) || s.learning_rate < 0) return "a learning rate not finite or below 0";
  // Written as the negation of the wanted range so that NaN is refused too, since every comparison
  // with NaN is false. A momentum of exactly 1 would make Adam's correction 1 - 1^t equal to 0,
  // and the step divides by it. Kinds that do not use the value are not checked for it.
  if (uses_first(s.kind) && !(s.momentum >= 0 && s.momentum < 1)) return "a momentum outside [0, 1)";
  // As with the momentum, a decay of 1 would leave Adam's second correction at 0; it would also
  // keep s at its starting 0 for ever, since the new square is weighted by 1 - decay.
  if (uses_second(s.kind) && !(s.decay >= 0 && s.decay < 1)) return "a decay outside [0, 1)";
  // Epsilon is what keeps the divisor above 0 for a weight whose gradients have all been 0, where
  // s is 0 as well.
  if (uses_second(s.kind) && !(s.epsilon > 0 && std::isfinite(s.epsilon))) return "an epsilon not above 0";
  if (!std::isfinite(s.weight_decay) || s.weight_decay < 0) return "a weight decay not finite or below 0";
  if (!std::isfinite(s.clip_norm) || s.clip_norm < 0) return "a clipping norm not finite or below 0";
  return nullptr;
}

// The conversion to the element type happens once here, so the update loops never mix double into
// their arithmetic.
template <typename Opt, typename T>
void take_settings(Opt *opt, const neurons_optimizer_settings &s) {
  opt->settings = s;
  opt->lr = static_cast<T>(s.learning_rate);
  opt->momentum = static_cast<T>(s.momentum);
  opt->decay = static_cast<T>(s.decay);
  opt->epsilon = static_cast<T>(s.epsilon);
  opt->weight_decay = static_cast<T>(s.weight_decay);
  opt->clip_norm = static_cast<T>(s.clip_norm);
}

// Used both for a new optimizer and for one read from text. The caller owns the result, which
// neurons_optimizer_free releases with delete.
template <typename Opt, typename T>
Opt *make_optimizer(const neurons_optimizer_settings &s, std::vector<size_t> counts) {
  auto *opt = new Opt();
  take_settings<Opt, T>(opt, s);
  opt->steps = 0;
  opt->counts = std::move(counts);
  const size_t layers = opt->counts.size();
  opt->v.resize(layers);
  opt->s.resize(layers);
  opt->grads.resize(layers);
  // Moments start at 0, the state Adam's bias correction assumes. An array the kind does not use
  // stays empty, and optimizer_text relies on that to leave its row out. The gradient scratch is
  // sized for every kind, so a step does not have to allocate it.
  for (size_t k = 0; k < layers; ++k) {
    if (uses_first(s.kind)) opt->v[k].assign(opt->counts[k], T(0));
    if (uses_second(s.kind)) opt->s[k].assign(opt->counts[k], T(0));
    opt->grads[k].assign(opt->counts[k], T(0));
  }
  return opt;
}

// The number of weights per layer is all that is taken from the network; no pointer to it is kept.
// That is why each later call is given the network again and checks it with fits_network.
template <typename Opt, typename Layer>
Opt *create_optimizer(const Layer *network, const neurons_optimizer_settings *s,
                      const char *operation) {
  using T = decltype(Layer::learning_rate);
  if (network == nullptr || s == nullptr) {
    set_last_error("%s: no %s", operation, network == nullptr ? "network" : "settings");
    return nullptr;
  }
  if (const char *why = bad_settings(*s)) {
    set_last_error("%s: %s", operation, why);
    return nullptr;
  }
  if (network->next == nullptr) {
    set_last_error("%s: the network has no weighted layer", operation);
    return nullptr;
  }
  std::vector<size_t> counts;
  // Starts after the input layer, which has no incoming weights. The counts gathered so far give
  // the number of the layer in the message: with two already stored, the one that fails is layer
  // 3.
  for (const Layer *l = network->next; l != nullptr; l = l->next) {
    if (l->weight_in == nullptr) {
      set_last_error("%s: layer %zu has no weights", operation, counts.size() + 1);
      return nullptr;
    }
    counts.push_back(l->weight_in->dim->rank);
  }
  return make_optimizer<Opt, T>(*s, std::move(counts));
}

// Whether the network's weights are those the optimizer was made for.
template <typename Opt, typename Layer>
bool fits_network(const Opt *opt, const Layer *network, const char *operation) {
  // Only the number of weights per layer is compared, not their shape or which network they belong
  // to, so another network with the same counts is accepted.
  if (opt == nullptr || network == nullptr) {
    set_last_error("%s: no %s", operation, opt == nullptr ? "optimizer" : "network");
    return false;
  }
  size_t k = 0;
  for (const Layer *l = network->next; l != nullptr; l = l->next, ++k) {
    // The test on k comes first because it guards the read of counts[k] when the network has more
    // layers than the optimizer.
    if (k >= opt->counts.size() || l->weight_in == nullptr ||
        l->weight_in->dim->rank != opt->counts[k]) {
      set_last_error("%s: layer %zu of the network does not have the optimizer's weights",
                     operation, k + 1);
      return false;
    }
  }
  // A network that is too long has already failed inside the loop, so this catches one that ends
  // early.
  if (k != opt->counts.size()) {
    set_last_error("%s: the network has %zu weighted layers, the optimizer %zu", operation, k,
                   opt->counts.size());
    return false;
  }
  return true;
}

// The update of one layer's weights from its gradients, one loop per kind so that each loop is a
// plain run of element-wise operations.
template <typename T>
void update_weights(int kind, size_t count, T *__restrict w, T *__restrict g, T *__restrict v,
                    T *__restrict s, T lr, T mu, T rho, T eps, T wd, T c1, T c2) {
  // Decay is added to the gradient before the rule of the kind runs, so for the kinds with moments
  // it passes through them as well. With wd 0.1, a weight of 2 and a gradient of 0.5, the rule
  // sees 0.7.
  if (wd > 0)
    for (size_t p = 0; p < count; ++p) g[p] = g[p] + wd * w[p];
  // The pointer for a moment the kind does not keep comes from an empty vector and must not be
  // read, so each case may touch only the arrays that uses_first and uses_second grant it.
  switch (kind) {
    case NEURONS_OPTIMIZER_SGD:
      for (size_t p = 0; p < count; ++p) w[p] = w[p] - lr * g[p];
      break;
    case NEURONS_OPTIMIZER_MOMENTUM:
      // v is a running sum, not an average: the gradient is not scaled by 1 - mu. With mu 0.9 and
      // a constant gradient of 1, v is 1, then 1.9, then 2.71, and the weight moves by lr times
      // that.
      for (size_t p = 0; p < count; ++p) {
        v[p] = mu * v[p] + g[p];
        w[p] = w[p] - lr * v[p];
      }
      break;
    case NEURONS_OPTIMIZER_RMSPROP:
      // Each step is divided by the root of the averaged square, without correcting for the zero
      // start. With rho 0.99 and a first gradient of 2, s becomes 0.04, its root 0.2, and the
      // weight moves by about 10 times lr.
      for (size_t p = 0; p < count; ++p) {
        s[p] = rho * s[p] + (T(1) - rho) * g[p] * g[p];
        w[p] = w[p] - lr * g[p] / (std::sqrt(s[p]) + eps);
      }
      break;
    // Adam. c1 and c2 undo the pull of the zero start on both averages. On step 1 with mu 0.9, rho
    // 0.999 and a gradient of 2, v is 0.2 and s is 0.004; divided by 0.1 and 0.001 they give 2 and
    // 4, so the weight moves by about 2 / 2 = 1 times lr.
    default:
      for (size_t p = 0; p < count; ++p) {
        v[p] = mu * v[p] + (T(1) - mu) * g[p];
        s[p] = rho * s[p] + (T(1) - rho) * g[p] * g[p];
        w[p] = w[p] - lr * (v[p] / c1) / (std::sqrt(s[p] / c2) + eps);
      }
  }
}

// The step of the header's definition, with g the mean gradients of every layer (changed in
// place by clipping and weight decay).
template <typename Opt, typename Layer, typename T>
void apply_step(Opt *opt, Layer *network, T *const *g) {
  const int kind = opt->settings.kind;
  const size_t layers = opt->counts.size();
  // A clip_norm of 0 turns clipping off. The norm is taken over the gradients of all layers
  // together and one scale is applied to them all, so their direction is kept: gradients 3 and 4
  // have norm 5, and a limit of 1 makes them 0.6 and 0.8. Weight decay is added later, in
  // update_weights, so it is not counted in the norm.
  if (opt->clip_norm > 0) {
    T sum = 0;
    for (size_t k = 0; k < layers; ++k)
      for (size_t p = 0; p < opt->counts[k]; ++p) sum = sum + g[k][p] * g[k][p];
    const T norm = std::sqrt(sum);
    if (norm > opt->clip_norm) {
      const T scale = opt->clip_norm / norm;
      for (size_t k = 0; k < layers; ++k)
        for (size_t p = 0; p < opt->counts[k]; ++p) g[k][p] = g[k][p] * scale;
    }
  }
  // Counted before the corrections are computed, so the first step uses t = 1. With t = 0 both
  // corrections would be 0 and Adam would divide by them. Nothing after this line returns early,
  // so the count and the weights move together.
  ++opt->steps;
  const T lr = opt->lr, mu = opt->momentum, rho = opt->decay, eps = opt->epsilon;
  const T wd = opt->weight_decay;
  T c1 = 1, c2 = 1;
  // The other kinds do not read c1 and c2, so the powers are computed for Adam alone, once per
  // step and not per weight.
  if (kind == NEURONS_OPTIMIZER_ADAM) {
    const T t = static_cast<T>(opt->steps);
    c1 = T(1) - std::pow(mu, t);
    c2 = T(1) - std::pow(rho, t);
  }
  // The layer and k advance in step, row k belonging to layer k + 1. There is no check for a null
  // layer or a null weight_in here: callers must have passed fits_network first.
  Layer *l = network->next;
  for (size_t k = 0; k < layers; ++k, l = l->next)
    update_weights(kind, opt->counts[k], l->weight_in->x, g[k], opt->v[k].data(),
                   opt->s[k].data(), lr, mu, rho, eps, wd, c1, c2);
}

// The row pointers lead into the optimizer's own scratch, so they hold only while grads is not
// resized and the optimizer lives. The gradient routines write through them and apply_step then
// reads and changes the same memory.
template <typename Opt>
auto gradient_rows(Opt *opt) {
  using T = typename decltype(opt->grads)::value_type::value_type;
  std::vector<T *> rows(opt->grads.size());
  for (size_t k = 0; k < rows.size(); ++k) rows[k] = opt->grads[k].data();
  return rows;
}

// Takes gradients the caller has already averaged, one array per weighted layer, each as long as
// that layer's weight count.
template <typename Opt, typename Layer, typename T>
int apply_given(Opt *opt, Layer *network, const T *const *gradients, const char *operation) {
  if (!fits_network(opt, network, operation)) return -1;
  if (gradients == nullptr) {
    set_last_error("%s: no gradients", operation);
    return -1;
  }
  // The gradients are copied because apply_step clips and decays them in place, and the caller's
  // arrays are const. A null row found part way through has changed only the scratch, so the
  // weights, moments and step count are still as before.
  for (size_t k = 0; k < opt->counts.size(); ++k) {
    if (gradients[k] == nullptr) {
      set_last_error("%s: no gradient for layer %zu", operation, k + 1);
      return -1;
    }
    std::memcpy(opt->grads[k].data(), gradients[k], opt->counts[k] * sizeof(T));
  }
  auto rows = gradient_rows(opt);
  apply_step(opt, network, rows.data());
  return 0;
}

// The C functions carry the element type in their name, which a template cannot spell. These
// overloads let it call one name and have the argument type choose. gradient_of uses the layer's
// own product function to fill weight_out from the layer's input and error term, so it needs a
// finished forward pass and calc_delta.
#define DEFINE_ONE_SAMPLE_CALLS(S, C)                                                      \
  C *run_sample(neurons_TYPE_##S *n, const C *x) { return neurons_run_TYPE_##S(n, x); }  \
  void gradient_of(neurons_TYPE_##S *l) {                                                  \
    l->func_prod(&l->weight_out, l->input, l->delta_out, l->nb_prod_thread);               \
  }                                                                                        \
  int forward_clones(cloneuronset_TYPE_##S *s, const tensor_TYPE_##S *const *in) {         \
    return neurons_batch_forward_cloneuronset_TYPE_##S(s, in);                             \
  }
NEURONS_TENSOR_TYPES(DEFINE_ONE_SAMPLE_CALLS)
#undef DEFINE_ONE_SAMPLE_CALLS

// One online step: the error terms of the sample with the weights as they were, each layer's
// gradient in its `weight_out`, then the optimizer's step with those.
template <typename Opt, typename Layer, typename T>
int train_sample(Opt *opt, Layer *network, const T *input, const T *target,
                 const char *operation) {
  // The fit is checked before the forward pass, so a mismatched network keeps its loaded sample
  // and outputs untouched.
  if (!fits_network(opt, network, operation)) return -1;
  if (input == nullptr || target == nullptr) {
    set_last_error("%s: no %s", operation, input == nullptr ? "input" : "target");
    return -1;
  }
  char why[160];
  if (neurons::detail::network_cannot_compute(network, true, why, sizeof why)) {
    set_last_error("%s: %s", operation, why);
    return -1;
  }
  // The run makes its own checks and records its own message, so a null result is only passed on.
  // It loads the input and no target, which is why the target is copied in separately below.
  if (run_sample(network, input) == nullptr) return -1;
  Layer *last = last_layer(network);
  std::memcpy(last->target->x, target, last->target->dim->rank * sizeof(T));
  // The error terms go from the last layer back to the first weighted one, because a hidden
  // layer's term is built from the layer after it. No weight changes in this loop, unlike
  // learning_online, which updates each layer straight after its term.
  for (Layer *l = last; l != network; l = l->previous) neurons::detail::calc_delta(l);
  size_t k = 0;
  for (Layer *l = network->next; l != nullptr; l = l->next, ++k) {
    gradient_of(l);
    // The product function is the layer's own, so its result is checked before that many values
    // are copied. Returning here is still ahead of apply_step, so no weight has moved.
    if (l->weight_out == nullptr || l->weight_out->dim->rank != opt->counts[k]) {
      set_last_error("%s: layer %zu gave no gradient", operation, k + 1);
      return -1;
    }
    std::memcpy(opt->grads[k].data(), l->weight_out->x, opt->counts[k] * sizeof(T));
  }
  auto rows = gradient_rows(opt);
  apply_step(opt, network, rows.data());
  return 0;
}

// Expects the clones to have been through a forward pass already, either by step_clones or by the
// caller. The gradients are averaged over the set, and the step is taken on the weights of
// set->base.
template <typename Opt, typename Set, typename Tensor>
int backward_clones(Opt *opt, Set *set, const Tensor *const *targets, const char *operation) {
  if (set == nullptr) {
    set_last_error("%s: no clone set", operation);
    return -1;
  }
  if (!fits_network(opt, set->base, operation)) return -1;
  // An empty set succeeds without a step: the step count does not advance, so Adam's corrections
  // are unaffected.
  if (set->nb_clones == 0) return 0;
  auto rows = gradient_rows(opt);
  if (neurons::detail::batch_mean_gradients(set, targets, rows.data(), operation) != 0) return -1;
  apply_step(opt, set->base, rows.data());
  return 0;
}

template <typename Opt, typename Set, typename Tensor>
int step_clones(Opt *opt, Set *set, const Tensor *const *inputs, const Tensor *const *targets,
                const char *operation) {
  if (set == nullptr) {
    set_last_error("%s: no clone set", operation);
    return -1;
  }
  // Both this check and the one for targets come before the forward pass so that a call bound to
  // fail does no computing. backward_clones checks the fit again because it is also called on its
  // own.
  if (!fits_network(opt, set->base, operation)) return -1;
  if (targets == nullptr) {
    set_last_error("%s: no targets", operation);
    return -1;
  }
  if (forward_clones(set, inputs) != 0) return -1;
  return backward_clones(opt, set, targets, operation);
}

// The block counterpart of backward_clones: the forward pass over the n samples must have been
// done, and the weights that change are those of the network the block reports.
template <typename Opt, typename Block, typename T>
int backward_on_block(Opt *opt, Block *block, size_t n, const T *targets, size_t stride,
                      const char *operation) {
  if (block == nullptr) {
    set_last_error("%s: no block", operation);
    return -1;
  }
  if (!fits_network(opt, neurons::detail::block_network(block), operation)) return -1;
  auto rows = gradient_rows(opt);
  if (neurons::detail::block_mean_gradients(block, n, targets, stride, rows.data(), operation) !=
      0)
    return -1;
  apply_step(opt, neurons::detail::block_network(block), rows.data());
  return 0;
}

template <typename Opt, typename Block, typename T>
int step_on_block(Opt *opt, Block *block, size_t n, const T *inputs, size_t input_stride,
                  const T *targets, size_t target_stride, const char *operation) {
  if (block == nullptr) {
    set_last_error("%s: no block", operation);
    return -1;
  }
  // Same order as step_clones: what can be refused is refused before the forward pass, then the
  // backward half repeats its own checks.
  if (!fits_network(opt, neurons::detail::block_network(block), operation)) return -1;
  if (targets == nullptr) {
    set_last_error("%s: no targets", operation);
    return -1;
  }
  if (neurons::detail::block_forward(block, n, inputs, input_stride, operation) != 0) return -1;
  return backward_on_block(opt, block, n, targets, target_stride, operation);
}

// ---- files ----

template <typename T>
std::string hex(T v) {
  // Hexadecimal notation writes the binary value without decimal rounding, so a float or double
  // reads back exactly; 0.5 is written as 0x1p-1. The 64 bytes are ample for a double in this
  // form.
  char text[64];
  std::snprintf(text, sizeof text, "%a", static_cast<double>(v));
  return text;
}

// The sequence of lines is the format: read_optimizer asks for each key in this order and fails at
// the first that differs, so the two functions must be changed together.
template <typename Opt, typename T>
std::string optimizer_text(const Opt *opt, const char *suffix) {
  std::string out;
  auto line = [&](const std::string &s) { out += s + '\n'; };
  line(std::string(kFormat) + ' ' + std::to_string(kVersion));
  line(std::string("type ") + suffix);
  line(std::string("kind ") + kKindNames[opt->settings.kind]);
  line("learning_rate " + hex(opt->settings.learning_rate));
  line("momentum " + hex(opt->settings.momentum));
  line("decay " + hex(opt->settings.decay));
  line("epsilon " + hex(opt->settings.epsilon));
  line("weight_decay " + hex(opt->settings.weight_decay));
  line("clip_norm " + hex(opt->settings.clip_norm));
  line("steps " + std::to_string(opt->steps));
  line("layers " + std::to_string(opt->counts.size()));
  for (size_t k = 0; k < opt->counts.size(); ++k) {
    line("layer " + std::to_string(k + 1) + ' ' + std::to_string(opt->counts[k]));
    // The address of the array tells which of the two is being written. An array the kind does not
    // keep is empty and gets no row, so an SGD optimizer has only its "layer" lines here.
    for (const auto *state : {&opt->v[k], &opt->s[k]}) {
      if (state->empty()) continue;
      std::string row = state == &opt->v[k] ? "first" : "second";
      for (T x : *state) row += ' ' + hex(x);
      line(row);
    }
  }
  line("end");
  return out;
}

template <typename Opt, typename T>
int save_optimizer(const Opt *opt, const char *path, const char *suffix, const char *operation) {
  if (opt == nullptr || path == nullptr) {
    set_last_error("%s: no %s given", operation, opt == nullptr ? "optimizer" : "path");
    return -1;
  }
  neurons::detail::whole_file file;
  // The chain stops at the first failure, so the file takes the destination's name only after the
  // whole text has been written, and reason() speaks for whichever part failed.
  if (!file.create(path) || !file.write(optimizer_text<Opt, T>(opt, suffix)) ||
      !file.place_replacing()) {
    set_last_error("%s: %s", operation, file.reason().c_str());
    return -1;
  }
  return 0;
}

// Reads "key value" lines; every failure names the line.
class optimizer_reader {
 public:
  // Keeps the stream by reference and both strings as bare pointers, so they must outlive the
  // reader.
  optimizer_reader(std::istream &in, const char *path, const char *operation)
      : in_(in), path_(path), operation_(operation) {}

  // Only the first failure is recorded. A caller may therefore call fail again with a broader
  // reason after a helper has already failed, as the "steps" and "layers" checks do, without
  // losing the more exact message. It returns false so that it can end a bool function directly.
  bool fail(const char *why) {
    if (ok_) set_last_error("%s: %s: line %zu: %s", operation_, path_, line_, why);
    ok_ = false;
    return false;
  }
  // The next line's words, its first being key.
  bool next(const char *key, std::vector<std::string> &words) {
    if (!ok_) return false;
    std::string text;
    if (!std::getline(in_, text)) return ++line_, fail("the file ends early");
    ++line_;
    std::istringstream ws(text);
    words.clear();
    for (std::string w; ws >> w;) words.push_back(w);
    if (words.empty() || words[0] != key) {
      std::snprintf(expected_, sizeof expected_, "\"%s\" expected", key);
      return fail(expected_);
    }
    return true;
  }
  // Accepts the hexadecimal form that saving writes as well as ordinary decimals. The whole word
  // must be used up, so "1.5x" is refused, and errno is cleared first because strtod sets it on a
  // range error but never resets it.
  bool number(const std::string &text, double &v) {
    errno = 0;
    char *end = nullptr;
    v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE) return fail("a bad number");
    return true;
  }
  bool count(const std::string &text, size_t &v) {
    // Allowing digits alone keeps out a minus sign, which stoull would accept and wrap to a huge
    // value. The limit of 19 digits keeps the number below 2^64, about 1.8e19, so stoull cannot
    // throw for being out of range.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
      return fail("a bad count");
    v = std::stoull(text);
    return true;
  }
  bool value(const char *key, double &v) {
    std::vector<std::string> w;
    if (!next(key, w)) return false;
    if (w.size() != 2) return fail("one number expected");
    return number(w[1], v);
  }

 private:
  std::istream &in_;
  const char *path_;
  const char *operation_;
  size_t line_ = 0;
  bool ok_ = true;
  char expected_[64];
};

// The optimizer the text in `in` holds; name is what error messages call it (a path, "the text").
template <typename Opt, typename T>
Opt *read_optimizer(std::istream &in, const char *name, const char *suffix, const char *operation) {
  // Everything is parsed into local variables and the optimizer is made only after "end" has been
  // read, so the early returns have nothing to free and a partly read text never yields an
  // optimizer.
  optimizer_reader r(in, name, operation);
  std::vector<std::string> w;
  if (!r.next(kFormat, w)) return nullptr;
  if (w.size() != 2 || w[1] != std::to_string(kVersion)) {
    r.fail("a version this library does not read");
    return nullptr;
  }
  if (!r.next("type", w)) return nullptr;
  if (w.size() != 2 || w[1] != suffix) {
    r.fail("another element type");
    return nullptr;
  }
  neurons_optimizer_settings s{};
  if (!r.next("kind", w)) return nullptr;
  // Stays at -1 unless the line has exactly two words and the second is a known name.
  s.kind = -1;
  for (int k = 0; k < 4; ++k)
    if (w.size() == 2 && w[1] == kKindNames[k]) s.kind = k;
  if (s.kind < 0) {
    r.fail("an unknown kind");
    return nullptr;
  }
  // All six settings are required whatever the kind, and the chain reads them in the order they
  // were saved.
  if (!r.value("learning_rate", s.learning_rate) || !r.value("momentum", s.momentum) ||
      !r.value("decay", s.decay) || !r.value("epsilon", s.epsilon) ||
      !r.value("weight_decay", s.weight_decay) || !r.value("clip_norm", s.clip_norm))
    return nullptr;
  // A text passes the same checks as settings given to create. The line reported is that of
  // clip_norm, the last one read, whichever setting is at fault.
  if (const char *why = bad_settings(s)) {
    r.fail(why);
    return nullptr;
  }
  size_t steps = 0, layers = 0;
  if (!r.next("steps", w) || w.size() != 2 || !r.count(w[1], steps)) return r.fail("a step count expected"), nullptr;
  // The layer count is bounded before it sizes the vectors below, so a damaged number cannot ask
  // for an enormous allocation at this point.
  if (!r.next("layers", w) || w.size() != 2 || !r.count(w[1], layers) || layers == 0 ||
      layers > 4096)
    return r.fail("a layer count expected"), nullptr;
  std::vector<size_t> counts(layers);
  std::vector<std::vector<T>> first(layers), second(layers);
  for (size_t k = 0; k < layers; ++k) {
    size_t index = 0;
    // The index must run 1, 2, 3 without gaps, which catches layers that are missing, repeated or
    // out of order.
    if (!r.next("layer", w) || w.size() != 3 || !r.count(w[1], index) || index != k + 1 ||
        !r.count(w[2], counts[k]))
      return r.fail("\"layer <index> <weights>\" expected"), nullptr;
    for (auto *state : {&first[k], &second[k]}) {
      // The kind alone decides which rows must follow; a row it does not use is then met as a
      // wrong key by the next read.
      const bool wanted = state == &first[k] ? uses_first(s.kind) : uses_second(s.kind);
      if (!wanted) continue;
      if (!r.next(state == &first[k] ? "first" : "second", w)) return nullptr;
      // The row holds its key and then one word per weight, so 3 weights need 4 words. Comparing
      // before the resize ties the allocation to values that are really present in the text.
      if (w.size() != counts[k] + 1) return r.fail("another number of values than weights"), nullptr;
      state->resize(counts[k]);
      for (size_t p = 0; p < counts[k]; ++p) {
        double v = 0;
        if (!r.number(w[p + 1], v)) return nullptr;
        (*state)[p] = static_cast<T>(v);
      }
    }
  }
  if (!r.next("end", w)) return nullptr;
  Opt *opt = make_optimizer<Opt, T>(s, counts);
  // make_optimizer starts at step 0, so the saved count has to be put back for Adam to go on with
  // the corrections it had reached: after 10 saved steps the next one uses t = 11.
  opt->steps = steps;
  for (size_t k = 0; k < layers; ++k) {
    // The moments read replace the zeros of the same length that make_optimizer set up. Arrays the
    // kind does not use are left empty, as in a new optimizer.
    if (uses_first(s.kind)) opt->v[k] = std::move(first[k]);
    if (uses_second(s.kind)) opt->s[k] = std::move(second[k]);
  }
  return opt;
}

template <typename Opt, typename T>
Opt *load_optimizer(const char *path, const char *suffix, const char *operation) {
  if (path == nullptr) {
    set_last_error("%s: no path given", operation);
    return nullptr;
  }
  // only a regular file is read: a FIFO or a device could block the open or never end
  struct stat st {};
  if (stat(path, &st) != 0) {
    neurons::detail::set_last_error_errno(operation, path, errno);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    set_last_error("%s: %s: not a regular file", operation, path);
    return nullptr;
  }
  std::ifstream in(path);
  if (!in) {
    // Opening a stream is not bound to set errno, so ENOENT stands in when there is no system
    // cause to report.
    neurons::detail::set_last_error_errno(operation, path, errno != 0 ? errno : ENOENT);
    return nullptr;
  }
  return read_optimizer<Opt, T>(in, path, suffix, operation);
}

template <typename Opt, typename T>
size_t optimizer_to_text(const Opt *opt, char *buffer, size_t size, const char *suffix,
                         const char *operation) {
  // A null buffer is allowed only with a size of 0, which serves to ask for the length needed.
  if (opt == nullptr || (buffer == nullptr && size != 0)) {
    set_last_error("%s: no %s given", operation, opt == nullptr ? "optimizer" : "buffer");
    return 0;
  }
  const std::string text = optimizer_text<Opt, T>(opt, suffix);
  // The result is cut to fit and always terminated, while the return value is the full length
  // without the terminator. For a text of 300 characters, a buffer of 100 receives 99 and a
  // terminator and the call returns 300, so a result not below size means the text was cut. A
  // return of 0 means failure.
  if (size != 0) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return text.size();
}

template <typename Opt, typename T>
Opt *optimizer_from_text(const char *text, size_t length, const char *suffix,
                         const char *operation) {
  if (text == nullptr) {
    set_last_error("%s: no text given", operation);
    return nullptr;
  }
  // Exactly length bytes are copied, so the caller's text needs no terminator.
  std::istringstream in(std::string(text, length));
  return read_optimizer<Opt, T>(in, "the text", suffix, operation);
}

}  // namespace

extern "C" {

// Fields not set for a kind stay 0, which for weight_decay and clip_norm means off.
neurons_optimizer_settings neurons_optimizer_defaults(int kind) {
  neurons_optimizer_settings s{};
  s.kind = kind;
  switch (kind) {
    case NEURONS_OPTIMIZER_SGD:
      s.learning_rate = 0.01;
      break;
    case NEURONS_OPTIMIZER_MOMENTUM:
      s.learning_rate = 0.01;
      s.momentum = 0.9;
      break;
    case NEURONS_OPTIMIZER_RMSPROP:
      s.learning_rate = 0.01;
      s.decay = 0.99;
      s.epsilon = 1e-8;
      break;
    case NEURONS_OPTIMIZER_ADAM:
      s.learning_rate = 0.001;
      s.momentum = 0.9;
      s.decay = 0.999;
      s.epsilon = 1e-8;
      break;
    default:
      // A kind of -1 is refused by bad_settings, so the result of an unknown kind cannot be used
      // to create an optimizer by accident.
      s.kind = -1;
  }
  return s;
}

// Expands to a declaration and a return, so it must be the whole body of its function. The body
// expression can use the name operation declared here, which gives its error messages the public
// function's name. A body whose template arguments contain a comma has to be wrapped in
// parentheses, or the preprocessor would split it into several macro arguments.
#define GUARDED(name, failure, body)                     \
  static const char operation[] = name;                 \
  return neurons::detail::guard_c_boundary(operation, failure, [&] { return body; });

// Queries accept a null optimizer: the settings then come back with kind -1 and the step count as
// 0, and freeing null does nothing. Setting the learning rate changes both the double that is
// saved and the element-type copy that steps use, and it keeps the moments and the step count, so
// the rate can be varied during training.
#define DEFINE_OPTIMIZERS(S, C)                                                                  \
  neurons_optimizer_TYPE_##S *neurons_optimizer_create_TYPE_##S(                                \
      const neurons_TYPE_##S *network, const neurons_optimizer_settings *settings) {            \
    GUARDED("neurons_optimizer_create_TYPE_" #S, static_cast<neurons_optimizer_TYPE_##S *>(nullptr), \
            (create_optimizer<neurons_optimizer_TYPE_##S>(network, settings, operation)))       \
  }                                                                                              \
  void neurons_optimizer_free_TYPE_##S(neurons_optimizer_TYPE_##S *opt) { delete opt; }         \
  neurons_optimizer_settings neurons_optimizer_settings_TYPE_##S(                               \
      const neurons_optimizer_TYPE_##S *opt) {                                                  \
    return opt != nullptr ? opt->settings : neurons_optimizer_defaults(-1);                     \
  }                                                                                              \
  int neurons_optimizer_set_learning_rate_TYPE_##S(neurons_optimizer_TYPE_##S *opt,             \
                                                   double rate) {                               \
    if (opt == nullptr || !std::isfinite(rate) || rate < 0) {                                   \
      set_last_error("neurons_optimizer_set_learning_rate_TYPE_" #S ": %s",                     \
                     opt == nullptr ? "no optimizer" : "a learning rate not finite or below 0"); \
      return -1;                                                                                 \
    }                                                                                            \
    opt->settings.learning_rate = rate;                                                          \
    opt->lr = static_cast<C>(rate);                                                              \
    return 0;                                                                                    \
  }                                                                                              \
  size_t neurons_optimizer_steps_TYPE_##S(const neurons_optimizer_TYPE_##S *opt) {              \
    return opt != nullptr ? opt->steps : 0;                                                      \
  }                                                                                              \
  int neurons_optimizer_apply_TYPE_##S(neurons_optimizer_TYPE_##S *opt,                         \
                                       neurons_TYPE_##S *network, const C *const *gradients) {  \
    GUARDED("neurons_optimizer_apply_TYPE_" #S, -1,                                              \
            apply_given(opt, network, gradients, operation))                                     \
  }                                                                                              \
  int neurons_optimizer_train_TYPE_##S(neurons_optimizer_TYPE_##S *opt,                         \
                                       neurons_TYPE_##S *network, const C *input,               \
                                       const C *target) {                                       \
    GUARDED("neurons_optimizer_train_TYPE_" #S, -1,                                              \
            train_sample(opt, network, input, target, operation))                                \
  }                                                                                              \
  int neurons_optimizer_step_cloneuronset_TYPE_##S(                                             \
      neurons_optimizer_TYPE_##S *opt, cloneuronset_TYPE_##S *set,                              \
      const tensor_TYPE_##S *const *inputs, const tensor_TYPE_##S *const *targets) {            \
    GUARDED("neurons_optimizer_step_cloneuronset_TYPE_" #S, -1,                                  \
            step_clones(opt, set, inputs, targets, operation))                                   \
  }                                                                                              \
  int neurons_optimizer_backward_cloneuronset_TYPE_##S(                                         \
      neurons_optimizer_TYPE_##S *opt, cloneuronset_TYPE_##S *set,                              \
      const tensor_TYPE_##S *const *targets) {                                                  \
    GUARDED("neurons_optimizer_backward_cloneuronset_TYPE_" #S, -1,                              \
            backward_clones(opt, set, targets, operation))                                       \
  }                                                                                              \
  int neurons_optimizer_step_block_TYPE_##S(neurons_optimizer_TYPE_##S *opt,                    \
                                            neurons_block_TYPE_##S *block, size_t n,            \
                                            const C *inputs, size_t input_stride,               \
                                            const C *targets, size_t target_stride) {           \
    GUARDED("neurons_optimizer_step_block_TYPE_" #S, -1,                                         \
            step_on_block(opt, block, n, inputs, input_stride, targets, target_stride,           \
                          operation))                                                            \
  }                                                                                              \
  int neurons_optimizer_backward_block_TYPE_##S(neurons_optimizer_TYPE_##S *opt,                \
                                                neurons_block_TYPE_##S *block, size_t n,        \
                                                const C *targets, size_t target_stride) {       \
    GUARDED("neurons_optimizer_backward_block_TYPE_" #S, -1,                                     \
            backward_on_block(opt, block, n, targets, target_stride, operation))                 \
  }                                                                                              \
  int neurons_optimizer_save_TYPE_##S(const neurons_optimizer_TYPE_##S *opt, const char *path) { \
    GUARDED("neurons_optimizer_save_TYPE_" #S, -1,                                               \
            (save_optimizer<neurons_optimizer_TYPE_##S, C>(opt, path, #S, operation)))          \
  }                                                                                              \
  neurons_optimizer_TYPE_##S *neurons_optimizer_load_TYPE_##S(const char *path) {               \
    GUARDED("neurons_optimizer_load_TYPE_" #S, static_cast<neurons_optimizer_TYPE_##S *>(nullptr), \
            (load_optimizer<neurons_optimizer_TYPE_##S, C>(path, #S, operation)))               \
  } \
  size_t neurons_optimizer_to_text_TYPE_##S(const neurons_optimizer_TYPE_##S *opt, char *buffer,   \
                                            size_t size) {                                       \
    GUARDED("neurons_optimizer_to_text_TYPE_" #S, size_t{0},                                     \
            (optimizer_to_text<neurons_optimizer_TYPE_##S, C>(opt, buffer, size, #S, operation))) \
  }                                                                                              \
  neurons_optimizer_TYPE_##S *neurons_optimizer_from_text_TYPE_##S(const char *text,              \
                                                                   size_t length) {              \
    GUARDED("neurons_optimizer_from_text_TYPE_" #S,                                              \
            static_cast<neurons_optimizer_TYPE_##S *>(nullptr),                                  \
            (optimizer_from_text<neurons_optimizer_TYPE_##S, C>(text, length, #S, operation)))   \
  }
NEURONS_TENSOR_TYPES(DEFINE_OPTIMIZERS)
#undef DEFINE_OPTIMIZERS
#undef GUARDED
}
