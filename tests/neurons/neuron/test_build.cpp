// Network construction: shapes and initial values of built chains, weight initialisation, the
// global random switch, defaults of the unset fields, the setup operations and sample loading.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "neuron/detail/neuron_api.h"
#include "neurons/neurons.h"
#include "testing/layer_suites.h"
#include "testing/shapes.h"

namespace {

using neurons::detail::neuron_api;

using neurons_testing::extents_of;
using neurons_testing::LayerTypes;
using neurons_testing::SuffixNames;

// Process-wide flags are saved and restored around every test.
template <typename Layer>
class Build : public ::testing::Test {
 protected:
  using api = neuron_api<Layer>;
  using T = typename api::element;
  using Tensor = typename api::tensor;

  // Tests assign endian directly and leave their body early when a fatal assertion fails, so the
  // old value is kept in the fixture instead of being put back by each test. The random switch is
  // read with the same atomic access that the tests use to change it.
  void SetUp() override {
    saved_endian_ = endian;
    saved_random_ = __atomic_load_n(&randomizeInitWeight, __ATOMIC_SEQ_CST);
  }
  // GoogleTest runs this after a fatal failure in the test body too. A test that stops in the
  // endian false half of its loop therefore does not pass that order on to the next test.
  void TearDown() override {
    endian = saved_endian_;
    __atomic_store_n(&randomizeInitWeight, saved_random_, __ATOMIC_SEQ_CST);
  }

  // The counts are taken by value and die when this helper returns, so it only works because a
  // built chain keeps no pointer into them. The caller owns the returned chain and releases it
  // with api::free_chain. A refused layout leaves net at null, which is why a test can assert on
  // the result.
  static Layer *one_axis(std::vector<size_t> counts, bool random, T min, T max, int32_t modulus) {
    Layer *net = nullptr;
    api::build_one_axis(&net, counts.data(), counts.size(), random, min, max, modulus);
    return net;
  }

  // Here dim->rank is the number of elements, not the number of axes: a weight tensor of extents
  // {4, 5} gives 20 values. The copy stays valid after the tensor is overwritten or freed.
  static std::vector<T> values(const Tensor *t) { return {t->x, t->x + t->dim->rank}; }
  // The parentheses matter: braces around n and v would prefer the initializer list and give two
  // elements instead of n copies of v.
  static std::vector<T> all(size_t n, T v) { return std::vector<T>(n, v); }

  // The draws the next xrand calls will give, as weights on the grid min + m (max - min) / modulus.
  static std::vector<T> grid_draws(unsigned seed, size_t n, T min, T max, int32_t modulus) {
    // This restarts the process-wide generator, so it must run after the network under test has
    // been built, never between its seeding and its build. The comparison holds as long as
    // neurons_seed with the same seed starts the same sequence as std::srand.
    std::srand(seed);
    std::vector<T> out;
    for (size_t i = 0; i < n; ++i) {
      // The remainder lies between 0 and modulus - 1, so min can be drawn but max cannot. With
      // range 0 to 1 and modulus 5000 the largest weight is 4999 / 5000 = 0.9998.
      const int32_t m = std::rand() % modulus;
      // The tests compare these values for exact equality, so the order of the operations counts:
      // multiply, divide, then add min, in T throughout. Another order could round differently in
      // the last bit. For m = 250, range -1 to 1 and modulus 1000 this is 250 * 2 / 1000 - 1 =
      // -0.5.
      out.push_back(static_cast<T>(m) * (max - min) / static_cast<T>(modulus) + min);
    }
    return out;
  }

  // Every weight of the chain, layer by layer, each tensor in linear order.
  static std::vector<T> weights_in_order(const Layer *net) {
    // Layers without a weight tensor add nothing, so layer 0 is skipped and a chain built bare
    // gives an empty vector. For counts {3, 5, 2} the result has 4 * 5 + 6 * 2 = 32 values, those
    // of layer 1 first.
    std::vector<T> out;
    for (const Layer *l = net; l != nullptr; l = l->next)
      if (l->weight_in != nullptr)
        out.insert(out.end(), l->weight_in->x, l->weight_in->x + l->weight_in->dim->rank);
    return out;
  }

  // Two null tensors count as equal, one null tensor does not. The values are compared byte by
  // byte, which is stricter than ==: 0 and -0 differ. A failed ASSERT leaves only this helper, so
  // the caller goes on to the next tensor, and the trace names the one that failed.
  static void expect_same_tensor(const Tensor *a, const Tensor *b, const char *what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (a == nullptr) return;
    ASSERT_TRUE(is_equal_dim(a->dim, b->dim));
    EXPECT_EQ(0, std::memcmp(a->x, b->x, a->dim->rank * sizeof(T)));
  }

