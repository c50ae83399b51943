// One step of a training run and the bookkeeping of a finished episode, as learn_to_drive does
// them, for loops of their own that run the same steps (drive_train's).
#pragma once

#include <cstdint>

#include "learn_to_drive.h"

namespace drive::detail {

// Appends the action log entry of action to the vehicle's episode log.
void log_action(vehicle *v, int32_t action);

// One training step: count it, choose, log, move, learn, and refresh the target network when it
// is due.
void run_agent_step(RL_agent *a);

// True when score beats every earlier one; it then joins the best-score list (under the status
// mutex, which the display thread also takes).
bool record_if_best(status_qlearning *status, int64_t score);

}  // namespace drive::detail
