// Minibatch learning at the speed of its arithmetic: one batch step of a 784-128-10 sigmoid
// network over 64 clones (neurons_batch_step_cloneuronset_TYPE_FLOAT), computed a layer at a time
// for the whole batch and, for comparison, clone by clone (a caller's product makes the step run
// the clones one after the other); the block batch on one network (784-128-10 and 256-256-256-10
// sigmoid, 3-64-64-3 ReLU, B from 16 to 1024, and 784-128-10 with Adam at B = 64); then the replay learner's training steps per second on the
// driving agent (batch 64, Double DQN, Huber loss, the settings of the README's comparison).
//
// Each minibatch row runs 5 rounds; a round times PyTorch's step (when Debian's python3-torch is
// installed: bench/peers/minibatch_torch.py --serve under /usr/bin/python3, a process of its own
// that waits on its input, one thread, nothing spinning, while ours run), then ours, then the
// multiply-then-add peak of one thread, each about 0.2 s. Columns, each the median over the
// rounds: GFLOPS, the arithmetic ours performs per second; of_limit, the arithmetic limit (its
// flops at the round's peak, printed as peak_GFLOPS) divided by its time, 1 at the limit;
// torch_ms, PyTorch's time for the same step on one thread; vs_torch, the round's PyTorch time
// divided by ours (above 1: we are faster); torch_GFLOPS, the same flops at PyTorch's time, and
// torch_of_limit, its fraction of its own limit, the peak of fused multiply-adds of one thread
// (fused_peak_GFLOPS): where the processor runs a multiply and an add in the time of a fused one,
// the two peaks are equal and so are the two limits. All use the thread's processor time, as the peer
// does, so a busy machine's waits do not enter the ratios; the Time column is our median step.
// The peer runs with OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE removed from its environment, so
// the BLAS below torch picks its own best kernel; the context line torch_blas_core names it.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <algorithm>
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
#include "peer_process.h"
#include "train/replay_run.h"

extern char **environ;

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