  // Equal tensors everywhere except the weights, which `with_weights` decides on.
  static void expect_same_chain(const Layer *a, const Layer *b, bool with_weights) {
    // Both chains advance together and the loop ends with the shorter one. The check after the
    // loop is what catches a difference in length, since the layers in common may well be equal.
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
      SCOPED_TRACE("layer " + std::to_string(a->layer_index));
      expect_same_tensor(a->input, b->input, "input");
      expect_same_tensor(a->bias, b->bias, "bias");
      expect_same_tensor(a->output, b->output, "output");
      expect_same_tensor(a->net, b->net, "net");
      expect_same_tensor(a->delta_out, b->delta_out, "delta_out");
      expect_same_tensor(a->target, b->target, "target");
      // Without this flag not even the presence of the weights is compared, so a bare chain with
      // null weights can be held against a complete one.
      if (with_weights) expect_same_tensor(a->weight_in, b->weight_in, "weight_in");
    }
    EXPECT_EQ(a == nullptr, b == nullptr) << "chains of different lengths";
  }

 private:
  bool saved_endian_ = true;
  bool saved_random_ = true;
};
TYPED_TEST_SUITE(Build, LayerTypes, SuffixNames);

// Each layer after the first has an input one unit longer than the layer before it, for the bias:
// 3 + 1 = 4 and 5 + 1 = 6. The weights are input by own units, so 4 * 5 = 20 and 6 * 2 = 12
// values. The test runs through both byte-order settings because the setting moves the bias inside
// the input.
TYPED_TEST(Build, ThreeFiveTwoHasItsShapesValuesAndViews) {
  using T = typename TestFixture::T;
  for (bool order : {true, false}) {
    SCOPED_TRACE(order ? "endian true" : "endian false");
    // The order must be set before the build, because the builder uses it to lay out the input
    // tensors and the views into them.
    endian = order;
    TypeParam *l0 = TestFixture::one_axis({3, 5, 2}, false, T(0), T(1), 5000);
    ASSERT_NE(l0, nullptr);
    TypeParam *l1 = l0->next;
    ASSERT_NE(l1, nullptr);
    TypeParam *l2 = l1->next;
    ASSERT_NE(l2, nullptr);
    EXPECT_EQ(l2->next, nullptr);
    EXPECT_EQ(l1->previous, l0);
    EXPECT_EQ(l2->previous, l1);

    // layer 0 only exposes its output, the activations part of layer 1's input
    EXPECT_EQ(l0->input, nullptr);
    EXPECT_EQ(l0->bias, nullptr);
    EXPECT_EQ(l0->net, nullptr);
    EXPECT_EQ(l0->weight_in, nullptr);
    EXPECT_EQ(l0->delta_out, nullptr);
    EXPECT_EQ(l0->target, nullptr);
    ASSERT_NE(l0->output, nullptr);
    EXPECT_EQ(extents_of(l0->output->dim), (std::vector<size_t>{3}));

    EXPECT_EQ(extents_of(l1->input->dim), (std::vector<size_t>{4}));
    EXPECT_EQ(extents_of(l1->bias->dim), (std::vector<size_t>{1}));
    EXPECT_EQ(extents_of(l1->weight_in->dim), (std::vector<size_t>{4, 5}));
    EXPECT_EQ(extents_of(l1->net->dim), (std::vector<size_t>{5}));
    EXPECT_EQ(extents_of(l1->delta_out->dim), (std::vector<size_t>{5}));
    EXPECT_EQ(extents_of(l1->output->dim), (std::vector<size_t>{5}));
    EXPECT_EQ(l1->target, nullptr);
    EXPECT_EQ(l1->weight_out, nullptr);

    // Only the last layer has a target. Its output is a tensor of its own size without a bias,
    // while the hidden layer's output is a part of this input of 5 + 1 units.
    EXPECT_EQ(extents_of(l2->input->dim), (std::vector<size_t>{6}));
    EXPECT_EQ(extents_of(l2->weight_in->dim), (std::vector<size_t>{6, 2}));
    for (const auto *t : {l2->output, l2->target, l2->net, l2->delta_out})
      EXPECT_EQ(extents_of(t->dim), (std::vector<size_t>{2}));
    EXPECT_EQ(l2->weight_out, nullptr);

    // the bias slice trails the activations with endian true and leads them with endian false
    const size_t lead = order ? 0 : 1;
    // Comparing addresses shows that the output is a view and not a copy, so writing one layer's
    // output feeds the next layer's input. For layer 1 the four input values are a0 a1 a2 b with
    // endian true and b a0 a1 a2 with endian false, which puts the activations at offset 0 or 1
    // and the bias at 3 or 0.
    EXPECT_EQ(l0->output->x, l1->input->x + lead);
    EXPECT_EQ(l1->output->x, l2->input->x + lead);
    EXPECT_EQ(l1->bias->x, l1->input->x + (order ? 3 : 0));
    EXPECT_EQ(l2->bias->x, l2->input->x + (order ? 5 : 0));

    EXPECT_EQ(TestFixture::values(l1->weight_in), TestFixture::all(20, T(0.5)));
    EXPECT_EQ(TestFixture::values(l2->weight_in), TestFixture::all(12, T(0.5)));
    // The net and delta_out tensors start at the index of their layer, 1 here and 2 in the last
    // layer, where output and target follow the same rule.
    EXPECT_EQ(TestFixture::values(l1->net), TestFixture::all(5, T(1)));
    EXPECT_EQ(TestFixture::values(l1->delta_out), TestFixture::all(5, T(1)));
    for (const auto *t : {l2->output, l2->target, l2->net, l2->delta_out})
      EXPECT_EQ(TestFixture::values(t), TestFixture::all(2, T(2)));
    // Layer 2's input holds layer 1's index in its activations and 1 in its bias, so the values
    // cannot tell the two apart in a chain this short.
    EXPECT_EQ(TestFixture::values(l1->input), TestFixture::all(4, T(1)));
    EXPECT_EQ(TestFixture::values(l2->input), TestFixture::all(6, T(1)));
    TestFixture::api::free_chain(l0);
  }
}

