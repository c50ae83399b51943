// drive_train's options of the run's schedule: evaluation during training (--eval-every=STEPS,
// --eval-episodes=K, --eval-max-steps=N), capped training episodes (--episode-steps=N), the
// discount (--gamma=G), held actions (--action-repeat=K) and the named option sets
// (--preset=NAME). Their rows sit in drive_train's option table with the readers below; a
// preset's words are applied after every option given, for the settings not given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace drive {

struct train_settings;

struct schedule_options {
  uint64_t eval_every = 0;    // environment steps between two evaluations; 0: none
  size_t eval_episodes = 10;  // greedy episodes of each evaluation
  bool eval_episodes_given = false;
  size_t held_out_episodes = 0;  // episodes of the held-out score; 0: eval_episodes
  uint64_t eval_max_steps = 0;   // steps of one evaluation episode; 0: the evaluation's default
  uint64_t episode_steps = 0;    // cap on a training episode's steps; 0: none
  float gamma = 0.95f;           // the discount, when gamma_given (else the agent's own)
  bool gamma_given = false;
  size_t action_repeat = 1;  // simulation steps an action is held
  std::string preset;        // the option set asked for, empty when none
};

// The readers of the option table (false when the value is out of range).
bool read_eval_every(const char *v, train_settings &s);         // 1 on
bool read_eval_episodes(const char *v, train_settings &s);      // 1 to 100000
bool read_eval_max_steps(const char *v, train_settings &s);     // 1 on
bool read_held_out_episodes(const char *v, train_settings &s);  // 1 to 100000
bool read_episode_steps(const char *v, train_settings &s);      // 1 on
bool read_gamma(const char *v, train_settings &s);              // 0 to 1
bool read_action_repeat(const char *v, train_settings &s);      // 1 to 1000
bool read_preset(const char *v, train_settings &s);             // a name of presets()

// One option of a preset, as it would be written on the command line: --name=value (value
// null for an option without one).
struct preset_word {
  const char *name;
  const char *value;
};

struct preset {
  const char *name;
  const char *help;
  std::vector<preset_word> words;
};

// The named option sets, in the order the usage lists them.
const std::vector<preset> &presets();
const preset *find_preset(const std::string &name);

// One word as the command line has it: "--name=value", or "--name" without a value.
std::string preset_word_text(const preset_word &w);

// The preset's words as a command line fragment ("--replay=500000 --double ...").
std::string preset_command(const preset &p);

// Empty when the options make sense together, else the reason they do not: --eval-episodes or
// --eval-held-out without --eval-every, or an option of training with --watch.
std::string check_schedule_options(const schedule_options &o, bool watching);

}  // namespace drive
