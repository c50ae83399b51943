// Greedy evaluation of a driver: episodes at exploration 0 without learning, each from a start
// derived by a hash of the seed, the purpose of the set of starts and the episode's number (so
// two drivers evaluated with one seed and purpose meet the same starts, and the sets of other
// seeds and purposes are apart), each ended by the vehicle (crash, reverse, stall) or by a step
// bound; and the table that compares drivers by laps, blocks and ends. A start from which no
// action survives the first step is drawn again and not counted. This is the number to choose a
// pair by: a best training score says little about how a network drives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "train/run.h"

namespace drive {

// Steps of an evaluation episode when no bound is given: several laps of the large track.
constexpr uint64_t kEvalStepsDefault = 20000;

// What a set of starts is for; each purpose draws starts of its own from one seed.
enum class start_purpose : uint64_t {
  evaluation = 1,  // the evaluations during training
  second = 2,      // the second set of a pair that ties or beats the kept one
  held_out = 3,    // the kept pair's score at the end of the run
  eval = 4,        // --eval after training, and --watch --eval
};

// Starts drawn for one episode before a drivable one is taken, at most; the last one is driven.
constexpr size_t kMostStartDraws = 1000;

struct eval_plan {
  size_t episodes = 10;                    // 0: until an interrupt
  uint64_t max_steps = kEvalStepsDefault;  // per episode
  unsigned seed = 0;
  start_purpose purpose = start_purpose::eval;
  bool display = false;  // the live display thread
  size_t pace_ms = 0;    // a pause after every step, for a person watching
  size_t action_repeat = 1;  // a greedy choice every this many steps, held in between
};

struct eval_result {
  size_t episodes = 0;  // a cut one included
  uint64_t steps = 0;
  uint64_t laps = 0;
  size_t lapped = 0;             // episodes with at least one lap
  std::vector<uint64_t> blocks;  // entered after the start, per episode
  size_t ends[kEpisodeEnds] = {};
  int64_t best_score = 0;  // of the episodes, when there is one
  int64_t score_sum = 0;   // of the episodes' scores (their returns)
  size_t redrawn = 0;      // starts drawn again because no action survived their first step
  bool interrupted = false;
};

// Drives a's vehicle greedily with driver's outputs (a's own main when driver is main, or any
// network of the same layout, e.g. a's best): plan.episodes episodes. Observer sees every step
// and every episode. a's exploration threshold and networks are as before when it returns.
eval_result evaluate_greedy(RL_agent *a, neurons_TYPE_FLOAT *driver, const eval_plan &plan,
                            train_observer &observer);

// The generator's seed for the start of an evaluation's episode: splitmix64 applied in turn to
// the seed, the purpose, the episode's number and the attempt's (0, then 1, 2, ... for a start
// drawn again), folded to 32 bits and kept off 0 (which the C library's generator takes as 1).
unsigned start_seed(unsigned seed, start_purpose purpose, uint64_t episode, uint64_t attempt);

// The 95 % Wilson score interval of a share of successes among n trials, as fractions; [0, 1]
// when n is 0.
struct share_interval {
  double low = 0;
  double high = 1;
};
share_interval wilson_interval(size_t successes, size_t n);

// "90.0 %" and "59.6-98.2 %": a share and its interval in percent, one decimal.
std::string percent_text(size_t successes, size_t n);
std::string interval_text(size_t successes, size_t n);

// The action of the greatest output of main on the sensors (the first of equals), stored as the
// last action.
int32_t greedy_action(RL_agent *a);

// The table: a head line telling the plan, then one column per (name, result).
std::string eval_table(const std::vector<std::pair<std::string, eval_result>> &columns,
                       const eval_plan &plan);

}  // namespace drive
