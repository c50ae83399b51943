// The replay learner: the memory, the minibatch targets and the batch step of main on a block of
// rows, the Huber functions, and its place in a step of the run.
#include "agent/replay_learner.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent/layer_functions.h"
#include "agent/state_bytes.h"
#include "display/feed.h"
#include "neurons/neuron/vector_forms.h"
#include "neurons/runtime/errors.h"

namespace drive {

namespace {

using detail::load_shared;
using detail::store_shared;

constexpr float kEndedValue = -100.0f;

float huber_delta_value = 1.0f;

// The Huber derivative at one delta: o - t clipped to [-delta, delta].
inline float huber_slope(float t, float o, float delta) {
  const float d = o - t;
  if (d > delta) return delta;
  if (d < -delta) return -delta;
  return d;
}

// A block call on the learner's own blocks fails only when main or target no longer has the shape
// the learner was built for: a run cannot go on from there.
void must(int status) {
  if (status == 0) return;
  std::fprintf(stderr, "replay learner: %s\n", neurons_last_error());
  std::abort();
}

neurons_block_TYPE_FLOAT *block_of(neurons_TYPE_FLOAT *net, size_t capacity) {
  neurons_block_TYPE_FLOAT *block = neurons_block_create_TYPE_FLOAT(net, capacity);
  if (block == nullptr) {
    std::fprintf(stderr, "replay learner: %s\n", neurons_last_error());
    std::abort();
  }
  return block;
}

void decay_rate_and_epsilon(neurons_TYPE_FLOAT *main, qlearning_params *p) {
  float rate = main->learning_rate;
  if (!(rate < p->lr_min)) rate = rate * p->lr_decay;
  for (neurons_TYPE_FLOAT *l = main; l != nullptr; l = l->next) l->learning_rate = rate;
  const float epsilon = load_shared(p->epsilon);
  if (!(epsilon < p->epsilon_min)) store_shared(p->epsilon, epsilon * p->epsilon_decay);
}

// Every weighted layer of a network, in layer order.
template <typename F>
void for_each_weights(neurons_TYPE_FLOAT *net, F f) {
  for (neurons_TYPE_FLOAT *l = net; l != nullptr; l = l->next)
    if (l->weight_in != nullptr) f(l->weight_in->x, l->weight_in->dim->rank);
}

size_t weight_count(neurons_TYPE_FLOAT *net) {
  size_t n = 0;
  for_each_weights(net, [&](float *, size_t count) { n += count; });
  return n;
}

void set_rate(neurons_TYPE_FLOAT *main, float rate) {
  for (neurons_TYPE_FLOAT *l = main; l != nullptr; l = l->next) l->learning_rate = rate;
}

// The optimizer's state as the text of its own file format, kept in memory.
bool optimizer_text(const neurons_optimizer_TYPE_FLOAT *opt, std::string &text) {
  const size_t length = neurons_optimizer_to_text_TYPE_FLOAT(opt, nullptr, 0);
  if (length == 0) return false;
  std::vector<char> bytes(length + 1);
  neurons_optimizer_to_text_TYPE_FLOAT(opt, bytes.data(), bytes.size());
  text.assign(bytes.data(), length);
  return true;
}

neurons_optimizer_TYPE_FLOAT *optimizer_of_text(const std::string &text) {
  return neurons_optimizer_from_text_TYPE_FLOAT(text.data(), text.size());
}

}  // namespace

float annealed(anneal kind, float first, float last, double x) {
  if (!(x > 0)) x = 0;
  if (x > 1) x = 1;
  double w = x;
  if (kind == anneal::cosine) w = (1.0 - std::cos(M_PI * x)) / 2.0;
  if (kind == anneal::none) w = 0;
  return static_cast<float>(static_cast<double>(first) +
                            (static_cast<double>(last) - static_cast<double>(first)) * w);
}

void blend_weights(neurons_TYPE_FLOAT *target, const neurons_TYPE_FLOAT *main, float tau) {
  const neurons_TYPE_FLOAT *m = main;
  for (neurons_TYPE_FLOAT *t = target; t != nullptr && m != nullptr; t = t->next, m = m->next) {
    if (t->weight_in == nullptr || m->weight_in == nullptr) continue;
    float *tw = t->weight_in->x;
    const float *mw = m->weight_in->x;
    const size_t n = t->weight_in->dim->rank;
    const float keep = 1.0f - tau;
    for (size_t i = 0; i < n; ++i) {
      const float kept = keep * tw[i];
      tw[i] = kept + tau * mw[i];
    }
  }
}

double clip_step(neurons_TYPE_FLOAT *net, const float *before, float rate, float clip) {
  double sum = 0;
  const float *b = before;
  for_each_weights(net, [&](float *w, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const double d = static_cast<double>(w[i]) - static_cast<double>(b[i]);
      sum += d * d;
    }
    b += n;
  });
  if (!(rate > 0)) return 0;
  const double norm = std::sqrt(sum) / static_cast<double>(rate);
  if (!(norm > static_cast<double>(clip))) return norm;
  const float factor = static_cast<float>(static_cast<double>(clip) / norm);
  b = before;
  for_each_weights(net, [&](float *w, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const float step = w[i] - b[i];
      w[i] = b[i] + step * factor;
    }
    b += n;
  });
  return norm;
}

