// Decisions that hold their action for several simulation steps.
#include "agent/action_repeat.h"

#include <algorithm>
#include <cstring>

#include "agent/agent_step.h"
#include "display/feed.h"

namespace drive {

namespace {

constexpr int64_t kBlockReward = 100;
constexpr int64_t kEndPenalty = -1000;
// The agent's state: the vehicle's three sensor readings.
constexpr size_t kMostSensors = 8;

}  // namespace

uint64_t blocks_entered_by(int64_t summed_reward) {
  const int64_t r = summed_reward >= 0 ? summed_reward : summed_reward - kEndPenalty;
  return r > 0 ? static_cast<uint64_t>(r / kBlockReward) : 0;
}

size_t run_held_action_step(RL_agent *a, size_t repeat, const learn_from_step &learn) {
  status_qlearning *status = a->status;
  vehicle *v = a->vehicle;
  status->steps_since_sync += 1;
  const int32_t action = select_action(a);
  log_action(v, action);
  const size_t width = std::min<size_t>(v->sensors->dim->rank, kMostSensors);
  float decided_on[kMostSensors];
  std::memcpy(decided_on, v->sensors->x, width * sizeof(float));
  int64_t summed = 0;
  size_t made = 0;
  do {
    detail::store_shared(status->total_steps, status->total_steps + 1);
    step_vehicle(v, action);
    summed += v->status->reward;
    ++made;
  } while (made < repeat && !v->status->ended);
  if (made > 1) {
    // the transition learnt is the decision's: from the state it was taken in, all its rewards
    std::memcpy(v->old_sensors->x, decided_on, width * sizeof(float));
    v->status->reward = summed;
  }
  learn(a, action);
  if (status->steps_since_sync > static_cast<int64_t>(a->params->sync_interval)) {
    status->steps_since_sync = 0;
    copy_weight_in_networks_from_main_to_target(a->networks);
  }
  return made;
}

}  // namespace drive
