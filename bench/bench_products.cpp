// Products and contractions: the coordinate, stride and threaded versions (these at inline limit 0
// and at the default), the contraction on the kept pool of threads, each kernel path, and OpenBLAS
// sgemm/sgemv on the same thread count when it is installed. Every benchmark reports GFLOPS
// (2 M N K floating-point operations per product); ours also report `vs_peer`, their throughput
// divided by the peer's, and `of_peak`, their throughput as a fraction of the machine's
// multiply-then-add peak on as many cores, measured at the start of the same run (a bit-exact
// product cannot fuse the multiply and the add, so this is its ceiling); the pool's rows report
// `vs_t1`, their throughput divided by the pool's on one worker. The crossover table shows where a
// thread per worker begins to pay against the calling thread. Thread counts come from the affinity
// mask: 1, 2, half and all of its processors.
//
// The peer runs first, in a process of its own (bench/peers/openblas_peer.cpp), so its threads,
// which spin for a while after each call, never share the processors with ours. Its environment
// is ours without OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE, so OpenBLAS picks the best kernel for
// this processor itself; the context line openblas_core names the kernel it picked. The
// openblas/... rows report the peer's measured time per product.
//
//   make bench      or      build/release/bench/bench_products --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tensor/detail/kernels_impl.h"
#include "tensor/detail/vector_exp.h"
#include "neurons/neurons.h"

extern char **environ;

