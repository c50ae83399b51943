// The batch step computed a layer at a time for the whole batch against the clone set's batch
// learning, whose workers run one sample per clone: the same bits in the shared weights, in every
// clone's tensors and in the batch error, over layouts of one and several axes, batches of 1 to 64
// samples, both element orders, the three schedules, the library's and a caller's functions and
// several thread counts. Then the two halves of the step, and a caller's product, which the step
// honours by running the clones one by one.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "neurons/neurons.h"
#include "tensor/detail/ordered_ops.h"
#include "testing/endian_guard.h"
#include "testing/shapes.h"
#include "testing/xor_networks.h"

namespace {

using neurons_testing::EndianGuard;
using neurons_testing::weight_bytes;

template <typename T>
struct Kit;

#define DEFINE_KIT(S, C)                                                                \
  template <>                                                                           \
  struct Kit<C> : neurons::detail::neuron_api<neurons_TYPE_##S> {                       \
    using layer = neurons_TYPE_##S;                                                     \
    using set = cloneuronset_TYPE_##S;                                                  \
    using data = data_set_TYPE_##S;                                                     \
    static constexpr auto create_set = create_cloneuronset_from_base_conf_TYPE_##S;     \
    static constexpr auto learn = learning_cloneuronset_TYPE_##S;                       \
    static constexpr auto step = neurons_batch_step_cloneuronset_TYPE_##S;              \
    static constexpr auto forward_half = neurons_batch_forward_cloneuronset_TYPE_##S;   \
    static constexpr auto backward_half = neurons_batch_backward_cloneuronset_TYPE_##S; \
    static constexpr auto predict = neurons_batch_predict_TYPE_##S;                     \
    static constexpr auto error = clon_error_batch_TYPE_##S;                            \
    static constexpr auto free_set = free_cloneuronset_TYPE_##S;                        \
    static constexpr auto update_base = update_cloneuronesets_weight_in_base_TYPE_##S;  \
    static constexpr auto free_data = free_data_set_TYPE_##S;                           \
    static constexpr auto copy_weights = copy_weight_in_neurons_TYPE_##S;               \
    static constexpr auto sigmoid = neurons_sigmoid_TYPE_##S;                           \
    static constexpr auto dsigmoid = neurons_dsigmoid_TYPE_##S;                         \
    static constexpr auto tanh = neurons_tanh_TYPE_##S;                                 \
    static constexpr auto dtanh = neurons_dtanh_TYPE_##S;                               \
    static constexpr auto loss = neurons_squared_loss_TYPE_##S;                         \
    static constexpr auto dloss = neurons_dsquared_loss_TYPE_##S;                       \
    static constexpr auto contract_2d = tensorContractnPro2dThread_TYPE_##S;            \
    static constexpr auto prod_2d = tensorProdThrea2d_TYPE_##S;                         \
    static void contract_by_caller(tensor_TYPE_##S **out, const tensor_TYPE_##S *a,     \
                                   const tensor_TYPE_##S *b, uint64_t n, uint64_t t) {  \
      tensorContractnProdThread_TYPE_##S(out, a, b, n, t);                              \
    }                                                                                   \
  };
NEURONS_TENSOR_TYPES(DEFINE_KIT)
#undef DEFINE_KIT

template <typename T>
T leaky(T x) {
  return x > 0 ? x : x / 8;
}
template <typename T>
T dleaky(T x) {
  return x > 0 ? T(1) : T(1) / 8;
}
template <typename T>
T quarter_loss(T t, T o) {
  return (o - t) * (o - t) / 4;
}
template <typename T>
T dquarter_loss(T t, T o) {
  return (o - t) / 2;
}

// A layout: extents of every layer (one vector per layer, one entry per axis).
using Layout = std::vector<std::vector<size_t>>;

