// The replay learner as the step of drive_train's training run.
#include "train/replay_run.h"

#include "agent/agent_step.h"
#include "display/feed.h"

namespace drive {

// The step is counted before the action is chosen, so select_action already sees the raised total.
// The learner comes after step_vehicle because it learns from what the action led to.
void run_learner_step(RL_agent *a, replay_learner &learner) {
  status_qlearning *status = a->status;
  detail::store_shared(status->total_steps, status->total_steps + 1);
  status->steps_since_sync += 1;
  const int32_t action = select_action(a);
  log_action(a->vehicle, action);
  step_vehicle(a->vehicle, action);
  learner.after_step(a, action);
  // The comparison is strict: with an interval of 4 the count runs 1, 2, 3, 4, 5 and the copy
  // falls on the fifth step.
  if (status->steps_since_sync > static_cast<int64_t>(a->params->sync_interval)) {
    status->steps_since_sync = 0;
    copy_weight_in_networks_from_main_to_target(a->networks);
  }
}

std::unique_ptr<replay_learner> attach_learner(RL_agent *a, const dqn_options &o,
                                               train_plan &plan) {
  if (!o.any) return nullptr;
  // The settings go in first, so the networks and gamma handed to the learner below are as the
  // settings leave them.
  apply_dqn_settings(a, o.settings);
  nework_qlearning *n = a->networks;
  auto learner =
      std::make_unique<replay_learner>(n->main, n->target, n->config, o.settings, a->params->gamma);
  replay_learner *l = learner.get();
  // The plan keeps a bare pointer while the caller owns the learner, so the returned object must
  // stay alive as long as plan.step may be called.
  plan.step = [l](RL_agent *agent) { run_learner_step(agent, *l); };
  return learner;
}

}  // namespace drive
