// The optimizers against a direct computation of their definitions in long double, the softmax
// loss of a block against a network computed by hand, the same optimizer step from a clone set
// (batched, and clones one by one) and from a block, the online step, the state's file, and the
// refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "neurons/neurons.h"
#include "testing/xor_networks.h"

namespace {

using neurons_testing::weight_bytes;

// Selects the library's functions by element type, as the typed tests need. It sits in the unnamed
// namespace, so a template of the same name in another test source does not clash with it.
template <typename T>
struct Kit;

// Derives from the library's own neuron_api, which supplies the names not listed here, such as
// build_one_axis, setup_functions, create_tensor and free_chain. contract_by_caller does the same
// work as the library's threaded contraction but has another address, so to the library it is a
// function of the caller's. The clone set test uses it for its third network.
#define DEFINE_KIT(S, C)                                                                \
  template <>                                                                           \
  struct Kit<C> : neurons::detail::neuron_api<neurons_TYPE_##S> {                       \
    using layer = neurons_TYPE_##S;                                                     \
    using opt = neurons_optimizer_TYPE_##S;                                             \
    static constexpr auto create = neurons_optimizer_create_TYPE_##S;                   \
    static constexpr auto free_opt = neurons_optimizer_free_TYPE_##S;                   \
    static constexpr auto apply = neurons_optimizer_apply_TYPE_##S;                     \
    static constexpr auto train = neurons_optimizer_train_TYPE_##S;                     \
    static constexpr auto step_set = neurons_optimizer_step_cloneuronset_TYPE_##S;      \
    static constexpr auto step_block = neurons_optimizer_step_block_TYPE_##S;           \
    static constexpr auto save = neurons_optimizer_save_TYPE_##S;                       \
    static constexpr auto load = neurons_optimizer_load_TYPE_##S;                       \
    static constexpr auto to_text = neurons_optimizer_to_text_TYPE_##S;                 \
    static constexpr auto from_text = neurons_optimizer_from_text_TYPE_##S;             \
    static constexpr auto steps = neurons_optimizer_steps_TYPE_##S;                     \
    static constexpr auto set_rate = neurons_optimizer_set_learning_rate_TYPE_##S;      \
    static constexpr auto settings_of = neurons_optimizer_settings_TYPE_##S;            \
    static constexpr auto online = neurons_train_TYPE_##S;                              \
    static constexpr auto create_set = create_cloneuronset_from_base_conf_TYPE_##S;     \
    static constexpr auto free_set = free_cloneuronset_TYPE_##S;                        \
    static constexpr auto copy_weights = copy_weight_in_neurons_TYPE_##S;               \
    static constexpr auto create_block = neurons_block_create_TYPE_##S;                 \
    static constexpr auto free_block = neurons_block_free_TYPE_##S;                     \
    static constexpr auto block_step = neurons_block_step_TYPE_##S;                     \
    static constexpr auto block_error = neurons_block_error_TYPE_##S;                   \
    static constexpr auto block_predict = neurons_block_predict_TYPE_##S;               \
    static constexpr auto set_loss = neurons_block_set_loss_TYPE_##S;                   \
    static constexpr auto sigmoid = neurons_sigmoid_TYPE_##S;                           \
    static constexpr auto dsigmoid = neurons_dsigmoid_TYPE_##S;                         \
    static constexpr auto loss = neurons_squared_loss_TYPE_##S;                         \
    static constexpr auto dloss = neurons_dsquared_loss_TYPE_##S;                       \
    static void contract_by_caller(tensor_TYPE_##S **out, const tensor_TYPE_##S *a,     \
                                   const tensor_TYPE_##S *b, uint64_t n, uint64_t t) {  \
      tensorContractnProdThread_TYPE_##S(out, a, b, n, t);                              \
    }                                                                                   \
  };
NEURONS_TENSOR_TYPES(DEFINE_KIT)
#undef DEFINE_KIT

template <typename T>
typename Kit<T>::layer *network(std::vector<size_t> counts, bool by_caller = false) {
  using K = Kit<T>;
  // Starts as null and is filled in by the builder. The caller owns the chain and releases it with
  // free_chain.
  typename K::layer *n = nullptr;
  K::build_one_axis(&n, counts.data(), counts.size(), true, T(-0.5), T(0.5), 1000);
  K::setup_functions(n, by_caller ? K::contract_by_caller : K::contract_thread, K::prod_thread,
                     K::dloss, K::loss, K::sigmoid, K::dsigmoid);
  // 0.25 is the layers' own rate. The online step and the block's own step use it, while an
  // optimizer brings the rate from its settings, so tests that compare the two must set them
  // equal.
  K::setup_params(n, 1, 1, T(0.25));
  return n;
}

