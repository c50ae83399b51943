// What the schedule's options change in a training run: the discount of the agent (before a
// learner copies it), the cap on an episode's steps, and a step that holds each action for
// several simulation steps with whichever learner the run has.
#pragma once

#include "agent/replay_learner.h"
#include "train/run.h"
#include "train/schedule_options.h"

namespace drive {

// The discount given (none: the agent's own) into the agent's parameters, and the cap into the
// plan. Before attach_learner, whose learner takes the agent's discount.
void apply_schedule(RL_agent *a, const schedule_options &o, train_plan &plan);

// With an action repeat above 1, makes the plan's step a decision that holds its action that
// many steps, learnt by learner (null: the agent's own train_qlearning). Otherwise the plan
// stays as it is.
void hold_actions(const schedule_options &o, train_plan &plan, replay_learner *learner);

}  // namespace drive