// In a deeper chain the values differ between layers, so they show where the bias sits.
TYPED_TEST(Build, InitialValuesFollowTheLayerIndex) {
  using T = typename TestFixture::T;
  for (bool order : {true, false}) {
    SCOPED_TRACE(order ? "endian true" : "endian false");
    endian = order;
    // The last input joins four activations of layer 2, each holding 2, to a bias of 1, so the odd
    // value out marks the bias position. The range -1 to 3 has its middle at 1, and the number of
    // weights is 3 * 3 + 4 * 4 + 5 * 1 = 30.
    TypeParam *net = TestFixture::one_axis({2, 3, 4, 1}, false, T(-1), T(3), 5000);
    TypeParam *l3 = net->next->next->next;
    const std::vector<T> hidden_then_bias =
        order ? std::vector<T>{2, 2, 2, 2, 1} : std::vector<T>{1, 2, 2, 2, 2};
    EXPECT_EQ(TestFixture::values(l3->input), hidden_then_bias);
    EXPECT_EQ(TestFixture::values(net->next->next->net), TestFixture::all(4, T(2)));
    EXPECT_EQ(TestFixture::values(l3->net), TestFixture::all(1, T(3)));
    // Layer 0's output holds 1 and not its own index 0, since it is a view into layer 1's input.
    EXPECT_EQ(TestFixture::values(net->output), TestFixture::all(2, T(1)));
    // not random: every weight is the middle of [min, max]
    EXPECT_EQ(TestFixture::weights_in_order(net), TestFixture::all(3 * 3 + 4 * 4 + 5, T(1)));
    TestFixture::api::free_chain(net);
  }
}

