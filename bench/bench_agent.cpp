// Time of one training step of the driving agent on the large track (the one `make run` trains
// on): choose the action, step the vehicle, train the main network, refresh the target network
// when due; an ended episode starts again from a reset. The display thread is not started. The
// networks are those of the learning tests ({3, 24, 24, 3}, two product threads, four update
// threads). Each step is measured at inline limit 0 (every threaded product and update starts
// its own threads) and at the library's default limit (the network's small work runs on the
// calling thread).
#include <benchmark/benchmark.h>

#include "agent/agent_step.h"
#include "neurons/neurons.h"
#include "large_track_agent.h"

namespace {

// The limit of a benchmark argument: 0 for 0, the library's default for -1.
size_t limit_of(int64_t arg) {
  static const size_t kDefault = neurons_inline_limit();
  return arg < 0 ? kDefault : static_cast<size_t>(arg);
}

void BM_AgentTrainingStep(benchmark::State &state) {
  const size_t saved = neurons_inline_limit();
  neurons_set_inline_limit(limit_of(state.range(0)));
  state.SetLabel(state.range(0) < 0 ? "default limit" : "limit 0");
  neurons_seed(13);
  RL_agent *a = large_track_agent(0.001f);
  size_t episodes = 0;
  for (auto _ : state) {
    drive::run_training_step(a);
    if (a->vehicle->status->ended) {
      reset(a->vehicle);
      a->status->steps_since_sync = 0;
      ++episodes;
    }
  }
  state.counters["steps_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["episodes"] = static_cast<double>(episodes);
  free_RL_agent(a);
  neurons_set_inline_limit(saved);
}

}  // namespace

BENCHMARK(BM_AgentTrainingStep)->ArgName("limit")->Arg(0)->Arg(-1)->UseRealTime();

BENCHMARK_MAIN();
