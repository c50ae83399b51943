// The replay learner: the memory, the minibatch targets and the batch step over main's clones,
// the Huber functions, and its place in a step of the run.
#include "agent/replay_learner.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "display/feed.h"
#include "sim/drive_alloc.h"
#include "neurons/neuron/batch_step.h"

namespace drive {

namespace {

using detail::alloc_zeroed;
using detail::load_shared;
using detail::store_shared;

constexpr float kEndedValue = -100.0f;

float huber_delta_value = 1.0f;

config_layers *copy_layout(const config_layers *layout) {
  return create_config_layers(layout->nb_layers, layout->sizes, layout->perms);
}

// The clones compute on the calling thread, with the one-thread products: their results are
// those of the threaded products, and a minibatch of small products is much quicker without
// starting threads for each.
void contract_here(tensor_TYPE_FLOAT **out, const tensor_TYPE_FLOAT *a, const tensor_TYPE_FLOAT *b,
                   size_t n, size_t) {
  tensorContractnProd_TYPE_FLOAT(out, a, b, n);
}

void product_here(tensor_TYPE_FLOAT **out, const tensor_TYPE_FLOAT *a, const tensor_TYPE_FLOAT *b,
                  size_t) {
  tensorProd_TYPE_FLOAT(out, a, b);
}

void compute_on_calling_thread(cloneuronset_TYPE_FLOAT *set) {
  for (size_t i = 0; i < set->nb_clones; ++i)
    for (neurons_TYPE_FLOAT *l = set->clones[i]; l != nullptr; l = l->next) {
      l->func_contract_prod = contract_here;
      l->func_prod = product_here;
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

float huber_dloss(float t, float o) {
  const float d = o - t;
  if (d > huber_delta_value) return huber_delta_value;
  if (d < -huber_delta_value) return -huber_delta_value;
  return d;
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
  const size_t b = settings_.batch;
  clones_ = clones_of(main, layout, b);
  target_view_ = clones_of(target, layout, 1);
  inputs_ = alloc_zeroed<tensor_TYPE_FLOAT *>(b);
  targets_ = alloc_zeroed<tensor_TYPE_FLOAT *>(b);
  for (size_t j = 0; j < b; ++j) {
    inputs_[j] = vector_of(memory_.width());
    targets_[j] = vector_of(outputs_of(main));
  }
  scratch_ = vector_of(memory_.width());
  drawn_ = alloc_zeroed<size_t>(b);
}

replay_learner::~replay_learner() {
  if (clones_ == nullptr) return;
  for (size_t j = 0; j < settings_.batch; ++j) {
    free_tensor_TYPE_FLOAT(inputs_[j]);
    free_tensor_TYPE_FLOAT(targets_[j]);
  }
  std::free(inputs_);
  std::free(targets_);
  free_tensor_TYPE_FLOAT(scratch_);
  std::free(drawn_);
  free_cloneuronset_TYPE_FLOAT(clones_);
  free_cloneuronset_TYPE_FLOAT(target_view_);
}

void replay_learner::record(const float *before, int32_t action, int64_t reward, bool ended,
                            const float *after) {
  if (settings_.replay > 0) memory_.push(before, action, reward, ended, after);
}

const tensor_TYPE_FLOAT *replay_learner::main_estimates(size_t j, const float *x) {
  std::memcpy(scratch_->x, x, memory_.width() * sizeof(float));
  tensor_TYPE_FLOAT *q = nullptr;
  calculate_output_by_network_neurons_TYPE_FLOAT(clones_->clones[j], scratch_, &q);
  return q;
}

const tensor_TYPE_FLOAT *replay_learner::target_estimates(const float *x) {
  std::memcpy(scratch_->x, x, memory_.width() * sizeof(float));
  tensor_TYPE_FLOAT *q = nullptr;
  calculate_output_by_network_neurons_TYPE_FLOAT(target_view_->clones[0], scratch_, &q);
  return q;
}

// Clone j's sample: slot k's sensors before, and main's estimates on them with the taken
// action's entry replaced, so only that action carries an error. Clone j's output and the target
// view's output are different tensors, so main's and target's estimates on the state after are
// both at hand when the value is formed.
void replay_learner::fill_target(size_t j, size_t k) {
  const size_t n = targets_[j]->dim->rank;
  float value = kEndedValue;
  if (!memory_.ended(k)) {
    const float *q_main = settings_.double_dqn ? main_estimates(j, memory_.after(k))->x : nullptr;
    const float *q_target = target_estimates(memory_.after(k))->x;
    value = dqn_target_value(q_target, q_main, n, gamma_, memory_.reward(k), false);
  }
  std::memcpy(inputs_[j]->x, memory_.before(k), memory_.width() * sizeof(float));
  std::memcpy(targets_[j]->x, main_estimates(j, memory_.before(k))->x, n * sizeof(float));
  targets_[j]->x[memory_.action(k)] = value;
}

void replay_learner::target_of(size_t k, float *y) {
  fill_target(0, k);
  std::memcpy(y, targets_[0]->x, targets_[0]->dim->rank * sizeof(float));
}

const size_t *replay_learner::train_minibatch(uniform_source draw) {
  if (clones_ == nullptr || memory_.size() == 0) return nullptr;
  for (size_t j = 0; j < settings_.batch; ++j) {
    drawn_[j] = uniform_index(memory_.size(), draw);
    fill_target(j, drawn_[j]);
  }
  neurons_batch_step_cloneuronset_TYPE_FLOAT(clones_, inputs_, targets_);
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

void apply_dqn_settings(RL_agent *a, const dqn_settings &s) {
  qlearning_params *p = a->params;
  p->epsilon_decay = s.epsilon_decay;
  p->epsilon_min = s.epsilon_min;
  p->lr_decay = s.rate_decay;
  // the loop refreshes when its count exceeds the interval, read as a signed count: never
  if (s.target_sync > 0) p->sync_interval = static_cast<size_t>(INT64_MAX);
}

}  // namespace drive
