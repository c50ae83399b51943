// One batch step of a clone set on samples given by the caller: several steps on changing samples
// against batch learning over a data set of exactly those samples, the batch error, a set of no
// clones, and bad batches that change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "neurons/neurons.h"
#include "testing/xor_networks.h"

namespace {

// The clone-set operations by element type; the network ones come from the shared table.
template <typename T>
struct Kit;

// Each expansion pastes the suffix S onto the library's function names and makes one Kit for the
// C++ type C. Tensor and network calls such as K::free_chain come from the neuron_api base, so a
// test only needs its element type.
#define DEFINE_KIT(S, C)                                                            \
  template <>                                                                       \
  struct Kit<C> : neurons::detail::neuron_api<neurons_TYPE_##S> {                   \
    static constexpr auto create_set = create_cloneuronset_from_base_conf_TYPE_##S; \
    static constexpr auto learn = learning_cloneuronset_TYPE_##S;                   \
    static constexpr auto step = neurons_batch_step_cloneuronset_TYPE_##S;          \
    static constexpr auto error = clon_error_batch_TYPE_##S;                        \
    static constexpr auto free_set = free_cloneuronset_TYPE_##S;                    \
    static constexpr auto free_data = free_data_set_TYPE_##S;                       \
  };
NEURONS_TENSOR_TYPES(DEFINE_KIT)
#undef DEFINE_KIT

using neurons_testing::kXor;
using neurons_testing::make_data;
using neurons_testing::vector_tensor;
using neurons_testing::weight_bytes;
using neurons_testing::xor_network;

// Stop condition for batch learning. It ignores its arguments and says stop at the first check, so
// learning on three samples with three clones ends after a single batch, the same work as one
// batch step.
template <typename T>
bool stop_at_once(T, size_t) {
  return true;
}

// The samples of the steps below: each step takes a different triple, one of them twice.
template <typename T>
struct Samples {
  // in[k] and out[k] belong together. Two inputs and one target per sample match the sizes copied
  // into the tensors below.
  std::vector<std::vector<T>> in = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0.5, 0.25}};
  std::vector<std::vector<T>> out = {{0}, {1}, {1}, {0}, {0.75}};
};
// Each entry indexes Samples, and each triple feeds the three clones in order. Step 1, {3, 3, 4},
// gives clones 0 and 1 the input {1, 1} with target 0, and clone 2 the input {0.5, 0.25} with
// target 0.75.
const std::vector<std::vector<size_t>> kSteps = {{0, 1, 2}, {3, 3, 4}, {4, 0, 2}, {1, 2, 3}};

template <typename T>
class BatchStep : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(BatchStep, ElementTypes);

// Both networks are made with the same arguments and must start with equal weights. One then takes
// batch steps, the other learns from a fresh data set of the same samples, and they are compared
// after every step, so the trace names the first step that differs.
TYPED_TEST(BatchStep, EachStepIsOneBatchOfBatchLearningOnThoseSamples) {
  using T = TypeParam;
  using K = Kit<T>;
  const Samples<T> samples;
  for (size_t calc : {1u, 3u}) {
    SCOPED_TRACE(calc);
    auto *stepped = xor_network<T>(2, calc);
    auto *learned = xor_network<T>(2, calc);
    auto *step_set = K::create_set(stepped, create_config_layers_from_OneD(3, kXor), 3);
    auto *learn_set = K::create_set(learned, create_config_layers_from_OneD(3, kXor), 3);
    // the same three tensors are filled anew for every step
    std::vector<typename K::tensor *> inputs, targets;
    for (size_t i = 0; i < 3; ++i) {
      inputs.push_back(vector_tensor<T>({0, 0}));
      targets.push_back(vector_tensor<T>({0}));
    }
    for (size_t s = 0; s < kSteps.size(); ++s) {
      SCOPED_TRACE(s);
      std::vector<std::vector<T>> in, out;
      for (size_t i = 0; i < 3; ++i) {
        const size_t k = kSteps[s][i];
        // Overwriting the tensors in place means a step that held on to the previous call's values
        // would drift from the learned network.
        std::memcpy(inputs[i]->x, samples.in[k].data(), 2 * sizeof(T));
        std::memcpy(targets[i]->x, samples.out[k].data(), sizeof(T));
        in.push_back(samples.in[k]);
        out.push_back(samples.out[k]);
      }
      ASSERT_EQ(K::step(step_set, inputs.data(), targets.data()), 0);
      // The data set holds just this step's three samples, so the one batch learned is the batch
      // the step was given.
      auto *data = make_data<T>(in, out);
      ASSERT_EQ(K::learn(learn_set, data, stop_at_once<T>), 3u);
      K::free_data(data);
      EXPECT_EQ(weight_bytes(stepped), weight_bytes(learned));
      const T e_step = K::error(step_set), e_learn = K::error(learn_set);
      // Comparing bytes is stricter than ==: 0.0 and -0.0 would count as different.
      EXPECT_EQ(std::memcmp(&e_step, &e_learn, sizeof(T)), 0);
    }
    // Equal weights alone would also hold if neither side had learned, so the result must differ
    // from a new network too.
    auto *untrained = xor_network<T>(2, calc);
    EXPECT_NE(weight_bytes(stepped), weight_bytes(untrained));
    K::free_chain(untrained);
    for (size_t i = 0; i < 3; ++i) {
      K::free_tensor(inputs[i]);
      K::free_tensor(targets[i]);
    }
    K::free_set(step_set);
    K::free_set(learn_set);
    K::free_chain(stepped);
    K::free_chain(learned);
  }
}

