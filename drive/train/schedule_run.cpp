// The schedule's options in a training run.
#include "train/schedule_run.h"

#include "agent/action_repeat.h"

namespace drive {

void apply_schedule(RL_agent *a, const schedule_options &o, train_plan &plan) {
  if (o.gamma_given) a->params->gamma = o.gamma;
  plan.episode_steps = o.episode_steps;
}

void hold_actions(const schedule_options &o, train_plan &plan, replay_learner *learner) {
  if (o.action_repeat <= 1) return;
  learn_from_step learn = train_qlearning;
  if (learner != nullptr)
    learn = [learner](RL_agent *a, int32_t action) { learner->after_step(a, action); };
  // The step stored in plan outlives this call, so the count is copied out of o. The learner is
  // captured as a bare pointer and must stay alive for as long as plan.step may run.
  const size_t repeat = o.action_repeat;
  plan.step = [repeat, learn](RL_agent *a) { run_held_action_step(a, repeat, learn); };
}

}  // namespace drive
