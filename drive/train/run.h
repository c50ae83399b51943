// drive_train's training run: the episodes of learn_to_drive, step for step the same, with what a
// training tool adds around them: a record of every episode for the reports, a bound on the
// run's steps, an interrupt that ends the run between two steps, the display thread only when
// asked for, and network files in a folder of the caller's choice.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "agent/action_repeat.h"
#include "agent/learn_to_drive.h"
#include "agent/learning_runs.h"
#include "train/divergence.h"

namespace drive {

// How an episode ended: the vehicle's three ends, the score floor (training) or the step bound
// (evaluation), the run's end (its step bound or an interrupt) in the middle of the episode, or
// the cap on a training episode's steps (a truncation: its last step is learnt as any other).
enum class episode_end { crash, reverse, stall, bound, cut, cap };
constexpr size_t kEpisodeEnds = 6;
const char *episode_end_name(episode_end e);

// How the episode of v ended, after the step that ended it.
episode_end ending_of(const vehicle *v);

// The blocks and laps of an episode, counted step by step (or decision by decision, from their
// summed rewards). The vehicle starts in block 0 and its first step enters it; every block
// entered after that counts, and every nb_blocks of them make a lap.
struct lap_count {
  uint64_t entered = 0;  // progress rewards, the first entry into block 0 included
  void step(const vehicle *v) { entered += blocks_entered_by(v->status->reward); }
  uint64_t blocks() const { return entered > 0 ? entered - 1 : 0; }
  uint64_t laps(size_t nb_blocks) const { return blocks() / nb_blocks; }
};

struct episode_record {
  uint64_t episode;  // from 0, as the display counts
  uint64_t steps;
  uint64_t total_steps;  // of the run, this episode's included
  int64_t score;
  int64_t best;  // the best score of the run so far, this episode's included
  episode_end end;
  uint64_t blocks;
  uint64_t laps;
  float epsilon;        // at the episode's end
  float learning_rate;  // main's, at the episode's end
  double seconds;       // wall time since the run began
};

// What a run has done so far, for a progress line.
struct run_totals {
  uint64_t episode = 0;  // the running one
  uint64_t total_steps = 0;
  int64_t best = 0;
  bool has_best = false;
  uint64_t laps = 0;
  float epsilon = 0;
};

// What a loop tells the rest of the run as it goes: an episode's start (after the vehicle's
// reset), every step, and an episode's end (its best score recorded and its networks saved).
class train_observer {
 public:
  virtual ~train_observer() = default;
  virtual void episode_started(const run_totals &) {}
  // after every step
  virtual void stepped(const run_totals &) {}
  virtual void episode_ended(const episode_record &) {}
};

// Several observers as one, told in the order they were added.
class observer_list : public train_observer {
 public:
  void add(train_observer *o) { list_.push_back(o); }
  void episode_started(const run_totals &t) override {
    for (train_observer *o : list_) o->episode_started(t);
  }
  void stepped(const run_totals &t) override {
    for (train_observer *o : list_) o->stepped(t);
  }
  void episode_ended(const episode_record &r) override {
    for (train_observer *o : list_) o->episode_ended(r);
  }

 private:
  std::vector<train_observer *> list_;
};

struct pair_files {
  std::string main;
  std::string target;
  int64_t score = 0;
};

// Where a run stands between two steps, for its checkpoint: the episode running (in_episode) or
// the next one to start, the steps and blocks of the running one, what the run has done so far
// (so_far: its records, files and seconds) and its totals.
struct train_position;

struct train_plan {
  size_t episodes = 0;
  uint64_t max_steps = 0;  // the run's steps in all; 0: no bound
  // a training episode ends (as `cap`, not terminal) at the first step that reaches this many
  // steps of it; 0: no cap
  uint64_t episode_steps = 0;
  bool display = false;    // the live display thread, fed after every step
  std::string out_dir;     // network files go there; empty: the working folder
  // one training step (or decision: it may make several simulation steps, which it counts in the
  // status's total_steps); the online Q-learning step of learn_to_drive unless a learner sets its
  // own
  std::function<void(RL_agent *)> step;
  // go on from this position (the agent, its vehicle and the random sequence put back as they
  // were there) instead of from the first episode
  const train_position *resume = nullptr;
  // asked before every step whether a checkpoint is due; checkpoint writes one. At the run's end
  // (its bounds, an interrupt) checkpoint is told the position the run stopped in, whatever
  // checkpoint_due says; never after a divergence.
  std::function<bool(uint64_t total_steps)> checkpoint_due;
  std::function<void(const train_position &)> checkpoint;
};

struct train_outcome {
  uint64_t episodes = 0;  // recorded, a cut one included
  uint64_t total_steps = 0;
  uint64_t laps = 0;
  int64_t best = 0;
  bool has_best = false;
  bool interrupted = false;
  size_t pairs_written = 0;
  pair_files best_pair;   // the files of the best episode, when has_best
  pair_files last_pair;   // the networks at the run's end (score: the last episode's), when any ran
  pair_files best_named;  // best_pair's networks under the names of run_files.h
  pair_files last_named;  // last_pair's networks under the names of run_files.h
  double seconds = 0;
  // found: a step's action values were not finite; the run stopped there, its episode unrecorded
  // and no network written after it (no best pair of it, no last networks)
  divergence diverged;
};

struct train_position {
  uint64_t episode = 0;
  bool in_episode = false;
  uint64_t steps = 0;    // of the running episode
  uint64_t entered = 0;  // its lap_count
  train_outcome so_far;
  run_totals totals;
};

// The names of the networks at the end of a run, in the run's network folder; each run replaces
// them. They do not start like the best episodes' files (".ff_main_", ".ff_target_"). The same
// networks also go to the visible names of run_files.h.
extern const char *const kLastMainNetwork;
extern const char *const kLastTargetNetwork;

// Trains a (built by create_learning_agent or alike): plan.episodes episodes, fewer when the
// step bound or an interrupt ends the run. After every new best episode its networks are written
// to two files (named as learn_to_drive names them) and main's weights are copied into the
// agent's `best` network, so the best-score driver is at hand after the run. At the end, when an
// episode ran, the last networks are written to kLastMainNetwork and kLastTargetNetwork. A step
// whose action values are not all finite ends the run at once (outcome.diverged).
train_outcome train_agent(RL_agent *a, const train_plan &plan, train_observer &observer);

// The settings drive_train trains with on track: those of learning test 8 (on the large track:
// those of tests 13 and 14), with the rate, the exploration threshold and the episode count given.
learning_settings training_settings_for(const learning_track &track, float rate, float epsilon,
                                        size_t episodes);

// ---- the interrupt ----

// The first Ctrl-C (or termination request) asks the run to stop between two steps; a second one
// ends the process at once (after the terminal's colour and cursor are restored, when a display
// may be drawing).
void catch_interrupt(bool display);
bool interrupt_requested();
// The signal that asked for the stop (SIGINT, SIGTERM), 0 when none did.
int interrupt_signal();
// Asks for the stop as Ctrl-C would (on), or forgets the request (off).
void request_interrupt(bool on);

}  // namespace drive