// Independent sums, each a multiply then a separate add per round, in the widest vectors: enough
// sums in flight to keep both kinds of unit busy, and few enough that they all stay in registers
// (12 of the 16 vector registers of AVX2, 24 of AVX-512's 32; sums spilled to memory would measure
// the loads and stores, not the arithmetic). Returns flops per second.
template <int W>
__attribute__((always_inline)) inline double peak_rounds(long rounds) {
  using V = typename vec<W>::type;
  constexpr int kSums = W == 16 ? 24 : 12;
  volatile float m_in = 0.999999f, a_in = 1e-7f;
  const V m = m_in - V{}, a = a_in - V{};
  V acc[kSums];
  for (int i = 0; i < kSums; ++i) acc[i] = static_cast<float>(i + 1) - V{};
  const double start = thread_seconds();
  for (long r = 0; r < rounds; ++r)
#pragma GCC unroll 24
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

// The same sums with one fused multiply-add a round, the arithmetic the peer's kernels use: the
// peer's own limit, for its GFLOPS to be read against.
#define FUSED_ROUNDS(V, SET1, FMA, SUMS, LANES)                                  \
  volatile float m_in = 0.999999f, a_in = 1e-7f;                                 \
  const V m = SET1(m_in), a = SET1(a_in);                                        \
  V acc[SUMS];                                                                   \
  for (int i = 0; i < SUMS; ++i) acc[i] = SET1(static_cast<float>(i + 1));      \
  const double start = thread_seconds();                                         \
  for (long round = 0; round < r; ++round)                                       \
    _Pragma("GCC unroll 24") for (int i = 0; i < SUMS; ++i) acc[i] = FMA(acc[i], m, a); \
  const double s = thread_seconds() - start;                                     \
  float sink = 0;                                                                \
  for (int i = 0; i < SUMS; ++i) sink += reinterpret_cast<const float *>(&acc[i])[0]; \
  benchmark::DoNotOptimize(sink);                                                \
  return 2.0 * LANES * SUMS * static_cast<double>(r) / s;
__attribute__((target("avx512f"))) double fused_avx512(long r) {
  FUSED_ROUNDS(__m512, _mm512_set1_ps, _mm512_fmadd_ps, 24, 16)
}
__attribute__((target("avx2,fma"))) double fused_avx2(long r) {
  FUSED_ROUNDS(__m256, _mm256_set1_ps, _mm256_fmadd_ps, 12, 8)
}
#undef FUSED_ROUNDS

// The best of five short runs, in the instruction set the product kernels choose; `fused`: with
// fused multiply-adds (0 where the processor has none).
double measure_peak(bool fused = false) {
  __builtin_cpu_init();
  const bool avx512 = __builtin_cpu_supports("avx512f");
  const bool avx2 = __builtin_cpu_supports("avx2");
  if (fused && !avx512 && !(avx2 && __builtin_cpu_supports("fma"))) return 0;
  auto run = fused ? (avx512 ? fused_avx512 : fused_avx2)
             : avx512 ? peak_avx512
             : avx2   ? peak_avx2
                      : peak_base;
  double best = 0;
  for (int i = 0; i < 5; ++i) best = std::max(best, run(5'000'000));
  return best;
}

// ---- PyTorch's time for the same step, from the peer script ----

// The peer script in --serve mode, started once; each round() asks it for one round of a
// network's step and waits for its time.
class torch_peer {
 public:
  torch_peer() {
    const std::string script = std::string(NEURONS_BENCH_PEERS) + "/minibatch_torch.py";
    char python[] = "/usr/bin/python3";
    char serve[] = "--serve";
    std::string path = script;
    char *argv[] = {python, path.data(), serve, nullptr};
    std::vector<char *> env;
    for (char **e = environ; *e != nullptr; ++e)
      if (std::strncmp(*e, "OPENBLAS_CORETYPE=", 18) != 0 &&
          std::strncmp(*e, "OPENBLAS_L2_SIZE=", 17) != 0)
        env.push_back(*e);
    env.push_back(nullptr);
    peer_ = neurons_bench::start_peer(python, argv, env.data(), true);
    in_ = peer_.in;
    out_ = peer_.out;
    if (out_ == nullptr) return;
    char word[16], core[128];
    if (std::fscanf(out_, "%15s %127s", word, core) == 2 && std::strcmp(word, "ready") == 0)
      core_ = core;
  }
  ~torch_peer() { neurons_bench::finish_peer(peer_); }
  torch_peer(const torch_peer &) = delete;
  torch_peer &operator=(const torch_peer &) = delete;

  bool running() const { return !core_.empty(); }
  const std::string &core() const { return core_; }

  // Seconds of one step in one round, or a negative value when the peer cannot say.
  // `extra`: the network's activation and optimizer words of the peer's protocol, or "".
  double round(const std::string &layers, size_t batch, const std::string &extra = "") {
    if (!running()) return -1;
    std::fprintf(in_, "%s %zu %s\n", layers.c_str(), batch, extra.c_str());
    std::fflush(in_);
    double ms = -1;
    if (std::fscanf(out_, "%lf", &ms) != 1) ms = -1;
    return ms > 0 ? ms * 1e-3 : -1;
  }

 private:
  neurons_bench::peer_process peer_;
  FILE *in_ = nullptr;
  FILE *out_ = nullptr;
  std::string core_;
};

torch_peer *peer = nullptr;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t h = v.size() / 2;
  return v.size() % 2 == 1 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// Interleaved rounds of a minibatch row: the peer's round on `layers` at `batch` (when the peer
// runs), ours (`step` repeated for about 0.2 s of the thread's time), the peak; the row's columns
// are the medians over the rounds. `flops` is the arithmetic of one step.
template <typename Step>
void interleaved_rounds(benchmark::State &state, const std::string &layers, size_t batch,
                        double flops, Step step, const std::string &peer_extra = "") {
  constexpr int rounds = 5;
  step();
  const double first = thread_seconds();
  step();
  const double estimate = std::max(thread_seconds() - first, 1e-7);
  const long per_round = std::max(3L, static_cast<long>(0.2 / estimate));
  std::vector<double> ours, theirs, ratio, limit, peaks, fused, theirs_of_fused;
  for (auto _ : state) {
    for (int r = 0; r < rounds; ++r) {
      const double torch = peer != nullptr ? peer->round(layers, batch, peer_extra) : -1;
      const double start = thread_seconds();
      for (long i = 0; i < per_round; ++i) step();
      const double seconds = (thread_seconds() - start) / static_cast<double>(per_round);
      const double peak = measure_peak();
      const double fused_peak = measure_peak(true);
      ours.push_back(seconds);
      peaks.push_back(peak);
      fused.push_back(fused_peak);
      limit.push_back(flops / peak / seconds);
      if (torch > 0) {
        theirs.push_back(torch);
        ratio.push_back(torch / seconds);
        if (fused_peak > 0) theirs_of_fused.push_back(flops / fused_peak / torch);
      }
    }
    state.SetIterationTime(median(ours));
  }
  state.counters["GFLOPS"] = flops / median(ours) * 1e-9;
  state.counters["us_per_sample"] = median(ours) * 1e6 / static_cast<double>(batch);
  state.counters["of_limit"] = median(limit);
  state.counters["peak_GFLOPS"] = median(peaks) * 1e-9;
  if (!fused.empty() && median(fused) > 0) state.counters["fused_peak_GFLOPS"] = median(fused) * 1e-9;
  if (!theirs.empty()) {
    state.counters["torch_ms"] = median(theirs) * 1e3;
    state.counters["torch_GFLOPS"] = flops / median(theirs) * 1e-9;
    if (!theirs_of_fused.empty()) state.counters["torch_of_limit"] = median(theirs_of_fused);
    state.counters["vs_torch"] = median(ratio);
  }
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
};

std::string layers_name(const std::vector<size_t> &sizes) {
  std::string name;
  for (const size_t n : sizes) {
    if (!name.empty()) name += '-';
    name += std::to_string(n);
  }
  return name;
}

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
  interleaved_rounds(state, layers_name(c.sizes), c.batch, step_flops(c.sizes, c.batch),
                     [&] { neurons_batch_step_cloneuronset_TYPE_FLOAT(set, in.data(), out.data()); });
  for (auto *t : in) free_tensor_TYPE_FLOAT(t);
  for (auto *t : out) free_tensor_TYPE_FLOAT(t);
  free_cloneuronset_TYPE_FLOAT(set);
  free_neurons_TYPE_FLOAT(net);
}

