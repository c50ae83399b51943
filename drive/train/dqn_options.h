// The learner's options of drive_train: --replay=N --batch=B --learn-start=S --train-every=K
// --target-sync=C --huber[=D] --double --epsilon-decay=F --epsilon-min=F --rate-decay=F.
// Each is off by default, so a run without them is the agent's own. Their rows sit in
// drive_train's option table with the readers below; check_dqn_options looks at the whole set
// once every option has been read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent/replay_learner.h"

namespace drive {

struct train_settings;

// What the options asked for, and which of the memory's options were given.
struct dqn_options {
  dqn_settings settings;
  bool replay = false;
  bool batch = false;
  bool learn_start = false;
  bool train_every = false;
  bool any = false;  // some option of the learner was given
  // the levers of convergence that act on minibatches, by their option's name when given
  const char *needs_memory = nullptr;
  bool rate_final = false;
  bool epsilon_final = false;
  bool epsilon_until = false;
  // the optimizer's numbers given (each needs an --optimizer that uses it)
  bool beta1 = false;
  bool beta2 = false;
  bool optimizer_epsilon = false;
  // --hidden: the hidden layers' widths (empty: the agent's 24 and 24); not a learner option,
  // since the online step and --watch take it as well
  std::vector<size_t> hidden;
  // --members: trainings side by side, the best kept by evaluation (1: the run alone)
  size_t members = 1;
};

// The readers of the option table: each takes the option's value (empty when an optional value
// is left out) and returns false when it is out of range.
bool read_replay(const char *v, train_settings &s);         // 1 to 10000000
bool read_batch(const char *v, train_settings &s);          // 1 to 4096
bool read_learn_start(const char *v, train_settings &s);    // 0 on
bool read_train_every(const char *v, train_settings &s);    // 1 on
bool read_target_sync(const char *v, train_settings &s);    // 1 on
bool read_huber(const char *v, train_settings &s);          // above 0; empty: 1
bool read_double(const char *v, train_settings &s);         // no value
bool read_epsilon_decay(const char *v, train_settings &s);  // above 0, at most 1
bool read_epsilon_min(const char *v, train_settings &s);    // 0 to 1
bool read_rate_decay(const char *v, train_settings &s);     // above 0, at most 1
bool read_tau(const char *v, train_settings &s);            // above 0, at most 1
bool read_n_step(const char *v, train_settings &s);         // 1 to 100
bool read_reward_scale(const char *v, train_settings &s);   // above 0
bool read_clip_norm(const char *v, train_settings &s);      // above 0
bool read_rate_schedule(const char *v, train_settings &s);  // linear or cosine
bool read_rate_final(const char *v, train_settings &s);     // 0 on
bool read_epsilon_schedule(const char *v, train_settings &s);  // linear or cosine
bool read_epsilon_final(const char *v, train_settings &s);     // 0 to 1
bool read_epsilon_until(const char *v, train_settings &s);     // above 0, at most 1
bool read_optimizer(const char *v, train_settings &s);  // sgd, momentum, rmsprop or adam
bool read_beta1(const char *v, train_settings &s);      // 0 to below 1
bool read_beta2(const char *v, train_settings &s);      // 0 to below 1
bool read_optimizer_epsilon(const char *v, train_settings &s);  // above 0
bool read_members(const char *v, train_settings &s);  // 1 to 64
bool read_hidden(const char *v, train_settings &s);  // 1 to 4 widths of 1 to 1024, by commas

// Empty when the options make sense together, else the reason they do not: a minibatch larger
// than the memory, or an option of the memory without --replay.
// With a schedule, max_steps is the budget it runs over, and must be given (not 0).
std::string check_dqn_options(const dqn_options &o);
std::string check_dqn_budget(const dqn_options &o, uint64_t max_steps);

// The settings in force, in the options' own words ("online" when there is no memory), for the
// run's records.
std::string describe_dqn_settings(const dqn_settings &s);

}  // namespace drive
