// Clone sets and batch learning: sharing of the base's weights, the order in which batches take
// the samples, batch learning against the sample-wise online loop, every worker ending and joined,
// a worker that cannot be started, empty runs, release, and copying weights between networks.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "neuron/detail/clone_batch.h"
#include "neurons/neurons.h"
#include "testing/xor_networks.h"
// The library keeps its checked allocation hidden; the coordinator template instantiated here to
// swap the thread starter needs its own copy.
#include "runtime/detail/alloc.cpp"

namespace {

// ---- one kit of typed library operations per element type ----

template <typename T>
struct Kit;

// S is the suffix pasted onto the library's names and C the element type that selects the
// specialisation. The static members hold function pointers, so a test template written once
// against Kit<T> calls the functions of the right type. The general template is only declared, so
// an element type without a kit fails to compile.
#define DEFINE_KIT(S, C)                                                            \
  template <>                                                                       \
  struct Kit<C> {                                                                   \
    using Layer = neurons_TYPE_##S;                                                 \
    using Tensor = tensor_TYPE_##S;                                                 \
    using Data = data_set_TYPE_##S;                                                 \
    using Set = cloneuronset_TYPE_##S;                                              \
    using Args = clone_thread_args_TYPE_##S;                                        \
    static constexpr auto build = setup_networks_OneD_TYPE_##S;                     \
    static constexpr auto functions = setup_all_layers_functions_TYPE_##S;          \
    static constexpr auto params = setup_all_layers_params_TYPE_##S;                \
    static constexpr auto schedule = setup_learning_rate_params_neurons_TYPE_##S;   \
    static constexpr auto step_schedule = step_based_update_learning_rate_TYPE_##S; \
    static constexpr auto contract = tensorContractnProdThread_TYPE_##S;            \
    static constexpr auto prod = tensorProdThread_TYPE_##S;                         \
    static constexpr auto free_network = free_neurons_TYPE_##S;                     \
    static constexpr auto free_data = free_data_set_TYPE_##S;                       \
    static constexpr auto online2 = learning_online2_neurons_TYPE_##S;              \
    static constexpr auto create_set = create_cloneuronset_from_base_conf_TYPE_##S; \
    static constexpr auto learn = learning_cloneuronset_TYPE_##S;                   \
    static constexpr auto free_set = free_cloneuronset_TYPE_##S;                    \
    static constexpr auto predict = calculate_output_by_network_neurons_TYPE_##S;   \
    static constexpr auto copy_weights = copy_weight_in_neurons_TYPE_##S;           \
  };
// The list macro applies DEFINE_KIT to its element types, which creates the specialisations of
// Kit; the helper macro is dropped right after.
NEURONS_TENSOR_TYPES(DEFINE_KIT)
#undef DEFINE_KIT

using neurons_testing::dsigmoid;
using neurons_testing::half_square_dloss;
using neurons_testing::half_square_loss;
using neurons_testing::kXor;
using neurons_testing::sigmoid;
using neurons_testing::vector_tensor;
using neurons_testing::weight_bytes;
using neurons_testing::xor_data;
using neurons_testing::xor_network;

// ---- stop conditions that record what they are asked ----

template <typename T>
struct StopLog {
  // The log is static because a stop condition is a plain function of the error and the
  // repetitions, with no argument through which a test could pass its own state. There is one log
  // per element type, and it describes the latest run only.
  static inline std::vector<std::pair<T, size_t>> calls;
  static inline size_t limit = 0;
  static inline const typename Kit<T>::Set *watched = nullptr;
  static inline std::vector<std::vector<size_t>> batches;  // samples held by the clones
  static inline const typename Kit<T>::Data *data = nullptr;