TYPED_TEST(BatchStep, ASetOfNoClonesChangesNothing) {
  using T = TypeParam;
  using K = Kit<T>;
  auto *net = xor_network<T>();
  const auto before = weight_bytes(net);
  auto *set = K::create_set(net, create_config_layers_from_OneD(3, kXor), 0);
  // The arrays themselves are not null, which would be the refused case of missing inputs. Their
  // only entry is null, and with zero clones it must not matter.
  const typename K::tensor *none[1] = {nullptr};
  EXPECT_EQ(K::step(set, none, none), 0);
  EXPECT_EQ(weight_bytes(net), before);
  K::free_set(set);
  K::free_chain(net);
}

struct BadBatch {
  const char *what;
  // Holds one of the enum values below.
  int broken;  // which part of the batch is missing or of the wrong size
  // Text that must appear in the library's last error.
  const char *reason;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const BadBatch &c, std::ostream *os) { *os << c.what; }

enum { kNoSet, kNoInputs, kNoTargets, kNullInput, kShortInput, kLongTarget, kNoWeightedLayer };

// Runs for float only, as the expected message names the float function.
class BatchStepRefuses : public ::testing::TestWithParam<BadBatch> {};

TEST_P(BatchStepRefuses, ABadBatchIsRefusedAndChangesNothing) {
  using K = Kit<float>;
  const BadBatch c = GetParam();
  auto *net = xor_network<float>();
  const auto before = weight_bytes(net);
  const size_t one_layer[] = {2};
  // A layout of one layer leaves the clones without weights, while the base network keeps all its
  // layers.
  auto *set = c.broken == kNoWeightedLayer
                  ? K::create_set(net, create_config_layers_from_OneD(1, one_layer), 2)
                  : K::create_set(net, create_config_layers_from_OneD(3, kXor), 2);
  auto *good_in = vector_tensor<float>({1, 0});
  auto *good_out = vector_tensor<float>({1});
  auto *short_in = vector_tensor<float>({1});
  auto *long_out = vector_tensor<float>({1, 0});
  // Both clones share the same good tensors, so each case below spoils a single entry and the rest
  // of the batch stays valid.
  const tensor_TYPE_FLOAT *inputs[2] = {good_in, good_in};
  const tensor_TYPE_FLOAT *targets[2] = {good_out, good_out};
  // The bad input sits at index 1, behind a good one, so the check has to go past the first clone
  // and report "input 1".
  if (c.broken == kNullInput) inputs[1] = nullptr;
  if (c.broken == kShortInput) inputs[1] = short_in;
  if (c.broken == kLongTarget) targets[0] = long_out;
  EXPECT_EQ(K::step(c.broken == kNoSet ? nullptr : set, c.broken == kNoInputs ? nullptr : inputs,
                    c.broken == kNoTargets ? nullptr : targets),
            -1);
  // Copied into a string so that later library calls cannot alter the text being checked.
  const std::string error = neurons_last_error();
  EXPECT_NE(error.find("neurons_batch_step_cloneuronset_TYPE_FLOAT: "), std::string::npos) << error;
  EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  // A refusal has to come before any weight is updated, even when only the second sample is bad.
  EXPECT_EQ(weight_bytes(net), before);
  // Freed through the original pointers, once each, because the arrays hold duplicates and may
  // hold null.
  for (auto *t : {good_in, good_out, short_in, long_out}) K::free_tensor(t);
  K::free_set(set);
  K::free_chain(net);
}

INSTANTIATE_TEST_SUITE_P(
    Batches, BatchStepRefuses,
    ::testing::Values(
        BadBatch{"no set", kNoSet, "no clone set"}, BadBatch{"no inputs", kNoInputs, "no inputs"},
        BadBatch{"no targets", kNoTargets, "no targets"},
        BadBatch{"null input", kNullInput, "input 1 does not hold the network's 2 inputs"},
        BadBatch{"short input", kShortInput, "input 1 does not hold the network's 2 inputs"},
        BadBatch{"long target", kLongTarget, "target 0 does not hold the network's 1 outputs"},
        BadBatch{"one layer", kNoWeightedLayer, "clone 0 has no weighted layer"}),
    [](const auto &info) {
      // Test names may not contain spaces, so "no set" becomes "no_set". The names must also stay
      // unique within the suite.
      std::string name = info.param.what;
      for (char &ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

}  // namespace