config_layers *config_of(const Layout &layout) {
  std::vector<size_t> sizes;
  std::vector<size_t *> perms;
  for (const auto &l : layout) {
    sizes.push_back(l.size());
    perms.push_back(const_cast<size_t *>(l.data()));
  }
  return create_config_layers(layout.size(), sizes.data(), perms.data());
}

enum class Schedule { kNone, kTime, kStep };
enum class Functions { kLibrary, kCaller };
enum class Products { kThreaded, kSplitAlongFirst };

struct Variant {
  Schedule schedule;
  Functions functions;
  Products products;
  size_t prod_threads, calc_threads;
};

const Variant kVariants[] = {
    {Schedule::kNone, Functions::kLibrary, Products::kThreaded, 1, 1},
    {Schedule::kTime, Functions::kCaller, Products::kThreaded, 2, 3},
    {Schedule::kStep, Functions::kLibrary, Products::kSplitAlongFirst, 3, 2},
    {Schedule::kNone, Functions::kCaller, Products::kSplitAlongFirst, 1, 4},
};

template <typename T>
typename Kit<T>::layer *network(const Layout &layout, const Variant &v, bool tanh_hidden) {
  using K = Kit<T>;
  typename K::layer *n = nullptr;
  config_layers *c = config_of(layout);
  K::build_config(&n, c, true, T(-0.5), T(0.5), 1000);
  free_config_layers(c);
  const auto contract = v.products == Products::kThreaded ? K::contract_thread : K::contract_2d;
  const auto prod = v.products == Products::kThreaded ? K::prod_thread : K::prod_2d;
  if (v.functions == Functions::kLibrary)
    K::setup_functions(n, contract, prod, K::dloss, K::loss, tanh_hidden ? K::tanh : K::sigmoid,
                       tanh_hidden ? K::dtanh : K::dsigmoid);
  else
    K::setup_functions(n, contract, prod, dquarter_loss<T>, quarter_loss<T>, leaky<T>, dleaky<T>);
  K::setup_params(n, v.prod_threads, v.calc_threads, T(0.25));
  if (v.schedule == Schedule::kTime) K::setup_schedule(n, T(0.25), T(0.01), 1, K::time_schedule);
  if (v.schedule == Schedule::kStep) K::setup_schedule(n, T(0.25), T(0.5), 2, K::step_schedule);
  return n;
}

template <typename Tensor>
std::vector<unsigned char> bytes_of(const Tensor *t) {
  if (t == nullptr) return {};
  const auto *b = reinterpret_cast<const unsigned char *>(t->x);
  return {b, b + t->dim->rank * sizeof(*t->x)};
}

// Everything a clone's step leaves in its tensors and counters, except the weight gradients.
template <typename Layer>
std::vector<std::vector<unsigned char>> clone_state(const Layer *clone) {
  std::vector<std::vector<unsigned char>> all;
  all.push_back(bytes_of(clone->output));
  for (const Layer *l = clone->next; l != nullptr; l = l->next) {
    for (const auto *t : {l->input, l->net, l->output, l->delta_out, l->target})
      all.push_back(bytes_of(t));
    const size_t it = l->iteration;
    const auto rate = l->learning_rate;
    all.emplace_back(reinterpret_cast<const unsigned char *>(&it),
                     reinterpret_cast<const unsigned char *>(&it) + sizeof it);
    all.emplace_back(reinterpret_cast<const unsigned char *>(&rate),
                     reinterpret_cast<const unsigned char *>(&rate) + sizeof rate);
  }
  return all;
}

