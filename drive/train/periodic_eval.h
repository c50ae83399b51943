// Greedy evaluation during training: every `every` environment steps, `episodes` greedy episodes
// of the current main network on a fixed set of starts (derived from the run's seed, the same at
// every evaluation), each a row of eval.csv in the run's network folder and a point on the plot.
// The pair of the best evaluation is written as best_eval_main.txt and best_eval_target.txt and
// kept, and at the end it is scored on a second, held-out set of starts.
//
// The evaluation never changes the training run: it drives a vehicle and networks of its own and
// draws from a random stream of its own (private_random_stream), so the run's draws, CSV lines
// and networks are the same bits with it and without it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "agent/learning_runs.h"
#include "train/eval.h"
#include "train/line_log.h"
#include "train/plot.h"
#include "train/run.h"

namespace drive {

// The files of the best evaluation's pair and of the evaluations' rows, in the network folder.
extern const char *const kBestEvalMainNetwork;  // "best_eval_main.txt"
extern const char *const kBestEvalTargetNetwork;
extern const char *const kEvalCsv;  // "eval.csv"

// The starts: an evaluation's episode k starts as --eval's episode k of the seed these give
// (seed + 1000000000 for the evaluations, seed + 2000000000 for the held-out set, wrapping), so
// the three sets of one run are apart.
unsigned evaluation_starts_seed(unsigned run_seed);
unsigned held_out_starts_seed(unsigned run_seed);

struct periodic_eval_plan {
  uint64_t every = 0;  // environment steps between evaluations
  size_t episodes = 10;
  size_t held_out_episodes = 10;           // of the held-out score
  uint64_t max_steps = kEvalStepsDefault;  // per episode
  size_t action_repeat = 1;
  unsigned seed = 0;         // the run's seed
  std::string out_dir;       // where the pair and eval.csv go; empty: the working folder
  std::string command_line;  // eval.csv's first line
};

struct evaluation_row {
  uint64_t steps = 0;    // of the run when it was made
  double seconds = 0;    // wall time since the evaluation object was made (the run's start)
  uint64_t episode = 0;  // the training episode running then
  eval_result result;
  bool best = false;  // the best so far: its pair was written
};

// Orders evaluations: more episodes with a lap, then more laps, then more blocks, then a higher
// sum of returns. True when a is strictly better than b.
bool better_evaluation(const eval_result &a, const eval_result &b);

class periodic_evaluation : public train_observer {
 public:
  // trained: the agent being trained, on track; plot: where the points go (may be null).
  periodic_evaluation(RL_agent *trained, const learning_track &track,
                      const periodic_eval_plan &plan, plot_log *plot);
  ~periodic_evaluation() override;
  periodic_evaluation(const periodic_evaluation &) = delete;
  periodic_evaluation &operator=(const periodic_evaluation &) = delete;

  // Opens eval.csv (replacing it); false with reason when it cannot be written.
  bool open(std::string &reason);
  // Evaluates once the run's steps reach the next multiple of `every`.
  void stepped(const run_totals &t) override;

  // Scores the best evaluation's pair on the held-out starts (false when no evaluation ran or an
  // interrupt cut it); observer sees its steps.
  bool score_held_out(train_observer &observer);

  const std::vector<evaluation_row> &rows() const { return rows_; }
  bool has_best() const { return best_ < rows_.size(); }
  const evaluation_row &best() const { return rows_[best_]; }
  const eval_result &held_out() const { return held_out_; }
  bool has_held_out() const { return has_held_out_; }
  // the best evaluation's main network, kept in memory (same layout as the trained agent's)
  neurons_TYPE_FLOAT *best_main() const;
  // the agent that drives the evaluations (its vehicle, its networks)
  RL_agent *agent() const { return agent_; }
  std::string main_file() const;
  std::string target_file() const;
  std::string csv_file() const;
  const periodic_eval_plan &plan() const { return plan_; }
  // false when a write of eval.csv failed
  bool good() const { return csv_.good(); }
  // "<path>: <cause>" of the failed write
  const std::string &failure() const { return csv_.failure(); }

  // told after every evaluation, its row recorded (tests use it to look at the networks then)
  std::function<void(const evaluation_row &)> on_row;

  static const char *header();
  static std::string line(const evaluation_row &r);

 private:
  void evaluate(const run_totals &t);
  eval_plan greedy_plan(unsigned starts, size_t episodes) const;

  RL_agent *trained_;
  RL_agent *agent_;
  periodic_eval_plan plan_;
  plot_log *plot_;
  uint64_t next_;
  std::vector<evaluation_row> rows_;
  size_t best_ = SIZE_MAX;
  eval_result held_out_;
  bool has_held_out_ = false;
  line_log csv_;
  std::chrono::steady_clock::time_point start_;
};

// The summary's lines about the evaluations: how many, the best (steps, episodes lapped, blocks
// per episode, mean return, its files), the held-out score and eval.csv.
std::string evaluation_summary(const periodic_evaluation &e);

}  // namespace drive