  // Call this before each run. It also clears watched and data, so pointers to an already freed
  // set are not followed, and a test that wants the batches recorded must set both after the
  // reset.
  static void reset(size_t reps_limit) {
    calls.clear();
    batches.clear();
    limit = reps_limit;
    watched = nullptr;
    data = nullptr;
  }
  static bool stop(T error, size_t reps) {
    calls.emplace_back(error, reps);
    if (watched != nullptr) batches.push_back(samples_on_clones());
    // The run ends at the first call with at least limit repetitions. Since whole batches are
    // counted, the final number may exceed the limit: 3 clones with a limit of 7 stop at 9.
    return reps >= limit;
  }
  // Which sample each clone ran in the batch just ended, found from the input it holds.
  static std::vector<size_t> samples_on_clones() {
    std::vector<size_t> found;
    for (size_t i = 0; i < watched->nb_clones; ++i) {
      // The output of a clone's first layer is the activations part of its next layer's input, and
      // it still holds the last sample loaded when the stop condition is asked.
      const auto *in = watched->clones[i]->output;
      // The search returns the first sample with the same bytes, so it needs distinct inputs in
      // the data set. The bound is tested before the sample is read, and an input that matches
      // none gives nb_data, which is not a valid index and so fails the comparison in the test.
      size_t k = 0;
      while (k < data->nb_data &&
             std::memcmp(in->x, data->input[k]->x, in->dim->rank * sizeof(T)) != 0)
        ++k;
      found.push_back(k);
    }
    return found;
  }
};

// ---- networks and data sets ----

// Batch learning on a fresh xor network with n clones until `reps` repetitions; the weights.
template <typename T>
std::vector<std::vector<unsigned char>> batch_weights(size_t nb_clones, size_t reps,
                                                      neurons::detail::thread_starter starter,
                                                      size_t *reps_out = nullptr) {
  using K = Kit<T>;
  // The data, network and set are new for each call, so two calls differ only in their arguments
  // and their weights can be compared byte for byte.
  auto *data = xor_data<T>();
  auto *net = xor_network<T>();
  auto *set = K::create_set(net, create_config_layers_from_OneD(3, kXor), nb_clones);
  StopLog<T>::reset(reps);
  // The coordinator template is called directly here, because the public learning function has no
  // parameter for the thread starter.
  const size_t got = neurons::detail::learn_in_batches<typename K::Args>(
      set, data, StopLog<T>::stop, starter, "batch test");
  if (reps_out != nullptr) *reps_out = got;
  // The weights are read from the base network, not from a clone: the clones point to the same
  // tensors, so this is the learnt result. They are copied out before the network is released.
  auto w = weight_bytes(net);
  K::free_set(set);
  K::free_network(net);
  K::free_data(data);
  return w;
}

template <typename T>
class CloneTyped : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(CloneTyped, ElementTypes);

// ---- sharing ----

TYPED_TEST(CloneTyped, ClonesShareTheBaseWeightsAndCopyItsSettings) {
  using T = TypeParam;
  using K = Kit<T>;
  // The arguments are 3 product threads, 2 calculation threads and a rate of 0.25. The schedule
  // set next replaces that rate with 0.6, so the clones must show 0.6 and not 0.25.
  auto *net = xor_network<T>(3, 2, T(0.25));
  K::schedule(net, T(0.6), T(0.85), 100, K::step_schedule);
  auto *set = K::create_set(net, create_config_layers_from_OneD(3, kXor), 3);
  ASSERT_EQ(set->nb_clones, 3u);
  EXPECT_EQ(set->base, net);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto *b = net;
    const auto *c = set->clones[i];
    // Base and clone are walked side by side and must end together; the two null checks after the
    // loop catch a clone with fewer or more layers.
    for (; b != nullptr && c != nullptr; b = b->next, c = c->next) {
      // Equal addresses, not just equal values: a step applied to the base weights is seen by the
      // clones at once. In layer 0 both pointers are null.
      EXPECT_EQ(c->weight_in, b->weight_in);
      EXPECT_EQ(c->layer_index, b->layer_index);
      EXPECT_EQ(c->iteration, 0u);
      EXPECT_EQ(c->nb_prod_thread, 3u);
      EXPECT_EQ(c->nb_calc_thread, 2u);
      EXPECT_EQ(c->learning_rate, T(0.6));
      EXPECT_EQ(c->initial_learning_rate, T(0.6));
      EXPECT_EQ(c->decay_rate, T(0.85));
      EXPECT_EQ(c->epochs_drop, 100u);
      EXPECT_EQ(c->update_learning_rate, b->update_learning_rate);
      EXPECT_EQ(c->func_loss, b->func_loss);
      EXPECT_EQ(c->func_dactivation, b->func_dactivation);
      // Each clone needs an input of its own, or clones running at the same time would overwrite
      // each other's activations. Layer 0 has no input tensor, so it is left out.
      if (b->input != nullptr) {
        EXPECT_NE(c->input, b->input);
      }
    }
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(c, nullptr);
  }
  K::free_set(set);
  K::free_network(net);
}