// Samples of a layout: inputs in [-1, 1], targets in [0, 1], one tensor each, shaped as the first
// and last layers.
template <typename T>
struct Batch {
  using K = Kit<T>;
  std::vector<typename K::tensor *> in, out;
  Batch(const Layout &layout, size_t n, std::mt19937 &gen) {
    std::uniform_real_distribution<double> u(-1, 1);
    for (size_t i = 0; i < n; ++i) {
      in.push_back(tensor(layout.front()));
      out.push_back(tensor(layout.back()));
      for (size_t p = 0; p < in.back()->dim->rank; ++p) in.back()->x[p] = static_cast<T>(u(gen));
      for (size_t p = 0; p < out.back()->dim->rank; ++p)
        out.back()->x[p] = static_cast<T>(u(gen) / 2 + 0.5);
    }
  }
  ~Batch() {
    for (auto *t : in) K::free_tensor(t);
    for (auto *t : out) K::free_tensor(t);
  }
  static typename K::tensor *tensor(const std::vector<size_t> &extents) {
    return K::create_tensor(init_copy_dim(const_cast<size_t *>(extents.data()), extents.size()));
  }
  // A data set of copies of the samples, in order, the way the library makes one.
  typename K::data *data() const {
    auto *d = static_cast<typename K::data *>(std::calloc(1, sizeof(typename K::data)));
    d->nb_data = in.size();
    d->input = static_cast<typename K::tensor **>(std::malloc(in.size() * sizeof(void *)));
    d->target = static_cast<typename K::tensor **>(std::malloc(in.size() * sizeof(void *)));
    for (size_t i = 0; i < in.size(); ++i) {
      d->input[i] = K::create_on_copy(in[i]->dim);
      d->target[i] = K::create_on_copy(out[i]->dim);
      std::memcpy(d->input[i]->x, in[i]->x, in[i]->dim->rank * sizeof(T));
      std::memcpy(d->target[i]->x, out[i]->x, out[i]->dim->rank * sizeof(T));
    }
    return d;
  }
  const typename K::tensor *const *inputs() const { return in.data(); }
  const typename K::tensor *const *targets() const { return out.data(); }
};

template <typename T>
bool stop_at_once(T, size_t) {
  return true;
}

// Two equal networks with a set of n clones each: `stepped` learns by the batch step, `learned` by
// one batch of batch learning on a data set of the same samples.
template <typename T>
struct Pair {
  using K = Kit<T>;
  typename K::layer *stepped, *learned;
  typename K::set *step_set, *learn_set;
  Pair(const Layout &layout, const Variant &v, size_t n, bool tanh_hidden) {
    stepped = network<T>(layout, v, tanh_hidden);
    learned = network<T>(layout, v, tanh_hidden);
    K::copy_weights(learned, stepped);
    step_set = K::create_set(stepped, config_of(layout), n);
    learn_set = K::create_set(learned, config_of(layout), n);
  }
  ~Pair() {
    K::free_set(step_set);
    K::free_set(learn_set);
    K::free_chain(stepped);
    K::free_chain(learned);
  }
  void expect_same_bits() const {
    EXPECT_EQ(weight_bytes(stepped), weight_bytes(learned));
    for (size_t i = 0; i < step_set->nb_clones; ++i) {
      SCOPED_TRACE("clone " + std::to_string(i));
      EXPECT_EQ(clone_state(step_set->clones[i]), clone_state(learn_set->clones[i]));
    }
    const T e_step = K::error(step_set), e_learn = K::error(learn_set);
    EXPECT_EQ(std::memcmp(&e_step, &e_learn, sizeof(T)), 0) << e_step << " " << e_learn;
  }
};

const Layout kLayouts[] = {
    {{2}, {4}, {1}},    {{3}, {24}, {24}, {3}}, {{17}, {33}, {9}},
    {{40}, {70}, {19}}, {{2, 3}, {4, 5}, {3}},
};
const size_t kBatches[] = {1, 2, 3, 8, 64};

std::string describe(const Layout &layout) {
  std::string s;
  for (const auto &l : layout) {
    s += s.empty() ? "" : "-";
    for (size_t i = 0; i < l.size(); ++i) {
      if (i > 0) s += "x";
      s += std::to_string(l[i]);
    }
  }
  return s;
}