namespace {

using clock_type = std::chrono::steady_clock;

struct shape {
  uint64_t m, n, k;
};

// Seconds per product of the peer, keyed by (m, n, k, threads).
std::map<std::tuple<uint64_t, uint64_t, uint64_t, uint64_t>, double> peer_seconds;

// ---- the multiply-then-add peak ----

// Chains of x := x * c followed by x := x + d on the widest vectors of 32-bit floats: one multiply
// and one separate add per lane and step (the build never fuses them), enough independent chains
// to hide both latencies. c < 1 keeps every value finite and normal.
template <int W, int Chains>
NEURONS_KERNEL_INLINE float mul_then_add_chains(uint64_t steps) {
  using V = typename neurons::detail::kernels::lanes<float, W>::type;
  V x[Chains];
  for (int i = 0; i < Chains; ++i) x[i] = V{} + 0.5f + 0.01f * static_cast<float>(i);
  const V c = V{} + 0.999999f, d = V{} + 1e-6f;
  for (uint64_t s = 0; s < steps; ++s) {
#pragma GCC unroll 32
    for (int i = 0; i < Chains; ++i) {
      x[i] = x[i] * c;
      x[i] = x[i] + d;
    }
  }
  float sum = 0;
  for (int i = 0; i < Chains; ++i)
    for (int l = 0; l < W; ++l) sum += x[i][l];
  return sum;
}

__attribute__((target("avx512f"))) float chains_avx512(uint64_t steps) {
  return mul_then_add_chains<16, 24>(steps);
}
__attribute__((target("avx2"))) float chains_avx2(uint64_t steps) {
  return mul_then_add_chains<8, 12>(steps);
}
float chains_base(uint64_t steps) { return mul_then_add_chains<4, 12>(steps); }

// GFLOPS of `threads` threads running the chains at once (each step of a chain is 2 W flops).
double mul_then_add_gflops(uint64_t threads) {
  __builtin_cpu_init();
  float (*chains)(uint64_t) = chains_base;
  double flops_per_step = 2.0 * 4 * 12;
  if (__builtin_cpu_supports("avx512f")) {
    chains = chains_avx512;
    flops_per_step = 2.0 * 16 * 24;
  } else if (__builtin_cpu_supports("avx2")) {
    chains = chains_avx2;
    flops_per_step = 2.0 * 8 * 12;
  }
  const uint64_t steps = 20'000'000;
  std::atomic<float> sink{0};
  double best = 0;
  for (int round = 0; round < 3; ++round) {  // the best of three rounds: least disturbed
    const auto start = clock_type::now();
    std::vector<std::thread> workers;
    for (uint64_t i = 0; i < threads; ++i)
      workers.emplace_back([&] { sink.store(sink.load() + chains(steps)); });
    for (auto &w : workers) w.join();
    const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    best = std::max(best, flops_per_step * static_cast<double>(steps * threads) / seconds * 1e-9);
  }
  benchmark::DoNotOptimize(sink.load());
  return best;
}

// The peak on one core, measured once at the start; a run on t threads is compared with t times it.
double single_core_peak = 0;

tensor_TYPE_FLOAT *random_tensor(std::vector<size_t> extents, unsigned seed) {
  auto *t = CREATE_TENSOR_TYPE_FLOAT(init_copy_dim(extents.data(), extents.size()));
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (size_t i = 0; i < t->dim->rank; ++i) t->x[i] = u(gen);
  return t;
}

// The operands of a contraction of M x K with K x N; M = 1 is a vector times a matrix.
struct operands {
  tensor_TYPE_FLOAT *a, *b, *r = nullptr;
  explicit operands(shape s)
      : a(s.m == 1 ? random_tensor({s.k}, 1) : random_tensor({s.m, s.k}, 1)),
        b(random_tensor({s.k, s.n}, 2)) {}
  ~operands() {
    free_tensor_TYPE_FLOAT(r);
    free_tensor_TYPE_FLOAT(b);
    free_tensor_TYPE_FLOAT(a);
  }
};

// Runs body once per iteration, then sets GFLOPS and, when the peer ran on the same problem,
// the ratio to it; returns the seconds per product.
template <typename Body>
double measure(benchmark::State &state, shape s, uint64_t threads, Body body) {
  body();  // warm up: the result tensor is created here and reused afterwards
  const auto start = clock_type::now();
  for (auto _ : state) {
    body();
    benchmark::ClobberMemory();
  }
  const double seconds = std::chrono::duration<double>(clock_type::now() - start).count() /
                         static_cast<double>(state.iterations());
  const double flops = 2.0 * static_cast<double>(s.m * s.n * s.k);
  state.counters["GFLOPS"] = flops / seconds * 1e-9;
  state.counters["threads"] = static_cast<double>(threads);
  if (single_core_peak > 0)
    state.counters["of_peak"] =
        flops / seconds * 1e-9 / (single_core_peak * static_cast<double>(threads));
  const auto key = std::make_tuple(s.m, s.n, s.k, threads);
  if (auto it = peer_seconds.find(key); it != peer_seconds.end())
    state.counters["vs_peer"] = it->second / seconds;
  return seconds;
}

void coordinate_version(benchmark::State &state, shape s) {
  operands o(s);
  measure(state, s, 1, [&] { tensorContractnProdNotOpt_TYPE_FLOAT(&o.r, o.a, o.b, 1); });
}

void stride_version(benchmark::State &state, shape s) {
  operands o(s);
  measure(state, s, 1, [&] { tensorContractnProd_TYPE_FLOAT(&o.r, o.a, o.b, 1); });
}

// The inline limit for one benchmark, the one in force before it put back afterwards.
class limit_for_benchmark {
 public:
  explicit limit_for_benchmark(size_t limit) : saved_(neurons_inline_limit()) {
    neurons_set_inline_limit(limit);
  }
  ~limit_for_benchmark() { neurons_set_inline_limit(saved_); }