// The slowest axis is the first extent with endian true and the last one with endian false. A
// previous layer of {2, 3} thus becomes an input of {3, 3} or {2, 4}, and its bias is one slice of
// that input, {1, 3} or {2, 1}.
TYPED_TEST(Build, ManyAxesGrowTheSlowestAxisForTheBias) {
  using api = typename TestFixture::api;
  using T = typename TestFixture::T;
  size_t s0[] = {2, 3};
  size_t s1[] = {2, 2};
  size_t s2[] = {3};
  // One pointer to the extents of each layer; sizes holds the number of axes behind each pointer,
  // so the two arrays must keep the same order and length.
  size_t *perms[] = {s0, s1, s2};
  const size_t sizes[] = {2, 2, 1};
  struct Case {
    bool order;
    std::vector<size_t> input1, bias1, weight1, input2, bias2, weight2;
  };
  // The weight extents are those of the layer's input followed by those of the layer itself. With
  // endian true layer 2 reads layer 1's {2, 2} as {3, 2}, and with its own {3} the weights are {3,
  // 2, 3}.
  const Case cases[] = {
      {true, {3, 3}, {1, 3}, {3, 3, 2, 2}, {3, 2}, {1, 2}, {3, 2, 3}},
      {false, {2, 4}, {2, 1}, {2, 4, 2, 2}, {2, 3}, {2, 1}, {2, 3, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.order ? "endian true" : "endian false");
    endian = c.order;
    TypeParam *net = nullptr;
    api::build(&net, perms, sizes, 3, false, T(0), T(1), 5000);
    TypeParam *l1 = net->next;
    TypeParam *l2 = l1->next;
    EXPECT_EQ(extents_of(net->output->dim), (std::vector<size_t>{2, 3}));
    EXPECT_EQ(extents_of(l1->input->dim), c.input1);
    EXPECT_EQ(extents_of(l1->bias->dim), c.bias1);
    EXPECT_EQ(extents_of(l1->weight_in->dim), c.weight1);
    EXPECT_EQ(extents_of(l1->output->dim), (std::vector<size_t>{2, 2}));
    EXPECT_EQ(extents_of(l1->net->dim), (std::vector<size_t>{2, 2}));
    EXPECT_EQ(extents_of(l2->input->dim), c.input2);
    EXPECT_EQ(extents_of(l2->bias->dim), c.bias2);
    EXPECT_EQ(extents_of(l2->weight_in->dim), c.weight2);
    EXPECT_EQ(extents_of(l2->target->dim), (std::vector<size_t>{3}));
    for (size_t i = 0; i < l1->bias->dim->rank; ++i) EXPECT_EQ(l1->bias->x[i], T(1));
    // With several axes the bias is a whole slice, so the activations start after as many elements
    // as the slice holds: 2 for the {2, 1} bias of layer 1 with endian false, not 1 as in a
    // one-axis network.
    const size_t lead = c.order ? 0 : l1->bias->dim->rank;
    EXPECT_EQ(net->output->x, l1->input->x + lead);
    api::free_chain(net);
  }
}

TYPED_TEST(Build, RandomWeightsTakeTheDrawsInLayerOrder) {
  using T = typename TestFixture::T;
  const unsigned seed = 4242;
  // The seed is set right before the build so that no other draw comes in between. The weights are
  // then copied out before grid_draws restarts the generator.
  neurons_seed(seed);
  TypeParam *net = TestFixture::one_axis({3, 5, 2}, true, T(0), T(1), 5000);
  const std::vector<T> got = TestFixture::weights_in_order(net);
  ASSERT_EQ(got.size(), 20u + 12u);
  EXPECT_EQ(got, TestFixture::grid_draws(seed, got.size(), T(0), T(1), 5000));
  // This check does not depend on the expected draws: each weight must lie in [0, 1) and on a
  // multiple of 1 / 5000. A weight of 0.2468 is step 1234. The tolerance absorbs the rounding of a
  // float weight, whose error grows when it is divided by the small step.
  for (T w : got) {
    ASSERT_GE(w, T(0));
    ASSERT_LT(w, T(1));
    const double steps = static_cast<double>(w) / 0.0002;
    EXPECT_NEAR(steps, std::round(steps), 1e-2) << w << " is off the grid of step 0.0002";
  }
  TestFixture::api::free_chain(net);
}

// The global builder takes neither a random flag nor a range. The switch alone decides between the
// constant 0.5 and draws from 0 to 1 with modulus 5000, and the test builds the same layout once
// under each setting.
TYPED_TEST(Build, GlobalSwitchChoosesRandomOrOneHalf) {
  using api = typename TestFixture::api;
  using T = typename TestFixture::T;
  size_t s0[] = {3};
  size_t s1[] = {4};
  size_t s2[] = {2};
  size_t *perms[] = {s0, s1, s2};
  const size_t sizes[] = {1, 1, 1};
  // The drawn value is dropped. It cannot shift the expected weights, because the generator is
  // seeded again before the random network is built.
  xrand();

  __atomic_store_n(&randomizeInitWeight, false, __ATOMIC_SEQ_CST);
  TypeParam *fixed = nullptr;
  api::build_global(&fixed, perms, sizes, 3);
  // The layout {3, 4, 2} has (3 + 1) * 4 + (4 + 1) * 2 = 26 weights, the same number the random
  // network is compared on below.
  EXPECT_EQ(TestFixture::weights_in_order(fixed), TestFixture::all(4 * 4 + 5 * 2, T(0.5)));

  __atomic_store_n(&randomizeInitWeight, true, __ATOMIC_SEQ_CST);
  neurons_seed(99);
  TypeParam *drawn = nullptr;
  api::build_global(&drawn, perms, sizes, 3);
  EXPECT_EQ(TestFixture::weights_in_order(drawn),
            TestFixture::grid_draws(99, 26, T(0), T(1), 5000));
  // Only the weights may depend on the switch, so they are left out here while shapes and initial
  // values of the other tensors must agree.
  TestFixture::expect_same_chain(fixed, drawn, false);
  api::free_chain(fixed);
  api::free_chain(drawn);
}

// The switch is read atomically: threads building networks while another flips it is no race.
TYPED_TEST(Build, GlobalSwitchMayChangeWhileOtherThreadsBuild) {
  using api = typename TestFixture::api;
  using T = typename TestFixture::T;
  xrand();
  std::vector<std::jthread> builders;  // a creation that throws joins those already started
  // Each thread counts in its own slot and the vector is not resized while they run, so no lock is
  // needed. The main thread reads the counts after the joins and does the expecting itself.
  std::vector<int> off_grid(3, 0);
  for (size_t k = 0; k < off_grid.size(); ++k) {
    // The index is captured by value, since the loop variable changes while the thread is already
    // running.
    builders.emplace_back([k, &off_grid] {
      size_t s0[] = {2};
      size_t s1[] = {3};
      size_t *perms[] = {s0, s1};
      const size_t sizes[] = {1, 1};
      for (int round = 0; round < 20; ++round) {
        TypeParam *net = nullptr;
        api::build_global(&net, perms, sizes, 2);
        for (T w : TestFixture::weights_in_order(net)) {
          // The fixed weight 0.5 is step 2500 of the same grid, so a network passes whichever
          // setting its build saw. What would be counted is a value outside [0, 1) or between two
          // steps.
          const double steps = static_cast<double>(w) * 5000.0;
          if (w < T(0) || w >= T(1) || std::fabs(steps - std::round(steps)) > 1e-2) ++off_grid[k];
        }
        api::free_chain(net);
      }
    });
  }
  // Even rounds store true and odd ones false, so the switch ends at false; TearDown puts the
  // saved value back.
  for (int flip = 0; flip < 200; ++flip)
    __atomic_store_n(&randomizeInitWeight, flip % 2 == 0, __ATOMIC_SEQ_CST);
  for (auto &b : builders) b.join();
  for (int n : off_grid) EXPECT_EQ(n, 0);
}

// A bare network must equal a complete one in everything but the weights, which are null until
// setup_weights creates them. Both bare builders are checked, one given the raw arrays and one
// given a layout record.
TYPED_TEST(Build, WithoutWeightsThenSetupWeights) {
  using api = typename TestFixture::api;
  using T = typename TestFixture::T;
  size_t s0[] = {3};
  size_t s1[] = {5};
  size_t s2[] = {2};
  size_t *perms[] = {s0, s1, s2};
  const size_t sizes[] = {1, 1, 1};
  // One layout serves both orders of the loop and is freed only after it, since the extents it
  // holds do not include the bias.
  config_layers *layout = create_config_layers(3, sizes, perms);
  for (bool order : {true, false}) {
    SCOPED_TRACE(order ? "endian true" : "endian false");
    endian = order;
    TypeParam *full = nullptr;
    api::build(&full, perms, sizes, 3, false, T(0), T(1), 5000);
    TypeParam *bare = nullptr;
    api::build_bare(&bare, perms, sizes, 3);
    TypeParam *bare_config = nullptr;
    api::build_bare_config(&bare_config, layout);
    for (TypeParam *b : {bare, bare_config}) {
      for (TypeParam *l = b; l != nullptr; l = l->next) EXPECT_EQ(l->weight_in, nullptr);
      TestFixture::expect_same_chain(full, b, false);
    }
    // the constant of a weight set up afterwards is max, not the middle
    api::setup_weights(bare, false, T(0), T(1), 5000);
    // The weight shapes are derived from the inputs that already exist, bias included: 3 + 1 by 5
    // and 5 + 1 by 2, which makes the 32 values expected below.
    EXPECT_EQ(extents_of(bare->next->weight_in->dim), (std::vector<size_t>{4, 5}));
    EXPECT_EQ(extents_of(bare->next->next->weight_in->dim), (std::vector<size_t>{6, 2}));
    EXPECT_EQ(TestFixture::weights_in_order(bare), TestFixture::all(32, T(1)));

    // The random path takes its range and modulus from the call: -1 to 1 in 1000 steps is a grid
    // of 0.002.
    neurons_seed(7);
    api::setup_weights(bare_config, true, T(-1), T(1), 1000);
    EXPECT_EQ(TestFixture::weights_in_order(bare_config),
              TestFixture::grid_draws(7, 32, T(-1), T(1), 1000));
    api::free_chain(full);
    api::free_chain(bare);
    api::free_chain(bare_config);
  }
  free_config_layers(layout);
}

// The three builders take the same layout in three forms, so with the same seed they must give the
// same bytes, weights included. The generator is seeded before each build, otherwise the second
// network would continue the sequence where the first stopped, after 5 * 3 + 4 * 2 = 23 draws.
TYPED_TEST(Build, ConfigAndOneAxisBuildersMatchTheDirectOne) {
  using api = typename TestFixture::api;
  using T = typename TestFixture::T;
  const size_t counts[] = {4, 3, 2};
  config_layers *layout = create_config_layers_from_OneD(3, counts);
  size_t s0[] = {4};
  size_t s1[] = {3};
  size_t s2[] = {2};
  size_t *perms[] = {s0, s1, s2};
  const size_t sizes[] = {1, 1, 1};
  neurons_seed(11);
  TypeParam *direct = nullptr;
  api::build(&direct, perms, sizes, 3, true, T(0), T(2), 64);
  neurons_seed(11);
  TypeParam *from_config = nullptr;
  api::build_config(&from_config, layout, true, T(0), T(2), 64);
  neurons_seed(11);
  TypeParam *one_axis = nullptr;
  api::build_one_axis(&one_axis, counts, 3, true, T(0), T(2), 64);
  TestFixture::expect_same_chain(direct, from_config, true);
  TestFixture::expect_same_chain(direct, one_axis, true);
  free_config_layers(layout);  // the networks copied what they need
  // Reading a shape after the layout is gone shows that the chain does not refer to it; the
  // extents are 3 + 1 inputs by 2 units.
  EXPECT_EQ(extents_of(from_config->next->next->weight_in->dim), (std::vector<size_t>{4, 2}));
  api::free_chain(direct);
  api::free_chain(from_config);
  api::free_chain(one_axis);
}

// The handle first points at a local object, so a builder that wrote anything to it, even null,
// would be noticed. With zero layers the counts pointer may be null.
TYPED_TEST(Build, ZeroLayersBuildNothingAndOneLayerIsABareRecord) {
  using api = typename TestFixture::api;
  using T = typename TestFixture::T;
  TypeParam sentinel{};
  TypeParam *out = &sentinel;
  api::build_one_axis(&out, nullptr, 0, false, T(0), T(1), 5000);
  EXPECT_EQ(out, &sentinel);

  const size_t one[] = {4};
  out = nullptr;
  // A single layer has no neighbour whose input its output could view, so the record exists but
  // holds no tensor and the count of 4 shows up nowhere.
  api::build_one_axis(&out, one, 1, false, T(0), T(1), 5000);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->next, nullptr);
  EXPECT_EQ(out->previous, nullptr);
  for (const auto *t : {out->input, out->net, out->output, out->target, out->weight_in, out->bias,
                        out->weight_out, out->delta_out})
    EXPECT_EQ(t, nullptr);
  api::free_chain(out);
}

