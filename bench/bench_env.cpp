// Environment steps per second of the driving environment from C: a vector environment of N
// tracks (64 by default) stepped with random actions, on 1 and 2 threads, and one track stepped
// alone. The actions come from a table drawn before the timing, so the generator is not timed;
// random actions crash within tens of steps, so the figures include the automatic resets.
// Run it on the cores to measure, e.g. `taskset -c 2,3 bench/bench_env`: the vector environment
// decides nothing by the machine's processor count when its thread count is given.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "drive/env.h"

namespace {

constexpr size_t kActionRows = 1024;

std::vector<int32_t> random_actions(size_t n) {
  std::mt19937 g(12345);
  std::vector<int32_t> a(n * kActionRows);
  for (auto &x : a) x = static_cast<int32_t>(g() % 3);
  return a;
}

// args: track index (0 = A ... 4 = E), tracks, threads
void BM_VecEnvRandomActions(benchmark::State &state) {
  const char *const names[] = {"A", "B", "C", "D", "E"};
  const char *track = names[state.range(0)];
  const auto n = static_cast<size_t>(state.range(1));
  const auto threads = static_cast<size_t>(state.range(2));
  neurons_drive_vec_env *v = neurons_drive_vec_env_create(track, n, 1, 0, threads);
  if (v == nullptr) {
    state.SkipWithError(neurons_drive_last_error());
    return;
  }
  const std::vector<int32_t> actions = random_actions(n);
  std::vector<float> obs(3 * n), rewards(n);
  std::vector<unsigned char> terminated(n), truncated(n);
  neurons_drive_vec_env_reset(v, 1, obs.data(), nullptr);
  size_t row = 0;
  uint64_t ended = 0;
  for (auto _ : state) {
    neurons_drive_vec_env_step(v, actions.data() + n * row, obs.data(), rewards.data(),
                               terminated.data(), truncated.data(), nullptr, nullptr);
    row = (row + 1) % kActionRows;
    ended += terminated[0];
    benchmark::DoNotOptimize(obs.data());
  }
  state.SetLabel(std::string("track ") + track);
  state.counters["env_steps_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(n), benchmark::Counter::kIsRate);
  state.counters["track0_episodes"] = static_cast<double>(ended);
  neurons_drive_vec_env_free(v);
}

void BM_EnvRandomActions(benchmark::State &state) {
  const char *const names[] = {"A", "B", "C", "D", "E"};
  neurons_drive_env *e = neurons_drive_env_create(names[state.range(0)], 1, 0);
  const std::vector<int32_t> actions = random_actions(1);
  float obs[3], reward;
  unsigned char terminated = 0, truncated = 0;
  neurons_drive_env_reset(e, 1, obs, nullptr);
  size_t row = 0;
  for (auto _ : state) {
    neurons_drive_env_step(e, actions[row], obs, &reward, &terminated, &truncated, nullptr);
    row = (row + 1) % kActionRows;
    if (terminated || truncated) neurons_drive_env_reset(e, -1, obs, nullptr);
    benchmark::DoNotOptimize(obs);
  }
  state.SetLabel(std::string("track ") + names[state.range(0)]);
  state.counters["env_steps_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  neurons_drive_env_free(e);
}

}  // namespace

BENCHMARK(BM_VecEnvRandomActions)
    ->ArgNames({"track", "n", "threads"})
    ->Args({1, 64, 1})
    ->Args({1, 64, 2})
    ->Args({4, 64, 1})
    ->Args({4, 64, 2})
    ->UseRealTime();
BENCHMARK(BM_EnvRandomActions)->ArgName("track")->Arg(1)->Arg(4)->UseRealTime();

BENCHMARK_MAIN();
