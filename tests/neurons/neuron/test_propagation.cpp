// Forward pass, error terms, weight gradient and step, learning-rate schedules: checked against
// reference loops written here, against finite differences, across thread counts and index
// orders, and by a small network that has to learn.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "neuron/detail/neuron_api.h"
#include "neurons/neurons.h"
#include "testing/inline_limit.h"
#include "testing/layer_suites.h"
#include "testing/shapes.h"

namespace {

using neurons::detail::last_layer;
using neurons::detail::neuron_api;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

using neurons_testing::LayerTypes;
using neurons_testing::SuffixNames;

// Maps any sum into the range from 0 to 1, with logistic(0) = 0.5. The tests install it as the
// activation and also call it directly for expected values, so both sides round the same way.
template <typename T>
T logistic(T x) {
  return T(1) / (T(1) + std::exp(-x));
}
// Takes the weighted sum, not the finished output, and works the logistic out again: at x = 0, s
// is 0.5 and the slope is 0.25.
template <typename T>
T d_logistic(T x) {
  const T s = logistic(x);
  return s * (T(1) - s);
}
template <typename T>
T half_square(T target, T out) {
  return T(0.5) * (out - target) * (out - target);
}
// Derivative of half_square with respect to out, so it is positive when the output is too high.
// The weight step subtracts rate times gradient, which depends on this sign: for target 1 and out
// 0.75 it gives -0.25.
template <typename T>
T d_half_square(T target, T out) {
  return out - target;
}

// Counts the contractions a network makes, then hands them to the threaded contraction.
std::atomic<int> contractions{0};
// The second template parameter has a default, so naming only the layer type gives a function with
// the signature the layer's contraction field expects. The counter is shared by the whole test
// program, so a test compares it before and after a call instead of expecting an absolute value.
template <typename Layer, typename Tensor = typename neuron_api<Layer>::tensor>
void counting_contraction(Tensor **out, const Tensor *a, const Tensor *b, uint64_t n, uint64_t t) {
  ++contractions;
  neuron_api<Layer>::contract_thread(out, a, b, n, t);
}

// The single-thread products behind the function fields' signatures (the thread count unused).
template <typename Layer, typename Tensor = typename neuron_api<Layer>::tensor>
void plain_contraction(Tensor **out, const Tensor *a, const Tensor *b, uint64_t n, uint64_t) {
  neuron_api<Layer>::contract(out, a, b, n);
}
template <typename Layer, typename Tensor = typename neuron_api<Layer>::tensor>
void plain_product(Tensor **out, const Tensor *a, const Tensor *b, uint64_t) {
  neuron_api<Layer>::prod(out, a, b);
}

// Counts newline characters, so text after the last newline adds nothing. The refusal tests use it
// to check that exactly one finished line was written.
size_t count_lines(const std::string &text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// Holds the helpers that build a network and drive it by hand: load, then forward, then backward.
// The index order is the global `endian`, which many tests change, so the fixture saves it before
// a test and puts it back afterwards.
template <typename Layer>
class Propagation : public ::testing::Test {
 protected:
  using api = neuron_api<Layer>;
  using T = typename api::element;
  using Tensor = typename api::tensor;

  void SetUp() override {
    saved_endian_ = endian;
    xrand();  // the first call seeds from the clock; the tests' seeds come after it
  }
  // Runs even when an ASSERT leaves the test body early, so a changed index order cannot leak into
  // the next test.
  void TearDown() override { endian = saved_endian_; }

  // A one-axis network with seeded random weights in [-1, 1), logistic units and half squared
  // error, products on the threaded versions (or, when `plain`, on the single-thread ones).
  static Layer *network(std::vector<size_t> counts, unsigned seed, size_t prod_threads = 1,
                        size_t calc_threads = 1, T rate = T(0.5), bool plain = false) {
    // The seed has to come before the build, because the build draws the random weights. Equal
    // seeds and equal shapes then give equal networks.
    neurons_seed(seed);
    Layer *net = nullptr;
    api::build_one_axis(&net, counts.data(), counts.size(), true, T(-1), T(1), 5000);
    configure(net, prod_threads, calc_threads, rate, plain);
    return net;
  }

  // Installs the functions and then the thread counts and rate. The order of the arguments
  // matters: the loss derivative comes before the loss, but the activation before its derivative,
  // and the compiler cannot catch a swap because the pairs share a signature.
  static void configure(Layer *net, size_t prod_threads, size_t calc_threads, T rate,
                        bool plain = false) {
    if (plain) {
      api::setup_functions(net, &plain_contraction<Layer>, &plain_product<Layer>, &d_half_square<T>,
                           &half_square<T>, &logistic<T>, &d_logistic<T>);
    } else {
      api::setup_functions(net, api::contract_thread, api::prod_thread, &d_half_square<T>,
                           &half_square<T>, &logistic<T>, &d_logistic<T>);
    }
    api::setup_params(net, prod_threads, calc_threads, rate);
  }

  static void load(Layer *net, const std::vector<T> &in, const std::vector<T> &target) {
    api::load_arrays(net, in.data(), in.size(), target.data(), target.size());
  }

  // Starts at the second layer, since layer 0 only holds the network's input. The layers must run
  // front to back because each takes its input from the output before it; calc_out also fills in
  // the layer's weighted sums.
  static void forward(Layer *net) {
    for (Layer *l = net->next; l != nullptr; l = l->next) api::calc_out(l);
  }

  // Error terms from the last layer back, then every weight step.
  static void backward(Layer *net) {
    Layer *last = last_layer(net);
    // All error terms are finished before any weight moves. A hidden layer's error is pulled back
    // through the next layer's weights, so stepping those weights first would give it an error for
    // weights the forward pass never used.
    for (Layer *l = last; l != net; l = l->previous) api::calc_delta(l);
    for (Layer *l = last; l != net; l = l->previous) api::update_weight(l);
  }

  // Reads the stored output of the last layer and computes nothing in the network, so after a
  // change to a weight or to the input a forward pass must come first. The const_cast only serves
  // the signature of last_layer; nothing is written.
  static T loss(const Layer *net) {
    const Layer *last = last_layer(const_cast<Layer *>(net));
    T sum = 0;
    for (size_t i = 0; i < last->output->dim->rank; ++i)
      sum += half_square(last->target->x[i], last->output->x[i]);
    return sum;
  }

  // Copies the elements, so a snapshot survives later passes that overwrite the tensor. `rank` is
  // used here as the number of elements, not of axes. A null tensor becomes an empty vector, which
  // lets snapshots include tensors that do not exist yet.
  static std::vector<T> values(const Tensor *t) {
    if (t == nullptr) return {};
    return {t->x, t->x + t->dim->rank};
  }

  // Element (p, j) of a two-axis tensor of extents [P, J].
  static T at(const Tensor *w, size_t p, size_t j) {
    // P counts the bias slice as well as the previous activations. With P = 3 and J = 2, element
    // (1, 1) is at 1 * 2 + 1 = 3 when `endian` is true and at 1 + 1 * 3 = 4 when it is false.
    const size_t P = w->dim->perm[0];
    const size_t J = w->dim->perm[1];
    return endian ? w->x[p * J + j] : w->x[p + j * P];
  }

  // Position of activation i of the previous layer inside a one-axis layer's input.
  static size_t input_position(size_t i) { return endian ? i : i + 1; }

 private:
  bool saved_endian_ = true;
};
TYPED_TEST_SUITE(Propagation, LayerTypes, SuffixNames);

TYPED_TEST(Propagation, PowerAndTheScalarStepFunctions) {
  using api = typename TestFixture::api;
  using T = typename TestFixture::T;
  struct Case {
    T x;
    size_t n;
    T expected;
  };
  // The inputs and results are exact in binary floating point, so plain equality is enough. The
  // two zero exponents pin the result to 1, for base 0 too.
  const Case powers[] = {{T(0.5), 3, T(0.125)},
                         {T(7), 0, T(1)},
                         {T(2), 10, T(1024)},
                         {T(-1.5), 2, T(2.25)},
                         {T(0), 0, T(1)}};
  for (const Case &c : powers) {
    SCOPED_TRACE(std::to_string(c.x) + " ^ " + std::to_string(c.n));
    EXPECT_EQ(api::power(c.x, c.n), c.expected);
  }
  // The unary plus turns each captureless lambda into a plain function pointer.
  const auto twice = +[](T v) { return T(2) * v; };
  const auto difference = +[](T t, T o) { return o - t; };
  // The arguments are weighted sum, target and output: twice(3) = 6 times difference(1, 4) = 4 - 1
  // = 3 gives 18.
  EXPECT_EQ(api::delta_target(T(3), T(1), T(4), twice, difference), T(18));
  // The pulled-back error takes the place of the loss derivative here: twice(3) = 6 times -0.5
  // gives -3.
  EXPECT_EQ(api::delta_hidden(T(3), T(-0.5), twice), T(-3));
  // Weight minus gradient times rate: 1 - 2 * 0.25 = 0.5.
  EXPECT_EQ(api::weight_step(T(1), T(2), T(0.25)), T(0.5));
}

TYPED_TEST(Propagation, ForwardPassMatchesAReferenceLoop) {
  using api = typename TestFixture::api;
  using T = typename TestFixture::T;
  for (bool order : {true, false}) {
    SCOPED_TRACE(order ? "endian true" : "endian false");
    // Set before the network is built, because the order decides where the bias goes and how the
    // weights are laid out.
    endian = order;
    TypeParam *net = TestFixture::network({2, 3, 2}, 5);
    TestFixture::load(net, {T(0.25), T(-0.75)}, {T(0), T(1)});
    std::vector<T> activations = {T(0.25), T(-0.75)};
    TestFixture::forward(net);
    for (TypeParam *l = net->next; l != nullptr; l = l->next) {
      SCOPED_TRACE("layer " + std::to_string(l->layer_index));
      std::vector<T> in = activations;
      // Under true the first layer's input is {0.25, -0.75, 1}, under false {1, 0.25, -0.75}. The
      // weights follow the same positions, so a bias at the wrong end would pair every value with
      // another's weights.
      in.insert(order ? in.end() : in.begin(), T(1));  // the bias
      ASSERT_EQ(TestFixture::values(l->input), in);
      const size_t J = l->net->dim->rank;
      activations.assign(J, T(0));
      // The terms are added with p rising from 0 because floating-point sums depend on their
      // order, and the comparison below asks for exact equality.
      for (size_t j = 0; j < J; ++j) {
        T sum = 0;
        for (size_t p = 0; p < in.size(); ++p)
          sum = sum + in[p] * TestFixture::at(l->weight_in, p, j);
        EXPECT_EQ(l->net->x[j], sum);
        activations[j] = logistic(sum);
      }
      // The activations computed here become the expected input of the next layer, so the
      // reference never borrows a value from the network apart from its weights.
      EXPECT_EQ(TestFixture::values(l->output), activations);
    }
    api::free_chain(net);
  }
}

TYPED_TEST(Propagation, WholeNetworkForwardReturnsTheLastOutputItself) {
  using api = typename TestFixture::api;
  using T = typename TestFixture::T;
  using Tensor = typename TestFixture::Tensor;
  TypeParam *net = TestFixture::network({2, 4, 3}, 8);
  const size_t two[] = {2};
  Tensor *x = api::create_tensor(init_copy_dim(two, 1));
  Tensor *result = nullptr;
  x->x[0] = T(1);
  x->x[1] = T(0);
  TypeParam *last = api::forward(net, x, &result);
  ASSERT_EQ(last, net->next->next);
  ASSERT_EQ(result, last->output);
  // A copy is needed: `result` points at the last layer's own output tensor, which the second pass
  // overwrites.
  const std::vector<T> first_answer = TestFixture::values(result);

  x->x[0] = T(-2);
  x->x[1] = T(0.5);
  Tensor *again = nullptr;
  EXPECT_EQ(api::forward(net, x, &again), last);
  EXPECT_EQ(again, result) << "the same tensor, overwritten";
  EXPECT_EQ(TestFixture::values(net->output), TestFixture::values(x));
  TestFixture::forward(net);  // the layer-by-layer pass on the same input agrees
  EXPECT_EQ(TestFixture::values(again), TestFixture::values(last->output));
  EXPECT_NE(TestFixture::values(again), first_answer);

  // an input of another element count is refused, with one line on standard error
  const size_t three[] = {3};
  Tensor *wrong = api::create_tensor(init_copy_dim(three, 1));
  // The nines differ from the inputs loaded so far, so even a partial copy of the refused tensor
  // would show up in the next layer's input.
  for (size_t i = 0; i < 3; ++i) wrong->x[i] = T(9);
  const std::vector<T> input_before = TestFixture::values(net->next->input);
  Tensor *untouched = nullptr;
  CaptureStderr();
  EXPECT_EQ(api::forward(net, wrong, &untouched), nullptr);
  EXPECT_EQ(count_lines(GetCapturedStderr()), 1u);
  EXPECT_EQ(untouched, nullptr);
  EXPECT_EQ(TestFixture::values(net->next->input), input_before);

  // a network of one layer computes nothing
  const size_t one[] = {2};
  TypeParam *solo = nullptr;
  api::build_one_axis(&solo, one, 1, false, T(0), T(1), 5000);
  // Starts as a non-null pointer so that the check can tell an untouched result from one that was
  // set to null.
  Tensor *kept = x;
  EXPECT_EQ(api::forward(solo, x, &kept), nullptr);
  EXPECT_EQ(kept, x);
  api::free_chain(solo);
  // The test created `wrong` and `x` and frees them itself. `result` and `again` are the last
  // layer's output, so they get no free of their own.
  api::free_tensor(wrong);
  api::free_tensor(x);
  api::free_chain(net);
}

TYPED_TEST(Propagation, OneWeightedLayerTakesItsErrorFromTheTargetAlone) {
  using api = typename TestFixture::api;
  using T = typename TestFixture::T;
  TypeParam *net = TestFixture::network({2, 1}, 3);
  TypeParam *last = net->next;
  // Replaces only this layer's contraction and still forwards to the threaded one, so the results
  // stay the same while the calls are counted.
  last->func_contract_prod = &counting_contraction<TypeParam>;
  TestFixture::load(net, {T(0.5), T(1)}, {T(1)});
  TestFixture::forward(net);
  // Read after the forward pass, so that contractions made there are not charged to calc_delta.
  const int before = contractions.load();
  api::calc_delta(last);
  EXPECT_EQ(contractions.load(), before) << "no contraction for the last layer's error terms";
  const T o = last->output->x[0];
  EXPECT_EQ(last->delta_out->x[0], d_logistic(last->net->x[0]) * d_half_square(T(1), o));
  // One calc_delta call counts as one iteration; the learning-rate schedules work from this count.
  EXPECT_EQ(last->iteration, 1u);
  api::free_chain(net);
}

// The hidden layer's error is the next layer's error pulled back through the weights that meet
// its own activations; the weights on the next bias slice (last or first) are left out.
TYPED_TEST(Propagation, HiddenErrorSkipsTheBiasSliceInBothOrders) {
  using api = typename TestFixture::api;
  using T = typename TestFixture::T;
  for (bool order : {true, false}) {
    SCOPED_TRACE(order ? "endian true" : "endian false");
    endian = order;
    TypeParam *net = TestFixture::network({3, 4, 2}, 21);
    TypeParam *hidden = net->next;
    TypeParam *last = hidden->next;
    TestFixture::load(net, {T(1), T(-1), T(0.5)}, {T(0), T(1)});
    TestFixture::forward(net);
    // The last layer must come first, because the hidden layer reads its delta_out.
    api::calc_delta(last);
    api::calc_delta(hidden);
    for (size_t i = 0; i < 4; ++i) {
      T back = 0;
      // Sums over the two units of the next layer. For i = 0 the weights come from slice 0 when
      // `endian` is true and from slice 1 when it is false; the slice never read is 4 or 0, the
      // one that meets the bias.
      for (size_t j = 0; j < 2; ++j)
        back = back + TestFixture::at(last->weight_in, TestFixture::input_position(i), j) *
                          last->delta_out->x[j];
      EXPECT_EQ(hidden->delta_out->x[i], d_logistic(hidden->net->x[i]) * back) << "unit " << i;
    }
    api::free_chain(net);
  }
}

// The weight step keeps the step function's NaN, whatever the rate's and the gradients' signs and
// payloads, for every layer width (so the tail after the last whole vector falls everywhere), on
// the calling thread and split over workers at every inline limit.
TYPED_TEST(Propagation, WeightStepKeepsTheStepFunctionsNaN) {
  using api = typename TestFixture::api;
  using T = typename TestFixture::T;
  const T nan = std::numeric_limits<T>::quiet_NaN();
  // With the bias and three units the weight counts are 6, 9, 15, 21, 111 and 903. The first is
  // smaller than the largest thread count, 7, so a split with more threads than elements is
  // covered too.
  for (const size_t inputs : {1u, 2u, 4u, 6u, 36u, 300u})
    for (const size_t threads : {1u, 2u, 3u, 7u})
      for (const size_t limit : neurons_testing::limits_to_compare()) {
        neurons_testing::inline_limit_scope scope(limit);
        TypeParam *net = TestFixture::network({inputs, 3}, 17, 1, threads, T(0.5));
        TypeParam *last = net->next;
        std::vector<T> in(inputs, T(0.25));
        TestFixture::load(net, in, {T(1), T(0), T(1)});
        TestFixture::forward(net);
        api::calc_delta(last);
        api::update_weight(last);  // makes the gradient tensor
        const size_t rank = last->weight_in->dim->rank;
        // The first three rates are NaNs that differ in sign or payload; with 0.5 the NaNs come
        // from the weights and gradients alone.
        for (const T rate : {nan, -nan, static_cast<T>(std::nan("7")), T(0.5)}) {
          // Refilled for each rate because the step overwrites the weights. The seeds differ
          // between the two tensors, which keeps the operands distinguishable when both are NaN.
          neurons_testing::fill_with_nans(last->weight_in->x, rank, 3 + inputs);
          neurons_testing::fill_with_nans(last->weight_out->x, rank, 5 + threads);
          last->learning_rate = rate;
          std::vector<T> want(rank);
          // The expected values must be taken before the step, which changes weight_in in place.
          // They come from the scalar step function, so whichever NaN it yields is the one
          // required.
          for (size_t i = 0; i < rank; ++i)
            want[i] = neuron_api<TypeParam>::weight_step(last->weight_in->x[i],
                                                         last->weight_out->x[i], rate);
          // update_weight forms the gradients from the input and the error terms, so only this
          // call applies the values just filled in.
          api::only_update_weight(last);
          // A NaN compares unequal to itself, so the bytes are compared; this also checks its sign
          // and payload.
          EXPECT_EQ(std::memcmp(want.data(), last->weight_in->x, rank * sizeof(T)), 0)
              << inputs << " inputs, " << threads << " threads, "
              << neurons_testing::limit_name(limit) << ", rate " << rate;
        }
        api::free_chain(net);
      }
}

TYPED_TEST(Propagation, WeightStepIsTheOuterProductTimesTheRate) {
  using api = typename TestFixture::api;
  using T = typename TestFixture::T;
  // Rate 0 separates the two halves of the step: the gradient must still be formed while the
  // weights stay as they were. The finite-difference test relies on this.
  for (T rate : {T(0), T(0.75)}) {
    SCOPED_TRACE("rate " + std::to_string(rate));
    TypeParam *net = TestFixture::network({2, 3}, 13, 1, 1, rate);
    TypeParam *last = net->next;
    TestFixture::load(net, {T(0.5), T(2)}, {T(1), T(0), T(1)});
    TestFixture::forward(net);
    api::calc_delta(last);
    const std::vector<T> before = TestFixture::values(last->weight_in);
    // The gradient tensor does not exist until the first update_weight call creates it.
    EXPECT_EQ(last->weight_out, nullptr);
    api::update_weight(last);
    ASSERT_NE(last->weight_out, nullptr);
    ASSERT_TRUE(is_equal_dim(last->weight_out->dim, last->weight_in->dim));
    // Three slices are the two inputs plus the bias. Where the input is the bias 1, the gradient
    // equals the unit's error term.
    for (size_t p = 0; p < 3; ++p) {
      for (size_t j = 0; j < 3; ++j) {
        const T g = last->input->x[p] * last->delta_out->x[j];
        EXPECT_EQ(TestFixture::at(last->weight_out, p, j), g);
      }
    }
    std::vector<T> expected = before;
    for (size_t i = 0; i < expected.size(); ++i)
      expected[i] = before[i] - last->weight_out->x[i] * rate;
    EXPECT_EQ(TestFixture::values(last->weight_in), expected);
    if (rate == T(0)) {
      EXPECT_EQ(TestFixture::values(last->weight_in), before);
    }

    // a second step reuses the gradient tensor
    const auto *gradient = last->weight_out;
    // Only the pointer is compared. Replacing the tensor at each step would break code that holds
    // on to weight_out.
    api::update_weight(last);
    EXPECT_EQ(last->weight_out, gradient);
    api::free_chain(net);
  }
}

// Each operation on a layer whose functions are unset writes one line and changes nothing.
TYPED_TEST(Propagation, UnsetFunctionsAreRefused) {
  using api = typename TestFixture::api;
  using T = typename TestFixture::T;
  // `run` receives the last layer, and the cases reach the hidden layer and layer 0 through
  // `previous`. The network built below must therefore have exactly three layers.
  struct Case {
    const char *name;
    std::function<void(TypeParam *)> run;
  };
  const Case cases[] = {
      {"calc_net", [](TypeParam *l) { api::calc_net(l); }},
      {"calc_out", [](TypeParam *l) { api::calc_out(l); }},
      {"calc_delta on the last layer", [](TypeParam *l) { api::calc_delta(l); }},
      {"calc_delta on a hidden layer", [](TypeParam *l) { api::calc_delta(l->previous); }},
      {"calc_delta on layer 0", [](TypeParam *l) { api::calc_delta(l->previous->previous); }},
      {"calc_out on layer 0", [](TypeParam *l) { api::calc_out(l->previous->previous); }},
      {"update_weight", [](TypeParam *l) { api::update_weight(l); }},
      {"only_update_weight before any gradient", [](TypeParam *l) { api::only_update_weight(l); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TypeParam *net = nullptr;
    const size_t counts[] = {2, 3, 2};
    api::build_one_axis(&net, counts, 3, false, T(0), T(1), 5000);
    // The thread counts and rate are set and only the functions are left out, so the refusals do
    // not stem from missing parameters.
    api::setup_params(net, 1, 1, T(0.5));
    // Tensors that a layer lacks are recorded as empty vectors, so one that appears during the
    // refused call would be noticed as well.
    std::vector<std::vector<T>> before;
    for (TypeParam *l = net; l != nullptr; l = l->next)
      for (const auto *t : {l->input, l->net, l->output, l->weight_in, l->delta_out, l->target})
        before.push_back(TestFixture::values(t));
    CaptureStderr();
    c.run(last_layer(net));
    EXPECT_EQ(count_lines(GetCapturedStderr()), 1u);
    std::vector<std::vector<T>> after;
    for (TypeParam *l = net; l != nullptr; l = l->next) {
      for (const auto *t : {l->input, l->net, l->output, l->weight_in, l->delta_out, l->target})
        after.push_back(TestFixture::values(t));
      // A refused calc_delta must not count as a step, or the schedules would run ahead of the
      // real updates.
      EXPECT_EQ(l->iteration, 0u);
      EXPECT_EQ(l->weight_out, nullptr);
    }
    EXPECT_EQ(after, before);
    api::free_chain(net);
  }
}

// Rates in effect for the weight step of the first steps of one layer.
template <typename Layer, typename T = typename neuron_api<Layer>::element>
std::vector<T> rates_over_steps(Layer *net, size_t steps) {
  Layer *last = last_layer(net);
  std::vector<T> rates;
  for (size_t s = 0; s < steps; ++s) {
    neuron_api<Layer>::calc_delta(last);
    rates.push_back(last->learning_rate);
  }
  return rates;
}

TYPED_TEST(Propagation, TimeBasedScheduleCompounds) {
  using api = typename TestFixture::api;
  using T = typename TestFixture::T;
  TypeParam *net = TestFixture::network({2, 1}, 1, 1, 1, T(0.5), true);
  TestFixture::load(net, {T(1), T(0)}, {T(1)});
  TestFixture::forward(net);
  // The initial rate 1 replaces the 0.5 given when the network was built.
  api::setup_schedule(net, T(1), T(0.5), 100, api::time_schedule);
  const auto rates = rates_over_steps(net, 3);
  // Each step divides the current rate, not the initial one, by 1 + 0.5 * k, where k is the number
  // of earlier steps. The divisors 1, 1.5 and 2 give 1, 2/3 and 1/3.
  const T second = T(1) / T(1.5);
  EXPECT_EQ(rates, (std::vector<T>{T(1), second, second / T(2)}));
  EXPECT_EQ(net->next->iteration, 3u);
  api::free_chain(net);
}

TYPED_TEST(Propagation, StepBasedScheduleDropsEveryPeriod) {
  using api = typename TestFixture::api;
  using T = typename TestFixture::T;
  TypeParam *net = TestFixture::network({2, 1}, 1, 1, 1, T(0.5), true);
  TestFixture::load(net, {T(1), T(0)}, {T(1)});
  TestFixture::forward(net);
  api::setup_schedule(net, T(0.6), T(0.85), 100, api::step_schedule);
  const auto rates = rates_over_steps(net, 300);
  const T d = T(0.85);
  // Steps count from 1 while the vector counts from 0. The drop falls on the hundredth step
  // itself: step 99 still has 0.6, step 100 has 0.51, step 200 has 0.4335 and step 300 has about
  // 0.3685.
  for (size_t s = 1; s <= 300; ++s) {
    T expected = T(0.6);
    if (s >= 100) expected = d * T(0.6);
    if (s >= 200) expected = T(d * d) * T(0.6);
    // The power is multiplied out first and the initial rate applied last. Another grouping could
    // round differently and fail the exact comparison; the casts bring each intermediate product
    // back to T.
    if (s >= 300) expected = T(T(d * d) * d) * T(0.6);
    ASSERT_EQ(rates[s - 1], expected) << "step " << s;
  }
  // installing again keeps the iteration count; a period of 1 drops on the first step already
  api::setup_schedule(net, T(0.6), T(0.85), 1, api::step_schedule);
  EXPECT_EQ(net->next->iteration, 300u);
  // A new network is needed because the count in `net` already stands at 300; here the first
  // calc_delta is step 1.
  TypeParam *fresh = TestFixture::network({2, 1}, 1, 1, 1, T(0.5), true);
  api::setup_schedule(fresh, T(0.6), T(0.85), 1, api::step_schedule);
  api::calc_delta(fresh->next);
  EXPECT_EQ(fresh->next->learning_rate, T(0.6) * T(0.85));
  // a period of 0 cannot divide: the rate stays, with one line on standard error
  api::setup_schedule(fresh, T(0.6), T(0.85), 0, api::step_schedule);
  CaptureStderr();
  api::calc_delta(fresh->next);
  EXPECT_EQ(count_lines(GetCapturedStderr()), 1u);
  // The last drop had left 0.51, so 0.6 also shows that installing a schedule resets the rate to
  // its initial value.
  EXPECT_EQ(fresh->next->learning_rate, T(0.6));
  api::free_chain(fresh);
  api::free_chain(net);
}

// The thread counts change how the work is split, never a single bit of the results.
TYPED_TEST(Propagation, ThreadCountsGiveBitIdenticalLearning) {
  using api = typename TestFixture::api;
  using T = typename TestFixture::T;
  // The layers hold 2 x 3, 3 x 2, 4 and 2 units, that is 6, 6, 4 and 2 elements. Each sample
  // therefore has six values and each target two.
  size_t s0[] = {2, 3};
  size_t s1[] = {3, 2};
  size_t s2[] = {4};
  size_t s3[] = {2};
  size_t *perms[] = {s0, s1, s2, s3};
  const size_t sizes[] = {2, 2, 1, 1};
  struct Threads {
    size_t prod, calc;
    bool plain;  // the single-thread products
  };
  // The first entry supplies the reference, so it uses the single-thread products. Update thread
  // counts of 0 are included on purpose and must give the same results as the others.
  const Threads configs[] = {{1, 0, true},  {1, 0, false}, {1, 1, false}, {1, 3, false},
                             {2, 1, false}, {3, 3, false}, {5, 2, false}, {7, 0, true}};
  const std::vector<std::vector<T>> samples = {{1, 0, 0.5, -1, 2, 0.25}, {0, -0.5, 1, 1, -2, 0}};
  const std::vector<std::vector<T>> targets = {{1, 0}, {0, 1}};
  for (bool order : {true, false}) {
    SCOPED_TRACE(order ? "endian true" : "endian false");
    endian = order;
    std::vector<std::vector<T>> reference;
    for (const Threads &c : configs) {
      SCOPED_TRACE("products on " + std::to_string(c.prod) + (c.plain ? " (plain)" : "") +
                   ", updates on " + std::to_string(c.calc));
      // Seeding again for each configuration gives them all the same starting weights; without it
      // the traces would differ from the first step.
      neurons_seed(77);
      TypeParam *net = nullptr;
      api::build(&net, perms, sizes, 4, true, T(-1), T(1), 5000);
      TestFixture::configure(net, c.prod, c.calc, T(0.3), c.plain);
      // Records outputs, error terms and stepped weights after each sample: 4 rounds * 2 samples *
      // 3 layers * 3 tensors = 72 entries. A difference is thus seen where it arises and not only
      // in the final weights.
      std::vector<std::vector<T>> trace;
      for (int step = 0; step < 4; ++step) {
        for (size_t k = 0; k < samples.size(); ++k) {
          TestFixture::load(net, samples[k], targets[k]);
          TestFixture::forward(net);
          TestFixture::backward(net);
          for (TypeParam *l = net->next; l != nullptr; l = l->next)
            for (const auto *t : {l->output, l->delta_out, l->weight_in})
              trace.push_back(TestFixture::values(t));
        }
      }
      if (reference.empty()) {
        reference = trace;
      } else {
        ASSERT_EQ(trace.size(), reference.size());
        for (size_t i = 0; i < trace.size(); ++i) {
          ASSERT_EQ(trace[i].size(), reference[i].size());
          // Comparing bytes is stricter than ==, which would accept 0 and -0 as equal.
          EXPECT_EQ(0,
                    std::memcmp(trace[i].data(), reference[i].data(), trace[i].size() * sizeof(T)))
              << "tensor " << i;
        }
      }
      api::free_chain(net);
    }
  }
}

// The analytic gradient (weight_out after a step at rate 0) of every weight of both layers
// against the central difference of the loss, under both index orders.
TYPED_TEST(Propagation, GradientMatchesFiniteDifferences) {
  using api = typename TestFixture::api;
  using T = typename TestFixture::T;
  // A smaller step lowers the error of the difference formula but leaves fewer correct digits in
  // the subtraction of two close losses. A float has fewer digits to lose, so it gets the larger
  // step and the looser tolerance.
  const T h = sizeof(T) == sizeof(float) ? T(1e-2) : T(1e-6);
  const double tolerance = sizeof(T) == sizeof(float) ? 2e-3 : 1e-7;
  for (bool order : {true, false}) {
    SCOPED_TRACE(order ? "endian true" : "endian false");
    endian = order;
    // Rate 0 lets the backward pass fill weight_out without moving the weights, so the losses
    // below are measured around the same point as the gradient.
    TypeParam *net = TestFixture::network({2, 3, 1}, 31, 1, 1, T(0), true);
    TestFixture::load(net, {T(0.8), T(-0.3)}, {T(1)});
    TestFixture::forward(net);
    TestFixture::backward(net);
    for (TypeParam *l = net->next; l != nullptr; l = l->next) {
      for (size_t i = 0; i < l->weight_in->dim->rank; ++i) {
        SCOPED_TRACE("layer " + std::to_string(l->layer_index) + ", weight " + std::to_string(i));
        // A reference into the live weights: assigning to it changes the network, and the next
        // forward pass sees the change.
        T &w = l->weight_in->x[i];
        const T kept = w;
        w = kept + h;
        TestFixture::forward(net);
        const T up = TestFixture::loss(net);
        w = kept - h;
        TestFixture::forward(net);
        const T down = TestFixture::loss(net);
        // Put back before the next weight is tried, so that only one weight is ever displaced. The
        // loop makes no backward pass, so weight_out keeps the gradient of the original weights.
        w = kept;
        const double numeric =
            (static_cast<double>(up) - static_cast<double>(down)) / (2.0 * static_cast<double>(h));
        EXPECT_NEAR(static_cast<double>(l->weight_out->x[i]), numeric, tolerance);
      }
    }
    api::free_chain(net);
  }
}

// A 2-3-1 network learns the inclusive or: its error falls at least tenfold.
TYPED_TEST(Propagation, SmallNetworkLearnsASeparableSet) {
  using api = typename TestFixture::api;
  using T = typename TestFixture::T;
  const std::vector<std::vector<T>> inputs = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  const std::vector<std::vector<T>> targets = {{0}, {1}, {1}, {1}};
  for (bool order : {true, false}) {
    SCOPED_TRACE(order ? "endian true" : "endian false");
    endian = order;
    TypeParam *net = TestFixture::network({2, 3, 1}, 2024, 1, 1, T(0.5), true);
    // Sums the loss over the four samples with forward passes only, so measuring the error does
    // not train the network.
    const auto total_error = [&] {
      T sum = 0;
      for (size_t k = 0; k < inputs.size(); ++k) {
        TestFixture::load(net, inputs[k], targets[k]);
        TestFixture::forward(net);
        sum += TestFixture::loss(net);
      }
      return sum;
    };
    const T initial = total_error();
    for (int epoch = 0; epoch < 2000; ++epoch) {
      // The weights move after each sample, not once per epoch, which makes 2000 * 4 = 8000 steps
      // for each weighted layer.
      for (size_t k = 0; k < inputs.size(); ++k) {
        TestFixture::load(net, inputs[k], targets[k]);
        TestFixture::forward(net);
        TestFixture::backward(net);
      }
    }
    const T final_error = total_error();
    // Written as a product rather than a ratio, so an initial error of zero cannot cause a
    // division by zero.
    EXPECT_LT(final_error * T(10), initial) << "from " << initial << " to " << final_error;
    api::free_chain(net);
  }
}

}  // namespace
