// The replay learner: the memory, the minibatch targets and the batch step over main's clones,
// the Huber functions, and its place in a step of the run.
#include "agent/replay_learner.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "agent/layer_functions.h"
#include "agent/state_bytes.h"
#include "display/feed.h"
#include "neurons/neuron/batch_step.h"
#include "neurons/neuron/vector_forms.h"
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

}  // namespace

dqn_settings settings_in_force(const dqn_settings &s) {
  dqn_settings in_force = s;
  if (in_force.batch == 0) in_force.batch = 1;
  if (in_force.train_every == 0) in_force.train_every = 1;
  if (in_force.learn_start < in_force.batch) in_force.learn_start = in_force.batch;
  return in_force;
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
  if (ended) return kEndedValue;
  const float next =
      q_main != nullptr
          ? q_target[ARG_MAX_ARRAY_TYPE_FLOAT(const_cast<float *>(q_main), nb_actions)]
          : MAX_ARRAY_TYPE_FLOAT(q_target, nb_actions);
  const float discounted = next * gamma;
  return discounted + static_cast<float>(reward);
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
}

replay_learner::~replay_learner() {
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
  if (settings_.replay > 0) memory_.push(before, action, reward, ended, after);
}

// Clone j's target for slot k: main's estimates on the sensors before (q_before) with the taken
// action's entry replaced, so only that action carries an error. q_main_after (Double DQN) and
// q_target_after are main's and target's estimates on the sensors after.
void replay_learner::fill_target(size_t j, size_t k, const float *q_before,
                                 const float *q_main_after, const float *q_target_after) {
  const size_t n = targets_[j]->dim->rank;
  float value = kEndedValue;
  if (!memory_.ended(k))
    value = dqn_target_value(q_target_after, settings_.double_dqn ? q_main_after : nullptr, n,
                             gamma_, memory_.reward(k), false);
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
  neurons_batch_backward_cloneuronset_TYPE_FLOAT(clones_, targets_);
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
    decay_rate_and_epsilon(main_, a->params);
  }
  if (settings_.target_sync > 0 && steps_ % settings_.target_sync == 0)
    copy_weight_in_neurons_TYPE_FLOAT(target_, main_);
}

void replay_learner::save_state(std::string &out) const {
  byte_writer w(out);
  w.put<uint64_t>(steps_);
  w.put<uint64_t>(minibatches_);
  std::string memory;
  memory_.save(memory);
  w.put_text(memory);
}

bool replay_learner::load_state(const std::string &bytes) {
  byte_reader r(bytes.data(), bytes.size());
  const auto steps = r.get<uint64_t>();
  const auto minibatches = r.get<uint64_t>();
  const std::string memory = r.get_text();
  if (!r.ok() || !r.at_end() || !memory_.load(memory)) return false;
  steps_ = steps;
  minibatches_ = minibatches;
  return true;
}

void apply_dqn_settings(RL_agent *a, const dqn_settings &s) {
  qlearning_params *p = a->params;
  p->epsilon_decay = s.epsilon_decay;
  p->epsilon_min = s.epsilon_min;
  p->lr_decay = s.rate_decay;
  // the loop refreshes when its count exceeds the interval, read as a signed count: never
  if (s.target_sync > 0) p->sync_interval = static_cast<size_t>(INT64_MAX);
}

}  // namespace drive