// ---- the samples of each batch ----

struct OrderCase {
  size_t clones;
  size_t samples;
};

// The gap makes one function serve two uses: a blank gives the text of a failure message, an
// underscore gives a test name, where blanks are not allowed. The parentheses join gap and number
// to a std::string first, since two character pointers cannot be added.
std::string order_case_words(const OrderCase &c, const char *gap) {
  return "clones" + (gap + std::to_string(c.clones)) + gap + "samples" + gap +
         std::to_string(c.samples);
}

// GoogleTest finds this function by the type of its argument and uses it to print the case instead
// of its raw bytes.
void PrintTo(const OrderCase &c, std::ostream *os) { *os << order_case_words(c, " "); }

class BatchOrder : public ::testing::TestWithParam<OrderCase> {};

// The samples are dealt out across batches without starting again at 0. With 3 clones and 4
// samples the batches are 0 1 2, then 3 0 1, then 2 3 0. With more clones than samples one batch
// repeats samples: 8 clones run each of the 4 twice.
TEST_P(BatchOrder, BatchesTakeTheSamplesInOrderWrappingAround) {
  using K = Kit<float>;
  const OrderCase c = GetParam();
  auto *data = xor_data<float>(c.samples);
  auto *net = xor_network<float>();
  auto *set = K::create_set(net, create_config_layers_from_OneD(3, kXor), c.clones);
  const size_t nb_batches = 3;
  StopLog<float>::reset(nb_batches * c.clones);
  // This has to follow the reset, which clears both pointers; without them the stop condition
  // records no batches.
  StopLog<float>::watched = set;
  StopLog<float>::data = data;
  EXPECT_EQ(K::learn(set, data, StopLog<float>::stop), nb_batches * c.clones);
  // This must be fatal, because the loops below index the recorded batches directly.
  ASSERT_EQ(StopLog<float>::batches.size(), nb_batches);
  for (size_t b = 0; b < nb_batches; ++b)
    for (size_t i = 0; i < c.clones; ++i)
      EXPECT_EQ(StopLog<float>::batches[b][i], (b * c.clones + i) % c.samples)
          << "batch " << b << " clone " << i;
  K::free_set(set);
  K::free_network(net);
  K::free_data(data);
}

INSTANTIATE_TEST_SUITE_P(Clones, BatchOrder,
                         ::testing::Values(OrderCase{3, 4}, OrderCase{1, 4}, OrderCase{8, 4},
                                           OrderCase{3, 2}, OrderCase{2, 1}),
                         [](const auto &info) { return order_case_words(info.param, "_"); });

// ---- batch learning against the sample-wise online loop ----

// Learns with the sample-wise loop until `reps`; returns the weights and fills the stop log.
template <typename T>
std::vector<std::vector<unsigned char>> online2_weights(typename Kit<T>::Data *data, size_t reps,
                                                        size_t nb_calc_thread) {
  using K = Kit<T>;
  // Takes its thread counts the same way as batch_weights_on, so both start from an equal network
  // and a difference in the weights can only come from the learning loop.
  auto *net = xor_network<T>(2, nb_calc_thread);
  StopLog<T>::reset(reps);
  EXPECT_EQ(K::online2(net, data, StopLog<T>::stop), reps);
  auto w = weight_bytes(net);
  K::free_network(net);
  return w;
}

template <typename T>
std::vector<std::vector<unsigned char>> batch_weights_on(typename Kit<T>::Data *data,
                                                         size_t nb_clones, size_t reps,
                                                         size_t nb_calc_thread) {
  using K = Kit<T>;
  auto *net = xor_network<T>(2, nb_calc_thread);
  auto *set = K::create_set(net, create_config_layers_from_OneD(3, kXor), nb_clones);
  StopLog<T>::reset(reps);
  // The expected count holds only if reps is a whole number of batches, since learning stops at
  // the end of a batch. The data belongs to the caller, who shares it between the runs being
  // compared.
  EXPECT_EQ(K::learn(set, data, StopLog<T>::stop), reps);
  auto w = weight_bytes(net);
  K::free_set(set);
  K::free_network(net);
  return w;
}

