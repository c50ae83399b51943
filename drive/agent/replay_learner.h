// The learner that drive_train can put in place of the agent's online training step: a replay
// memory of the last transitions, minibatches drawn from it uniformly and learned in one batch
// step of the main network on a block of rows, the Huber loss, the Double DQN target, a target
// network copied every C steps, and the decays of exploration and learning rate.
//
// Everything is opt-in: with the default settings, after_step is the agent's own training step
// (train_qlearning) and the loop's target refresh stays as it is, so a run is the agent's run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "agent/learn_to_drive.h"
#include "agent/replay_memory.h"
#include "neurons/neuron/block_batch.h"
#include "neurons/neuron/optimizers.h"

namespace drive {

// How a quantity moves from its first value to its last over the run's budget of steps: not at
// all (the per-step decay factors apply), on a line, or on half a cosine wave (slow at both ends).
enum class anneal { none, linear, cosine };

// The value at a fraction x of the way (clamped to [0, 1]) from `first` to `last`.
float annealed(anneal kind, float first, float last, double x);

struct dqn_settings {
  size_t replay = 0;        // transitions the memory holds; 0: no memory, the online step
  size_t batch = 32;        // transitions per minibatch, drawn with replacement
  size_t learn_start = 0;   // steps before the first minibatch; raised to batch when smaller
  size_t train_every = 1;   // one minibatch every K steps
  size_t target_sync = 0;   // copy main into target every C steps of the run; 0: the loop's rule
  float huber_delta = 0;    // > 0: the loss derivative is clipped to [-delta, delta]
  bool double_dqn = false;  // value the next state with target at main's greedy action
  float epsilon_decay = 0.995f;
  float epsilon_min = 0.01f;
  float rate_decay = 0.995f;
  // The levers below are off at their defaults: a run without them is bit for bit the one before.
  float tau = 0;            // > 0: target moves by tau of the way to main after every minibatch
  size_t n_step = 1;        // > 1: learn the discounted return of n steps, then bootstrap
  float reward_scale = 1;   // every reward and the ended value scaled by this
  float clip_norm = 0;      // > 0: a minibatch's gradient scaled down to this global norm
  anneal rate_schedule = anneal::none;  // main's rate from its first value to rate_final
  float rate_final = 0;
  anneal epsilon_schedule = anneal::none;  // epsilon from its first value to epsilon_final
  float epsilon_final = 0;
  float epsilon_fraction = 1;  // of the budget, where the epsilon schedule reaches its end
  uint64_t budget = 0;         // the run's steps in all, over which the schedules run
  // One of the library's optimizers (NEURONS_OPTIMIZER_*) in place of the plain batch step; -1:
  // the plain step. Its rate is main's, schedules and decays included; clip_norm becomes its own
  // clipping of the mean gradient. Below 0, a number is the kind's default.
  int optimizer = -1;
  double beta1 = -1;              // momentum's factor, Adam's first-moment decay
  double beta2 = -1;              // RMSProp's and Adam's second-moment decay
  double optimizer_epsilon = -1;  // RMSProp's and Adam's epsilon
};

// The optimizer's settings the learner makes from s (kind, numbers, clipping) at the rate given.
neurons_optimizer_settings optimizer_settings_of(const dqn_settings &s, float rate);

// The settings as the learner applies them: a batch and a train-every of at least 1, and no
// minibatch before the memory could fill one (learn_start at least batch).
dqn_settings settings_in_force(const dqn_settings &s);

// The Huber loss of one output and its derivative, for the layer's loss slots: within delta of
// the target the half square and its derivative o - t; beyond, a line of slope delta, so the
// derivative is o - t clipped to [-delta, delta]. Delta is one process-wide value, set before a
// network learns with these (the layer slots take no argument).
void set_huber_delta(float delta);
float huber_delta();
float huber_loss(float t, float o);
float huber_dloss(float t, float o);
// huber_dloss on a row: y[i] := huber_dloss(t[i], o[i]) for i < n, the form the learner registers
// with the library for its batched passes.
void huber_dloss_row(const float *t, const float *o, float *y, size_t n);

// The value an action is trained towards: -100 when its step ended the episode, whatever the
// step earned; otherwise gamma times the next state's value plus the reward (multiplication
// first, in single precision). The next state's value is the largest of target's estimates
// q_target or, when main's estimates q_main are given (Double DQN), target's estimate of the
// action main rates highest (the lowest such index on a tie, as the greedy choice takes it).
float dqn_target_value(const float *q_target, const float *q_main, size_t nb_actions, float gamma,
                       int64_t reward, bool ended);
// The same with the reward and the ended value multiplied by scale first (scale 1: the above).
float dqn_target_value(const float *q_target, const float *q_main, size_t nb_actions, float gamma,
                       int64_t reward, bool ended, float scale);

// The value of a transition of several steps as the memory holds it: its return when it ended,
// else the return plus the discount times the next state's value (chosen as above).
float n_step_target_value(const float *q_target, const float *q_main, size_t nb_actions,
                          float ret, float discount, bool ended);

// Polyak averaging: every weight of target moves by tau of the way to main's, (1 - tau) t + tau m
// (tau 1: a copy).
void blend_weights(neurons_TYPE_FLOAT *target, const neurons_TYPE_FLOAT *main, float tau);

// The global Euclidean norm of the step from the weights `before` (all layers' weight_in, in
// layer order) to net's, divided by rate: the norm of the gradient a plain step followed. When it
// is above clip, the step is scaled down so the gradient's norm is clip. Returns the norm.
double clip_step(neurons_TYPE_FLOAT *net, const float *before, float rate, float clip);

class replay_learner {
 public:
  // main and target: the agent's networks, built from layout; gamma: the discount. main must
  // have its functions and rates set; with a Huber delta in the settings, its loss slots are
  // switched to the Huber functions here. The learner keeps pointers to both networks.
  replay_learner(neurons_TYPE_FLOAT *main, neurons_TYPE_FLOAT *target, const config_layers *layout,
                 const dqn_settings &s, float gamma);
  ~replay_learner();
  replay_learner(const replay_learner &) = delete;
  replay_learner &operator=(const replay_learner &) = delete;