dqn_settings settings_in_force(const dqn_settings &s) {
  dqn_settings in_force = s;
  if (in_force.batch == 0) in_force.batch = 1;
  if (in_force.train_every == 0) in_force.train_every = 1;
  if (in_force.learn_start < in_force.batch) in_force.learn_start = in_force.batch;
  return in_force;
}

neurons_optimizer_settings optimizer_settings_of(const dqn_settings &s, float rate) {
  neurons_optimizer_settings o = neurons_optimizer_defaults(s.optimizer);
  o.learning_rate = rate;
  if (s.beta1 >= 0) o.momentum = s.beta1;
  if (s.beta2 >= 0) o.decay = s.beta2;
  if (s.optimizer_epsilon >= 0) o.epsilon = s.optimizer_epsilon;
  o.clip_norm = s.clip_norm;
  return o;
}

void set_huber_delta(float delta) { huber_delta_value = delta; }
float huber_delta() { return huber_delta_value; }

float huber_loss(float t, float o) {
  const float d = o - t;
  const float a = std::fabs(d);
  if (!(a > huber_delta_value)) return d * d / 2.0f;
  return huber_delta_value * (a - huber_delta_value / 2.0f);
}

float huber_dloss(float t, float o) { return huber_slope(t, o, huber_delta_value); }

// the delta is read once: it stays the same while a network learns
void huber_dloss_row(const float *t, const float *o, float *y, size_t n) {
  const float delta = huber_delta_value;
  for (size_t i = 0; i < n; ++i) y[i] = huber_slope(t[i], o[i], delta);
}

float dqn_target_value(const float *q_target, const float *q_main, size_t nb_actions, float gamma,
                       int64_t reward, bool ended) {
  return dqn_target_value(q_target, q_main, nb_actions, gamma, reward, ended, 1.0f);
}

// The next state's value: target's largest estimate or (q_main given) its estimate of main's pick.
static float next_value(const float *q_target, const float *q_main, size_t nb_actions) {
  return q_main != nullptr
             ? q_target[ARG_MAX_ARRAY_TYPE_FLOAT(const_cast<float *>(q_main), nb_actions)]
             : MAX_ARRAY_TYPE_FLOAT(q_target, nb_actions);
}

float n_step_target_value(const float *q_target, const float *q_main, size_t nb_actions,
                          float ret, float discount, bool ended) {
  if (ended) return ret;
  const float discounted = next_value(q_target, q_main, nb_actions) * discount;
  return discounted + ret;
}

