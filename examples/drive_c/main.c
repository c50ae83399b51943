/* Drives track B with a hand-written policy (turn toward the side with more room) for 5 episodes. */
#include <stdio.h>

#include "drive/env.h"

int main(void) {
  neurons_drive_env *env = neurons_drive_env_create("B", 1, 20000);
  if (env == NULL) return fprintf(stderr, "%s\n", neurons_drive_last_error()), 1;
  for (int episode = 0; episode < 5; ++episode) {
    float obs[NEURONS_DRIVE_OBS], reward;
    unsigned char terminated = 0, truncated = 0;
    neurons_drive_info info;
    neurons_drive_env_reset(env, -1, obs, &info);
    while (!terminated && !truncated) {
      /* The margin of 0.02 keeps small differences from causing a turn: readings of 0.50 and 0.45
         give action 2, since 0.50 exceeds 0.47, the same two swapped give 0, and 0.50 against 0.49
         gives 1. The middle reading, obs[1], plays no part. */
      int action = obs[0] > obs[2] + 0.02f ? 2 : obs[2] > obs[0] + 0.02f ? 0 : 1;
      neurons_drive_env_step(env, action, obs, &reward, &terminated, &truncated, &info);
    }
    printf("episode %d: %llu steps, %llu laps, %llu blocks\n", episode,
           (unsigned long long)info.steps, (unsigned long long)info.laps, (unsigned long long)info.blocks);
  }
  neurons_drive_env_free(env);
  return 0;
}
