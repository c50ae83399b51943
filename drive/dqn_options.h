// The learner's options of drive_train: --replay=N --batch=B --learn-start=S --train-every=K
// --target-sync=C --huber[=delta] --double --epsilon-decay=F --epsilon-min=F --rate-decay=F.
// Each is off by default, so a run without them is the agent's own. The program's parser hands
// every one of them, with its value, to read_dqn_option, and checks the whole set once with
// check_dqn_options.
#pragma once

#include <cstddef>
#include <string>

#include "replay_learner.h"

namespace drive {

// What the options asked for, and which of them were given.
struct dqn_options {
  dqn_settings settings;
  bool replay = false;
  bool batch = false;
  bool learn_start = false;
  bool train_every = false;
  bool double_dqn = false;
};

// One option of the set: its long name, whether it takes a value (0 none, 1 required, 2
// optional, as getopt_long counts) and its line in the usage.
struct dqn_option_entry {
  const char *name;
  int has_arg;
  const char *usage;
};

extern const dqn_option_entry kDqnOptions[];
extern const size_t kNbDqnOptions;

// The usage lines of the set, one per option.
std::string dqn_options_usage();

// Reads the option `name` (without the leading dashes) with its value (null when none was
// given); false, with a one-line reason, when the name is not one of the set or the value is out
// of its range.
bool read_dqn_option(const char *name, const char *value, dqn_options &o, std::string &reason);

// Empty when the options make sense together, else the reason they do not: a minibatch larger
// than the memory, or an option of the memory without --replay.
std::string check_dqn_options(const dqn_options &o);

// The settings in force, in the options' own words ("online" when nothing of the learner is on),
// for the run's records.
std::string describe_dqn_settings(const dqn_settings &s);

}  // namespace drive