// Returns copies, so a result taken before a step keeps the old weights. It starts after the input
// layer: entry 0 belongs to the first layer that has weights, which is why messages print k + 1.
template <typename T>
std::vector<std::vector<T>> weights_of(const typename Kit<T>::layer *n) {
  std::vector<std::vector<T>> all;
  for (auto *l = n->next; l != nullptr; l = l->next)
    all.emplace_back(l->weight_in->x, l->weight_in->x + l->weight_in->dim->rank);
  return all;
}

// The definitions, written out in long double for one weight array at a time.
struct Reference {
  // Read at each step, so the reference follows the same rate, decay and clipping as the optimizer
  // under test.
  neurons_optimizer_settings s;
  // w holds the weights, v the running gradient and q the running mean of squared gradients. The
  // caller must give all three the same shape, with v and q at zero; step() indexes them together
  // without a check.
  std::vector<std::vector<long double>> w, v, q;
  size_t t = 0;
  // Taken by value, because clipping scales the gradients in place and the caller's copy should
  // stay as it was.
  void step(std::vector<std::vector<long double>> g) {
    // One norm over the weights of all layers together. Clipping therefore shortens the whole
    // gradient but keeps its direction, which a norm per layer would not.
    long double norm = 0;
    for (auto &layer : g)
      for (long double x : layer) norm += x * x;
    norm = std::sqrt(norm);
    // With a norm of 2 and a limit of 0.5 each entry is multiplied by 0.25. A limit of 0 means no
    // clipping, and a gradient already within the limit is left alone.
    if (s.clip_norm > 0 && norm > s.clip_norm)
      for (auto &layer : g)
        for (long double &x : layer) x *= s.clip_norm / norm;
    // Counted before use, so the first step has t = 1. With t = 0 the Adam corrections below would
    // divide by 1 - 1 = 0.
    ++t;
    for (size_t k = 0; k < w.size(); ++k)
      for (size_t p = 0; p < w[k].size(); ++p) {
        // Weight decay joins after the clipping, so it neither counts towards the norm nor gets
        // scaled by it. It reads the weight before this step changes it.
        long double gp = g[k][p] + s.weight_decay * w[k][p];
        long double &wp = w[k][p], &vp = v[k][p], &qp = q[k][p];
        switch (s.kind) {
          case NEURONS_OPTIMIZER_SGD:
            wp -= s.learning_rate * gp;
            break;
          case NEURONS_OPTIMIZER_MOMENTUM:
            // The new gradient enters at full weight, unlike in the Adam case, where it is scaled
            // by 1 - momentum. With a steady gradient g and momentum 0.9 the sum grows towards 10
            // g.
            vp = s.momentum * vp + gp;
            wp -= s.learning_rate * vp;
            break;
          case NEURONS_OPTIMIZER_RMSPROP:
            // The mean is updated first, so the present gradient already counts in the root it is
            // divided by.
            qp = s.decay * qp + (1 - s.decay) * gp * gp;
            wp -= s.learning_rate * gp / (std::sqrt(qp) + s.epsilon);
            break;
          // Adam. The loops over the kinds run from SGD to ADAM, so no other kind gets here.
          default: {
            vp = s.momentum * vp + (1 - s.momentum) * gp;
            qp = s.decay * qp + (1 - s.decay) * gp * gp;
            // Undoes the pull of the zero start. At t = 1, v is (1 - momentum) * g and the divisor
            // is 1 - momentum, so mhat is g itself; vhat is g squared in the same way. The first
            // move is thus about one learning rate against the gradient's sign, whatever its size.
            const long double mhat = vp / (1 - std::pow((long double)s.momentum, (long double)t));
            const long double vhat = qp / (1 - std::pow((long double)s.decay, (long double)t));
            wp -= s.learning_rate * mhat / (std::sqrt(vhat) + s.epsilon);
          }
        }
      }
  }
};

template <typename T>
class Optimizers : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(Optimizers, ElementTypes);

