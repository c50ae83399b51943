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
#include "sim/track_blocks.h"

namespace {

// The agent of the large-track learning tests: rate 0.001, exploration from 0.85, weights on a
// grid of 5000 levels in [-0.5, 0.5].
RL_agent *large_track_agent() {
  const size_t counts[4] = {3, 24, 24, 3};
  config_layers *layout = create_config_layers_from_OneD(4, counts);
  nework_qlearning *networks =
      create_nework_qlearning(layout, true, -0.5f, 0.5f, 5000, 2, 4, 0.001f);
  vehicle *car = create_vehicle(drive::track_blocks(*drive::find_learning_track('E')));
  return create_RL_agent(networks, car, create_status_qlearning(),
                         create_print_params(20, 40, create_delay_params(100, 10)),
                         create_qlearning_params(0.95f, 0.001f, 0.0f, 0.85f, 20, 1));
}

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
  RL_agent *a = large_track_agent();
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
