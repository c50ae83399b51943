// Many tracks stepped together. Each track is a whole one-track environment; a step hands the
// tracks out in fixed contiguous shares, one per thread, so which thread steps a track never
// changes what the track does. The threads beyond the caller's are started with the environment
// and kept: between steps they spin a little (the next step usually comes within microseconds),
// then sleep on the step counter until the next step or the end.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "drive/env.h"
#include "env_track.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define NEURONS_DRIVE_PAUSE() _mm_pause()
#else
#define NEURONS_DRIVE_PAUSE() ((void)0)
#endif

using drive::env::refuse;

namespace {

constexpr size_t kMostTracks = size_t{1} << 20;
constexpr size_t kMostThreads = 256;
// Tracks per thread below which another thread does not pay for waking it.
constexpr size_t kTracksPerThread = 32;
// Spins of a waiting thread before it sleeps (a worker) or yields (the caller): some tens of
// microseconds.
constexpr int kSpins = 4000;

// What one step asks of every share.
struct step_job {
  const int32_t *actions;
  float *obs;
  float *rewards;
  unsigned char *terminated;
  unsigned char *truncated;
  neurons_drive_info *infos;
  float *final_obs;
};

}  // namespace

struct neurons_drive_vec_env {
  std::vector<std::unique_ptr<neurons_drive_env>> tracks;
  size_t threads = 1;
  std::vector<std::thread> workers;
  step_job job{};
  bool was_reset = false;
  // Bumped by the caller for each step (and once more to stop); workers step their share when it
  // moves. done counts the workers that finished the current step.
  alignas(64) std::atomic<uint64_t> generation{0};
  alignas(64) std::atomic<size_t> done{0};
  std::atomic<size_t> sleepers{0};
  std::atomic<bool> stop{false};

  ~neurons_drive_vec_env() {
    stop_workers();
    for (auto &t : tracks)
      if (t) drive::env::release_track(*t);
  }

  // The tracks of share k of threads shares: contiguous, the sizes differing by one at most.
  void share(size_t k, size_t &begin, size_t &end) const {
    const size_t n = tracks.size();
    begin = n * k / threads;
    end = n * (k + 1) / threads;
  }

  void step_share(size_t k) {
    size_t begin = 0;
    size_t end = 0;
    share(k, begin, end);
    const step_job &j = job;
    for (size_t i = begin; i < end; ++i) {
      neurons_drive_env &e = *tracks[i];
      float *obs = j.obs + NEURONS_DRIVE_OBS * i;
      drive::env::step_track(e, j.actions[i], obs, j.rewards + i, j.terminated + i,
                             j.truncated + i);
      if (j.infos != nullptr) j.infos[i] = e.info;
      if (j.final_obs != nullptr)
        std::memcpy(j.final_obs + NEURONS_DRIVE_OBS * i, obs, NEURONS_DRIVE_OBS * sizeof(float));
      if (!e.running) drive::env::reset_track(e, false, 0, obs);
    }
  }

  void wake() {
    generation.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers.load(std::memory_order_seq_cst) > 0) generation.notify_all();
  }

  void worker(size_t k) {
    uint64_t seen = 0;
    for (;;) {
      uint64_t now = generation.load(std::memory_order_acquire);
      for (int s = 0; now == seen && s < kSpins; ++s) {
        NEURONS_DRIVE_PAUSE();
        now = generation.load(std::memory_order_acquire);
      }
      if (now == seen) {
        sleepers.fetch_add(1, std::memory_order_seq_cst);
        generation.wait(seen, std::memory_order_seq_cst);
        sleepers.fetch_sub(1, std::memory_order_seq_cst);
        continue;
      }
      seen = now;
      if (stop.load(std::memory_order_acquire)) return;
      step_share(k);
      done.fetch_add(1, std::memory_order_release);
    }
  }

  // Starts threads - 1 workers; false (none left running) when one cannot be started.
  bool start_workers() {
    try {
      workers.reserve(threads - 1);
      for (size_t k = 1; k < threads; ++k) workers.emplace_back([this, k] { worker(k); });
    } catch (const std::system_error &) {
      stop_workers();
      return false;
    } catch (const std::bad_alloc &) {
      stop_workers();
      return false;
    }
    return true;
  }

  void stop_workers() {
    if (workers.empty()) return;
    stop.store(true, std::memory_order_release);
    wake();
    for (std::thread &t : workers) t.join();
    workers.clear();
  }

  void step_all() {
    if (workers.empty()) {
      step_share(0);
      return;
    }
    done.store(0, std::memory_order_relaxed);
    wake();  // publishes job and the reset count to the workers
    step_share(0);
    // the shares are even, so the others are usually done within a few microseconds; on a
    // machine with more threads than processors a worker may have lost its processor, and the
    // caller then gives up its own rather than spin through its time slice
    const size_t others = workers.size();
    for (int s = 0; done.load(std::memory_order_acquire) != others; ++s) {
      if (s < kSpins) {
        NEURONS_DRIVE_PAUSE();
      } else {
        std::this_thread::yield();
      }
    }
  }
};

