// Time per sample of learning exclusive-or on the 2-4-1 network with the thread counts of the
// exclusive-or tests (five product threads, one update thread): online learning, and batch
// learning over 1, 3 and 8 clones. The networks compute through the threaded products, so the
// figures include the cost of starting their workers on every call. When Debian's libfann-dev is
// installed, the same online training of a 2-4-1 sigmoid network in that library is measured in
// the same run as the peer.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "neurons/neurons.h"

#ifdef NEURONS_BENCH_FANN
#include <fann.h>
#endif

namespace {

float loss(float a, float b) { return (b - a) * (b - a) / 2; }
float dloss(float a, float b) { return b - a; }
float logistic(float x) { return static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(x)))); }
float dlogistic(float x) {
  const double e = std::exp(-static_cast<double>(x));
  return std::isinf(e) ? 0.0f : static_cast<float>(e / ((e + 1) * (e + 1)));
}

size_t repetitions = 0;  // the stop condition ends learning after this many repetitions
bool stop_after_repetitions(float, size_t reps) { return reps >= repetitions; }

const size_t kXorLayers[] = {2, 4, 1};

// The four exclusive-or samples, written once to a file the data-set reader takes.
const std::string &xor_file() {
  static const std::string path = [] {
    std::string p = "/tmp/neurons_bench_xor_" + std::to_string(getpid()) + ".txt";
    FILE *f = std::fopen(p.c_str(), "w");
    std::fputs("[ 4, 2, 1,] \n 0, 0,  0,\n 0, 1,  1,\n 1, 0,  1,\n 1, 1,  0,\n", f);
    std::fclose(f);
    return p;
  }();
  return path;
}

// Learning loops print their progress: keep it out of the benchmark's table.
class QuietStdout {
 public:
  QuietStdout() : saved_(dup(1)) {
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

neurons_TYPE_FLOAT *xor_network(const config_layers *layout) {
  neurons_TYPE_FLOAT *network = nullptr;
  setup_networks_alloutputs_config_TYPE_FLOAT(&network, layout, false, 0.0f, 1.0f, 5000);
  setup_all_layers_functions_TYPE_FLOAT(network, tensorContractnProdThread_TYPE_FLOAT,
                                        tensorProdThread_TYPE_FLOAT, dloss, loss, logistic,
                                        dlogistic);
  setup_all_layers_params_TYPE_FLOAT(network, 5, 1, 0.1f);
  return network;
}

void report(benchmark::State &state, size_t samples_per_run) {
  state.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(state.iterations() * samples_per_run),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_OnlineLearning(benchmark::State &state) {
  repetitions = static_cast<size_t>(state.range(0));
  data_set_TYPE_FLOAT *data;
  {
    QuietStdout quiet;
    data = fill_data_set_from_file_TYPE_FLOAT(xor_file().c_str(), 1);
  }
  config_layers *layout = create_config_layers_from_OneD(3, kXorLayers);
  for (auto _ : state) {
    neurons_TYPE_FLOAT *network = xor_network(layout);
    {
      QuietStdout quiet;
      benchmark::DoNotOptimize(
          learning_online2_neurons_TYPE_FLOAT(network, data, stop_after_repetitions));
    }
    free_neurons_TYPE_FLOAT(network);
  }
  report(state, repetitions);
  free_config_layers(layout);
  free_data_set_TYPE_FLOAT(data);
}

void BM_BatchLearning(benchmark::State &state) {
  repetitions = static_cast<size_t>(state.range(0));
  const auto clones = static_cast<size_t>(state.range(1));
  data_set_TYPE_FLOAT *data;
  {
    QuietStdout quiet;
    data = fill_data_set_from_file_TYPE_FLOAT(xor_file().c_str(), 1);
  }
  for (auto _ : state) {
    config_layers *layout = create_config_layers_from_OneD(3, kXorLayers);
    neurons_TYPE_FLOAT *network = xor_network(layout);
    cloneuronset_TYPE_FLOAT *set =
        create_cloneuronset_from_base_conf_TYPE_FLOAT(network, layout, clones);
    {
      QuietStdout quiet;
      benchmark::DoNotOptimize(learning_cloneuronset_TYPE_FLOAT(set, data, stop_after_repetitions));
    }
    free_cloneuronset_TYPE_FLOAT(set);  // releases the layout too
    free_neurons_TYPE_FLOAT(network);
  }
  // each repetition is one batch: one sample per clone
  report(state, repetitions * clones);
  free_data_set_TYPE_FLOAT(data);
}

#ifdef NEURONS_BENCH_FANN
// The peer: sample-by-sample training of a 2-4-1 sigmoid network, learning rate 0.1.
void BM_PeerOnlineLearning(benchmark::State &state) {
  const auto epochs = static_cast<unsigned>(state.range(0) / 4);
  const float samples[4][3] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
  struct fann_train_data *data = fann_create_train(4, 2, 1);
  for (unsigned i = 0; i < 4; ++i) {
    data->input[i][0] = samples[i][0];
    data->input[i][1] = samples[i][1];
    data->output[i][0] = samples[i][2];
  }
  for (auto _ : state) {
    struct fann *ann = fann_create_standard(3, 2, 4, 1);
    fann_set_activation_function_hidden(ann, FANN_SIGMOID);
    fann_set_activation_function_output(ann, FANN_SIGMOID);
    fann_set_training_algorithm(ann, FANN_TRAIN_INCREMENTAL);
    fann_set_learning_rate(ann, 0.1f);
    for (unsigned e = 0; e < epochs; ++e) benchmark::DoNotOptimize(fann_train_epoch(ann, data));
    fann_destroy(ann);
  }
  report(state, static_cast<size_t>(epochs) * 4);
  fann_destroy_train(data);
}
BENCHMARK(BM_PeerOnlineLearning)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK(BM_OnlineLearning)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BatchLearning)
    ->ArgsProduct({{200}, {1, 3, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