// Batch learning over a data set prints its repetitions; these tests only compare bits.
template <typename T>
class BatchBits : public ::testing::Test {
 protected:
  void SetUp() override {
    verbose_ = neurons_verbose();
    neurons_set_verbose(0);
  }
  void TearDown() override { neurons_set_verbose(verbose_); }

 private:
  int verbose_ = 1;
};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(BatchBits, ElementTypes);

TYPED_TEST(BatchBits, TheBatchStepIsTheBatchOfTheCloneWorkersBitForBit) {
  using T = TypeParam;
  using K = Kit<T>;
  std::mt19937 gen(21);
  for (bool order : {true, false}) {
    EndianGuard guard(order);
    for (const Layout &layout : kLayouts)
      for (size_t n : kBatches)
        for (size_t v = 0; v < std::size(kVariants); ++v) {
          SCOPED_TRACE(describe(layout) + " batch " + std::to_string(n) + " variant " +
                       std::to_string(v) + (order ? " endian" : " reversed"));
          Pair<T> pair(layout, kVariants[v], n, v % 2 == 0);
          // two steps on new samples, so the clones' tensors and gradients carry over
          for (int s = 0; s < 2; ++s) {
            Batch<T> batch(layout, n, gen);
            ASSERT_EQ(K::step(pair.step_set, batch.inputs(), batch.targets()), 0);
            auto *data = batch.data();
            ASSERT_EQ(K::learn(pair.learn_set, data, stop_at_once<T>), n);
            K::free_data(data);
            pair.expect_same_bits();
          }
          // the steps ran batched: no clone formed a gradient of its own
          for (size_t i = 0; i < n; ++i)
            for (auto *l = pair.step_set->clones[i]->next; l != nullptr; l = l->next)
              ASSERT_EQ(l->weight_out, nullptr) << "clone " << i << " ran one by one";
          auto *untrained = network<T>(layout, kVariants[v], v % 2 == 0);
          EXPECT_NE(weight_bytes(pair.stepped), weight_bytes(untrained));
          K::free_chain(untrained);
        }
  }
}

// NaNs of both signs and infinities meet in the sums (a quiet NaN in an input, the negative default
// NaN of inf x 0, a negative NaN weight): which NaN a sum keeps depends on the order of each
// multiply's and each add's operands, so the batched passes must keep the clones' order exactly.
TYPED_TEST(BatchBits, NaNsOfBothSignsKeepTheirBitsInTheBatchedPasses) {
  using T = TypeParam;
  using K = Kit<T>;
  const T inf = std::numeric_limits<T>::infinity();
  const T nan = std::numeric_limits<T>::quiet_NaN();
  std::mt19937 gen(5);
  for (bool order : {true, false}) {
    EndianGuard guard(order);
    // the second layout's output layer is narrower than a vector: its sums take the batch as
    // the product's long axis
    for (size_t v : {size_t{0}, size_t{2}})
      for (size_t which : {size_t{2}, size_t{1}}) {
        const Layout &layout = kLayouts[which];
        const bool narrow_last = which == 1;
        SCOPED_TRACE(std::string(order ? "endian" : "reversed") + " variant " + std::to_string(v) +
                     " " + describe(layout));
        Pair<T> pair(layout, kVariants[v], 8, false);
        // in every layer, so NaN weights also meet the NaNs the layers before pass on; the
        // narrow last layer's weights are all NaNs of alternating signs, so whatever sign the
        // hidden layers' NaNs have, its sums show each product's operand order
        for (auto *net : {pair.stepped, pair.learned})
          for (auto *l = net->next; l != nullptr; l = l->next) {
            T *w = l->weight_in->x;
            const size_t count = l->weight_in->dim->rank;
            for (size_t p = 0; p < count; p += 7) w[p] = p % 2 == 0 ? inf : -nan;
            if (l->next == nullptr && narrow_last)
              for (size_t p = 0; p < count; ++p) w[p] = p % 2 == 0 ? -nan : nan;
          }
        Batch<T> batch(layout, 8, gen);
        for (size_t i = 0; i < 8; ++i) {
          T *x = batch.in[i]->x;
          const size_t k = batch.in[i]->dim->rank;
          x[i % 3 % k] = 0;
          x[(i + 1) % 5 % k] = nan;
          x[(i + 2) % 7 % k] = -inf;
        }
        ASSERT_EQ(K::step(pair.step_set, batch.inputs(), batch.targets()), 0);
        auto *data = batch.data();
        ASSERT_EQ(K::learn(pair.learn_set, data, stop_at_once<T>), 8u);
        K::free_data(data);
        pair.expect_same_bits();
        std::vector<typename K::tensor *> outputs;
        for (size_t i = 0; i < 8; ++i) outputs.push_back(Batch<T>::tensor(layout.back()));
        auto *net = network<T>(layout, kVariants[v], false);
        for (auto *l = net->next; l != nullptr; l = l->next) {
          T *w = l->weight_in->x;
          for (size_t p = 0; p < l->weight_in->dim->rank; p += 7) w[p] = p % 2 == 0 ? inf : -nan;
          if (l->next == nullptr && narrow_last)
            for (size_t p = 0; p < l->weight_in->dim->rank; ++p) w[p] = p % 2 == 0 ? -nan : nan;
        }
        ASSERT_EQ(K::predict(net, 8, batch.inputs(), outputs.data()), 0);
        for (size_t i = 0; i < 8; ++i) {
          typename K::tensor *q = nullptr;
          K::forward(net, batch.in[i], &q);
          EXPECT_EQ(bytes_of(outputs[i]), bytes_of(q)) << "input " << i;
        }
        for (auto *t : outputs) K::free_tensor(t);
        K::free_chain(net);
      }
  }
}