// scale 1 gives the bits of the unscaled value: the products by 1 are exact
float dqn_target_value(const float *q_target, const float *q_main, size_t nb_actions, float gamma,
                       int64_t reward, bool ended, float scale) {
  if (ended) return kEndedValue * scale;
  const float next =
      q_main != nullptr
          ? q_target[ARG_MAX_ARRAY_TYPE_FLOAT(const_cast<float *>(q_main), nb_actions)]
          : MAX_ARRAY_TYPE_FLOAT(q_target, nb_actions);
  const float discounted = next * gamma;
  return discounted + static_cast<float>(reward) * scale;
}

replay_learner::replay_learner(neurons_TYPE_FLOAT *main, neurons_TYPE_FLOAT *target,
                               const config_layers * /*layout*/, const dqn_settings &s, float gamma)
    : settings_(settings_in_force(s)),
      gamma_(gamma),
      main_(main),
      target_(target),
      memory_(s.replay, main->output->dim->rank) {
  if (settings_.huber_delta > 0) {
    set_huber_delta(settings_.huber_delta);
    for (neurons_TYPE_FLOAT *l = main; l != nullptr; l = l->next) {
      l->func_dloss = huber_dloss;
      l->func_loss = huber_loss;
    }
  }
  if (settings_.replay == 0) return;
  register_layer_row_forms();
  neurons_set_loss_vector_form_TYPE_FLOAT(huber_dloss, huber_dloss_row);
  const size_t b = settings_.batch;
  main_block_ = block_of(main, b);
  target_block_ = block_of(target, b);
  actions_ = neurons_block_outputs_TYPE_FLOAT(main_block_);
  const size_t width = memory_.width();
  before_rows_.assign(b * width, 0.0f);
  after_rows_.assign(b * width, 0.0f);
  target_rows_.assign(b * actions_, 0.0f);
  main_after_rows_.assign(b * actions_, 0.0f);
  target_after_rows_.assign(b * actions_, 0.0f);
  drawn_.assign(b, 0);
  if (settings_.n_step > 1) {
    pending_before_.assign(settings_.n_step * width, 0.0f);
    pending_after_.assign(settings_.n_step * width, 0.0f);
    pending_actions_.assign(settings_.n_step, 0);
    pending_rewards_.assign(settings_.n_step, 0);
  }
  first_rate_ = main->learning_rate;
  if (settings_.optimizer >= 0) {
    const neurons_optimizer_settings o = optimizer_settings_of(settings_, first_rate_);
    optimizer_ = neurons_optimizer_create_TYPE_FLOAT(main, &o);
    // the options are checked before a learner is made: a refusal here is a fault of the program
    if (optimizer_ == nullptr) {
      std::fprintf(stderr, "drive: %s\n", neurons_last_error());
      std::abort();
    }
  } else if (settings_.clip_norm > 0) {
    saved_weights_.assign(weight_count(main), 0.0f);
  }
}

replay_learner::~replay_learner() {
  neurons_optimizer_free_TYPE_FLOAT(optimizer_);
  neurons_block_free_TYPE_FLOAT(main_block_);
  neurons_block_free_TYPE_FLOAT(target_block_);
}

void replay_learner::record(const float *before, int32_t action, int64_t reward, bool ended,
                            const float *after) {
  if (settings_.replay == 0) return;
  if (settings_.n_step > 1)
    record_n_step(before, action, reward, ended, after);
  else
    memory_.push(before, action, reward, ended, after);
}

// The return of pending steps first .. last, backwards from the last: r + gamma (r' + gamma ...),
// each reward scaled, ending in the ended value when the last step ended the episode.
void replay_learner::push_pending(size_t first, bool ended, const float *after) {
  const float scale = settings_.reward_scale;
  const size_t last = pending_count_ - 1;
  float ret = 0;
  float discount = gamma_;
  if (ended) {
    discount = 0;  // nothing after an end is looked at
    ret = kEndedValue * scale;
    for (size_t i = last; i-- > first;) {
      const float discounted = ret * gamma_;
      ret = discounted + static_cast<float>(pending_rewards_[pending_slot(i)]) * scale;
    }
  } else {
    ret = static_cast<float>(pending_rewards_[pending_slot(last)]) * scale;
    for (size_t i = last; i-- > first;) {
      const float discounted = ret * gamma_;
      ret = discounted + static_cast<float>(pending_rewards_[pending_slot(i)]) * scale;
      discount = discount * gamma_;
    }
  }
  const size_t w = memory_.width();
  const size_t k = pending_slot(first);
  memory_.push_return(&pending_before_[k * w], pending_actions_[k], ret, discount, ended, after);
}