TYPED_TEST(CloneTyped, OneCloneTakesTheStepsOfTheSampleWiseOnlineLoop) {
  using T = TypeParam;
  auto *data = xor_data<T>();
  // One and three calculation threads are tried, as the agreement must not depend on how a layer's
  // work is divided.
  for (size_t calc : {1u, 3u}) {
    SCOPED_TRACE(calc);
    const auto online = online2_weights<T>(data, 10, calc);
    // A copy is needed, because the batch run resets the log before it fills it again.
    const auto online_calls = StopLog<T>::calls;
    const auto batch = batch_weights_on<T>(data, 1, 10, calc);
    EXPECT_EQ(batch, online);
    EXPECT_EQ(StopLog<T>::calls, online_calls);  // the same running error after every sample
  }
  Kit<T>::free_data(data);
}

// Two clones on a one-sample set both run that sample: the mean of two equal gradients is the
// gradient itself, exactly, so each batch is one online step.
TYPED_TEST(CloneTyped, TwoClonesOnOneSampleStepLikeOneOnlineSample) {
  using T = TypeParam;
  auto *data = xor_data<T>(1);
  const auto online = online2_weights<T>(data, 6, 1);
  auto online_errors = StopLog<T>::calls;
  // Twelve repetitions with two clones are six batches, to be held against the six online steps.
  const auto batch = batch_weights_on<T>(data, 2, 12, 1);
  EXPECT_EQ(batch, online);
  ASSERT_EQ(StopLog<T>::calls.size(), online_errors.size());
  for (size_t b = 0; b < online_errors.size(); ++b) {
    EXPECT_EQ(StopLog<T>::calls[b].first, online_errors[b].first);
    // Each batch counts both of its samples, so the batch run reports 2, 4, 6 where the online
    // loop reports 1, 2, 3, while the errors are the same.
    EXPECT_EQ(StopLog<T>::calls[b].second, 2 * online_errors[b].second);
  }
  Kit<T>::free_data(data);
}

// ---- workers: every one ends and is joined; results never depend on the threads ----

int refuse_every_thread(pthread_t *, void *(*)(void *), void *) { return EAGAIN; }

// Stands in for a starter that fails for one worker only. The argument is read as the float type's
// record, so it may be used only with float runs. EAGAIN is what pthread_create itself returns
// when resources for a thread are lacking.
int refuse_worker_one(pthread_t *thread, void *(*body)(void *), void *arg) {
  if (static_cast<clone_thread_args_TYPE_FLOAT *>(arg)->id == 1) return EAGAIN;
  return pthread_create(thread, nullptr, body, arg);
}

struct CountCase {
  size_t clones;
  size_t reps;  // a whole number of batches
};

std::string count_case_words(const CountCase &c, const char *gap) {
  return "clones" + (gap + std::to_string(c.clones)) + gap + "reps" + gap + std::to_string(c.reps);
}

void PrintTo(const CountCase &c, std::ostream *os) { *os << count_case_words(c, " "); }

class CloneCount : public ::testing::TestWithParam<CountCase> {};

