// Greedy evaluation of a driver: episodes at exploration 0 without learning, each from a start
// that depends on the seed and the episode's number alone (so two drivers evaluated with one
// seed meet the same starts), each ended by the vehicle (crash, reverse, stall) or by a step
// bound; and the table that compares drivers by laps, blocks and ends. This is the number to
// choose a pair by: a best training score says little about how a network drives.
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

struct eval_plan {
  size_t episodes = 10;                    // 0: until an interrupt
  uint64_t max_steps = kEvalStepsDefault;  // per episode
  unsigned seed = 0;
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
  bool interrupted = false;
};

// Drives a's vehicle greedily with driver's outputs (a's own main when driver is main, or any
// network of the same layout, e.g. a's best): plan.episodes episodes. Observer sees every step
// and every episode. a's exploration threshold and networks are as before when it returns.
eval_result evaluate_greedy(RL_agent *a, neurons_TYPE_FLOAT *driver, const eval_plan &plan,
                            train_observer &observer);

// The generator's seed for the start of an evaluation's episode: seed + episode + 1, kept off 0
// (which the C library's generator takes as 1), so the episodes of one evaluation start apart.
unsigned start_seed(unsigned seed, size_t episode);

// The action of the greatest output of main on the sensors (the first of equals), stored as the
// last action.
int32_t greedy_action(RL_agent *a);

// The table: a head line telling the plan, then one column per (name, result).
std::string eval_table(const std::vector<std::pair<std::string, eval_result>> &columns,
                       const eval_plan &plan);

}  // namespace drive
