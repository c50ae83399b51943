// The replay learner in drive_train's run: what the learner's options change in the agent and in
// the training plan.
#pragma once

#include <memory>

#include "train/dqn_options.h"
#include "agent/replay_learner.h"
#include "train/run.h"

namespace drive {

// One step of the run with the learner in place of the agent's own training step: counts the
// step, chooses the action, logs it, steps the vehicle, lets the learner learn from the step, and
// refreshes target when the loop's sync interval has passed (never, once target_sync is set).
void run_learner_step(RL_agent *a, replay_learner &learner);

// Without any option of the learner: null, and agent and plan stay as they are, so the run is
// the agent's own. Otherwise puts the settings into the agent (apply_dqn_settings), builds the
// learner on its networks and makes it the plan's step. The learner must be released before the
// agent.
std::unique_ptr<replay_learner> attach_learner(RL_agent *a, const dqn_options &o, train_plan &plan);

}  // namespace drive