// Feeds the same made-up gradients to the optimizer and to the reference and compares the weights
// after each step. No forward or backward pass takes part, so a failure points at the update rule.
TYPED_TEST(Optimizers, EachKindFollowsItsDefinition) {
  using T = TypeParam;
  using K = Kit<T>;
  // Scaled below by 1 + |weight|, so it acts as an absolute bound for small weights and a relative
  // one for large ones.
  const long double tolerance = sizeof(T) == 4 ? 2e-5L : 1e-12L;
  std::mt19937 gen(12);
  std::normal_distribution<double> normal(0, 1);
  // Relies on the kinds being consecutive integers from SGD to ADAM. The value of extra picks the
  // variant: 0 plain, 1 with weight decay, 2 with clipping.
  for (int kind = NEURONS_OPTIMIZER_SGD; kind <= NEURONS_OPTIMIZER_ADAM; ++kind)
    for (int extra = 0; extra < 3; ++extra) {
      neurons_optimizer_settings s = neurons_optimizer_defaults(kind);
      ASSERT_EQ(s.kind, kind);
      s.learning_rate = 0.05;
      if (extra == 1) s.weight_decay = 0.1;
      if (extra == 2) s.clip_norm = 0.5;  // below the gradients' norm: every step is clipped
      SCOPED_TRACE("kind " + std::to_string(kind) + " extra " + std::to_string(extra));
      auto *net = network<T>({3, 4, 2});
      auto *opt = K::create(net, &s);
      ASSERT_NE(opt, nullptr) << neurons_last_error();
      Reference ref{s, {}, {}, {}};
      for (const auto &layer : weights_of<T>(net)) {
        // The reference starts from the network's own weights, widened to long double, and with
        // empty running values.
        ref.w.emplace_back(layer.begin(), layer.end());
        ref.v.emplace_back(layer.size(), 0.0L);
        ref.q.emplace_back(layer.size(), 0.0L);
      }
      for (int step = 0; step < 4; ++step) {
        std::vector<std::vector<T>> g;
        std::vector<std::vector<long double>> g_ref;
        for (const auto &layer : ref.w) {
          g.emplace_back();
          // Drawn in double but rounded to T before it is stored. The reference's copy is made
          // from the rounded values, so both sides see identical gradients and only the update can
          // differ.
          for (size_t p = 0; p < layer.size(); ++p) g.back().push_back(static_cast<T>(normal(gen)));
          g_ref.emplace_back(g.back().begin(), g.back().end());
        }
        std::vector<const T *> rows;
        // apply takes one pointer per layer with weights, in chain order. The pointers are
        // collected after g is complete, since they must stay valid until the call.
        for (auto &layer : g) rows.push_back(layer.data());
        ASSERT_EQ(K::apply(opt, net, rows.data()), 0) << neurons_last_error();
        ref.step(g_ref);
        const auto w = weights_of<T>(net);
        for (size_t k = 0; k < w.size(); ++k)
          for (size_t p = 0; p < w[k].size(); ++p)
            ASSERT_NEAR(w[k][p], ref.w[k][p], tolerance * (1 + std::fabs(ref.w[k][p])))
                << "step " << step << " layer " << k + 1 << " weight " << p;
      }
      // Four calls to apply, four steps counted: the count goes up once per call, not once per
      // layer.
      EXPECT_EQ(K::steps(opt), 4u);
      K::free_opt(opt);
      K::free_chain(net);
    }
}

