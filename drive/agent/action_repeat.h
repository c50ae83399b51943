// One decision of a run that holds its action for several simulation steps: the action is chosen
// once, the vehicle makes up to `repeat` steps with it (fewer when a step ends the episode), their
// rewards are summed, and the agent learns once from the whole decision, as from one step whose
// state before is the decision's and whose state after is the last step's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "agent/learn_to_drive.h"

namespace drive {

// How a decision is learnt: train_qlearning, or a learner's step in its place. It reads the
// transition from the vehicle: old_sensors (the decision's state), sensors, status.reward (the
// decision's summed reward) and status.ended.
using learn_from_step = std::function<void(RL_agent *, int32_t action)>;

// Counts every simulation step in status.total_steps and the decision once in
// steps_since_sync, chooses the action, logs it, steps the vehicle up to repeat times, learns
// once, and refreshes target when the sync interval has passed. With repeat 1 it is the run's
// ordinary step (run_training_step when learn is train_qlearning). Returns the simulation steps
// made.
size_t run_held_action_step(RL_agent *a, size_t repeat, const learn_from_step &learn);

// The blocks entered by the steps of one decision, from its summed reward: every entry earns
// +100 and only the step that ends an episode can lose (-1000, once), so a summed reward r
// holds r / 100 entries when r >= 0 and (r + 1000) / 100 otherwise. For a single step that is 1
// for +100 and 0 for 0 and -1000.
uint64_t blocks_entered_by(int64_t summed_reward);

}  // namespace drive
