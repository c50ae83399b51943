// The learner's settings in force, as the run's records describe them.
#include <gtest/gtest.h>

#include <string>

#include "train/dqn_options.h"

namespace {

using drive::dqn_settings;

struct Described {
  const char *what;
  dqn_settings (*settings)();
  const char *text;
};

void PrintTo(const Described &c, std::ostream *os) { *os << c.what; }

class DescribeSettings : public ::testing::TestWithParam<Described> {};

TEST_P(DescribeSettings, NamesWhatIsInForce) {
  EXPECT_EQ(drive::describe_dqn_settings(GetParam().settings()), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, DescribeSettings,
    ::testing::Values(
        Described{"defaults", [] { return dqn_settings{}; },
                  "online epsilon-decay=0.995 epsilon-min=0.01 rate-decay=0.995"},
        Described{"replay",
                  [] {
                    dqn_settings s;
                    s.replay = 1000;
                    return s;
                  },
                  "replay=1000 batch=32 learn-start=32 train-every=1 epsilon-decay=0.995 "
                  "epsilon-min=0.01 rate-decay=0.995"},
        Described{"everything",
                  [] {
                    dqn_settings s;
                    s.replay = 50000;
                    s.batch = 64;
                    s.learn_start = 1000;
                    s.train_every = 4;
                    s.target_sync = 2000;
                    s.huber_delta = 10;
                    s.double_dqn = true;
                    s.epsilon_decay = 0.9999f;
                    s.epsilon_min = 0.02f;
                    s.rate_decay = 1;
                    return s;
                  },
                  "replay=50000 batch=64 learn-start=1000 train-every=4 target-sync=2000 huber=10 "
                  "double epsilon-decay=0.9999 epsilon-min=0.02 rate-decay=1"},
        Described{"learn start raised to the batch",
                  [] {
                    dqn_settings s;
                    s.replay = 100;
                    s.batch = 8;
                    s.learn_start = 3;
                    return s;
                  },
                  "replay=100 batch=8 learn-start=8 train-every=1 epsilon-decay=0.995 "
                  "epsilon-min=0.01 rate-decay=0.995"},
        Described{"online with its own sync and huber",
                  [] {
                    dqn_settings s;
                    s.target_sync = 500;
                    s.huber_delta = 0.5f;
                    s.epsilon_min = 0;
                    return s;
                  },
                  "online target-sync=500 huber=0.5 epsilon-decay=0.995 epsilon-min=0 "
                  "rate-decay=0.995"}),
    [](const auto &info) {
      std::string name = info.param.what;
      for (char &ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

}  // namespace