// A step whose state before is not the last one's state after follows an episode that ended
// without an end of its own (a capped episode): its pending steps bootstrap from where it stopped.
void replay_learner::record_n_step(const float *before, int32_t action, int64_t reward,
                                   bool ended, const float *after) {
  const size_t w = memory_.width();
  const size_t n = settings_.n_step;
  if (pending_count_ > 0) {
    const float *last_after = &pending_after_[pending_slot(pending_count_ - 1) * w];
    if (std::memcmp(last_after, before, w * sizeof(float)) != 0) {
      for (size_t i = 0; i < pending_count_; ++i) push_pending(i, false, last_after);
      pending_count_ = 0;
    }
  }
  const size_t k = pending_slot(pending_count_);
  std::memcpy(&pending_before_[k * w], before, w * sizeof(float));
  std::memcpy(&pending_after_[k * w], after, w * sizeof(float));
  pending_actions_[k] = action;
  pending_rewards_[k] = reward;
  ++pending_count_;
  if (ended) {
    for (size_t i = 0; i < pending_count_; ++i) push_pending(i, true, after);
    pending_count_ = 0;
    pending_first_ = 0;
  } else if (pending_count_ == n) {
    push_pending(0, false, after);
    pending_first_ = (pending_first_ + 1) % n;
    --pending_count_;
  }
}

// The taken action's entry of y (main's estimates on the sensors before) becomes the value of the
// transition in slot k, so only that action carries an error.
void replay_learner::fill_target(float *y, size_t k, const float *q_main_after,
                                 const float *q_target_after) {
  const size_t n = actions_;
  const float *q_main = settings_.double_dqn ? q_main_after : nullptr;
  const float scale = settings_.reward_scale;
  float value = kEndedValue * scale;
  if (settings_.n_step > 1)
    value = n_step_target_value(q_target_after, q_main, n, memory_.step_return(k),
                                memory_.discount(k), memory_.ended(k));
  else if (!memory_.ended(k))
    value = dqn_target_value(q_target_after, q_main, n, gamma_, memory_.reward(k), false, scale);
  y[memory_.action(k)] = value;
}

void replay_learner::target_of(size_t k, float *y) {
  const size_t w = memory_.width();
  float *q_main_after = main_after_rows_.data(), *q_target_after = target_after_rows_.data();
  must(neurons_block_predict_TYPE_FLOAT(main_block_, 1, memory_.before(k), w, y, actions_));
  must(neurons_block_predict_TYPE_FLOAT(main_block_, 1, memory_.after(k), w, q_main_after,
                                        actions_));
  must(neurons_block_predict_TYPE_FLOAT(target_block_, 1, memory_.after(k), w, q_target_after,
                                        actions_));
  fill_target(y, k, q_main_after, q_target_after);
}

// The drawn slots' states into rows, both networks' estimates on the states after (the networks'
// weights are only read), then main's forward pass on the states before, which the backward pass
// takes up. A slot whose step ended needs no value of the state after; its rows are computed with
// the others and not read.
void replay_learner::forward_minibatch(size_t n) {
  const size_t w = memory_.width();
  for (size_t j = 0; j < n; ++j) {
    std::memcpy(&before_rows_[j * w], memory_.before(drawn_[j]), w * sizeof(float));
    std::memcpy(&after_rows_[j * w], memory_.after(drawn_[j]), w * sizeof(float));
  }
  if (settings_.double_dqn)
    must(neurons_block_predict_TYPE_FLOAT(main_block_, n, after_rows_.data(), w,
                                          main_after_rows_.data(), actions_));
  must(neurons_block_predict_TYPE_FLOAT(target_block_, n, after_rows_.data(), w,
                                        target_after_rows_.data(), actions_));
  must(neurons_block_forward_TYPE_FLOAT(main_block_, n, before_rows_.data(), w));
}

