// The replay learner: the memory, the minibatch targets and the batch step over main's clones,
// the Huber functions, and its place in a step of the run.
#include "agent/replay_learner.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <unistd.h>

#include "agent/layer_functions.h"
#include "agent/state_bytes.h"
#include "display/feed.h"
#include "neurons/neuron/batch_step.h"
#include "neurons/neuron/vector_forms.h"
#include "neurons/runtime/errors.h"
#include "sim/drive_alloc.h"

namespace drive {

namespace {

using detail::alloc_zeroed;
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

config_layers *copy_layout(const config_layers *layout) {
  return create_config_layers(layout->nb_layers, layout->sizes, layout->perms);
}

// The clones compute on the calling thread: the library's products on one thread, which the batch
// step and the batched forward pass then run a layer at a time for the whole minibatch; a
// minibatch of small products is much quicker without starting threads for each.
void compute_on_calling_thread(cloneuronset_TYPE_FLOAT *set) {
  for (size_t i = 0; i < set->nb_clones; ++i)
    for (neurons_TYPE_FLOAT *l = set->clones[i]; l != nullptr; l = l->next) {
      l->func_contract_prod = tensorContractnProdThread_TYPE_FLOAT;
      l->func_prod = tensorProdThread_TYPE_FLOAT;
      l->nb_prod_thread = 1;
      l->nb_calc_thread = 1;
    }
}

cloneuronset_TYPE_FLOAT *clones_of(neurons_TYPE_FLOAT *base, const config_layers *layout,
                                   size_t n) {
  cloneuronset_TYPE_FLOAT *set =
      create_cloneuronset_from_base_conf_TYPE_FLOAT(base, copy_layout(layout), n);
  compute_on_calling_thread(set);
  return set;
}

tensor_TYPE_FLOAT *vector_of(size_t n) { return CREATE_TENSOR_TYPE_FLOAT(init_copy_dim(&n, 1)); }

neurons_TYPE_FLOAT *last_of(neurons_TYPE_FLOAT *net) {
  while (net->next != nullptr) net = net->next;
  return net;
}

size_t outputs_of(neurons_TYPE_FLOAT *net) { return last_of(net)->output->dim->rank; }

// The last layer's outputs of clone j: its estimates on the state it last computed.
const float *outputs_of_clone(const cloneuronset_TYPE_FLOAT *set, size_t j) {
  return last_of(set->clones[j])->output->x;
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

// The optimizer's state goes through its own file format: written to (or read from) a file of a
// private temporary folder, which is removed again.
struct scratch_folder {
  std::string dir;
  scratch_folder() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/drive-optimizer-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) dir = pattern;
  }
  ~scratch_folder() {
    if (dir.empty()) return;
    unlink(file().c_str());
    rmdir(dir.c_str());
  }
  std::string file() const { return dir + "/optimizer"; }
};

bool optimizer_text(const neurons_optimizer_TYPE_FLOAT *opt, std::string &text) {
  scratch_folder scratch;
  if (scratch.dir.empty() || neurons_optimizer_save_TYPE_FLOAT(opt, scratch.file().c_str()) != 0)
    return false;
  std::ifstream in(scratch.file(), std::ios::binary);
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

neurons_optimizer_TYPE_FLOAT *optimizer_of_text(const std::string &text) {
  scratch_folder scratch;
  if (scratch.dir.empty()) return nullptr;
  {
    std::ofstream out(scratch.file(), std::ios::binary);
    out << text;
    if (!out.flush()) return nullptr;
  }
  return neurons_optimizer_load_TYPE_FLOAT(scratch.file().c_str());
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
                               const config_layers *layout, const dqn_settings &s, float gamma)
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
  clones_ = clones_of(main, layout, b);
  const size_t width = memory_.width();
  state_shape_ = init_copy_dim(&width, 1);
  before_views_ = alloc_zeroed<tensor_TYPE_FLOAT>(b);
  after_views_ = alloc_zeroed<tensor_TYPE_FLOAT>(b);
  inputs_ = alloc_zeroed<tensor_TYPE_FLOAT *>(b);
  next_inputs_ = alloc_zeroed<tensor_TYPE_FLOAT *>(b);
  targets_ = alloc_zeroed<tensor_TYPE_FLOAT *>(b);
  main_next_ = alloc_zeroed<tensor_TYPE_FLOAT *>(b);
  target_next_ = alloc_zeroed<tensor_TYPE_FLOAT *>(b);
  for (size_t j = 0; j < b; ++j) {
    before_views_[j].dim = state_shape_;
    after_views_[j].dim = state_shape_;
    inputs_[j] = &before_views_[j];
    next_inputs_[j] = &after_views_[j];
    targets_[j] = vector_of(outputs_of(main));
    main_next_[j] = vector_of(outputs_of(main));
    target_next_[j] = vector_of(outputs_of(main));
  }
  drawn_ = alloc_zeroed<size_t>(b);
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
  if (clones_ == nullptr) return;
  for (size_t j = 0; j < settings_.batch; ++j) {
    free_tensor_TYPE_FLOAT(targets_[j]);
    free_tensor_TYPE_FLOAT(main_next_[j]);
    free_tensor_TYPE_FLOAT(target_next_[j]);
  }
  std::free(inputs_);
  std::free(next_inputs_);
  std::free(before_views_);
  std::free(after_views_);
  free_dimension(state_shape_);
  std::free(main_next_);
  std::free(target_next_);
  std::free(targets_);
  std::free(drawn_);
  free_cloneuronset_TYPE_FLOAT(clones_);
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

// Clone j's target for slot k: main's estimates on the sensors before (q_before) with the taken
// action's entry replaced, so only that action carries an error. q_main_after (Double DQN) and
// q_target_after are main's and target's estimates on the sensors after.
void replay_learner::fill_target(size_t j, size_t k, const float *q_before,
                                 const float *q_main_after, const float *q_target_after) {
  const size_t n = targets_[j]->dim->rank;
  const float *q_main = settings_.double_dqn ? q_main_after : nullptr;
  const float scale = settings_.reward_scale;
  float value = kEndedValue * scale;
  if (settings_.n_step > 1)
    value = n_step_target_value(q_target_after, q_main, n, memory_.step_return(k),
                                memory_.discount(k), memory_.ended(k));
  else if (!memory_.ended(k))
    value = dqn_target_value(q_target_after, q_main, n, gamma_, memory_.reward(k), false, scale);
  float *y = targets_[j]->x;
  for (size_t i = 0; i < n; ++i) y[i] = q_before[i];
  y[memory_.action(k)] = value;
}

// The library reads the views' elements only, so the memory's const slots serve as inputs.
void replay_learner::view_slot(size_t j, size_t k) {
  before_views_[j].x = const_cast<float *>(memory_.before(k));
  after_views_[j].x = const_cast<float *>(memory_.after(k));
}

void replay_learner::target_of(size_t k, float *y) {
  view_slot(0, k);
  neurons_batch_predict_TYPE_FLOAT(main_, 1, inputs_, targets_);
  neurons_batch_predict_TYPE_FLOAT(main_, 1, next_inputs_, main_next_);
  neurons_batch_predict_TYPE_FLOAT(target_, 1, next_inputs_, target_next_);
  std::vector<float> q_before(targets_[0]->x, targets_[0]->x + targets_[0]->dim->rank);
  fill_target(0, k, q_before.data(), main_next_[0]->x, target_next_[0]->x);
  std::memcpy(y, targets_[0]->x, targets_[0]->dim->rank * sizeof(float));
}

// One minibatch: the slots drawn first, then one batched forward pass of main on the states before
// (on its clones) and after and of target on the states after (on the networks themselves, whose
// weights they only read), the targets from those passes, and the batch step of main's clones on
// the pass they already hold. A slot whose step ended needs no value of the
// state after; its passes are computed with the others and not read.
const size_t *replay_learner::train_minibatch(uniform_source draw) {
  if (clones_ == nullptr || memory_.size() == 0) return nullptr;
  const size_t b = settings_.batch;
  for (size_t j = 0; j < b; ++j) {
    drawn_[j] = uniform_index(memory_.size(), draw);
    view_slot(j, drawn_[j]);
  }
  if (settings_.double_dqn) neurons_batch_predict_TYPE_FLOAT(main_, b, next_inputs_, main_next_);
  neurons_batch_predict_TYPE_FLOAT(target_, b, next_inputs_, target_next_);
  neurons_batch_forward_cloneuronset_TYPE_FLOAT(clones_, inputs_);
  for (size_t j = 0; j < b; ++j)
    fill_target(j, drawn_[j], outputs_of_clone(clones_, j), main_next_[j]->x, target_next_[j]->x);
  if (optimizer_ != nullptr) {
    // the optimizer's step at main's rate of this step (its schedule and decays followed)
    neurons_optimizer_set_learning_rate_TYPE_FLOAT(optimizer_, main_->learning_rate);
    neurons_optimizer_backward_cloneuronset_TYPE_FLOAT(optimizer_, clones_, targets_);
  } else {
    if (settings_.clip_norm > 0) {
      float *saved = saved_weights_.data();
      for_each_weights(main_, [&](float *w, size_t n) {
        std::memcpy(saved, w, n * sizeof(float));
        saved += n;
      });
    }
    neurons_batch_backward_cloneuronset_TYPE_FLOAT(clones_, targets_);
    if (settings_.clip_norm > 0)
      clip_step(main_, saved_weights_.data(), main_->learning_rate, settings_.clip_norm);
  }
  if (settings_.tau > 0) blend_weights(target_, main_, settings_.tau);
  ++minibatches_;
  return drawn_;
}

void replay_learner::after_step(RL_agent *a, int32_t action) {
  ++steps_;
  if (clones_ == nullptr) {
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