// With its rate equal to the layers' rate, plain gradient descent is the online step itself.
TYPED_TEST(Optimizers, PlainDescentOnOneSampleIsTheOnlineStep) {
  using T = TypeParam;
  using K = Kit<T>;
  auto *a = network<T>({2, 5, 1});
  auto *b = network<T>({2, 5, 1});
  // Both networks must start from identical weights for the comparison of bits at the end.
  K::copy_weights(b, a);
  neurons_optimizer_settings s = neurons_optimizer_defaults(NEURONS_OPTIMIZER_SGD);
  // Converted through T so that the optimizer's double holds exactly the rate the layers have. For
  // 0.25 nothing is rounded in either type, but another rate such as 0.1 would differ between
  // float and double.
  s.learning_rate = static_cast<double>(T(0.25));
  auto *opt = K::create(a, &s);
  const T in[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, out[4] = {0, 1, 1, 0};
  for (int e = 0; e < 50; ++e)
    for (int k = 0; k < 4; ++k) {
      // Each network gets the samples in the same order. Every update starts from the weights the
      // one before it left, so another order would lead elsewhere.
      ASSERT_EQ(K::train(opt, a, in[k], &out[k]), 0) << neurons_last_error();
      ASSERT_EQ(K::online(b, in[k], &out[k]), 0);
    }
  // Equal to the bit after 50 * 4 = 200 steps. Plain descent must therefore round exactly as the
  // layers' own update does, not merely come close.
  EXPECT_EQ(weight_bytes(a), weight_bytes(b));
  K::free_opt(opt);
  K::free_chain(a);
  K::free_chain(b);
}

// The mean gradient of a batch is the same whether a block, a clone set's batched passes or its
// clones one by one give it, so every optimizer moves the weights to the same bits.
TYPED_TEST(Optimizers, BlockAndCloneSetsTakeTheSameSteps) {
  using T = TypeParam;
  using K = Kit<T>;
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-1, 1);
  const std::vector<size_t> counts = {4, 9, 3};
  const size_t n = 7;
  for (int kind = NEURONS_OPTIMIZER_SGD; kind <= NEURONS_OPTIMIZER_ADAM; ++kind) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    // Only c is built with the caller's contraction; a and b have the library's own. That is what
    // separates the clones run one by one from the batched passes.
    auto *a = network<T>(counts), *b = network<T>(counts), *c = network<T>(counts, true);
    K::copy_weights(b, a);
    K::copy_weights(c, a);
    neurons_optimizer_settings s = neurons_optimizer_defaults(kind);
    // Clipping and weight decay are both on, so these parts of the step are compared as well,
    // together with the bare rule of each kind.
    s.clip_norm = 1;
    s.weight_decay = 0.01;
    // One optimizer per network, because each keeps running values that belong to the weights it
    // moves.
    auto *oa = K::create(a, &s), *ob = K::create(b, &s), *oc = K::create(c, &s);
    auto *block = K::create_block(a, n);
    auto *sb = K::create_set(b, create_config_layers_from_OneD(3, counts.data()), n);
    auto *sc = K::create_set(c, create_config_layers_from_OneD(3, counts.data()), n);
    for (int step = 0; step < 3; ++step) {
      std::vector<T> x(n * 4), t(n * 3);
      for (T &v : x) v = static_cast<T>(u(gen));
      // Maps [-1, 1) to [0, 1), the range a sigmoid output can reach.
      for (T &v : t) v = static_cast<T>(u(gen) / 2 + 0.5);
      std::vector<typename K::tensor *> xs, ts;
      size_t d4 = 4, d3 = 3;
      for (size_t i = 0; i < n; ++i) {
        xs.push_back(K::create_tensor(init_copy_dim(&d4, 1)));
        ts.push_back(K::create_tensor(init_copy_dim(&d3, 1)));
        // The block reads the samples from one flat array, the clone sets from one tensor per
        // sample. Row i of x starts at i * 4 and row i of t at i * 3, so both forms hold the same
        // batch.
        std::memcpy(xs.back()->x, &x[i * 4], 4 * sizeof(T));
        std::memcpy(ts.back()->x, &t[i * 3], 3 * sizeof(T));
      }
      ASSERT_EQ(K::step_block(oa, block, n, x.data(), 0, t.data(), 0), 0) << neurons_last_error();
      ASSERT_EQ(K::step_set(ob, sb, xs.data(), ts.data()), 0) << neurons_last_error();
      ASSERT_EQ(K::step_set(oc, sc, xs.data(), ts.data()), 0) << neurons_last_error();
      for (auto *v : xs) K::free_tensor(v);
      for (auto *v : ts) K::free_tensor(v);
    }
    // Equality to the bit means that the three ways must also add up the samples' gradients with
    // the same rounding, so a change in the order of summation in one of them can fail here.
    EXPECT_EQ(weight_bytes(a), weight_bytes(b));
    EXPECT_EQ(weight_bytes(a), weight_bytes(c));
    auto *untrained = network<T>(counts);
    // Guards against a comparison that passes only because no step moved anything.
    EXPECT_NE(weight_bytes(a), weight_bytes(untrained));
    K::free_chain(untrained);
    K::free_block(block);
    K::free_set(sb);
    K::free_set(sc);
    for (auto *o : {oa, ob, oc}) K::free_opt(o);
    for (auto *net : {a, b, c}) K::free_chain(net);
  }
}

