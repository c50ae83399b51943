// One step of a training run, as learn_to_drive's loop makes it, for the callers that drive the
// agent step by step without the loop and its display (the agent benchmark, tests, drive_train),
// with the bookkeeping around it that such callers share with the loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "agent/learn_to_drive.h"

namespace drive {

// The action log entry " dir:%.0f : %s, " of a heading and an action's name, written into out
// as snprintf writes it (cut to size - 1 characters and terminated).
void format_action_entry(char *out, size_t size, float direction, const char *name);

// Counts the step, chooses the action, logs it, steps the vehicle, trains main on the step and
// refreshes target when the sync interval has passed. The caller resets the vehicle (and the
// sync count) when the step ended the episode.
void run_training_step(RL_agent *a);

// Appends the action log entry of action to the vehicle's episode log.
void log_action(vehicle *v, int32_t action);

// True when score beats every earlier one; it then joins the best-score list (under the status
// mutex, which the display thread also takes).
bool record_if_best(status_qlearning *status, int64_t score);

}  // namespace drive