// The clone-by-clone average meets NaNs of both signs in the clones' gradients and in the rate:
// each position's sum takes the clones in order with the running sum first, and the step takes
// the rate first, as the batched gradient does, whatever vector or tail the position falls in.
TYPED_TEST(BatchBits, TheCloneAverageKeepsTheSumsNaN) {
  using T = TypeParam;
  using K = Kit<T>;
  namespace ordered = neurons::detail::ordered;
  const T nan = std::numeric_limits<T>::quiet_NaN();
  for (const Layout &layout : {Layout{{5}, {3}}, Layout{{9}, {7}, {2}}, Layout{{40}, {70}, {19}}})
    for (const size_t n : {size_t{2}, size_t{5}, size_t{16}})
      for (const T rate : {T(0.5), nan, -nan}) {
        SCOPED_TRACE(describe(layout) + " clones " + std::to_string(n) + " rate " +
                     std::to_string(rate));
        auto *net = network<T>(layout, kVariants[0], false);
        for (auto *l = net; l != nullptr; l = l->next) l->learning_rate = rate;
        typename K::set *set = K::create_set(net, config_of(layout), n);
        unsigned seed = 1;
        for (size_t i = 0; i < n; ++i)
          for (auto *l = set->clones[i]->next; l != nullptr; l = l->next) {
            l->weight_out = K::create_tensor(init_copy_dim(l->weight_in->dim->perm,
                                                           l->weight_in->dim->size));
            neurons_testing::fill_with_nans(l->weight_out->x, l->weight_out->dim->rank, seed++);
          }
        // the definition, one position at a time
        std::vector<std::vector<T>> want;
        size_t depth = 1;
        for (auto *base = net->next; base != nullptr; base = base->next, ++depth) {
          std::vector<T> w(base->weight_in->x, base->weight_in->x + base->weight_in->dim->rank);
          for (size_t p = 0; p < w.size(); ++p) {
            T sum = 0;
            for (size_t i = 0; i < n; ++i) {
              auto *l = set->clones[i];
              for (size_t d = 0; d < depth; ++d) l = l->next;
              ordered::add_into<T, ordered::baseline_vex>(sum, l->weight_out->x[p]);
            }
            w[p] = w[p] - ordered::product_of(rate, sum) / static_cast<T>(n);
          }
          want.push_back(w);
        }
        K::update_base(set);
        size_t k = 0;
        for (auto *base = net->next; base != nullptr; base = base->next, ++k)
          EXPECT_EQ(std::memcmp(want[k].data(), base->weight_in->x, want[k].size() * sizeof(T)), 0)
              << "layer " << k + 1;
        K::free_set(set);
        K::free_chain(net);
      }
}