// The softmax loss of a block: a 3-5-4 network computed by hand in long double (sigmoid hidden
// layer, softmax of the last sums, cross-entropy, its gradient averaged over the batch, one step
// of the layers' rate) gives the block's error and new weights.
TYPED_TEST(Optimizers, SoftmaxCrossEntropyStepFollowsItsDefinition) {
  using T = TypeParam;
  using K = Kit<T>;
  const long double tolerance = sizeof(T) == 4 ? 1e-5L : 1e-12L;
  std::mt19937 gen(31);
  std::uniform_real_distribution<double> u(-1, 1);
  const size_t n = 6, k0 = 3, k1 = 5, k2 = 4;
  auto *net = network<T>({k0, k1, k2});
  auto *block = K::create_block(net, n);
  // Must come before the predictions too, since they are compared with softmax values and not with
  // sigmoids.
  ASSERT_EQ(K::set_loss(block, NEURONS_LOSS_SOFTMAX_CROSS_ENTROPY), 0);
  std::vector<T> x(n * k0), t(n * k2, T(0));
  for (T &v : x) v = static_cast<T>(u(gen) * 2);
  // Sample b belongs to class b % 4, so the six samples have classes 0, 1, 2, 3, 0 and 1.
  for (size_t b = 0; b < n; ++b) t[b * k2 + b % k2] = 1;  // one class per sample
  // Copied before the step. The hand computation, the backward part included, must use these old
  // weights.
  const auto w = weights_of<T>(net);  // [k0 + 1, k1] and [k1 + 1, k2], the bias row last
  std::vector<long double> g1(w[0].size(), 0), g2(w[1].size(), 0);
  long double loss = 0;
  std::vector<std::vector<long double>> probabilities;
  for (size_t b = 0; b < n; ++b) {
    std::vector<long double> in(x.begin() + b * k0, x.begin() + (b + 1) * k0);
    // The constant 1 is the bias input. It goes last to meet the last row of the weights.
    in.push_back(1);
    // h has one entry more than the hidden layer. That entry stays 1 and serves as the bias input
    // of the last layer.
    std::vector<long double> s1(k1, 0), h(k1 + 1, 1), z(k2, 0), p(k2);
    for (size_t j = 0; j < k1; ++j) {
      for (size_t i = 0; i <= k0; ++i) s1[j] += in[i] * w[0][i * k1 + j];
      h[j] = 1 / (1 + std::exp(-s1[j]));
    }
    for (size_t j = 0; j < k2; ++j)
      for (size_t i = 0; i <= k1; ++i) z[j] += h[i] * w[1][i * k2 + j];
    long double sum = 0;
    for (size_t j = 0; j < k2; ++j) sum += std::exp(z[j]);
    for (size_t j = 0; j < k2; ++j) {
      p[j] = std::exp(z[j]) / sum;
      // The targets are 0 except for the true class, so each sample adds only -log of the
      // probability given to its class.
      loss -= t[b * k2 + j] * std::log(p[j]);
    }
    probabilities.push_back(p);
    std::vector<long double> d2(k2), d1(k1, 0);
    // Softmax and cross-entropy together give simply p - t as the gradient at the sums, so no
    // derivative of an activation appears in the last layer. With p = 0.7 and t = 1 it is -0.3.
    for (size_t j = 0; j < k2; ++j) d2[j] = p[j] - t[b * k2 + j];
    // Stops before k1: the bias entry has no sums behind it, so it passes nothing back.
    for (size_t i = 0; i < k1; ++i) {
      for (size_t j = 0; j < k2; ++j) d1[i] += w[1][i * k2 + j] * d2[j];
      // The sigmoid's derivative written with its own output: h = 0.5 gives 0.25.
      d1[i] *= h[i] * (1 - h[i]);
    }
    // Here i runs up to and including k1, because the bias row has a gradient too. Dividing by n
    // makes the result the mean over the batch instead of the sum.
    for (size_t i = 0; i <= k1; ++i)
      for (size_t j = 0; j < k2; ++j) g2[i * k2 + j] += h[i] * d2[j] / n;
    for (size_t i = 0; i <= k0; ++i)
      for (size_t j = 0; j < k1; ++j) g1[i * k1 + j] += in[i] * d1[j] / n;
  }
  // the predictions before the step are the softmax of the sums
  std::vector<T> predicted(n * k2);
  // Has to come before block_step, which changes the weights that the probabilities were computed
  // with.
  ASSERT_EQ(K::block_predict(block, n, x.data(), 0, predicted.data(), 0), 0);
  for (size_t b = 0; b < n; ++b)
    for (size_t j = 0; j < k2; ++j)
      EXPECT_NEAR(predicted[b * k2 + j], probabilities[b][j], tolerance);
  ASSERT_EQ(K::block_step(block, n, x.data(), 0, t.data(), 0), 0) << neurons_last_error();
  // The loss above is a sum over the batch, so it is divided by n to match the block's mean per
  // sample. The error belongs to the forward pass of the step, made with the old weights.
  EXPECT_NEAR(K::block_error(block), loss / n, tolerance * 10);
  const auto after = weights_of<T>(net);
  // The rate is the 0.25 that network() gives the layers; no optimizer takes part in this test.
  for (size_t p = 0; p < g1.size(); ++p)
    EXPECT_NEAR(after[0][p], w[0][p] - 0.25L * g1[p], tolerance) << "layer 1 weight " << p;
  for (size_t p = 0; p < g2.size(); ++p)
    EXPECT_NEAR(after[1][p], w[1][p] - 0.25L * g2[p], tolerance) << "layer 2 weight " << p;
  // sums far apart stay finite
  std::vector<T> far = {T(1000), T(0), T(-1000)};
  // One sample in a block made for six: a smaller batch is accepted, and the check reads only the
  // first row of predictions.
  ASSERT_EQ(K::block_predict(block, 1, far.data(), 0, predicted.data(), 0), 0);
  for (size_t j = 0; j < k2; ++j) EXPECT_TRUE(std::isfinite(predicted[j])) << predicted[j];
  K::free_block(block);
  K::free_chain(net);
}