 private:
  size_t saved_;
};

void threaded_version(benchmark::State &state, shape s, uint64_t t, size_t limit) {
  limit_for_benchmark scope(limit);
  operands o(s);
  measure(state, s, t, [&] { tensorContractnProdThread_TYPE_FLOAT(&o.r, o.a, o.b, 1, t); });
}

// An element-wise update of `rank` positions, in million visits a second.
float halved(float x) { return x * 0.5f; }
void update_version(benchmark::State &state, uint64_t rank, uint64_t t, size_t limit) {
  limit_for_benchmark scope(limit);
  tensor_TYPE_FLOAT *x = random_tensor({rank}, 4);
  update_1tensor_func_TYPE_FLOAT(x, halved, t);
  for (auto _ : state) {
    update_1tensor_func_TYPE_FLOAT(x, halved, t);
    benchmark::ClobberMemory();
  }
  state.counters["Mvisits"] = benchmark::Counter(
      static_cast<double>(state.iterations() * rank) * 1e-6, benchmark::Counter::kIsRate);
  free_tensor_TYPE_FLOAT(x);
}

// One kernel path on the calling thread, without the tensor layer around it.
struct bench_scratch {
  template <typename T>
  static T *get(uint64_t count) {
    return static_cast<T *>(std::malloc(count * sizeof(T)));
  }
  static void put(void *block) { std::free(block); }
};

template <void (*path)(const float *, const float *, float *, uint64_t, uint64_t, uint64_t,
                       uint64_t, uint64_t, uint64_t, neurons::detail::first_factor)>
void kernel_path(benchmark::State &state, shape s) {
  operands o(s);
  std::vector<float> c(s.m * s.n);
  measure(state, s, 1, [&] {
    path(o.a->x, o.b->x, c.data(), s.n, s.k, 0, s.m, 0, s.n, neurons::detail::first_factor::right);
  });
}

// ---- the peer, in its own process ----

// Runs the peer program on every shape at every thread count, with OPENBLAS_CORETYPE and
// OPENBLAS_L2_SIZE removed from its environment, and keeps its seconds per product. Returns the
// kernel OpenBLAS named, or an empty text when the peer could not run.
std::string run_peer(const char *program, const std::vector<shape> &shapes,
                     const std::vector<uint64_t> &counts) {
  std::vector<std::string> args = {program};
  for (const shape s : shapes)
    for (const uint64_t t : counts)
      args.push_back(std::to_string(s.m) + "x" + std::to_string(s.n) + "x" + std::to_string(s.k) +
                     ":" + std::to_string(t));
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char *> env;
  for (char **e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "OPENBLAS_CORETYPE=", 18) != 0 &&
        std::strncmp(*e, "OPENBLAS_L2_SIZE=", 17) != 0)
      env.push_back(*e);
  env.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return {};
  }
  FILE *f = fdopen(out[0], "r");
  std::string core;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long m = 0, n = 0, k = 0, t = 0;
    double seconds = 0;
    char name[128];
    if (std::sscanf(line, "core %127s", name) == 1)
      core = name;
    else if (std::sscanf(line, "%lu %lu %lu %lu %lf", &m, &n, &k, &t, &seconds) == 5)
      peer_seconds[std::make_tuple(m, n, k, t)] = seconds;
  }
  std::fclose(f);
  int status = 0;
  waitpid(pid, &status, 0);
  return core;
}

// A row of the peer's figures: its measured time per product as the row's time.
void openblas(benchmark::State &state, shape s, uint64_t t) {
  const auto it = peer_seconds.find(std::make_tuple(s.m, s.n, s.k, t));
  if (it == peer_seconds.end()) {
    state.SkipWithError("the peer gave no figure");
    for (auto _ : state) {
    }
    return;
  }
  for (auto _ : state) state.SetIterationTime(it->second);
  const double flops = 2.0 * static_cast<double>(s.m * s.n * s.k);
  state.counters["GFLOPS"] = flops / it->second * 1e-9;
  state.counters["threads"] = static_cast<double>(t);
  if (single_core_peak > 0)
    state.counters["of_peak"] =
        flops / it->second * 1e-9 / (single_core_peak * static_cast<double>(t));
}

// ---- the pool ----

// Seconds per product on a pool of one worker, keyed by (m, n, k).
std::map<std::tuple<uint64_t, uint64_t, uint64_t>, double> pool_one_seconds;

void pool_version(benchmark::State &state, shape s, uint64_t t) {
  neurons_pool_start(static_cast<unsigned>(t));
  operands o(s);
  const double seconds =
      measure(state, s, t, [&] { neurons_pool_contractnProd_TYPE_FLOAT(&o.r, o.a, o.b, 1); });
  neurons_pool_stop();
  const auto key = std::make_tuple(s.m, s.n, s.k);
  if (t == 1)
    pool_one_seconds[key] = seconds;
  else if (auto it = pool_one_seconds.find(key); it != pool_one_seconds.end())
    state.counters["vs_t1"] = it->second / seconds;
}

