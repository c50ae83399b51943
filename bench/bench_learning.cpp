// Time per sample of learning: online (sample-wise) learning of exclusive-or on the 2-4-1 network
// and of a three-bit mapping on a 3-24-24-3 network, with two product threads and four update
// threads per layer, at inline limit 0 (a thread per worker for every operation) and at the
// default; and batch learning of exclusive-or over 1, 3 and 8 clones. When Debian's libfann-dev
// is installed, the same sample-by-sample training of the same sigmoid networks in that library
// is measured in the same run as the peer, first, in a process of its own
// (bench/peers/fann_peer.cpp, fed the same samples), and the library's figures report `vs_peer`,
// the peer's time per sample divided by theirs; the .../fann rows report the peer's time.
//
// The small online step: one call of neurons_train_TYPE_FLOAT per sample on networks with the
// library's standard sigmoid and squared loss (2-4-1, and W-W-W for widths W from 16 to 1024), at
// the default inline limit and with every operation on the calling thread (limit max), beside
// fann_train on the same layout.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "neurons/neurons.h"
#include "peer_process.h"

extern char **environ;

namespace {

float loss(float a, float b) { return (b - a) * (b - a) / 2; }
float dloss(float a, float b) { return b - a; }
float logistic(float x) {
  return static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(x))));
}
float dlogistic(float x) {
  const double e = std::exp(-static_cast<double>(x));
  return std::isinf(e) ? 0.0f : static_cast<float>(e / ((e + 1) * (e + 1)));
}

size_t repetitions = 0;  // the stop condition ends learning after this many repetitions
bool stop_after_repetitions(float, size_t reps) { return reps >= repetitions; }

// A network and its samples: exclusive-or on 2-4-1, and on 3-24-24-3 the eight three-bit inputs
// mapped to (parity, majority, first bit).
struct problem {
  std::vector<size_t> layers;
  std::vector<std::vector<float>> inputs, targets;
};

const problem &problem_of(int which) {
  static const problem xor_problem = {
      {2, 4, 1}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, {{0}, {1}, {1}, {0}}};
  static const problem three_bits = [] {
    problem p{{3, 24, 24, 3}, {}, {}};
    for (int v = 0; v < 8; ++v) {
      const float a = static_cast<float>(v & 1), b = static_cast<float>((v >> 1) & 1),
                  c = static_cast<float>((v >> 2) & 1);
      p.inputs.push_back({a, b, c});
      p.targets.push_back({static_cast<float>(v == 1 || v == 2 || v == 4 || v == 7),
                           static_cast<float>(a + b + c >= 2), a});
    }
    return p;
  }();
  return which == 0 ? xor_problem : three_bits;
}

std::string layers_name(const problem &p) {
  std::string name = std::to_string(p.layers.front());
  for (size_t i = 1; i < p.layers.size(); ++i) {
    name += '-';
    name += std::to_string(p.layers[i]);
  }
  return name;
}

// The samples written once to a file the data-set reader takes.
std::string data_file(const problem &p) {
  static std::map<const problem *, std::string> paths;
  if (auto it = paths.find(&p); it != paths.end()) return it->second;
  std::string path =
      "/tmp/neurons_bench_" + layers_name(p) + "_" + std::to_string(getpid()) + ".txt";
  FILE *f = std::fopen(path.c_str(), "w");
  std::fprintf(f, "[ %zu, %zu, %zu,] \n", p.inputs.size(), p.layers.front(), p.layers.back());
  for (size_t i = 0; i < p.inputs.size(); ++i) {
    for (float x : p.inputs[i]) std::fprintf(f, " %g,", static_cast<double>(x));
    std::fputs(" ", f);
    for (float x : p.targets[i]) std::fprintf(f, " %g,", static_cast<double>(x));
    std::fputs("\n", f);
  }
  std::fclose(f);
  return paths[&p] = path;
}

data_set_TYPE_FLOAT *data_set_of(const problem &p);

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

data_set_TYPE_FLOAT *data_set_of(const problem &p) {
  QuietStdout quiet;
  return fill_data_set_from_file_TYPE_FLOAT(data_file(p).c_str(), 1);
}