// Row j: main's estimates of the forward pass with slot j's value in place of its action's.
void replay_learner::build_targets(size_t n) {
  for (size_t j = 0; j < n; ++j) {
    float *y = &target_rows_[j * actions_];
    must(neurons_block_result_TYPE_FLOAT(main_block_, j, y));
    fill_target(y, drawn_[j], &main_after_rows_[j * actions_], &target_after_rows_[j * actions_]);
  }
}

// The step of main from the forward pass its block holds, the clip of its norm, target's blend.
void replay_learner::backward_minibatch(size_t n) {
  if (optimizer_ != nullptr) {
    // the optimizer's step at main's rate of this step (its schedule and decays followed), its
    // own clipping in place of clip_step
    neurons_optimizer_set_learning_rate_TYPE_FLOAT(optimizer_, main_->learning_rate);
    must(neurons_optimizer_backward_block_TYPE_FLOAT(optimizer_, main_block_, n,
                                                     target_rows_.data(), actions_));
  } else {
    if (settings_.clip_norm > 0) {
      float *saved = saved_weights_.data();
      for_each_weights(main_, [&](float *w, size_t count) {
        std::memcpy(saved, w, count * sizeof(float));
        saved += count;
      });
    }
    must(neurons_block_backward_TYPE_FLOAT(main_block_, n, target_rows_.data(), actions_));
    if (settings_.clip_norm > 0)
      clip_step(main_, saved_weights_.data(), main_->learning_rate, settings_.clip_norm);
  }
  if (settings_.tau > 0) blend_weights(target_, main_, settings_.tau);
}

const size_t *replay_learner::train_minibatch(uniform_source draw) {
  if (main_block_ == nullptr || memory_.size() == 0) return nullptr;
  const size_t b = settings_.batch;
  for (size_t j = 0; j < b; ++j) drawn_[j] = uniform_index(memory_.size(), draw);
  forward_minibatch(b);
  build_targets(b);
  backward_minibatch(b);
  ++minibatches_;
  return drawn_.data();
}

void replay_learner::after_step(RL_agent *a, int32_t action) {
  ++steps_;
  if (main_block_ == nullptr) {
    train_qlearning(a, action);
  } else {
    const vehicle *v = a->vehicle;
    record(v->old_sensors->x, action, v->status->reward, v->status->ended, v->sensors->x);
    if (steps_ >= settings_.learn_start && steps_ % settings_.train_every == 0)
      train_minibatch(xrand);
    if (settings_.rate_schedule == anneal::none && settings_.epsilon_schedule == anneal::none)
      decay_rate_and_epsilon(main_, a->params);
    else
      follow_schedules(a, static_cast<uint64_t>(a->status->total_steps));
  }
  if (settings_.target_sync > 0 && steps_ % settings_.target_sync == 0)
    copy_weight_in_neurons_TYPE_FLOAT(target_, main_);
}

// A quantity without a schedule keeps the agent's decay rule; one with a schedule takes the value
// of the run's progress t / budget (the steps of the run, held actions counted one by one).
void replay_learner::follow_schedules(RL_agent *a, uint64_t t) {
  qlearning_params *p = a->params;
  const double budget = static_cast<double>(settings_.budget > 0 ? settings_.budget : 1);
  const double x = static_cast<double>(t) / budget;
  if (settings_.rate_schedule != anneal::none) {
    set_rate(main_, annealed(settings_.rate_schedule, first_rate_, settings_.rate_final, x));
  } else {
    float rate = main_->learning_rate;
    if (!(rate < p->lr_min)) rate = rate * p->lr_decay;
    set_rate(main_, rate);
  }
  if (first_epsilon_ < 0) first_epsilon_ = load_shared(p->epsilon);
  if (settings_.epsilon_schedule != anneal::none) {
    const double fraction = static_cast<double>(settings_.epsilon_fraction);
    store_shared(p->epsilon, annealed(settings_.epsilon_schedule, first_epsilon_,
                                      settings_.epsilon_final, x / fraction));
  } else {
    const float epsilon = load_shared(p->epsilon);
    if (!(epsilon < p->epsilon_min)) store_shared(p->epsilon, epsilon * p->epsilon_decay);
  }
}