// Creating and joining t workers through the library's one worker helper, on a tensor of t
// elements (one each) with a function that does nothing; limit 0 so every worker gets a thread.
float unchanged(float x) { return x; }
void create_and_join(benchmark::State &state) {
  const auto t = static_cast<uint64_t>(state.range(0));
  limit_for_benchmark scope(0);
  tensor_TYPE_FLOAT *x = random_tensor({t}, 3);
  for (auto _ : state) update_1tensor_func_TYPE_FLOAT(x, unchanged, t);
  free_tensor_TYPE_FLOAT(x);
}

// The sigmoid over a block of n floats: eight at a time with the scalar bits (vector_exp.h), or
// one expf per element as the scalar form computes it. Reports million elements a second.
void sigmoid_block(benchmark::State &state, bool vector) {
  const auto n = static_cast<uint64_t>(state.range(0));
  tensor_TYPE_FLOAT *x = random_tensor({n}, 5);
  for (uint64_t i = 0; i < n; ++i) x->x[i] *= 8;
  std::vector<float> out(n);
  namespace ve = neurons::detail::vector_exp;
  for (auto _ : state) {
    if (vector)
      ve::block(ve::block_function::sigmoid, x->x, out.data(), n);
    else
      ve::scalar_block(ve::block_function::sigmoid, x->x, out.data(), n);
    benchmark::ClobberMemory();
  }
  state.counters["Melements"] = benchmark::Counter(
      static_cast<double>(state.iterations() * n) * 1e-6, benchmark::Counter::kIsRate);
  state.counters["vector_path"] = vector && ve::vector_path() ? 1 : 0;
  free_tensor_TYPE_FLOAT(x);
}

std::string name_of(const char *what, shape s, uint64_t t) {
  return std::string(what) + "/" + std::to_string(s.m) + "x" + std::to_string(s.n) + "x" +
         std::to_string(s.k) + "/t:" + std::to_string(t);
}

std::string limit_suffix(size_t limit) {
  return limit == SIZE_MAX ? "/limit:max" : "/limit:" + std::to_string(limit);
}

// Where starting threads begins to pay: the same work with a thread per worker (limit 0) and all
// on the calling thread (the largest limit), for contractions of square matrices, vectors times
// square matrices, and element-wise updates, over growing work.
void register_crossover(const std::vector<uint64_t> &counts) {
  for (const size_t limit : {size_t{0}, SIZE_MAX})
    for (const uint64_t t : counts) {
      if (t == 1) continue;
      for (uint64_t x : {16, 32, 48, 64, 96, 128, 192})
        benchmark::RegisterBenchmark(
            ("crossover/" + name_of("square", shape{x, x, x}, t) + limit_suffix(limit)).c_str(),
            threaded_version, shape{x, x, x}, t, limit)
            ->UseRealTime();
      for (uint64_t x : {64, 256, 512, 1024, 2048})
        benchmark::RegisterBenchmark(
            ("crossover/" + name_of("vector", shape{1, x, x}, t) + limit_suffix(limit)).c_str(),
            threaded_version, shape{1, x, x}, t, limit)
            ->UseRealTime();
      for (uint64_t rank : {1u << 12, 1u << 14, 1u << 16, 1u << 18, 1u << 20})
        benchmark::RegisterBenchmark(("crossover/update/" + std::to_string(rank) +
                                      "/t:" + std::to_string(t) + limit_suffix(limit))
                                         .c_str(),
                                     update_version, rank, t, limit)
            ->UseRealTime();
    }
}

// The processors this process may run on (taskset narrows them; the machine's count ignores that).
uint64_t usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// 1, 2, half and all of the usable processors, each once.
std::vector<uint64_t> thread_counts() {
  const uint64_t cores = usable_cores();
  std::vector<uint64_t> counts = {1};
  for (const uint64_t t : {uint64_t{2}, cores / 2, cores})
    if (t <= cores && t > counts.back()) counts.push_back(t);
  return counts;
}

