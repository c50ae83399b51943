// The C interface of one track: argument checks and refusals around the track's own steps.
#include <climits>
#include <new>
#include <string>

#include "drive/env.h"
#include "env_track.h"

using drive::env::refuse;

namespace {

// A seed argument: -1 (none) or 0 .. UINT_MAX.
bool read_seed(int64_t seed, bool &reseed, unsigned &value) {
  // The comparison is made in 64 bits, where both -1 and the largest unsigned seed fit. Narrowing
  // the seed first would make -1 look like a valid seed.
  if (seed < -1 || seed > static_cast<int64_t>(UINT_MAX)) {
    refuse("seed " + std::to_string(seed) + " is out of range: -1 (none) or 0 to 4294967295");
    return false;
  }
  reseed = seed >= 0;
  value = reseed ? static_cast<unsigned>(seed) : 0u;
  return true;
}

// One step of splitmix64: a bijection of 64 bits whose outputs look independent.
uint64_t splitmix64(uint64_t x) {
  // Unsigned overflow wraps by definition and is part of the mixing. Changing a constant or a
  // shift would change the starts that existing seeds lead to.
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

extern "C" {

// The pointer is into the calling thread's own string, so a later refusal on that thread can
// invalidate it.
const char *neurons_drive_last_error(void) {
  // the reason lives in env_track.cpp's thread-local string; an empty one means no failure
  return drive::env::last_error_text();
}

int64_t neurons_drive_track_blocks(const char *track) {
  const drive::learning_track *t = drive::env::track_named(track);
  return t == nullptr ? -1 : static_cast<int64_t>(t->nb_blocks);
}

// Each argument is mixed into the hash of those before it, so episode 1, attempt 2 and episode 2,
// attempt 1 take different paths. The halves are then folded into 32 bits, and 0 becomes 1 because
// the C library's generator treats seed 0 as 1.
unsigned neurons_drive_start_seed(unsigned seed, uint32_t purpose, uint64_t episode,
                                  uint64_t attempt) {
  uint64_t h = splitmix64(seed);
  h = splitmix64(h ^ purpose);
  h = splitmix64(h ^ episode);
  h = splitmix64(h ^ attempt);
  const auto folded = static_cast<unsigned>(h ^ (h >> 32));
  return folded == 0 ? 1u : folded;
}

int neurons_drive_start_drivable(const char *track, unsigned seed) {
  const drive::learning_track *t = drive::env::track_named(track);
  if (t == nullptr) return -1;
  neurons_drive_env e;
  // On failure init_track leaves no vehicle behind, so there is nothing to release. The 0 means no
  // step limit.
  if (!drive::env::init_track(e, *t, seed, 0)) {
    refuse("out of memory for an environment");
    return -1;
  }
  const bool drivable = drive::env::start_drivable(e, seed);
  drive::env::release_track(e);
  return drivable ? 1 : 0;
}

neurons_drive_env *neurons_drive_env_create(const char *track, unsigned seed,
                                            uint64_t max_steps) {
  const drive::learning_track *t = drive::env::track_named(track);
  if (t == nullptr) return nullptr;
  // init_track gives the random stream a pointer to the state array inside this same object, so
  // the environment must stay where it was allocated and not be copied.
  auto *e = new (std::nothrow) neurons_drive_env;
  if (e == nullptr || !drive::env::init_track(*e, *t, seed, max_steps)) {
    delete e;
    refuse("out of memory for an environment");
    return nullptr;
  }
  return e;
}

void neurons_drive_env_free(neurons_drive_env *e) {
  if (e == nullptr) return;
  // The struct has no destructor that frees the vehicle, so it is released before the memory that
  // holds its pointer.
  drive::env::release_track(*e);
  delete e;
}

int neurons_drive_env_reset(neurons_drive_env *e, int64_t seed, float *obs,
                            neurons_drive_info *info) {
  if (e == nullptr) return refuse("reset: no environment (null)");
  if (obs == nullptr) return refuse("reset: no room for the observation (null)");
  bool reseed = false;
  unsigned value = 0;
  // All checks come before reset_track, so a refused call leaves the running episode untouched.
  if (!read_seed(seed, reseed, value)) return -1;
  drive::env::reset_track(*e, reseed, value, obs);
  if (info != nullptr) *info = e->info;
  return 0;
}

int64_t neurons_drive_env_reset_start(neurons_drive_env *e, unsigned seed, uint32_t purpose,
                                      uint64_t episode, float *obs, neurons_drive_info *info) {
  if (e == nullptr) return refuse("reset_start: no environment (null)");
  if (obs == nullptr) return refuse("reset_start: no room for the observation (null)");
  uint64_t attempt = 0;
  // Attempts are tested from 0 up to the limit less two; if none is drivable, the last attempt is
  // used untested. With a limit of 4, attempts 0, 1 and 2 are tested and 3 is taken as it comes.
  while (attempt + 1 < NEURONS_DRIVE_MOST_START_DRAWS &&
         !drive::env::start_drivable(*e, neurons_drive_start_seed(seed, purpose, episode, attempt)))
    ++attempt;
  // start_drivable leaves the vehicle in the middle of a try, so the track is reseeded with the
  // same seed to get the chosen start again.
  drive::env::reset_track(*e, true, neurons_drive_start_seed(seed, purpose, episode, attempt), obs);
  if (info != nullptr) *info = e->info;
  return static_cast<int64_t>(attempt);
}

int neurons_drive_env_step(neurons_drive_env *e, int32_t action, float *obs, float *reward,
                           unsigned char *terminated, unsigned char *truncated,
                           neurons_drive_info *info) {
  if (e == nullptr) return refuse("step: no environment (null)");
  if (obs == nullptr || reward == nullptr || terminated == nullptr || truncated == nullptr)
    return refuse("step: an output is null (observation, reward, terminated and truncated are needed)");
  if (action < 0 || action >= NEURONS_DRIVE_ACTIONS)
    return refuse("step: action " + std::to_string(action) + " is not 0, 1 or 2");
  // running is also false before the first reset, so this test has to come first for the reason to
  // be the right one.
  if (!e->was_reset) return refuse("step: the environment was never reset: reset it first");
  if (!e->running) return refuse("step: the episode has ended: reset the environment first");
  drive::env::step_track(*e, action, obs, reward, terminated, truncated);
  if (info != nullptr) *info = e->info;
  return 0;
}

int neurons_drive_env_info(const neurons_drive_env *e, neurons_drive_info *info) {
  if (e == nullptr || info == nullptr) return refuse("info: a null argument");
  *info = e->info;
  return 0;
}

int64_t neurons_drive_env_render(const neurons_drive_env *e, char *out, size_t size) {
  if (e == nullptr) return refuse("render: no environment (null)");
  if (out == nullptr && size > 0) return refuse("render: a null buffer of non-zero size");
  // The result is the full length without the terminator, even when the text was cut. A null
  // buffer of size 0 thus asks for the length, and the next call needs one byte more.
  return drive::env::copy_out(drive::env::picture(*e), out, size);
}

}  // extern "C"