  // Adds one transition to the memory (when there is one).
  void record(const float *before, int32_t action, int64_t reward, bool ended, const float *after);

  // Draws settings.batch slots from what the memory holds and makes one batch step of main on
  // them: sample j is slot j's sensors before, with as its target main's own estimates on them
  // and the taken action's entry set to dqn_target_value. The estimates come from one batched
  // forward pass per network and state, and main's pass on the states before is the step's own.
  // The bits are those of the clone set's batch step of main on the same samples in the same
  // order. Returns the slots drawn (valid until the next call).
  const size_t *train_minibatch(uniform_source draw);

  // The target of slot k as train_minibatch builds it, into y (one value per action).
  void target_of(size_t k, float *y);

  // One step of the run, in place of train_qlearning(a, action) right after the vehicle's step:
  // with a memory, records the step, learns a minibatch when one is due and decays the learning
  // rate and epsilon as the agent does; without one, the agent's own training step. Then copies
  // main into target when target_sync says so.
  void after_step(RL_agent *a, int32_t action);

  const replay_memory &memory() const { return memory_; }
  const dqn_settings &settings() const { return settings_; }
  uint64_t steps() const { return steps_; }
  uint64_t minibatches() const { return minibatches_; }

  // What a resumed run needs of the learner besides the networks: the memory and the counts of
  // steps and minibatches (and the optimizer's state, when there is one), as bytes; and back
  // into a learner of the same settings (false, with nothing changed, when the bytes are not
  // such a state). save_state is false when the optimizer's state could not be taken: out is
  // then no such state.
  bool save_state(std::string &out) const;
  bool load_state(const std::string &bytes);

 private:
  // Sample j's target row for slot k: y holds main's estimates on the sensors before, and the
  // taken action's entry becomes its value from q_main_after (Double DQN) and q_target_after,
  // main's and target's estimates on the sensors after.
  void fill_target(float *y, size_t k, const float *q_main_after, const float *q_target_after);
  // n-step: the transitions of the episode not yet in the memory, oldest first.
  void record_n_step(const float *before, int32_t action, int64_t reward, bool ended,
                     const float *after);
  // Pushes the pending step `first` (from the oldest) with the return of it and the ones after
  // it: ended, or bootstrapped from `after`.
  void push_pending(size_t first, bool ended, const float *after);
  size_t pending_slot(size_t i) const { return (pending_first_ + i) % settings_.n_step; }
  // The schedules at the run's step t.
  void follow_schedules(RL_agent *a, uint64_t t);
  // The three parts of a minibatch of n drawn slots: main's forward pass on the states before and
  // both networks' estimates on the states after; the target rows; main's backward pass and step.
  void forward_minibatch(size_t n);
  void build_targets(size_t n);
  void backward_minibatch(size_t n);

  dqn_settings settings_;
  float gamma_;
  neurons_TYPE_FLOAT *main_;
  neurons_TYPE_FLOAT *target_;
  replay_memory memory_;
  // The minibatch as blocks of rows: main's (its forward and backward passes, and its estimates
  // on the states after) and target's (its estimates); null without a memory.
  neurons_block_TYPE_FLOAT *main_block_ = nullptr;
  neurons_block_TYPE_FLOAT *target_block_ = nullptr;
  // One row per sample: the drawn slots' states before and after (width() readings each), the
  // targets, and main's and target's estimates on the states after (one value per action).
  std::vector<float> before_rows_, after_rows_, target_rows_, main_after_rows_,
      target_after_rows_;
  size_t actions_ = 0;
  std::vector<size_t> drawn_;
  // n-step: the last steps of the running episode not yet in the memory, a ring of n_step
  // entries sized once (states of width() readings each), oldest at pending_first_
  std::vector<float> pending_before_, pending_after_;
  std::vector<int32_t> pending_actions_;
  std::vector<int64_t> pending_rewards_;
  size_t pending_first_ = 0;
  size_t pending_count_ = 0;
  std::vector<float> saved_weights_;   // clip-norm: main's weights before a minibatch
  neurons_optimizer_TYPE_FLOAT *optimizer_ = nullptr;  // the optimizer's state, when one is chosen
  float first_rate_ = 0;
  float first_epsilon_ = -1;  // taken at the first step
  uint64_t steps_ = 0;
  uint64_t minibatches_ = 0;
};

// Puts the settings' decays into the agent's parameters and, with target_sync, leaves the target
// refresh to the learner (the loop's own refresh is never due).
void apply_dqn_settings(RL_agent *a, const dqn_settings &s);

}  // namespace drive