neurons_TYPE_FLOAT *network_of(const config_layers *layout) {
  neurons_TYPE_FLOAT *network = nullptr;
  setup_networks_alloutputs_config_TYPE_FLOAT(&network, layout, false, 0.0f, 1.0f, 5000);
  setup_all_layers_functions_TYPE_FLOAT(network, tensorContractnProdThread_TYPE_FLOAT,
                                        tensorProdThread_TYPE_FLOAT, dloss, loss, logistic,
                                        dlogistic);
  setup_all_layers_params_TYPE_FLOAT(network, 2, 4, 0.1f);
  return network;
}

// Seconds per sample of the peer, by problem (0, 1) or step case (its key).
std::map<int, double> peer_seconds;

// Sets the time per sample from the wall time the loop took and the samples the library reported
// it ran, and the ratio to the peer when the peer ran on the same problem.
void report(benchmark::State &state, double seconds, size_t samples, int which) {
  const double per_sample = seconds / static_cast<double>(samples);
  state.counters["us_per_sample"] = per_sample * 1e6;
  if (auto it = peer_seconds.find(which); it != peer_seconds.end())
    state.counters["vs_peer"] = it->second / per_sample;
}

double seconds_since(const timespec &start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) +
         static_cast<double>(now.tv_nsec - start.tv_nsec) * 1e-9;
}

timespec now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t;
}

// The network is built once; each iteration trains it on `repetitions` more samples.
void online_learning(benchmark::State &state, int which, size_t limit) {
  const size_t saved = neurons_inline_limit();
  neurons_set_inline_limit(limit);
  const problem &p = problem_of(which);
  data_set_TYPE_FLOAT *data = data_set_of(p);
  config_layers *layout = create_config_layers_from_OneD(p.layers.size(), p.layers.data());
  neurons_TYPE_FLOAT *network = network_of(layout);
  repetitions = limit == 0 ? 200 : 20000;
  size_t samples = 0;
  double seconds = 0;
  for (auto _ : state) {
    QuietStdout quiet;
    const timespec start = now();
    samples += learning_online2_neurons_TYPE_FLOAT(network, data, stop_after_repetitions);
    seconds += seconds_since(start);
  }
  report(state, seconds, samples, which);
  free_neurons_TYPE_FLOAT(network);
  free_config_layers(layout);
  free_data_set_TYPE_FLOAT(data);
  neurons_set_inline_limit(saved);
}

void batch_learning(benchmark::State &state, size_t clones) {
  repetitions = 2000;
  const problem &p = problem_of(0);
  data_set_TYPE_FLOAT *data = data_set_of(p);
  size_t samples = 0;
  double seconds = 0;
  for (auto _ : state) {
    config_layers *layout = create_config_layers_from_OneD(p.layers.size(), p.layers.data());
    neurons_TYPE_FLOAT *network = network_of(layout);
    cloneuronset_TYPE_FLOAT *set =
        create_cloneuronset_from_base_conf_TYPE_FLOAT(network, layout, clones);
    {
      QuietStdout quiet;
      const timespec start = now();
      // the count returned is of samples: each clone's sample of a batch counts once
      samples += learning_cloneuronset_TYPE_FLOAT(set, data, stop_after_repetitions);
      seconds += seconds_since(start);
    }
    free_cloneuronset_TYPE_FLOAT(set);  // releases the layout too
    free_neurons_TYPE_FLOAT(network);
  }
  report(state, seconds, samples, -1);
  free_data_set_TYPE_FLOAT(data);
}


// ---- the small online step ----

// A W-W-W layout (or 2-4-1), its steps per timed iteration (about 20 million multiply-adds each)
// and a key for the peer's figure.
struct step_case {
  std::vector<size_t> layers;
  int key;
};

std::string step_name(const step_case &c) {
  problem p{c.layers, {}, {}};
  return "step/" + layers_name(p);
}

size_t weights_of(const std::vector<size_t> &layers) {
  size_t w = 0;
  for (size_t i = 1; i < layers.size(); ++i) w += (layers[i - 1] + 1) * layers[i];
  return w;
}

size_t steps_per_iteration(const std::vector<size_t> &layers) {
  return std::max<size_t>(20, 20'000'000 / weights_of(layers));
}

