// Quiet learning: the closing lines of online, sample-wise and batch learning appear by default,
// exactly as before, and not at all after neurons_set_verbose(0); turning it back on restores them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "neurons/neurons.h"
#include "testing/xor_networks.h"

namespace {

using neurons_testing::xor_api;

// Puts the process-wide setting back after each test.
class Verbosity : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = neurons_verbose(); }
  void TearDown() override { neurons_set_verbose(saved_); }

 private:
  int saved_ = 1;
};

template <typename T>
bool stop_at_once(T, size_t) {
  return true;
}

enum class Loop { epoch_wise, sample_wise, batch };

struct LoopCase {
  const char *name;
  Loop loop;
  const char *line;  // printed by default
};

// What one learning run of `loop` prints on standard output, on a fresh exclusive-or network.
std::string printed_by(Loop loop) {
  auto *n = neurons_testing::xor_network<float>(1, 1, 0.5f);
  auto *data = neurons_testing::xor_data<float>();
  config_layers *layout = create_config_layers_from_OneD(3, neurons_testing::kXor);
  ::testing::internal::CaptureStdout();
  std::fflush(stdout);
  if (loop == Loop::epoch_wise) {
    learning_online_neurons_TYPE_FLOAT(n, data, stop_at_once<float>);
  } else if (loop == Loop::sample_wise) {
    learning_online2_neurons_TYPE_FLOAT(n, data, stop_at_once<float>);
  } else {
    cloneuronset_TYPE_FLOAT *set = create_cloneuronset_from_base_conf_TYPE_FLOAT(n, layout, 2);
    layout = nullptr;  // the set owns it now
    learning_cloneuronset_TYPE_FLOAT(set, data, stop_at_once<float>);
    free_cloneuronset_TYPE_FLOAT(set);
  }
  std::fflush(stdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  if (layout != nullptr) free_config_layers(layout);
  free_data_set_TYPE_FLOAT(data);
  xor_api<float>::free_chain(n);
  return out;
}

const LoopCase kLoops[] = {
    {"epoch-wise online", Loop::epoch_wise, " ### reps : 4 \n"},
    {"sample-wise online", Loop::sample_wise, nullptr},  // the line carries the error
    {"batch over clones", Loop::batch, "reps batch learning : 2\n"},
};

TEST_F(Verbosity, OnByDefault) { EXPECT_EQ(neurons_verbose(), 1); }

TEST_F(Verbosity, DefaultPrintsEachClosingLine) {
  for (const auto &c : kLoops) {
    SCOPED_TRACE(c.name);
    const std::string out = printed_by(c.loop);
    if (c.line != nullptr)
      EXPECT_EQ(out, c.line);
    else
      EXPECT_EQ(out.rfind(" ### reps : 1, err:", 0), 0u) << out;
  }
}

TEST_F(Verbosity, ZeroSilencesEveryLoop) {
  neurons_set_verbose(0);
  EXPECT_EQ(neurons_verbose(), 0);
  for (const auto &c : kLoops) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(printed_by(c.loop), "");
  }
}

TEST_F(Verbosity, AnyOtherValueTurnsThemBackOn) {
  neurons_set_verbose(0);
  neurons_set_verbose(7);
  EXPECT_EQ(neurons_verbose(), 1);
  EXPECT_EQ(printed_by(Loop::epoch_wise), " ### reps : 4 \n");
}

// Quiet learning still learns: the same run gives the same weights either way.
TEST_F(Verbosity, SilenceChangesNoResult) {
  const auto run = [] {
    auto *n = neurons_testing::xor_network<float>(1, 1, 0.5f);
    auto *data = neurons_testing::xor_data<float>();
    ::testing::internal::CaptureStdout();
    learning_online_neurons_TYPE_FLOAT(n, data, [](float, size_t reps) { return reps >= 40; });
    ::testing::internal::GetCapturedStdout();
    const auto weights = neurons_testing::weight_bytes(n);
    free_data_set_TYPE_FLOAT(data);
    xor_api<float>::free_chain(n);
    return weights;
  };
  const auto loud = run();
  neurons_set_verbose(0);
  EXPECT_EQ(run(), loud);
}

}  // namespace
