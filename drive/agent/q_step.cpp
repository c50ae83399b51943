// The two operations of every step of a run: choosing the action from the main network, and one
// Q-learning update of the main network after the vehicle has stepped, with the decays of the
// learning rate and of the exploration threshold.
#include "display/feed.h"
#include "agent/learn_to_drive.h"

namespace {

using drive::detail::load_shared;
using drive::detail::store_shared;

// The target value of an action whose step ended the episode, whatever that step earned.
constexpr float kEndedTarget = -100.0f;
constexpr int kDrawGrid = 65536;

// A uniform draw in [0, 1) on a grid of 1 / 65536.
float uniform_draw() {
  const int r = xrand();
  return static_cast<float>(r % kDrawGrid) / 65536.0f;
}

// Backward pass from the last layer to the first hidden one: each layer's weights change before
// the error terms of the layer in front of it are computed from them.
void backpropagate(neurons_TYPE_FLOAT *last) {
  for (neurons_TYPE_FLOAT *layer = last; layer->previous != nullptr; layer = layer->previous) {
    calc_delta_neurons_TYPE_FLOAT(layer);
    update_weight_neurons_TYPE_FLOAT(layer);
  }
}

void decay_learning_rate(neurons_TYPE_FLOAT *main, const qlearning_params *p) {
  float rate = main->learning_rate;
  if (!(rate < p->lr_min)) rate = rate * p->lr_decay;
  for (neurons_TYPE_FLOAT *layer = main; layer != nullptr; layer = layer->next)
    layer->learning_rate = rate;
}

void decay_epsilon(qlearning_params *p) {
  const float epsilon = load_shared(p->epsilon);
  if (!(epsilon < p->epsilon_min)) store_shared(p->epsilon, epsilon * p->epsilon_decay);
}

}  // namespace

extern "C" {

int32_t select_action(RL_agent *a) {
  tensor_TYPE_FLOAT *q = nullptr;
  calculate_output_by_network_neurons_TYPE_FLOAT(a->networks->main, a->vehicle->sensors, &q);
  const float u = uniform_draw();
  int32_t action = 0;
  if (u > load_shared(a->params->epsilon)) {
    action = static_cast<int32_t>(ARG_MAX_ARRAY_TYPE_FLOAT(q->x, q->dim->rank));
  } else {
    action = static_cast<int32_t>(static_cast<size_t>(xrand()) % q->dim->rank);
  }
  store_shared(a->status->last_action, action);
  return action;
}

void train_qlearning(RL_agent *a, int32_t action) {
  nework_qlearning *n = a->networks;
  const vehicle *v = a->vehicle;
  const game_status *s = v->status;
  tensor_TYPE_FLOAT *q_s = nullptr;
  neurons_TYPE_FLOAT *last =
      calculate_output_by_network_neurons_TYPE_FLOAT(n->main, v->old_sensors, &q_s);
  tensor_TYPE_FLOAT *q_next = nullptr;
  calculate_output_by_network_neurons_TYPE_FLOAT(n->target, v->sensors, &q_next);

  float trained = kEndedTarget;
  if (!s->ended) {
    const float best_next = MAX_ARRAY_TYPE_FLOAT(q_next->x, q_next->dim->rank);
    const float discounted = best_next * a->params->gamma;
    trained = discounted + static_cast<float>(s->reward);
  }
  // The targets are main's own estimates but for the action taken. They are written straight
  // into the last layer's target tensor, which takes them only when it has as many elements as
  // the output (as a copy would), so no tensor is made and freed per step.
  tensor_TYPE_FLOAT *target = last->target;
  if (target != nullptr && target->dim->rank == q_s->dim->rank) {
    copy_tensor_TYPE_FLOAT(target, q_s);
    target->x[action] = trained;
  }
  backpropagate(last);
  decay_learning_rate(n->main, a->params);
  decay_epsilon(a->params);
}

}  // extern "C"