// Layouts no network can have: a layer without units (on any axis), a layer without axes, extents
// whose product no array can hold, a missing layout. Every builder refuses them with one line and
// the last error, and leaves the handle as it was.
TYPED_TEST(Build, LayoutsThatCannotBeBuiltAreRefusedAndLeaveTheHandle) {
  using api = typename TestFixture::api;
  using T = typename TestFixture::T;
  // With a 64-bit size_t, 2^40 units still fit a count but the product of two such extents, 2^80,
  // does not and would wrap to 0. For the weights the product is (2^40 + 1) * 2^40, which would
  // wrap to 2^40 and look like a possible size, so the test needs both cases.
  const size_t huge = size_t{1} << 40;
  struct Case {
    const char *what;
    std::vector<std::vector<size_t>> layers;
  };
  const Case cases[] = {
      {"a hidden layer of 0 units", {{3}, {0}, {2}}},
      {"an input of 0 units", {{0}, {2}}},
      {"an output of 0 units", {{2}, {0}}},
      {"0 units on one of two axes", {{2}, {3, 0}, {1}}},
      {"a layer without axes", {{2}, {}, {1}}},
      {"units past an array", {{2}, {huge, huge}, {1}}},
      {"weights past an array", {{huge}, {huge}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The number of axes and the extents pointer of each layer, in the form the builders take. The
    // pointers refer to the vectors of the case, which outlive the builder calls.
    std::vector<size_t> sizes;
    std::vector<size_t *> perms;
    for (const auto &l : c.layers) {
      sizes.push_back(l.size());
      perms.push_back(const_cast<size_t *>(l.data()));
    }
    // The layout record itself can be created from impossible extents; it is the builders that
    // refuse. It is made before the capture starts, so its creation does not count towards the
    // single error line.
    config_layers *layout = create_config_layers(sizes.size(), sizes.data(), perms.data());
    TypeParam sentinel{};
    for (int builder = 0; builder < 4; ++builder) {
      SCOPED_TRACE("builder " + std::to_string(builder));
      // The handle is set again for each builder, so that one overwriting it cannot hide behind
      // the result of the one before.
      TypeParam *out = &sentinel;
      ::testing::internal::CaptureStderr();
      if (builder == 0) api::build(&out, perms.data(), sizes.data(), sizes.size(), true, T(0), T(1), 50);
      if (builder == 1) api::build_config(&out, layout, false, T(0), T(1), 50);
      if (builder == 2) api::build_bare(&out, perms.data(), sizes.data(), sizes.size());
      if (builder == 3) api::build_bare_config(&out, layout);
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(out, &sentinel);
      EXPECT_NE(std::string(neurons_last_error()).find("network construction: "),
                std::string::npos)
          << neurons_last_error();
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    free_config_layers(layout);
  }
  // The one-axis builder cannot express several axes or a layer without axes, so it is tested
  // apart from the table, together with null pointers in place of the counts or the layout.
  const size_t with_zero[] = {2, 0, 1};
  TypeParam sentinel{};
  TypeParam *out = &sentinel;
  ::testing::internal::CaptureStderr();
  api::build_one_axis(&out, with_zero, 3, false, T(0), T(1), 50);
  api::build_one_axis(&out, nullptr, 3, false, T(0), T(1), 50);
  api::build_config(&out, nullptr, false, T(0), T(1), 50);
  api::build_bare_config(&out, nullptr);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, &sentinel);
  // Four refused calls give four lines. The layer named in the message is counted from 0, so the
  // zero in {2, 0, 1} is layer 1.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 4) << err;
  EXPECT_NE(err.find("layer 1 has no units"), std::string::npos) << err;
  EXPECT_NE(err.find("the layout is null"), std::string::npos) << err;
}

TYPED_TEST(Build, UnsetFieldsGetDefinedDefaultsAndSetupReachesEveryLayer) {
  using api = typename TestFixture::api;
  using T = typename TestFixture::T;
  TypeParam *net = TestFixture::one_axis({2, 3, 3, 1}, false, T(0), T(1), 5000);
  size_t index = 0;
  for (TypeParam *l = net; l != nullptr; l = l->next, ++index) {
    SCOPED_TRACE("layer " + std::to_string(index));
    EXPECT_EQ(l->layer_index, index);
    EXPECT_EQ(l->iteration, 0u);
    EXPECT_EQ(l->nb_prod_thread, 1u);
    EXPECT_EQ(l->nb_calc_thread, 1u);
    EXPECT_EQ(l->initial_learning_rate, T(0));
    EXPECT_EQ(l->learning_rate, T(0));
    EXPECT_EQ(l->decay_rate, T(0));
    EXPECT_EQ(l->update_learning_rate, api::no_schedule);
    EXPECT_EQ(l->func_contract_prod, nullptr);
    EXPECT_EQ(l->func_prod, nullptr);
    EXPECT_EQ(l->func_dloss, nullptr);
    EXPECT_EQ(l->func_loss, nullptr);
    EXPECT_EQ(l->func_activation, nullptr);
    EXPECT_EQ(l->func_dactivation, nullptr);
  }
  // The unary plus turns a lambda without captures into a plain function pointer. The layers store
  // such pointers, and the checks below compare them for identity.
  const auto activation = +[](T x) { return x + T(1); };
  const auto dactivation = +[](T) { return T(1); };
  const auto loss = +[](T t, T o) { return (o - t) * (o - t); };
  const auto dloss = +[](T t, T o) { return o - t; };
  // from layer 1 on: layer 0 keeps its defaults
  api::setup_functions(net->next, api::contract_thread, api::prod_thread, dloss, loss, activation,
                       dactivation);
  // The two thread counts differ on purpose: 2 and 3 would show it if they were stored the wrong
  // way round. The one rate sets both the initial and the current learning rate.
  api::setup_params(net->next, 2, 3, T(0.25));
  EXPECT_EQ(net->func_activation, nullptr);
  EXPECT_EQ(net->nb_prod_thread, 1u);
  // The setup walks forward from the layer it is given to the end of the chain, which is why the
  // layer before the starting point was unchanged.
  for (TypeParam *l = net->next; l != nullptr; l = l->next) {
    SCOPED_TRACE("layer " + std::to_string(l->layer_index));
    EXPECT_EQ(l->func_contract_prod, api::contract_thread);
    EXPECT_EQ(l->func_prod, api::prod_thread);
    EXPECT_EQ(l->func_dloss, dloss);
    EXPECT_EQ(l->func_loss, loss);
    EXPECT_EQ(l->func_activation, activation);
    EXPECT_EQ(l->func_dactivation, dactivation);
    EXPECT_EQ(l->nb_prod_thread, 2u);
    EXPECT_EQ(l->nb_calc_thread, 3u);
    EXPECT_EQ(l->initial_learning_rate, T(0.25));
    EXPECT_EQ(l->learning_rate, T(0.25));
  }
  api::free_chain(net);
}

// Network {2, 3}: the first layer's output holds 2 values, the last layer's target 3.
TYPED_TEST(Build, LoadingASampleCopiesOnlyWhatFits) {
  using api = typename TestFixture::api;
  using T = typename TestFixture::T;
  using Tensor = typename TestFixture::Tensor;
  enum Loader { kArrays, kByCount, kByShape, kIntoInput };
  struct Case {
    const char *name;
    Loader loader;
    std::vector<size_t> input_shape;
    std::vector<size_t> target_shape;
    bool input_copied;
    bool target_copied;
  };
  // Input and target are judged separately, so one may be copied while the other is refused.
  // Loading by count compares only the number of elements, so {1, 2} is accepted for {2}; loading
  // by shape compares the extents and refuses it.
  const Case cases[] = {
      {"arrays that fit", kArrays, {2}, {3}, true, true},
      {"three inputs for two: only the targets", kArrays, {3}, {3}, false, true},
      {"two targets for three: only the inputs", kArrays, {2}, {2}, true, false},
      {"tensors by count", kByCount, {2}, {3}, true, true},
      {"by count accepts another shape of the same count", kByCount, {1, 2}, {3, 1}, true, true},
      {"by count refuses another count", kByCount, {3}, {4}, false, false},
      {"tensors by shape", kByShape, {2}, {3}, true, true},
      {"by shape refuses another shape of the same count", kByShape, {1, 2}, {3, 1}, false, false},
      {"into a layer's input", kIntoInput, {3}, {3}, true, true},
      {"into a layer's input refuses another count", kIntoInput, {2}, {1, 3}, false, true},
  };
  for (bool order : {true, false}) {
    endian = order;
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (order ? ", endian true" : ", endian false"));
      TypeParam *net = TestFixture::one_axis({2, 3}, false, T(0), T(1), 5000);
      TypeParam *last = net->next;
      Tensor *in = api::create_tensor(init_copy_dim(c.input_shape.data(), c.input_shape.size()));
      Tensor *target =
          api::create_tensor(init_copy_dim(c.target_shape.data(), c.target_shape.size()));
      // The samples count up from 10 and from 20, away from the 1 that the fresh input and target
      // hold, so both a copy and a missing one can be seen.
      for (size_t i = 0; i < in->dim->rank; ++i) in->x[i] = T(10 + i);
      for (size_t i = 0; i < target->dim->rank; ++i) target->x[i] = T(20 + i);
      // The whole input is remembered, bias included, so a refused sample that was copied in part
      // would also be found.
      const std::vector<T> input_before = TestFixture::values(last->input);
      const std::vector<T> target_before = TestFixture::values(last->target);
      // the values written through the layer-0 view, or straight into layer 1's input
      Tensor *written = net->output;
      switch (c.loader) {
        case kArrays:
          api::load_arrays(net, in->x, in->dim->rank, target->x, target->dim->rank);
          break;
        case kByCount:
          api::load_by_count(net, in, target);
          break;
        case kByShape:
          api::load_by_shape(net, in, target, net);
          break;
        case kIntoInput:
          // This loader is given the last layer and fills its full input of 2 + 1 values. Three
          // values fit and two do not, the reverse of the other loaders, and an accepted sample
          // replaces the bias as well; the bias check below therefore leaves it out.
          api::load_into_input(last, in, target);
          written = last->input;
          break;
      }
      if (c.input_copied) {
        EXPECT_EQ(TestFixture::values(written), TestFixture::values(in));
      } else {
        EXPECT_EQ(TestFixture::values(last->input), input_before);
      }
      EXPECT_EQ(TestFixture::values(last->target),
                c.target_copied ? TestFixture::values(target) : target_before);
      if (c.loader != kIntoInput) {
        EXPECT_EQ(last->bias->x[0], T(1)) << "the bias is untouched";
      }
      api::free_tensor(in);
      api::free_tensor(target);
      api::free_chain(net);
    }
  }
}

}  // namespace
