// One track of the environment: drive_train's vehicle on one of its maps, a random stream of the
// track's own for the starts, and the episode's bookkeeping. Shared by the one-track and the
// many-track environments, which check their arguments before they call in here.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "agent/learning_runs.h"
#include "drive/env.h"
#include "sim/vehicle.h"

struct neurons_drive_env {
  const drive::learning_track *track = nullptr;
  vehicle *car = nullptr;  // owns the map
  // The C library's additive generator with a 128-byte state, the kind behind xrand, so that a
  // stream seeded with s draws what xrand draws after neurons_seed(s).
  random_data stream{};
  alignas(8) char stream_state[128] = {};
  uint64_t max_steps = 0;
  uint64_t entered = 0;  // progress rewards of the episode, the first entry into block 0 included
  neurons_drive_info info{};
  bool was_reset = false;
  bool running = false;
};

namespace drive::env {

// Keeps the reason of a refusal for neurons_drive_last_error (per thread); returns -1.
int refuse(const std::string &reason);
// The calling thread's last reason, "" when none.
const char *last_error_text();

// The track of a name "A" to "E"; null, with the reason kept, for another name.
const learning_track *track_named(const char *name);

// Builds e on track t with its stream seeded; false when memory runs out.
bool init_track(neurons_drive_env &e, const learning_track &t, unsigned seed, uint64_t max_steps);
// Whether some action survives the first step from the start that a reset with seed gives: each
// is tried from that start in turn. e is left mid-try: the caller resets it.
bool start_drivable(neurons_drive_env &e, unsigned seed);
void release_track(neurons_drive_env &e);

// A new episode; reseeds the stream first when reseed. obs receives 3 floats.
void reset_track(neurons_drive_env &e, bool reseed, unsigned seed, float *obs);

// One step of a running episode with a valid action.
void step_track(neurons_drive_env &e, int32_t action, float *obs, float *reward,
                unsigned char *terminated, unsigned char *truncated);

// The text picture of the frame, as neurons_drive_env_render documents it.
std::string picture(const neurons_drive_env &e);

// snprintf's contract for a text already made.
int64_t copy_out(const std::string &text, char *out, size_t size);

}  // namespace drive::env
