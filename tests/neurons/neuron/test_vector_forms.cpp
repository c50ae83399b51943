// Vector forms of a caller's layer functions: the batched paths call a registered form on a whole
// layer's block, or on each sample's row, instead of the function per element, with the bits of
// the clone-by-clone step;
// without a form (or after its removal) the caller's functions are called per element in the
// order the clones' own steps call them, and the one-sample operations never use a form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "neurons/neurons.h"
#include "testing/xor_networks.h"

namespace {

using neurons_testing::weight_bytes;

template <typename T>
struct Forms;

#define DEFINE_FORMS(S, C)                                                          \
  template <>                                                                       \
  struct Forms<C> : neurons::detail::neuron_api<neurons_TYPE_##S> {                 \
    using layer = neurons_TYPE_##S;                                                 \
    using set = cloneuronset_TYPE_##S;                                              \
    static constexpr auto set_form = neurons_set_vector_form_TYPE_##S;              \
    static constexpr auto set_loss_form = neurons_set_loss_vector_form_TYPE_##S;    \
    static constexpr auto create_set = create_cloneuronset_from_base_conf_TYPE_##S; \
    static constexpr auto learn = learning_cloneuronset_TYPE_##S;                   \
    static constexpr auto step = neurons_batch_step_cloneuronset_TYPE_##S;          \
    static constexpr auto predict = neurons_batch_predict_TYPE_##S;                 \
    static constexpr auto free_set = free_cloneuronset_TYPE_##S;                    \
    static constexpr auto free_data = free_data_set_TYPE_##S;                       \
    static constexpr auto copy_weights = copy_weight_in_neurons_TYPE_##S;           \
  };
NEURONS_TENSOR_TYPES(DEFINE_FORMS)
#undef DEFINE_FORMS

// What the caller's functions and their forms were asked, on the calling thread (the batched
// paths and the clone-by-clone steps with one thread per layer run there).
struct Calls {
  size_t activation = 0, slope = 0, loss = 0;  // calls per element
  size_t activation_rows = 0, slope_rows = 0, loss_rows = 0;
  std::vector<std::pair<char, double>> log;  // 'd': slope(x), 'l': loss(t, o) with o - t
};
thread_local Calls calls;

template <typename T>
T soft_step(T x) {
  ++calls.activation;
  return x > 0 ? x : x / 4;
}
template <typename T>
T half_step(T x) {
  ++calls.activation;
  return x > 0 ? x : x / 2;
}
template <typename T>
T soft_step_slope(T x) {
  ++calls.slope;
  calls.log.emplace_back('d', static_cast<double>(x));
  return x > 0 ? T(1) : T(1) / 4;
}
template <typename T>
T third_loss(T t, T o) {
  ++calls.loss;
  calls.log.emplace_back('l', static_cast<double>(o - t));
  return (o - t) / 3;
}
template <typename T>
T loss_of(T t, T o) {
  return (o - t) * (o - t) / 6;
}

// The forms compute each element with the same expression, outside the counters.
template <typename T>
void soft_step_row(const T *x, T *y, size_t n) {
  ++calls.activation_rows;
  for (size_t i = 0; i < n; ++i) y[i] = x[i] > 0 ? x[i] : x[i] / 4;
}
template <typename T>
void soft_step_slope_row(const T *x, T *y, size_t n) {
  ++calls.slope_rows;
  for (size_t i = 0; i < n; ++i) y[i] = x[i] > 0 ? T(1) : T(1) / 4;
}
template <typename T>
void third_loss_row(const T *t, const T *o, T *y, size_t n) {
  ++calls.loss_rows;
  for (size_t i = 0; i < n; ++i) y[i] = (o[i] - t[i]) / 3;
}

constexpr size_t kLayout[] = {3, 5, 2};
constexpr size_t kClones = 4;

config_layers *layout() {
  size_t sizes[] = {1, 1, 1};
  size_t *perms[] = {const_cast<size_t *>(&kLayout[0]), const_cast<size_t *>(&kLayout[1]),
                     const_cast<size_t *>(&kLayout[2])};
  return create_config_layers(3, sizes, perms);
}

template <typename T>
typename Forms<T>::layer *network() {
  using F = Forms<T>;
  typename F::layer *n = nullptr;
  config_layers *c = layout();
  F::build_config(&n, c, true, T(-0.5), T(0.5), 1000);
  free_config_layers(c);
  F::setup_functions(n, F::contract_thread, F::prod_thread, third_loss<T>, loss_of<T>, soft_step<T>,
                     soft_step_slope<T>);
  F::setup_params(n, 1, 1, T(0.25));
  return n;
}