namespace {

size_t chosen_threads(size_t n) {
  const size_t wanted = std::max<size_t>(1, n / kTracksPerThread);
  const size_t cores = std::max<unsigned>(1, std::thread::hardware_concurrency());
  return std::min(wanted, cores);
}

bool read_vec_seed(int64_t seed, bool &reseed, unsigned &value) {
  if (seed < -1 || seed > static_cast<int64_t>(UINT_MAX)) {
    refuse("seed " + std::to_string(seed) + " is out of range: -1 (none) or 0 to 4294967295");
    return false;
  }
  reseed = seed >= 0;
  value = reseed ? static_cast<unsigned>(seed) : 0u;
  return true;
}

}  // namespace

extern "C" {

neurons_drive_vec_env *neurons_drive_vec_env_create(const char *track, size_t n, unsigned seed,
                                                    uint64_t max_steps, size_t threads) {
  const drive::learning_track *t = drive::env::track_named(track);
  if (t == nullptr) return nullptr;
  if (n == 0 || n > kMostTracks) {
    refuse("a vector environment of " + std::to_string(n) + " tracks: 1 to 1048576 are possible");
    return nullptr;
  }
  if (threads > kMostThreads) {
    refuse(std::to_string(threads) + " threads: at most 256 (0 chooses)");
    return nullptr;
  }
  std::unique_ptr<neurons_drive_vec_env> v(new (std::nothrow) neurons_drive_vec_env);
  if (!v) {
    refuse("out of memory for a vector environment");
    return nullptr;
  }
  try {
    v->tracks.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      auto e = std::make_unique<neurons_drive_env>();
      // seed + i wraps as unsigned arithmetic does
      if (!drive::env::init_track(*e, *t, seed + static_cast<unsigned>(i), max_steps))
        throw std::bad_alloc();
      v->tracks.push_back(std::move(e));
    }
  } catch (const std::bad_alloc &) {
    refuse("out of memory for " + std::to_string(n) + " tracks");
    return nullptr;
  }
  v->threads = std::min(threads == 0 ? chosen_threads(n) : threads, n);
  if (!v->start_workers()) {
    refuse("cannot start " + std::to_string(v->threads - 1) + " worker threads");
    return nullptr;
  }
  return v.release();
}

void neurons_drive_vec_env_free(neurons_drive_vec_env *v) { delete v; }

size_t neurons_drive_vec_env_size(const neurons_drive_vec_env *v) {
  return v == nullptr ? 0 : v->tracks.size();
}

size_t neurons_drive_vec_env_threads(const neurons_drive_vec_env *v) {
  return v == nullptr ? 0 : v->threads;
}

int neurons_drive_vec_env_reset(neurons_drive_vec_env *v, int64_t seed, float *obs,
                                neurons_drive_info *infos) {
  if (v == nullptr) return refuse("reset: no vector environment (null)");
  if (obs == nullptr) return refuse("reset: no room for the observations (null)");
  bool reseed = false;
  unsigned value = 0;
  if (!read_vec_seed(seed, reseed, value)) return -1;
  for (size_t i = 0; i < v->tracks.size(); ++i) {
    neurons_drive_env &e = *v->tracks[i];
    drive::env::reset_track(e, reseed, value + static_cast<unsigned>(i),
                            obs + NEURONS_DRIVE_OBS * i);
    if (infos != nullptr) infos[i] = e.info;
  }
  v->was_reset = true;
  return 0;
}

int neurons_drive_vec_env_step(neurons_drive_vec_env *v, const int32_t *actions, float *obs,
                               float *rewards, unsigned char *terminated,
                               unsigned char *truncated, neurons_drive_info *infos,
                               float *final_obs) {
  if (v == nullptr) return refuse("step: no vector environment (null)");
  if (actions == nullptr || obs == nullptr || rewards == nullptr || terminated == nullptr ||
      truncated == nullptr)
    return refuse(
        "step: a null array (actions, observations, rewards, terminated and truncated are "
        "needed)");
  if (!v->was_reset) return refuse("step: the vector environment was never reset: reset it first");
  const size_t n = v->tracks.size();
  for (size_t i = 0; i < n; ++i)
    if (actions[i] < 0 || actions[i] >= NEURONS_DRIVE_ACTIONS)
      return refuse("step: action " + std::to_string(actions[i]) + " of track " +
                    std::to_string(i) + " is not 0, 1 or 2");
  v->job = step_job{actions, obs, rewards, terminated, truncated, infos, final_obs};
  v->step_all();
  return 0;
}

int64_t neurons_drive_vec_env_render(const neurons_drive_vec_env *v, size_t i, char *out,
                                     size_t size) {
  if (v == nullptr) return refuse("render: no vector environment (null)");
  if (i >= v->tracks.size())
    return refuse("render: track " + std::to_string(i) + " of " +
                  std::to_string(v->tracks.size()));
  if (out == nullptr && size > 0) return refuse("render: a null buffer of non-zero size");
  return drive::env::copy_out(drive::env::picture(*v->tracks[i]), out, size);
}

}  // extern "C"