// Hundreds of repetitions on real threads; run under the thread sanitizer as well.
TEST_P(CloneCount, ThreadedBatchesEqualTheCallingThreadAlone) {
  const auto [n, reps] = GetParam();
  size_t got = 0;
  const auto threaded = batch_weights<float>(n, reps, neurons::detail::start_posix_thread, &got);
  EXPECT_EQ(got, reps);
  // The stop condition is asked once after each batch, so 300 repetitions with 3 clones make 100
  // calls. The log is read here because the next run clears it.
  EXPECT_EQ(StopLog<float>::calls.size(), reps / n);
  // A second threaded run must give the same bytes, so the result may not depend on which worker
  // finishes first.
  EXPECT_EQ(batch_weights<float>(n, reps, neurons::detail::start_posix_thread), threaded);
  ::testing::internal::CaptureStderr();
  // No thread starts here, and the calling thread runs the samples of all clones. The count and
  // the weights must still match the threaded run, with a message on the error stream as the only
  // difference.
  const auto alone = batch_weights<float>(n, reps, refuse_every_thread, &got);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(got, reps);
  EXPECT_EQ(alone, threaded);
  EXPECT_NE(err.find("worker 0 not started"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Clones, CloneCount,
                         ::testing::Values(CountCase{1, 100}, CountCase{3, 300}, CountCase{8, 160}),
                         [](const auto &info) { return count_case_words(info.param, "_"); });

TEST(CloneWorkers, AWorkerThatCannotStartHasItsSamplesRunByTheCaller) {
  const auto threaded = batch_weights<float>(3, 60, neurons::detail::start_posix_thread);
  ::testing::internal::CaptureStderr();
  size_t got = 0;
  const auto partly = batch_weights<float>(3, 60, refuse_worker_one, &got);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(got, 60u);
  EXPECT_EQ(partly, threaded);
  // The message must name worker 1 but not worker 0, which shows that one failed start does not
  // put the first worker's samples on the caller too.
  EXPECT_NE(err.find("worker 1 not started"), std::string::npos) << err;
  EXPECT_EQ(err.find("worker 0 not started"), std::string::npos) << err;
}

// ---- runs with nothing to learn ----

TEST(CloneEmpty, NoSampleOrNoCloneTrainsNothingAndReportsZero) {
  using K = Kit<float>;
  // No samples, no clones, and neither. The first case is the one where a sample index taken
  // modulo the number of samples would divide by zero.
  const struct { size_t samples, clones; } cases[] = {{0, 3}, {4, 0}, {0, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.samples << " samples, " << c.clones << " clones");
    auto *data = xor_data<float>(c.samples);
    auto *net = xor_network<float>();
    const auto before = weight_bytes(net);
    auto *set = K::create_set(net, create_config_layers_from_OneD(3, kXor), c.clones);
    // The limit would stop after a single repetition, but the stop condition must not be asked at
    // all, as the empty log confirms.
    StopLog<float>::reset(1);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(K::learn(set, data, StopLog<float>::stop), 0u);
    // The closing line is printed for an empty run as well, with a count of 0.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "reps batch learning : 0\n");
    EXPECT_TRUE(StopLog<float>::calls.empty());
    EXPECT_EQ(weight_bytes(net), before);
    K::free_set(set);
    K::free_network(net);
    K::free_data(data);
  }
}

TEST(CloneLearning, PrintsItsClosingLineWithTheRepetitions) {
  using K = Kit<float>;
  auto *data = xor_data<float>();
  auto *net = xor_network<float>();
  auto *set = K::create_set(net, create_config_layers_from_OneD(3, kXor), 3);
  // Seven is no multiple of 3, so the repetitions go 3, 6, 9 and the run ends at the first batch
  // that reaches the limit. Both the returned count and the printed one are 9.
  StopLog<float>::reset(7);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(K::learn(set, data, StopLog<float>::stop), 9u);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "reps batch learning : 9\n");
  // the running error never drops below a larger error seen earlier
  const auto &calls = StopLog<float>::calls;
  for (size_t b = 1; b < calls.size(); ++b) EXPECT_GE(calls[b].first, calls[b - 1].first);
  K::free_set(set);
  K::free_network(net);
  K::free_data(data);
}

// ---- schedules: the clones advance their own copies; the step uses the base's rate ----

TEST(CloneSchedule, TheBaseRateStaysWhileTheClonesAdvanceTheirSchedules) {
  using K = Kit<float>;
  auto *data = xor_data<float>();
  auto *net = xor_network<float>();
  K::schedule(net, 0.6f, 0.85f, 2, K::step_schedule);
  auto *set = K::create_set(net, create_config_layers_from_OneD(3, kXor), 3);
  // Thirty repetitions with 3 clones are 10 batches, so each clone handles 10 samples. That is
  // where the lower bound on the clones' iteration below comes from.
  StopLog<float>::reset(30);
  K::learn(set, data, StopLog<float>::stop);
  // Only the layers after the first are looked at. Their rate and iteration must be those from
  // before the run, although the clones have moved on.
  for (auto *l = net->next; l != nullptr; l = l->next) {
    EXPECT_EQ(l->learning_rate, 0.6f);
    EXPECT_EQ(l->iteration, 0u);
  }
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_GE(set->clones[i]->next->iteration, 10u);
    // The clones hold copies of the rate, so their decayed value does not reach the base, whose
    // rate is the one used for the weight step.
    EXPECT_LT(set->clones[i]->next->learning_rate, 0.6f);
  }
  K::free_set(set);
  K::free_network(net);
  K::free_data(data);
}

// ---- release ----

