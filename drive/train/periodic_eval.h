// Greedy evaluation during training: every `every` environment steps, `episodes` greedy episodes
// of the current main network on a fixed set of drivable starts (hashed from the run's seed, the
// same at every evaluation), each a row of eval.csv in the run's network folder and a point on
// the plot. One pair is kept, written as best_eval_main.txt and best_eval_target.txt: the first
// evaluation's, then one that is better on evidence. A pair whose count of episodes lapped ties or
// beats the kept pair's on the first set drives a second, independent set of as many starts, and
// replaces the kept pair only when its count over both sets is higher (while no pair has lapped,
// when its blocks over both sets are more); a tie never replaces it. At the end the kept pair is
// scored on a third, held-out set of starts.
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

// The folder of the pairs of every evaluation (--keep-evals) in the network folder, and the names
// of one evaluation's pair in it: "step-<steps>_main.txt" and "step-<steps>_target.txt".
extern const char *const kKeptEvalsFolder;  // "evals"
std::string kept_eval_name(uint64_t steps, bool main);

struct periodic_eval_plan {
  uint64_t every = 0;  // environment steps between evaluations
  size_t episodes = 10;
  size_t held_out_episodes = 10;           // of the held-out score
  uint64_t max_steps = kEvalStepsDefault;  // per episode
  size_t action_repeat = 1;
  unsigned seed = 0;         // the run's seed: the starts of every set are hashed from it
  bool keep_evals = false;   // write the pair of every evaluation into kKeptEvalsFolder
  std::string out_dir;       // where the pair and eval.csv go; empty: the working folder
  std::string command_line;  // eval.csv's first line
};

struct evaluation_row {
  uint64_t steps = 0;    // of the run when it was made
  double seconds = 0;    // wall time since the evaluation object was made (the run's start)
  uint64_t episode = 0;  // the training episode running then
  eval_result result;   // on the first set
  bool has_second = false;  // the pair drove the second set
  eval_result second;
  bool best = false;  // it became the kept pair: its files were written
};

// Whether a pair evaluated on the first set (and, with has_second, on the second) drives the
// second set: when no pair is kept, or when it laps from at least as many first-set starts.
bool drives_second_set(const eval_result &first, const evaluation_row *kept);
// Whether candidate, which drove both sets, replaces kept: more episodes lapped over both sets,
// or, while neither has lapped at all, more blocks over both sets.
bool better_on_evidence(const evaluation_row &candidate, const evaluation_row &kept);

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
  // Evaluates once the run's steps reach the next multiple of `every` (an evaluation cut by an
  // interrupt is not recorded and stays due).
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

  // The state a resumed run continues from: the rows, the kept row, the next evaluation's
  // step; the kept pair's main network is best_main().
  uint64_t next_evaluation() const { return next_; }
  size_t kept_row() const { return best_; }
  void restore(std::vector<evaluation_row> rows, size_t kept, uint64_t next, double seconds);
  // Opens eval.csv to go on after its first `length` bytes, whose hash must be `hash`.
  bool reopen(uint64_t length, uint64_t hash, std::string &reason);
  uint64_t csv_length() const { return csv_.length(); }
  uint64_t csv_hash() const { return csv_.hash(); }
  // the seconds of the run before this object was made (a resumed run's earlier part)
  double earlier_seconds = 0;

  // told after every evaluation, its row recorded (tests use it to look at the networks then)
  std::function<void(const evaluation_row &)> on_row;

  static const char *header();
  static std::string line(const evaluation_row &r);

 private:
  bool evaluate(const run_totals &t);
  bool make_kept_folder(std::string &reason);
  bool evaluate_on(start_purpose purpose, size_t episodes, eval_result &r);
  void keep_pair(uint64_t steps);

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

// The point of an evaluation on the plot.
evaluation_point row_point(const evaluation_row &row);

// The summary's lines about the evaluations: how many, the best (steps, episodes lapped, blocks
// per episode, mean return, its files), the held-out score and eval.csv.
std::string evaluation_summary(const periodic_evaluation &e);

}  // namespace drive