TYPED_TEST(Optimizers, TheStateSavedLoadsBackBitForBit) {
  using T = TypeParam;
  using K = Kit<T>;
  // The size of T is part of the name, so the float and double tests do not write to the same
  // file.
  const std::string path = ::testing::TempDir() + "optimizer_" + std::to_string(sizeof(T)) + ".txt";
  for (int kind = NEURONS_OPTIMIZER_SGD; kind <= NEURONS_OPTIMIZER_ADAM; ++kind) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    auto *a = network<T>({2, 6, 1});
    neurons_optimizer_settings s = neurons_optimizer_defaults(kind);
    s.weight_decay = 1e-3;
    auto *opt = K::create(a, &s);
    const T in[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, out[4] = {0, 1, 1, 0};
    // Twelve steps, three rounds through the four samples, so the running values are no longer
    // zero when they are saved.
    for (int k = 0; k < 12; ++k) ASSERT_EQ(K::train(opt, a, in[k % 4], &out[k % 4]), 0);
    ASSERT_EQ(K::save(opt, path.c_str()), 0) << neurons_last_error();
    {
      std::ifstream f(path);
      std::string first;
      std::getline(f, first);
      // The format's name and version open the file. The test of bad files below changes this very
      // line.
      EXPECT_EQ(first, "neurons-optimizer 1");
    }
    auto *loaded = K::load(path.c_str());
    ASSERT_NE(loaded, nullptr) << neurons_last_error();
    // The step count has to survive, since Adam's corrections depend on it: restarting from 0
    // would make the next moves too large or too small.
    EXPECT_EQ(K::steps(loaded), 12u);
    const auto got = K::settings_of(loaded);
    EXPECT_EQ(got.kind, kind);
    // Compared exactly. 0.001 has no finite binary form, so the text must keep all the bits of the
    // double.
    EXPECT_EQ(got.weight_decay, 1e-3);
    auto *b = network<T>({2, 6, 1});
    // The file restores the optimizer only. The second network needs the trained weights from the
    // first, or the two runs would part at once.
    K::copy_weights(b, a);
    for (int k = 0; k < 8; ++k) {
      ASSERT_EQ(K::train(opt, a, in[k % 4], &out[k % 4]), 0);
      // Training goes on with both, because running values that came back wrong show only in the
      // steps that follow.
      ASSERT_EQ(K::train(loaded, b, in[k % 4], &out[k % 4]), 0);
    }
    EXPECT_EQ(weight_bytes(a), weight_bytes(b));
    K::free_opt(opt);
    K::free_opt(loaded);
    K::free_chain(a);
    K::free_chain(b);
  }
  std::remove(path.c_str());
}