TYPED_TEST(BatchBits, TheTwoHalvesAreOneStepAndTheForwardHalfIsThePrediction) {
  using T = TypeParam;
  using K = Kit<T>;
  std::mt19937 gen(7);
  for (bool order : {true, false}) {
    EndianGuard guard(order);
    for (size_t n : kBatches) {
      SCOPED_TRACE(std::to_string(n) + (order ? " endian" : " reversed"));
      const Layout layout = kLayouts[3];
      Pair<T> pair(layout, kVariants[1], n, false);
      Batch<T> batch(layout, n, gen);
      ASSERT_EQ(K::forward_half(pair.step_set, batch.inputs()), 0);
      for (size_t i = 0; i < n; ++i) {
        typename K::tensor *q = nullptr;
        K::forward(pair.learned, batch.in[i], &q);
        const auto *last = neurons::detail::last_layer(pair.step_set->clones[i]);
        EXPECT_EQ(bytes_of(last->output), bytes_of(q)) << "clone " << i;
      }
      // the prediction above leaves `learned` with the last sample's pass; its weights are as
      // they were, so the halves still meet the one-step path of the other set
      ASSERT_EQ(K::backward_half(pair.step_set, batch.targets()), 0);
      ASSERT_EQ(K::step(pair.learn_set, batch.inputs(), batch.targets()), 0);
      pair.expect_same_bits();
    }
  }
}

TYPED_TEST(BatchBits, ACallersProductRunsTheClonesOneByOneWithTheSameBits) {
  using T = TypeParam;
  using K = Kit<T>;
  std::mt19937 gen(3);
  const Layout layout = kLayouts[2];
  for (size_t n : {size_t{3}, size_t{8}}) {
    SCOPED_TRACE(n);
    Pair<T> pair(layout, kVariants[0], n, true);
    // the learning set's clones compute through the caller's product, as its own workers would
    for (size_t i = 0; i < n; ++i)
      for (auto *l = pair.learn_set->clones[i]; l != nullptr; l = l->next)
        l->func_contract_prod = K::contract_by_caller;
    Batch<T> batch(layout, n, gen);
    ASSERT_EQ(K::step(pair.learn_set, batch.inputs(), batch.targets()), 0);
    ASSERT_EQ(K::step(pair.step_set, batch.inputs(), batch.targets()), 0);
    pair.expect_same_bits();
    // one by one, every clone leaves its own gradient; the batched path forms none
    for (size_t i = 0; i < n; ++i) {
      EXPECT_NE(pair.learn_set->clones[i]->next->weight_out, nullptr);
      EXPECT_EQ(pair.step_set->clones[i]->next->weight_out, nullptr);
    }
  }
}