// kClones samples, inputs in [-1, 1) and targets in [0, 1), different for every seed.
template <typename T>
struct Samples {
  std::vector<std::vector<T>> in, out;
  std::vector<typename Forms<T>::tensor *> in_t, out_t;
  explicit Samples(unsigned seed) {
    for (size_t i = 0; i < kClones; ++i) {
      in.emplace_back();
      out.emplace_back();
      for (size_t p = 0; p < kLayout[0]; ++p)
        in.back().push_back(T(static_cast<int>((seed * 7 + i * 5 + p * 3) % 16) - 8) / 8);
      for (size_t p = 0; p < kLayout[2]; ++p)
        out.back().push_back(T(static_cast<int>((seed * 3 + i * 11 + p) % 8)) / 8);
      in_t.push_back(neurons_testing::vector_tensor(in.back()));
      out_t.push_back(neurons_testing::vector_tensor(out.back()));
    }
  }
  ~Samples() {
    for (auto *t : in_t) Forms<T>::free_tensor(t);
    for (auto *t : out_t) Forms<T>::free_tensor(t);
  }
};

// Two equal networks, one stepped by the batched step, one by the clone workers on a data set.
template <typename T>
struct Twins {
  using F = Forms<T>;
  typename F::layer *batched = network<T>(), *by_clones = network<T>();
  typename F::set *batched_set, *clone_set;
  Twins() {
    F::copy_weights(by_clones, batched);
    batched_set = F::create_set(batched, layout(), kClones);
    clone_set = F::create_set(by_clones, layout(), kClones);
  }
  ~Twins() {
    F::free_set(batched_set);
    F::free_set(clone_set);
    F::free_chain(batched);
    F::free_chain(by_clones);
  }
  // one step of each on the same samples; returns the calls the batched step made
  Calls step(unsigned seed) {
    Samples<T> s(seed);
    auto *data = neurons_testing::make_data<T>(s.in, s.out);
    F::learn(clone_set, data, [](T, size_t) { return true; });
    F::free_data(data);
    calls = {};
    EXPECT_EQ(F::step(batched_set, s.in_t.data(), s.out_t.data()), 0);
    return calls;
  }
};

template <typename T>
void remove_forms() {
  Forms<T>::set_form(soft_step<T>, nullptr);
  Forms<T>::set_form(soft_step_slope<T>, nullptr);
  Forms<T>::set_loss_form(third_loss<T>, nullptr);
}

template <typename T>
class VectorForms : public ::testing::Test {
 protected:
  void SetUp() override {
    verbose_ = neurons_verbose();
    neurons_set_verbose(0);
  }
  void TearDown() override {
    remove_forms<T>();
    neurons_set_verbose(verbose_);
  }

 private:
  int verbose_ = 1;
};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(VectorForms, ElementTypes);

TYPED_TEST(VectorForms, ARegisteredFormServesEveryRowOfTheBatchedStepWithTheSameBits) {
  using T = TypeParam;
  using F = Forms<T>;
  const size_t hidden = kLayout[1], out = kLayout[2];
  Twins<T> twins;
  // without forms: one call per element, forward and backward
  Calls c = twins.step(1);
  EXPECT_EQ(c.activation, kClones * (hidden + out));
  EXPECT_EQ(c.slope, kClones * (hidden + out));
  EXPECT_EQ(c.loss, kClones * out);
  EXPECT_EQ(c.activation_rows + c.slope_rows + c.loss_rows, 0u);
  EXPECT_EQ(weight_bytes(twins.batched), weight_bytes(twins.by_clones));

  ASSERT_EQ(F::set_form(soft_step<T>, soft_step_row<T>), 0);
  ASSERT_EQ(F::set_form(soft_step_slope<T>, soft_step_slope_row<T>), 0);
  ASSERT_EQ(F::set_loss_form(third_loss<T>, third_loss_row<T>), 0);
  c = twins.step(2);
  EXPECT_EQ(c.activation + c.slope + c.loss, 0u);
  // forward, one call per layer on the whole batch (every clone has the same function); backward,
  // one row per clone and layer
  EXPECT_EQ(c.activation_rows, 2u);
  EXPECT_EQ(c.slope_rows, kClones * 2);
  EXPECT_EQ(c.loss_rows, kClones);
  EXPECT_EQ(weight_bytes(twins.batched), weight_bytes(twins.by_clones));

  // one clone's hidden layer with a function of its own and no form: that layer goes sample by
  // sample, the form for the others' rows and the caller's function per element for that clone
  for (auto *set : {twins.batched_set, twins.clone_set})
    set->clones[1]->next->func_activation = half_step<T>;
  c = twins.step(6);
  EXPECT_EQ(c.activation, hidden);
  EXPECT_EQ(c.activation_rows, (kClones - 1) + 1);
  EXPECT_EQ(weight_bytes(twins.batched), weight_bytes(twins.by_clones));
  for (auto *set : {twins.batched_set, twins.clone_set})
    set->clones[1]->next->func_activation = soft_step<T>;

  // the batched prediction uses the form too; one sample's pass calls per element
  Samples<T> s(3);
  std::vector<typename F::tensor *> outputs;
  for (size_t i = 0; i < kClones; ++i) outputs.push_back(neurons_testing::vector_tensor(s.out[i]));
  calls = {};
  ASSERT_EQ(F::predict(twins.batched, kClones, s.in_t.data(), outputs.data()), 0);
  EXPECT_EQ(calls.activation, 0u);
  EXPECT_EQ(calls.activation_rows, 2u);
  for (size_t i = 0; i < kClones; ++i) {
    calls = {};
    typename F::tensor *q = nullptr;
    F::forward(twins.batched, s.in_t[i], &q);
    EXPECT_EQ(calls.activation, hidden + out);
    EXPECT_EQ(calls.activation_rows, 0u);
    EXPECT_EQ(std::memcmp(q->x, outputs[i]->x, out * sizeof(T)), 0) << "sample " << i;
  }
  for (auto *t : outputs) F::free_tensor(t);

  // removed: per element again
  remove_forms<T>();
  c = twins.step(4);
  EXPECT_EQ(c.activation, kClones * (hidden + out));
  EXPECT_EQ(c.activation_rows + c.slope_rows + c.loss_rows, 0u);
  EXPECT_EQ(weight_bytes(twins.batched), weight_bytes(twins.by_clones));
}