// The text in memory is the file's text, byte for byte, and reads back into an optimizer that
// steps as the one it came from; a short buffer gets a terminated prefix, a cut text a reason.
TYPED_TEST(Optimizers, TheTextInMemoryIsTheFilesText) {
  using T = TypeParam;
  using K = Kit<T>;
  const std::string path = ::testing::TempDir() + "optimizer_text_" + std::to_string(sizeof(T)) + ".txt";
  auto *a = network<T>({2, 6, 1});
  const neurons_optimizer_settings s = neurons_optimizer_defaults(NEURONS_OPTIMIZER_ADAM);
  auto *opt = K::create(a, &s);
  const T in[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, out[4] = {0, 1, 1, 0};
  for (int k = 0; k < 7; ++k) ASSERT_EQ(K::train(opt, a, in[k % 4], &out[k % 4]), 0);
  ASSERT_EQ(K::save(opt, path.c_str()), 0) << neurons_last_error();
  // Opened as binary so that no line ending is translated and the sizes can be compared.
  std::ifstream f(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // A null buffer of size 0 asks for the length alone. It leaves out the terminating zero, hence
  // the + 1 below.
  const size_t length = K::to_text(opt, nullptr, 0);
  ASSERT_EQ(length, file.size());
  // Filled with 'x' so that a zero at the end can only come from to_text itself.
  std::vector<char> text(length + 1, 'x');
  ASSERT_EQ(K::to_text(opt, text.data(), text.size()), length);
  EXPECT_EQ(std::string(text.data()), file);
  char shortened[8];
  // Eight bytes hold seven characters and the terminator. The return value is still the full
  // length, which is how a caller learns that the text was cut.
  ASSERT_EQ(K::to_text(opt, shortened, sizeof shortened), length);
  EXPECT_EQ(std::string(shortened), file.substr(0, 7));

  auto *loaded = K::from_text(text.data(), length);
  ASSERT_NE(loaded, nullptr) << neurons_last_error();
  EXPECT_EQ(K::steps(loaded), 7u);
  auto *b = network<T>({2, 6, 1});
  K::copy_weights(b, a);
  for (int k = 0; k < 5; ++k) {
    ASSERT_EQ(K::train(opt, a, in[k % 4], &out[k % 4]), 0);
    ASSERT_EQ(K::train(loaded, b, in[k % 4], &out[k % 4]), 0);
  }
  EXPECT_EQ(weight_bytes(a), weight_bytes(b));

  EXPECT_EQ(K::from_text(text.data(), length / 2), nullptr);
  EXPECT_NE(std::string(neurons_last_error()).find("the text: line"), std::string::npos)
      << neurons_last_error();
  EXPECT_EQ(K::from_text(nullptr, 3), nullptr);
  EXPECT_EQ(K::to_text(nullptr, text.data(), text.size()), 0u);
  // A null buffer that claims room for 4 bytes is refused with 0, unlike the question for the
  // length above, where the size is 0 too.
  EXPECT_EQ(K::to_text(opt, nullptr, 4), 0u);
  K::free_opt(opt);
  K::free_opt(loaded);
  K::free_chain(a);
  K::free_chain(b);
  std::remove(path.c_str());
}

TYPED_TEST(Optimizers, BadFilesAreRefusedWithTheReason) {
  using T = TypeParam;
  using K = Kit<T>;
  const std::string path = ::testing::TempDir() + "bad_optimizer_" + std::to_string(sizeof(T));
  auto *net = network<T>({2, 3, 1});
  neurons_optimizer_settings s = neurons_optimizer_defaults(NEURONS_OPTIMIZER_ADAM);
  auto *opt = K::create(net, &s);
  ASSERT_EQ(K::save(opt, path.c_str()), 0);
  std::string good;
  {
    std::ifstream f(path);
    good.assign(std::istreambuf_iterator<char>(f), {});
  }
  const std::string other_type = sizeof(T) == 4 ? "type DOUBLE" : "type FLOAT";
  const std::string own_type = sizeof(T) == 4 ? "type FLOAT" : "type DOUBLE";
  // The text to replace must occur in the good file. Otherwise find returns npos and replace
  // throws, which fails the test instead of leaving the file quietly unchanged.
  auto replaced = [&](const std::string &from, const std::string &to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // the text with the line of `key` replaced by `line`
  auto with_line = [&](const std::string &key, const std::string &line) {
    std::string text = good;
    // Searching for the newline, the key and a space together keeps "decay" from matching inside
    // "weight_decay". The + 1 steps over the newline. A key that is not there would give npos + 1
    // = 0 and so replace the first line.
    const size_t at = text.find("\n" + key + " ") + 1;
    text.replace(at, text.find('\n', at) - at, line);
    return text;
  };
  struct Case {
    const char *name;
    std::string text;
    const char *reason;
  };
  // Each text has one thing wrong, and the reason is a part of the message expected for it. The
  // values such as 0x1p+0 are hexadecimal floats, here exactly 1, which lies just outside the
  // half-open range.
  const Case cases[] = {
      {"a network file", "neurons-network 1\n", "\"neurons-optimizer\" expected"},
      {"a later version", replaced("neurons-optimizer 1", "neurons-optimizer 2"), "version"},
      {"another element type", replaced(own_type, other_type), "another element type"},
      {"an unknown kind", replaced("kind adam", "kind lbfgs"), "unknown kind"},
      {"a bad number", replaced("learning_rate ", "learning_rate x"), "bad number"},
      {"a decay of 1", with_line("decay", "decay 0x1p+0"), "decay outside [0, 1)"},
      {"two numbers", with_line("epsilon", "epsilon 0x1p-20 0x1p-20"), "one number expected"},
      {"cut short", good.substr(0, good.size() / 2), "line"},
      {"empty", "", "ends early"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The inner scope closes and flushes the stream before load opens the same path.
      std::ofstream f(path, std::ios::trunc);
      f << c.text;
    }
    EXPECT_EQ(K::load(path.c_str()), nullptr);
    EXPECT_NE(std::strstr(neurons_last_error(), c.reason), nullptr) << neurons_last_error();
  }
  std::remove(path.c_str());
  // The file is gone by now, so the system's own message for a missing file is expected.
  EXPECT_EQ(K::load(path.c_str()), nullptr);
  EXPECT_NE(std::strstr(neurons_last_error(), "No such file"), nullptr) << neurons_last_error();
  // a folder or a FIFO is refused at once, never read
  EXPECT_EQ(K::load(::testing::TempDir().c_str()), nullptr);
  EXPECT_NE(std::strstr(neurons_last_error(), "not a regular file"), nullptr)
      << neurons_last_error();
  const std::string fifo = path + ".fifo";
  // Opening a FIFO for reading normally waits until someone opens it for writing. A loader that
  // opened it in that way would hang here instead of failing.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(K::load(fifo.c_str()), nullptr);
  EXPECT_NE(std::strstr(neurons_last_error(), "not a regular file"), nullptr)
      << neurons_last_error();
  std::remove(fifo.c_str());
  EXPECT_EQ(K::load(nullptr), nullptr);
  EXPECT_EQ(K::save(nullptr, path.c_str()), -1);
  K::free_opt(opt);
  K::free_chain(net);
}

TYPED_TEST(Optimizers, BadSettingsAndOtherNetworksAreRefused) {
  using T = TypeParam;
  using K = Kit<T>;
  auto *net = network<T>({2, 3, 1});
  auto *other = network<T>({2, 4, 1});
  struct Case {
    const char *name;
    int kind;
    // A pointer to the member to change, so one table covers different fields. Null means that
    // only the kind is at fault.
    double neurons_optimizer_settings::*field;
    double value;
    const char *reason;
  };
  // A NaN fails every ordered comparison, so a check for a rate below 0 would let it through; this
  // case makes sure that it is refused as well.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"unknown kind", 9, nullptr, 0, "unknown kind"},
      {"negative rate", NEURONS_OPTIMIZER_SGD, &neurons_optimizer_settings::learning_rate, -1,
       "learning rate"},
      {"rate NaN", NEURONS_OPTIMIZER_ADAM, &neurons_optimizer_settings::learning_rate, nan,
       "learning rate"},
      {"momentum 1", NEURONS_OPTIMIZER_MOMENTUM, &neurons_optimizer_settings::momentum, 1,
       "momentum"},
      {"decay -0.1", NEURONS_OPTIMIZER_RMSPROP, &neurons_optimizer_settings::decay, -0.1, "decay"},
      {"epsilon 0", NEURONS_OPTIMIZER_ADAM, &neurons_optimizer_settings::epsilon, 0, "epsilon"},
      {"negative decay of weights", NEURONS_OPTIMIZER_SGD,
       &neurons_optimizer_settings::weight_decay, -1, "weight decay"},
      {"clip infinite", NEURONS_OPTIMIZER_SGD, &neurons_optimizer_settings::clip_norm,
       std::numeric_limits<double>::infinity(), "clipping"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    neurons_optimizer_settings s = neurons_optimizer_defaults(c.kind);
    // Set again because the defaults were asked for an unknown kind in one case, and the bad value
    // must reach create.
    s.kind = c.kind;
    // One field is changed and the others keep their defaults, so the reason reported can only
    // come from that field.
    if (c.field != nullptr) s.*c.field = c.value;
    EXPECT_EQ(K::create(net, &s), nullptr);
    EXPECT_NE(std::strstr(neurons_last_error(), c.reason), nullptr) << neurons_last_error();
  }
  neurons_optimizer_settings s = neurons_optimizer_defaults(NEURONS_OPTIMIZER_ADAM);
  EXPECT_EQ(K::create(nullptr, &s), nullptr);
  EXPECT_EQ(K::create(net, nullptr), nullptr);
  auto *opt = K::create(net, &s);
  ASSERT_NE(opt, nullptr);
  const T in[2] = {1, 0}, out[1] = {1};
  const auto before = weight_bytes(other);
  // The optimizer was made for weights of 3 * 3 and 4 * 1, bias rows included, while this network
  // has 3 * 4 and 5 * 1.
  EXPECT_EQ(K::train(opt, other, in, out), -1);
  EXPECT_NE(std::strstr(neurons_last_error(), "optimizer's weights"), nullptr)
      << neurons_last_error();
  // The refusal comes before any change: the other network keeps its weights, and the step is not
  // counted.
  EXPECT_EQ(weight_bytes(other), before);
  EXPECT_EQ(K::steps(opt), 0u);
  EXPECT_EQ(K::train(opt, net, nullptr, out), -1);
  EXPECT_EQ(K::set_rate(opt, -2), -1);
  EXPECT_EQ(K::set_rate(opt, 0.5), 0);
  // The refused rate of -2 left nothing behind, and the accepted one is read back exactly, since
  // 0.5 has an exact binary form.
  EXPECT_EQ(K::settings_of(opt).learning_rate, 0.5);
  K::free_opt(opt);
  K::free_chain(net);
  K::free_chain(other);
}

}  // namespace
