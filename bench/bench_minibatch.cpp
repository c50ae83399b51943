// Minibatch learning at the speed of its arithmetic: one batch step of a 784-128-10 sigmoid
// network over 64 clones (neurons_batch_step_cloneuronset_TYPE_FLOAT), computed a layer at a time
// for the whole batch and, for comparison, clone by clone (a caller's product makes the step run
// the clones one after the other); then the replay learner's training steps per second on the
// driving agent (batch 64, Double DQN, Huber loss, the settings of the README's comparison).
//
// Columns: GFLOPS, the arithmetic it performs per second; of_limit, the arithmetic limit (its
// flops at the multiply-then-add peak this program measures first on one thread, printed as
// peak_GFLOPS) divided by its time, 1 at the limit; vs_torch, PyTorch's time for the same step
// on one thread (torch_ms) divided by ours (above 1: we are faster), measured in the same run when
// Debian's python3-torch is installed (bench/peers/minibatch_torch.py under /usr/bin/python3).
// These three use the thread's processor time, as the peer does, so a busy machine's waits do
// not enter the ratios; the Time column is Google Benchmark's own.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "agent/replay_learner.h"
#include "large_track_agent.h"
#include "neurons/neurons.h"
#include "train/replay_run.h"

namespace {

// The calling thread's processor time: on a busy machine the time the thread was kept waiting is
// not the arithmetic's, so the peak, our steps and the peer's steps are all timed this way.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// ---- the multiply-then-add peak of one thread ----

template <int W>
struct vec {
  typedef float type __attribute__((vector_size(W * sizeof(float))));
};

// 20 independent sums, each a multiply then a separate add per round, in the widest vectors:
// enough sums in flight to keep both kinds of unit busy. Returns flops per second.
template <int W>
__attribute__((always_inline)) inline double peak_rounds(long rounds) {
  using V = typename vec<W>::type;
  constexpr int kSums = 20;
  volatile float m_in = 0.999999f, a_in = 1e-7f;
  const V m = m_in - V{}, a = a_in - V{};
  V acc[kSums];
  for (int i = 0; i < kSums; ++i) acc[i] = static_cast<float>(i + 1) - V{};
  const double start = thread_seconds();
  for (long r = 0; r < rounds; ++r)
#pragma GCC unroll 20
    for (int i = 0; i < kSums; ++i) {
      const V p = acc[i] * m;
      acc[i] = p + a;
    }
  const double s = thread_seconds() - start;
  float sink = 0;
  for (int i = 0; i < kSums; ++i) sink += acc[i][0];
  benchmark::DoNotOptimize(sink);
  return 2.0 * W * kSums * static_cast<double>(rounds) / s;
}

__attribute__((target("avx512f"))) double peak_avx512(long r) { return peak_rounds<16>(r); }
__attribute__((target("avx2"))) double peak_avx2(long r) { return peak_rounds<8>(r); }
double peak_base(long r) { return peak_rounds<4>(r); }

// The best of five runs of about 0.1 s, in the instruction set the product kernels choose.
double measure_peak() {
  __builtin_cpu_init();
  auto run = __builtin_cpu_supports("avx512f") ? peak_avx512
             : __builtin_cpu_supports("avx2")  ? peak_avx2
                                               : peak_base;
  double best = 0;
  for (int i = 0; i < 5; ++i) best = std::max(best, run(5'000'000));
  return best;
}

double peak_flops = 0;

// ---- PyTorch's time for the same step, from the peer script ----

// Milliseconds per step, or a negative value when Debian's python3 has no torch.
double torch_ms(const char *layers, size_t batch) {
  const std::string cmd = std::string("/usr/bin/python3 ") + NEURONS_BENCH_PEERS +
                          "/minibatch_torch.py " + layers + " " + std::to_string(batch) +
                          " 2>/dev/null";
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  double ms = -1;
  if (std::fscanf(p, "%lf", &ms) != 1) ms = -1;
  if (pclose(p) != 0) ms = -1;
  return ms;
}

// ---- the minibatch step ----

void contract_by_caller(tensor_TYPE_FLOAT **out, const tensor_TYPE_FLOAT *a,
                        const tensor_TYPE_FLOAT *b, uint64_t n, uint64_t t) {
  tensorContractnProdThread_TYPE_FLOAT(out, a, b, n, t);
}

struct minibatch_case {
  std::vector<size_t> sizes;
  size_t batch;
  bool one_by_one;
  double torch_seconds;  // <= 0: not measured
};

// Flops of one step: the weighted sums, the back-propagated errors (over the outputs of the
// previous layer, not its bias) and the gradient, a multiply and an add per term.
double step_flops(const std::vector<size_t> &sizes, size_t batch) {
  double f = 0;
  for (size_t k = 1; k < sizes.size(); ++k) {
    const double w = static_cast<double>(sizes[k - 1] + 1) * static_cast<double>(sizes[k]);
    f += 2 * 2 * w;  // forward and gradient
    if (k > 1) f += 2.0 * static_cast<double>(sizes[k - 1]) * static_cast<double>(sizes[k]);
  }
  return f * static_cast<double>(batch);
}

void minibatch_step(benchmark::State &state, minibatch_case c) {
  neurons_seed(5);
  neurons_TYPE_FLOAT *net = nullptr;
  setup_networks_OneD_TYPE_FLOAT(&net, c.sizes.data(), c.sizes.size(), true, -0.1f, 0.1f, 5000);
  setup_all_layers_functions_TYPE_FLOAT(
      net, tensorContractnProdThread_TYPE_FLOAT, tensorProdThread_TYPE_FLOAT,
      neurons_dsquared_loss_TYPE_FLOAT, neurons_squared_loss_TYPE_FLOAT, neurons_sigmoid_TYPE_FLOAT,
      neurons_dsigmoid_TYPE_FLOAT);
  setup_all_layers_params_TYPE_FLOAT(net, 1, 1, 0.1f);
  cloneuronset_TYPE_FLOAT *set = create_cloneuronset_from_base_conf_TYPE_FLOAT(
      net, create_config_layers_from_OneD(c.sizes.size(), c.sizes.data()), c.batch);
  if (c.one_by_one)
    for (size_t i = 0; i < c.batch; ++i)
      for (neurons_TYPE_FLOAT *l = set->clones[i]; l != nullptr; l = l->next)
        l->func_contract_prod = contract_by_caller;
  std::vector<tensor_TYPE_FLOAT *> in, out;
  for (size_t i = 0; i < c.batch; ++i) {
    in.push_back(CREATE_TENSOR_TYPE_FLOAT(init_copy_dim(&c.sizes.front(), 1)));
    out.push_back(CREATE_TENSOR_TYPE_FLOAT(init_copy_dim(&c.sizes.back(), 1)));
    for (size_t p = 0; p < in.back()->dim->rank; ++p) in.back()->x[p] = xrand() % 256 / 255.0f;
    for (size_t p = 0; p < out.back()->dim->rank; ++p) out.back()->x[p] = xrand() % 2;
  }
  // the loop's own processor time gives the ratios as plain numbers
  const double start = thread_seconds();
  for (auto _ : state) neurons_batch_step_cloneuronset_TYPE_FLOAT(set, in.data(), out.data());
  const double seconds = (thread_seconds() - start) / static_cast<double>(state.iterations());
  const double flops = step_flops(c.sizes, c.batch);
  state.counters["GFLOPS"] = flops / seconds * 1e-9;
  state.counters["of_limit"] = flops / peak_flops / seconds;
  state.counters["peak_GFLOPS"] = peak_flops * 1e-9;
  if (c.torch_seconds > 0) {
    state.counters["torch_ms"] = c.torch_seconds * 1e3;
    state.counters["vs_torch"] = c.torch_seconds / seconds;
  }
  for (auto *t : in) free_tensor_TYPE_FLOAT(t);
  for (auto *t : out) free_tensor_TYPE_FLOAT(t);
  free_cloneuronset_TYPE_FLOAT(set);
  free_neurons_TYPE_FLOAT(net);
}

// The batched prediction of a network of the agent's shape on B states, beside B single forward
// passes (the same bits).
void predict_batch(benchmark::State &state, bool batched) {
  neurons_seed(9);
  RL_agent *a = large_track_agent(0.00025f);
  neurons_TYPE_FLOAT *net = a->networks->main;
  const size_t b = static_cast<size_t>(state.range(0));
  std::vector<tensor_TYPE_FLOAT *> in, out;
  size_t three = 3;
  for (size_t i = 0; i < b; ++i) {
    in.push_back(CREATE_TENSOR_TYPE_FLOAT(init_copy_dim(&three, 1)));
    out.push_back(CREATE_TENSOR_TYPE_FLOAT(init_copy_dim(&three, 1)));
    for (size_t p = 0; p < 3; ++p) in.back()->x[p] = xrand() % 1000 / 1000.0f;
  }
  for (auto _ : state) {
    if (batched) {
      neurons_batch_predict_TYPE_FLOAT(net, b, in.data(), out.data());
    } else {
      for (size_t i = 0; i < b; ++i) {
        tensor_TYPE_FLOAT *q = nullptr;
        calculate_output_by_network_neurons_TYPE_FLOAT(net, in[i], &q);
        benchmark::DoNotOptimize(q->x[0]);
      }
    }
  }
  for (auto *t : in) free_tensor_TYPE_FLOAT(t);
  for (auto *t : out) free_tensor_TYPE_FLOAT(t);
  free_RL_agent(a);
}

// ---- the replay learner's training step ----

// One step of drive_train's run with the replay learner: action, vehicle step, memory, one
// minibatch of 64 (Double DQN, Huber delta 100), target copied every 5000 steps.
void replay_step(benchmark::State &state) {
  neurons_seed(13);
  RL_agent *a = large_track_agent(0.00025f);
  drive::dqn_settings s;
  s.replay = 500000;
  s.batch = static_cast<size_t>(state.range(0));
  s.huber_delta = 100;
  s.double_dqn = true;
  s.target_sync = 5000;
  s.rate_decay = 1;
  drive::apply_dqn_settings(a, s);
  {
    drive::replay_learner learner(a->networks->main, a->networks->target, a->networks->config, s,
                                  a->params->gamma);
    auto step = [&] {
      drive::run_learner_step(a, learner);
      if (a->vehicle->status->ended) {
        reset(a->vehicle);
        a->status->steps_since_sync = 0;
      }
    };
    for (int i = 0; i < 1000; ++i) step();  // past the first minibatch
    for (auto _ : state) step();
    state.counters["steps_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  }
  free_RL_agent(a);
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  peak_flops = measure_peak();
  const std::vector<size_t> sizes = {784, 128, 10};
  const double torch = torch_ms("784-128-10", 64);
  if (torch < 0)
    std::fprintf(stderr,
                 "bench_minibatch: no PyTorch under /usr/bin/python3, no vs_torch column\n");
  for (bool one_by_one : {false, true}) {
    const std::string name =
        std::string("minibatch/784-128-10/B:64") + (one_by_one ? "/one_by_one" : "/batched");
    benchmark::RegisterBenchmark(name.c_str(), minibatch_step,
                                 minibatch_case{sizes, 64, one_by_one, torch * 1e-3})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  for (bool batched : {true, false})
    benchmark::RegisterBenchmark(
        batched ? "predict/3-24-24-3/batched" : "predict/3-24-24-3/one_by_one", predict_batch,
        batched)
        ->ArgName("B")
        ->Arg(64);
  benchmark::RegisterBenchmark("replay/3-24-24-3/double/huber", replay_step)
      ->ArgName("B")
      ->Arg(32)
      ->Arg(64)
      ->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