TYPED_TEST(VectorForms, TheCallersFunctionsAreCalledPerElementInTheClonesOwnOrder) {
  using T = TypeParam;
  Twins<T> twins;
  const Calls c = twins.step(5);
  // the last layer of each clone in clone order: each element's derivative, then its loss
  // derivative; then the hidden layer's derivatives
  std::vector<std::pair<char, double>> expected;
  for (size_t i = 0; i < kClones; ++i) {
    const auto *last = twins.batched_set->clones[i]->next->next;
    for (size_t j = 0; j < kLayout[2]; ++j) {
      expected.emplace_back('d', static_cast<double>(last->net->x[j]));
      expected.emplace_back('l', static_cast<double>(last->output->x[j] - last->target->x[j]));
    }
  }
  for (size_t i = 0; i < kClones; ++i) {
    const auto *hidden = twins.batched_set->clones[i]->next;
    for (size_t j = 0; j < kLayout[1]; ++j)
      expected.emplace_back('d', static_cast<double>(hidden->net->x[j]));
  }
  EXPECT_EQ(c.log, expected);
}

template <typename T>
T never_registered(T x) {
  return -x;
}

TYPED_TEST(VectorForms, ANullFunctionIsRefusedAndRemovingAnUnknownFormChangesNothing) {
  using T = TypeParam;
  using F = Forms<T>;
  EXPECT_EQ(F::set_form(nullptr, soft_step_row<T>), -1);
  EXPECT_NE(std::string(neurons_last_error()).find("_set_vector_form_TYPE_"), std::string::npos)
      << neurons_last_error();
  EXPECT_NE(std::string(neurons_last_error()).find("no function"), std::string::npos);
  EXPECT_EQ(F::set_loss_form(nullptr, third_loss_row<T>), -1);
  EXPECT_NE(std::string(neurons_last_error()).find("_set_loss_vector_form_TYPE_"),
            std::string::npos)
      << neurons_last_error();
  // a function never registered: nothing to remove, no slot taken
  EXPECT_EQ(F::set_form(never_registered<T>, nullptr), 0);
}

// Distinct functions to fill the table with.
template <typename T, int N>
T shifted(T x) {
  return x + N;
}
template <typename T>
void shifted_row(const T *x, T *y, size_t n) {
  for (size_t i = 0; i < n; ++i) y[i] = x[i];
}
template <typename T, size_t... N>
std::vector<T (*)(T)> shifted_functions(std::index_sequence<N...>) {
  return {shifted<T, static_cast<int>(N)>...};
}

TYPED_TEST(VectorForms, AFullTableRefusesANewFunctionAndStillReplacesAKnownOne) {
  using T = TypeParam;
  using F = Forms<T>;
  const auto fs = shifted_functions<T>(std::make_index_sequence<65>());
  size_t taken = 0;
  while (taken < fs.size() && F::set_form(fs[taken], shifted_row<T>) == 0) ++taken;
  // the table holds 64, some perhaps taken by other tests of this process
  ASSERT_LT(taken, fs.size());
  EXPECT_GT(taken, 0u);
  EXPECT_NE(std::string(neurons_last_error()).find("is full"), std::string::npos)
      << neurons_last_error();
  EXPECT_EQ(F::set_form(fs[0], nullptr), 0);
  EXPECT_EQ(F::set_form(fs[0], shifted_row<T>), 0);
}

}  // namespace