// Inputs and targets in [0, 1), the same for ours and the peer: eight samples taken in turn.
std::vector<std::vector<float>> step_samples(size_t width, unsigned seed) {
  std::vector<std::vector<float>> samples(8, std::vector<float>(width));
  unsigned x = seed;
  for (auto &s : samples)
    for (float &v : s) {
      x = x * 1103515245u + 12345u;
      v = static_cast<float>((x >> 8) & 0xffff) / 65536.0f;
    }
  return samples;
}

void step_ours(benchmark::State &state, step_case c, size_t limit) {
  const size_t saved = neurons_inline_limit();
  neurons_set_inline_limit(limit);
  config_layers *layout = create_config_layers_from_OneD(c.layers.size(), c.layers.data());
  neurons_TYPE_FLOAT *network = nullptr;
  neurons_seed(1);
  setup_networks_alloutputs_config_TYPE_FLOAT(&network, layout, true, -0.1f, 0.1f, 5000);
  setup_all_layers_functions_TYPE_FLOAT(network, tensorContractnProdThread_TYPE_FLOAT,
                                        tensorProdThread_TYPE_FLOAT, neurons_dsquared_loss_TYPE_FLOAT,
                                        neurons_squared_loss_TYPE_FLOAT, neurons_sigmoid_TYPE_FLOAT,
                                        neurons_dsigmoid_TYPE_FLOAT);
  setup_all_layers_params_TYPE_FLOAT(network, 2, 4, 0.1f);
  const auto in = step_samples(c.layers.front(), 1), out = step_samples(c.layers.back(), 2);
  const size_t per_iteration = steps_per_iteration(c.layers);
  size_t samples = 0;
  double seconds = 0;
  for (auto _ : state) {
    const timespec start = now();
    for (size_t s = 0; s < per_iteration; ++s)
      neurons_train_TYPE_FLOAT(network, in[s % 8].data(), out[s % 8].data());
    benchmark::ClobberMemory();
    seconds += seconds_since(start);
    samples += per_iteration;
  }
  report(state, seconds, samples, c.key);
  free_neurons_TYPE_FLOAT(network);
  free_config_layers(layout);
  neurons_set_inline_limit(saved);
}


std::vector<step_case> step_cases() {
  std::vector<step_case> cases = {{{2, 4, 1}, 100}};
  int key = 101;
  for (size_t w : {16, 64, 256, 512, 1024}) cases.push_back({{w, w, w}, key++});
  return cases;
}

// ---- the peer, in its own process ----

// Samples of online learning per timed iteration, ours and the peer's.
constexpr size_t online_per_iteration = 20000;

// Runs the peer program on every case (the online problems, keyed 0 and 1, and the steps), and
// keeps its seconds per sample by key. Returns whether the peer ran and gave every figure.
bool run_peer(const char *program) {
  char *argv[] = {const_cast<char *>(program), nullptr};
  neurons_bench::peer_process peer = neurons_bench::start_peer(program, argv, environ, false);
  if (peer.in == nullptr) return false;
  // the cases are small: written whole before the figures are read
  FILE *in = peer.in;
  size_t cases = 0;
  auto write_case = [&](int key, const std::vector<size_t> &layers,
                        const std::vector<std::vector<float>> &inputs,
                        const std::vector<std::vector<float>> &targets, size_t per_run) {
    std::fprintf(in, "%d %zu", key, layers.size());
    for (size_t n : layers) std::fprintf(in, " %zu", n);
    std::fprintf(in, " %zu %zu\n", inputs.size(), per_run);
    for (size_t i = 0; i < inputs.size(); ++i) {
      for (float v : inputs[i]) std::fprintf(in, " %.9g", static_cast<double>(v));
      for (float v : targets[i]) std::fprintf(in, " %.9g", static_cast<double>(v));
      std::fputc('\n', in);
    }
    ++cases;
  };
  for (const int which : {0, 1}) {
    const problem &p = problem_of(which);
    write_case(which, p.layers, p.inputs, p.targets, online_per_iteration);
  }
  for (const step_case &c : step_cases()) {
    const auto in_samples = step_samples(c.layers.front(), 1);
    const auto out_samples = step_samples(c.layers.back(), 2);
    write_case(c.key, c.layers, in_samples, out_samples, steps_per_iteration(c.layers));
  }
  std::fclose(in);
  peer.in = nullptr;
  int key = 0;
  double seconds = 0;
  size_t figures = 0;
  while (std::fscanf(peer.out, "%d %lf", &key, &seconds) == 2) {
    peer_seconds[key] = seconds;
    ++figures;
  }
  return neurons_bench::finish_peer(peer) == 0 && figures == cases;
}