// One step of a block batch on one network (neurons_block_step_TYPE_FLOAT: packed rows, the
// layers' plain averaged step), or with Adam (neurons_optimizer_step_block_TYPE_FLOAT), beside
// PyTorch's step of the same network, loss and optimizer.
struct block_case {
  std::vector<size_t> sizes;
  bool relu;
  bool adam;
};

void block_step(benchmark::State &state, block_case c) {
  const size_t batch = static_cast<size_t>(state.range(0));
  neurons_seed(5);
  neurons_TYPE_FLOAT *net = nullptr;
  setup_networks_OneD_TYPE_FLOAT(&net, c.sizes.data(), c.sizes.size(), true, -0.1f, 0.1f, 5000);
  setup_all_layers_functions_TYPE_FLOAT(
      net, tensorContractnProdThread_TYPE_FLOAT, tensorProdThread_TYPE_FLOAT,
      neurons_dsquared_loss_TYPE_FLOAT, neurons_squared_loss_TYPE_FLOAT,
      c.relu ? neurons_relu_TYPE_FLOAT : neurons_sigmoid_TYPE_FLOAT,
      c.relu ? neurons_drelu_TYPE_FLOAT : neurons_dsigmoid_TYPE_FLOAT);
  setup_all_layers_params_TYPE_FLOAT(net, 1, 1, 0.1f);
  neurons_block_TYPE_FLOAT *block = neurons_block_create_TYPE_FLOAT(net, batch);
  neurons_optimizer_settings adam = neurons_optimizer_defaults(NEURONS_OPTIMIZER_ADAM);
  neurons_optimizer_TYPE_FLOAT *opt = neurons_optimizer_create_TYPE_FLOAT(net, &adam);
  std::vector<float> in(batch * c.sizes.front()), out(batch * c.sizes.back());
  for (float &v : in) v = xrand() % 256 / 255.0f;
  for (float &v : out) v = static_cast<float>(xrand() % 2);
  const std::string extra = std::string(c.relu ? "relu" : "sigmoid") + (c.adam ? " adam" : "");
  interleaved_rounds(
      state, layers_name(c.sizes), batch, step_flops(c.sizes, batch),
      [&] {
        if (c.adam)
          neurons_optimizer_step_block_TYPE_FLOAT(opt, block, batch, in.data(), 0, out.data(), 0);
        else
          neurons_block_step_TYPE_FLOAT(block, batch, in.data(), 0, out.data(), 0);
      },
      extra);
  neurons_optimizer_free_TYPE_FLOAT(opt);
  neurons_block_free_TYPE_FLOAT(block);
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
// minibatch of B (Double DQN, Huber delta 100) every K steps (the second argument, 1 when not
// given), target copied every 5000 steps.
void replay_step(benchmark::State &state) {
  neurons_seed(13);
  RL_agent *a = large_track_agent(0.00025f);
  drive::dqn_settings s;
  s.replay = 500000;
  s.batch = static_cast<size_t>(state.range(0));
  s.train_every = state.range(1) > 0 ? static_cast<size_t>(state.range(1)) : 1;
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
  torch_peer torch;
  if (torch.running()) {
    peer = &torch;
    benchmark::AddCustomContext("torch_blas_core", torch.core());
  } else {
    std::fprintf(stderr,
                 "bench_minibatch: no PyTorch under /usr/bin/python3, no vs_torch column\n");
  }
  const std::vector<size_t> sizes = {784, 128, 10};
  for (bool one_by_one : {false, true}) {
    const std::string name =
        std::string("minibatch/784-128-10/B:64") + (one_by_one ? "/one_by_one" : "/batched");
    benchmark::RegisterBenchmark(name.c_str(), minibatch_step,
                                 minibatch_case{sizes, 64, one_by_one})
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
  }
  const block_case blocks[] = {{{784, 128, 10}, false, false},
                               {{3, 64, 64, 3}, true, false},
                               {{256, 256, 256, 10}, false, false}};
  for (const block_case &c : blocks) {
    const std::string name = "block/" + layers_name(c.sizes) + (c.relu ? "/relu" : "/sigmoid");
    benchmark::RegisterBenchmark(name.c_str(), block_step, c)
        ->ArgName("B")
        ->RangeMultiplier(2)
        ->Range(16, 1024)
        ->Unit(benchmark::kMicrosecond)
        ->UseManualTime()
        ->Iterations(1);
  }
  benchmark::RegisterBenchmark("block/784-128-10/sigmoid/adam", block_step,
                               block_case{{784, 128, 10}, false, true})
      ->ArgName("B")
      ->Arg(64)
      ->Unit(benchmark::kMicrosecond)
      ->UseManualTime()
      ->Iterations(1);
  for (bool batched : {true, false})
    benchmark::RegisterBenchmark(
        batched ? "predict/3-24-24-3/batched" : "predict/3-24-24-3/one_by_one", predict_batch,
        batched)
        ->ArgName("B")
        ->Arg(64);
  benchmark::RegisterBenchmark("replay/3-24-24-3/double/huber", replay_step)
      ->ArgNames({"B", "every"})
      ->Args({32, 1})
      ->Args({64, 1})
      ->Args({32, 2})
      ->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