bool replay_learner::save_state(std::string &out) const {
  byte_writer w(out);
  w.put<uint64_t>(steps_);
  w.put<uint64_t>(minibatches_);
  std::string memory;
  memory_.save(memory);
  w.put_text(memory);
  // the levers' own state: the schedules' first values and the n-step steps not yet in the memory
  w.put<float>(first_rate_);
  w.put<float>(first_epsilon_);
  w.put<uint64_t>(pending_first_);
  w.put<uint64_t>(pending_count_);
  w.put_vector(pending_before_);
  w.put_vector(pending_after_);
  w.put_vector(pending_actions_);
  w.put_vector(pending_rewards_);
  // the optimizer's steps and moments; a learner without one writes nothing more, as before
  if (optimizer_ != nullptr) {
    std::string text;
    if (!optimizer_text(optimizer_, text)) return false;
    w.put_text(text);
  }
  return true;
}

bool replay_learner::load_state(const std::string &bytes) {
  byte_reader r(bytes.data(), bytes.size());
  const auto steps = r.get<uint64_t>();
  const auto minibatches = r.get<uint64_t>();
  const std::string memory = r.get_text();
  const auto first_rate = r.get<float>();
  const auto first_epsilon = r.get<float>();
  const auto pending_first = r.get<uint64_t>();
  const auto pending_count = r.get<uint64_t>();
  std::vector<float> before(pending_before_.size()), after(pending_after_.size());
  std::vector<int32_t> actions(pending_actions_.size());
  std::vector<int64_t> rewards(pending_rewards_.size());
  r.get_array(before.data(), before.size());
  r.get_array(after.data(), after.size());
  r.get_array(actions.data(), actions.size());
  r.get_array(rewards.data(), rewards.size());
  neurons_optimizer_TYPE_FLOAT *optimizer = nullptr;
  if (optimizer_ != nullptr && r.ok()) {
    optimizer = optimizer_of_text(r.get_text());
    if (optimizer != nullptr &&
        neurons_optimizer_settings_TYPE_FLOAT(optimizer).kind != settings_.optimizer) {
      neurons_optimizer_free_TYPE_FLOAT(optimizer);
      optimizer = nullptr;
    }
    if (optimizer == nullptr) return false;
  }
  const size_t ring = pending_actions_.size();
  if (!r.ok() || !r.at_end() || (ring > 0 && (pending_first >= ring || pending_count >= ring)) ||
      (ring == 0 && (pending_first != 0 || pending_count != 0)) || !memory_.load(memory)) {
    neurons_optimizer_free_TYPE_FLOAT(optimizer);
    return false;
  }
  if (optimizer != nullptr) {
    neurons_optimizer_free_TYPE_FLOAT(optimizer_);
    optimizer_ = optimizer;
  }
  steps_ = steps;
  minibatches_ = minibatches;
  first_rate_ = first_rate;
  first_epsilon_ = first_epsilon;
  pending_first_ = pending_first;
  pending_count_ = pending_count;
  pending_before_.swap(before);
  pending_after_.swap(after);
  pending_actions_.swap(actions);
  pending_rewards_.swap(rewards);
  return true;
}

void apply_dqn_settings(RL_agent *a, const dqn_settings &s) {
  qlearning_params *p = a->params;
  p->epsilon_decay = s.epsilon_decay;
  p->epsilon_min = s.epsilon_min;
  p->lr_decay = s.rate_decay;
  // the loop refreshes when its count exceeds the interval, read as a signed count: never
  if (s.target_sync > 0 || s.tau > 0) p->sync_interval = static_cast<size_t>(INT64_MAX);
}

}  // namespace drive
