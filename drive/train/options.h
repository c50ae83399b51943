// drive_train's command line: the settings of one run and the table of options that fills them.
//
//   drive_train [options] [TRACK [RATE [EPSILON [EPISODES]]]]
//
// Options come as --name=value or --name value (getopt_long, so unambiguous abbreviations are
// taken too); the positional arguments keep the older form working and mean what --track,
// --rate, --epsilon and --episodes mean. Each setting may be given once. A value out of range is
// refused with a one-line reason; the caller prints it with a pointer to --help, status 2.
//
// To add an option: a field in train_settings, a row in the table in train_options.cpp (its name,
// whether it takes a value, the value's name and help text, and the function that reads the value
// into the settings).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "train/dqn_options.h"
#include "train/schedule_options.h"

namespace drive {

struct train_settings {
  char track = 0;  // 'A' to 'E'; 0 when none was given
  // below the agent's rate floor (0.0001), so it never decays: a rate that the networks' outputs
  // stayed finite at on every track, where every rate from the floor up turns them not-a-number
  float learning_rate = 0.000003f;
  float epsilon = 0.99f;  // initial exploration threshold, in [0, 1]
  size_t episodes = 10000;
  bool episodes_given = false;
  uint64_t max_steps = 0;  // training: steps of the whole run; evaluation: per episode; 0: none
  bool max_steps_given = false;
  unsigned seed = 0;
  bool seed_given = false;
  bool headless = false;
  bool display = false;  // draw the live display even where standard output is not a terminal
  std::string csv_path;
  std::string plot_path;
  std::string out_dir;  // where network files go; empty: the working folder
  size_t eval_episodes = 0;
  std::string watch_main;  // with watch_target: the pair to watch instead of training
  std::string watch_target;
  std::string init_main;  // with init_target: the pair training starts from instead of new weights
  std::string init_target;
  bool keep_evals = false;    // write the pair of every evaluation during training
  std::string resume;         // a checkpoint (or the folder holding one) to go on from
  uint64_t checkpoint_every = 0;  // steps between two checkpoints besides the evaluations; 0: none
  bool no_checkpoint = false;     // write none at all
  std::string command_line;  // the whole command, as the CSV's first line records it
  std::vector<std::string> words;  // the command's words as given, argv[0] first
  dqn_options learner;       // replay, minibatches, Huber, Double DQN, decays: all off by default
  schedule_options schedule;  // evaluation during training, caps, discount, held actions, presets
};

enum class parse_outcome {
  run,      // settings are complete
  help,     // -h / --help: print the usage on standard output, status 0
  version,  // --version: print the version, status 0
  refused,  // print reason and where to find the usage on standard error, status 2
};

struct parse_result {
  parse_outcome outcome = parse_outcome::run;
  std::string reason;  // for refused: one line without its line break
};

// Reads argv[1 .. argc-1] into s (which holds the defaults on entry). getopt_long may reorder argv.
parse_result parse_train_options(int argc, char **argv, train_settings &s);

// Convenience for callers holding the words of a command line (argv[0] first).
parse_result parse_train_options(const std::vector<std::string> &words, train_settings &s);

// The usage text, one line per option, ended by a line break.
std::string train_usage();

// The version line, ended by a line break.
std::string train_version();

// The words joined by spaces, each quoted for a POSIX shell when it needs it.
std::string shell_command_line(int argc, char *const *argv);

}  // namespace drive