std::vector<shape> product_shapes() {
  std::vector<shape> shapes;
  for (uint64_t x : {24, 64, 256, 1024}) shapes.push_back({x, x, x});
  shapes.push_back({7, 513, 1023});  // fewer rows than workers
  shapes.push_back({7, 2048, 1024});  // few rows, above the inline limit
  shapes.push_back({64, 128, 784});   // a minibatch of 64 through a 784-128 layer
  // network shapes: [4]x[4,24], [25]x[25,24], [25]x[25,3], [1024]x[1024,1024]
  for (shape s : {shape{1, 24, 4}, shape{1, 24, 25}, shape{1, 3, 25}, shape{1, 1024, 1024}})
    shapes.push_back(s);
  return shapes;
}

void register_all(bool with_peer) {
  const std::vector<uint64_t> counts = thread_counts();
  const std::vector<shape> shapes = product_shapes();

  for (const shape s : shapes) {
    // the coordinate walk is the reference only: bounded to sizes that take milliseconds
    if (s.m * s.n * s.k <= 64 * 64 * 64)
      benchmark::RegisterBenchmark(name_of("coordinate", s, 1).c_str(), coordinate_version, s);
    if (with_peer)
      benchmark::RegisterBenchmark(name_of("openblas", s, 1).c_str(), openblas, s, 1)
          ->UseManualTime()
          ->Iterations(1);
    benchmark::RegisterBenchmark(name_of("stride", s, 1).c_str(), stride_version, s);
    for (const uint64_t t : counts) {
      if (t > 1 && with_peer)
        benchmark::RegisterBenchmark(name_of("openblas", s, t).c_str(), openblas, s, t)
            ->UseManualTime()
            ->Iterations(1);
      for (const size_t limit : {size_t{0}, neurons_inline_limit()})
        benchmark::RegisterBenchmark((name_of("threaded", s, t) + limit_suffix(limit)).c_str(),
                                     threaded_version, s, t, limit)
            ->UseRealTime();
    }
    for (const uint64_t t : counts)
      benchmark::RegisterBenchmark(name_of("pool", s, t).c_str(), pool_version, s, t)
          ->UseRealTime();
  }
  namespace kn = neurons::detail::kernels;
  __builtin_cpu_init();
  const shape big{1024, 1024, 1024};
  if (__builtin_cpu_supports("avx512f"))
    benchmark::RegisterBenchmark(name_of("kernel_avx512", big, 1).c_str(),
                                 kernel_path<kn::contract_rect_avx512<float, bench_scratch>>, big);
  if (__builtin_cpu_supports("avx2"))
    benchmark::RegisterBenchmark(name_of("kernel_avx2", big, 1).c_str(),
                                 kernel_path<kn::contract_rect_avx2<float, bench_scratch>>, big);
  benchmark::RegisterBenchmark(name_of("kernel_base", big, 1).c_str(),
                               kernel_path<kn::contract_rect_base<float, bench_scratch>>, big);
  register_crossover(counts);
  benchmark::RegisterBenchmark("sigmoid/vector", sigmoid_block, true)->Arg(1280)->Arg(65536);
  benchmark::RegisterBenchmark("sigmoid/scalar", sigmoid_block, false)->Arg(1280)->Arg(65536);
  benchmark::RegisterBenchmark("create_and_join", create_and_join)
      ->Arg(1)
      ->Arg(2)
      ->Arg(4)
      ->Arg(8)
      ->UseRealTime();
}


}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  bool with_peer = false;
#ifdef NEURONS_BENCH_OPENBLAS_PEER
  const std::string core =
      run_peer(NEURONS_BENCH_OPENBLAS_PEER, product_shapes(), thread_counts());
  with_peer = !core.empty();
  benchmark::AddCustomContext("openblas_core", with_peer ? core : "the peer did not run");
#endif
  const uint64_t cores = usable_cores();
  single_core_peak = mul_then_add_gflops(1);
  benchmark::AddCustomContext("mul_then_add_peak_gflops_1_core", std::to_string(single_core_peak));
  benchmark::AddCustomContext("mul_then_add_peak_gflops_" + std::to_string(cores) + "_cores",
                              std::to_string(mul_then_add_gflops(cores)));
  register_all(with_peer);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