TYPED_TEST(CloneTyped, AfterTheSetIsFreedTheBaseKeepsItsWeightsAndPredicts) {
  using T = TypeParam;
  using K = Kit<T>;
  auto *data = xor_data<T>();
  auto *net = xor_network<T>();
  auto *set = K::create_set(net, create_config_layers_from_OneD(3, kXor), 3);
  StopLog<T>::reset(30);
  K::learn(set, data, StopLog<T>::stop);
  const auto learnt = weight_bytes(net);
  typename K::Tensor *out = nullptr;
  ASSERT_NE(K::predict(net, data->input[1], &out), nullptr);
  // The value is kept as a number, so the comparison after the release does not depend on the
  // output tensor still being the same.
  const T before = out->x[0];
  K::free_set(set);
  EXPECT_EQ(weight_bytes(net), learnt);
  out = nullptr;
  // The prediction reads the weights that the clones had shared. If releasing the set had freed
  // them with the clones, this call would work on released memory.
  ASSERT_NE(K::predict(net, data->input[1], &out), nullptr);
  EXPECT_EQ(out->x[0], before);
  K::free_network(net);
  K::free_data(data);
}

// ---- copying weights ----

TYPED_TEST(CloneTyped, CopiedWeightsGiveEqualPredictions) {
  using T = TypeParam;
  using K = Kit<T>;
  auto *data = xor_data<T>();
  auto *source = xor_network<T>();
  typename K::Layer *copy = nullptr;
  // Built without random weights, the copy starts with the constant 0.5 everywhere. The check
  // before the copying makes sure the source differs from that, otherwise equal weights afterwards
  // would prove nothing.
  K::build(&copy, kXor, 3, false, T(0), T(1), 5000);
  K::functions(copy, K::contract, K::prod, half_square_dloss<T>, half_square_loss<T>, sigmoid<T>,
               dsigmoid<T>);
  K::params(copy, 1, 1, T(0.5));
  ASSERT_NE(weight_bytes(copy), weight_bytes(source));
  // The destination comes first and the source second. Only the weights are copied; the functions
  // and parameters were set separately above.
  K::copy_weights(copy, source);
  EXPECT_EQ(weight_bytes(copy), weight_bytes(source));
  for (size_t i = 0; i < data->nb_data; ++i) {
    typename K::Tensor *a = nullptr;
    typename K::Tensor *b = nullptr;
    K::predict(source, data->input[i], &a);
    K::predict(copy, data->input[i], &b);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::memcmp(a->x, b->x, a->dim->rank * sizeof(T)), 0) << "sample " << i;
  }
  K::free_network(copy);
  K::free_network(source);
  K::free_data(data);
}

// The walk stops with the shorter chain, whichever of the two it is.
TEST(CopyWeightIn, ChainsOfDifferentLengthsCopyTheLayersTheyShare) {
  using K = Kit<float>;
  auto *longer = xor_network<float>();
  // This chain has only the first two layers, and its weights must have the size of the longer
  // one's layer 1; the fatal check on the number of elements guards the byte comparison that
  // follows.
  const size_t two[] = {2, 4};
  K::Layer *shorter = nullptr;
  K::build(&shorter, two, 2, false, 0.0f, 1.0f, 5000);
  K::copy_weights(shorter, longer);
  ASSERT_EQ(shorter->next->weight_in->dim->rank, longer->next->weight_in->dim->rank);
  EXPECT_EQ(std::memcmp(shorter->next->weight_in->x, longer->next->weight_in->x,
                        shorter->next->weight_in->dim->rank * sizeof(float)),
            0);
  const auto before = weight_bytes(longer);
  // The mark makes the second direction visible: after the first copy the shared layers are equal,
  // so copying back unchanged weights could not be told from doing nothing.
  shorter->next->weight_in->x[0] = 42.0f;
  K::copy_weights(longer, shorter);
  EXPECT_EQ(longer->next->weight_in->x[0], 42.0f);
  EXPECT_EQ(weight_bytes(longer)[1], before[1]);  // the layer the shorter chain lacks is kept
  K::free_network(shorter);
  K::free_network(longer);
}

}  // namespace

namespace {

// The calls run in a child process that exits with code 0 once both have returned. A crash on null
// would end only that child and show up as a failed expectation, not as the end of the whole test
// program.
TEST(CloneSetRelease, AcceptsNull) {
  EXPECT_EXIT(
      {
        free_cloneuronset_TYPE_FLOAT(nullptr);
        free_cloneuronset_TYPE_DOUBLE(nullptr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