TYPED_TEST(BatchBits, ThePredictionOfABatchIsEachInputsForwardPass) {
  using T = TypeParam;
  using K = Kit<T>;
  std::mt19937 gen(11);
  for (bool order : {true, false}) {
    EndianGuard guard(order);
    for (const Layout &layout : {kLayouts[1], kLayouts[3], kLayouts[4]})
      for (size_t n : kBatches)
        for (bool by_caller : {false, true}) {
          SCOPED_TRACE(describe(layout) + " batch " + std::to_string(n) +
                       (by_caller ? " caller's product" : "") + (order ? " endian" : " reversed"));
          auto *net = network<T>(layout, kVariants[1], false);
          if (by_caller)
            for (auto *l = net->next; l != nullptr; l = l->next)
              l->func_contract_prod = K::contract_by_caller;
          const auto weights = weight_bytes(net);
          Batch<T> batch(layout, n, gen);
          std::vector<typename K::tensor *> outputs;
          for (size_t i = 0; i < n; ++i) outputs.push_back(Batch<T>::tensor(layout.back()));
          ASSERT_EQ(K::predict(net, n, batch.inputs(), outputs.data()), 0);
          // the network's own tensors, every layer's input included, hold the last input's pass
          const auto state = clone_state(net);
          for (size_t i = 0; i < n; ++i) {
            typename K::tensor *q = nullptr;
            K::forward(net, batch.in[i], &q);
            EXPECT_EQ(bytes_of(outputs[i]), bytes_of(q)) << "input " << i;
          }
          EXPECT_EQ(state, clone_state(net));
          EXPECT_EQ(weight_bytes(net), weights);
          for (auto *t : outputs) K::free_tensor(t);
          K::free_chain(net);
        }
  }
}

TEST(BatchPrediction, BadBatchesAreRefused) {
  using K = Kit<float>;
  const Layout layout = kLayouts[0];
  auto *net = network<float>(layout, kVariants[0], true);
  auto *in = Batch<float>::tensor({2});
  auto *wide = Batch<float>::tensor({3});
  auto *out = Batch<float>::tensor({1});
  const tensor_TYPE_FLOAT *inputs[2] = {in, wide};
  tensor_TYPE_FLOAT *outputs[2] = {out, out};
  EXPECT_EQ(K::predict(nullptr, 1, inputs, outputs), -1);
  EXPECT_NE(std::string(neurons_last_error()).find("neurons_batch_predict_TYPE_FLOAT: no network"),
            std::string::npos);
  EXPECT_EQ(K::predict(net, 1, nullptr, outputs), -1);
  EXPECT_NE(std::string(neurons_last_error()).find("no inputs"), std::string::npos);
  EXPECT_EQ(K::predict(net, 2, inputs, outputs), -1);
  EXPECT_NE(std::string(neurons_last_error()).find("input 1 does not hold the network's 2 inputs"),
            std::string::npos);
  tensor_TYPE_FLOAT *bad_out[1] = {wide};
  EXPECT_EQ(K::predict(net, 1, inputs, bad_out), -1);
  EXPECT_NE(
      std::string(neurons_last_error()).find("output 0 does not hold the network's 1 outputs"),
      std::string::npos);
  EXPECT_EQ(K::predict(net, 0, nullptr, nullptr), 0);
  for (auto *t : {in, wide, out}) K::free_tensor(t);
  K::free_chain(net);
}

TEST(BatchHalves, BadHalvesAreRefusedWithTheirOwnNames) {
  using K = Kit<float>;
  const Layout layout = kLayouts[0];
  Pair<float> pair(layout, kVariants[0], 2, true);
  const auto before = weight_bytes(pair.stepped);
  const tensor_TYPE_FLOAT *none[2] = {nullptr, nullptr};
  EXPECT_EQ(K::forward_half(pair.step_set, nullptr), -1);
  EXPECT_NE(std::string(neurons_last_error())
                .find("neurons_batch_forward_cloneuronset_TYPE_FLOAT: no inputs"),
            std::string::npos);
  EXPECT_EQ(K::backward_half(pair.step_set, none), -1);
  EXPECT_NE(std::string(neurons_last_error())
                .find("neurons_batch_backward_cloneuronset_TYPE_FLOAT: target 0 does not hold "
                      "the network's 1 outputs"),
            std::string::npos);
  EXPECT_EQ(K::backward_half(nullptr, none), -1);
  EXPECT_NE(std::string(neurons_last_error()).find("no clone set"), std::string::npos);
  EXPECT_EQ(weight_bytes(pair.stepped), before);
}

}  // namespace