// A row of the peer's figures: its time per sample (times the row's samples per iteration) as the
// row's time.
void peer_row(benchmark::State &state, int key, size_t per_iteration) {
  const auto it = peer_seconds.find(key);
  if (it == peer_seconds.end()) {
    state.SkipWithError("the peer gave no figure");
    for (auto _ : state) {
    }
    return;
  }
  for (auto _ : state) state.SetIterationTime(it->second * static_cast<double>(per_iteration));
  state.counters["us_per_sample"] = it->second * 1e6;
}

bool with_peer = false;

void register_steps() {
  for (const auto &c : step_cases()) {
    if (with_peer)
      benchmark::RegisterBenchmark((step_name(c) + "/fann").c_str(), peer_row, c.key,
                                   steps_per_iteration(c.layers))
          ->UseManualTime();
    for (const size_t limit : {neurons_inline_limit(), SIZE_MAX})
      benchmark::RegisterBenchmark(
          (step_name(c) + (limit == SIZE_MAX ? "/limit:max" : "/limit:" + std::to_string(limit)))
              .c_str(),
          step_ours, c, limit)
          ->UseRealTime();
  }
}

// The step schedule on K layers of distinct decay rates stepped in turn, as a network of K layers
// with rates of their own calls it: each call moves its layer on by one iteration. The rates lie
// within a few ulps of 1, whose powers never settle, so a rate whose walk was not kept would pay
// the whole walk again (a million multiplications at the iteration these layers start from).
void schedule_rates(benchmark::State &state, size_t rates) {
  std::vector<neurons_TYPE_FLOAT> layers(rates);
  float decay = 1.0f;
  for (auto &l : layers) {
    decay = std::nextafter(decay, 0.0f);
    l = neurons_TYPE_FLOAT{};
    l.initial_learning_rate = l.learning_rate = 0.01f;
    l.decay_rate = decay;
    l.epochs_drop = 1;
    l.iteration = 1000000;
  }
  for (auto _ : state)
    for (auto &l : layers) {
      ++l.iteration;
      step_based_update_learning_rate_TYPE_FLOAT(&l);
      benchmark::DoNotOptimize(l.learning_rate);
    }
  state.counters["layer_steps_per_s"] =
      benchmark::Counter(static_cast<double>(rates), benchmark::Counter::kIsIterationInvariantRate);
}

void register_all() {
  register_steps();
  for (const size_t rates : {1, 4, 5, 8, 64})
    benchmark::RegisterBenchmark(("schedule/step/rates:" + std::to_string(rates)).c_str(),
                                 schedule_rates, rates);
  for (const int which : {0, 1}) {
    const std::string layers = layers_name(problem_of(which));
    if (with_peer)
      benchmark::RegisterBenchmark(("online/" + layers + "/fann").c_str(), peer_row, which,
                                   online_per_iteration)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime();
    for (const size_t limit : {neurons_inline_limit(), size_t{0}})
      benchmark::RegisterBenchmark(("online/" + layers + "/limit:" + std::to_string(limit)).c_str(),
                                   online_learning, which, limit)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
  }
  for (const size_t clones : {1, 3, 8})
    benchmark::RegisterBenchmark(("batch/2-4-1/clones:" + std::to_string(clones)).c_str(),
                                 batch_learning, clones)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
#ifdef NEURONS_BENCH_FANN_PEER
  with_peer = run_peer(NEURONS_BENCH_FANN_PEER);
  if (!with_peer) std::fprintf(stderr, "bench_learning: the peer did not run, no vs_peer column\n");
#endif
  register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
