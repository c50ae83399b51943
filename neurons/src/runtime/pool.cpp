// The pool of kept worker threads (neurons/runtime/pool.h, runtime/detail/pool.h).
//
// A call publishes its job (routine, context, part count) under a new generation number, then
// takes parts itself beside the kept threads. A part is claimed by one compare-and-swap on a word
// holding the generation and the next part, so a thread that wakes late for an old job cannot claim
// a part of a newer one, and the caller waits only for the parts to be done, never for a sleeping
// thread to wake. Kept threads spin on the generation for a short while after each job (a batch's
// products follow one another within microseconds), then sleep on it.
#include "neurons/runtime/pool.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "runtime/detail/alloc.h"
#include "runtime/detail/last_error.h"
#include "runtime/detail/pool.h"

namespace neurons::detail {
namespace {

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

uint64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// How long a kept thread spins for the next job before it sleeps.
constexpr uint64_t spin_ns = 200000;

struct pool_state {
  std::mutex control;  // held by start and stop, and by a call while its job runs on the pool
  pthread_t *threads = nullptr;
  unsigned kept = 0;
  std::atomic<unsigned> workers{1};
  std::atomic<uint32_t> generation{0};
  std::atomic<unsigned> sleepers{0};
  std::atomic<bool> stopping{false};
  // the job of the current generation
  std::atomic<uint64_t> claim{0};  // generation << 32 | next part
  std::atomic<uint64_t> done{0};
  std::atomic<uint64_t> parts{0};
  std::atomic<pool_part> fn{nullptr};
  std::atomic<void *> context{nullptr};
};

// Never destroyed: threads a process leaves running at exit still read it.
pool_state &the_pool() {
  static pool_state *p = new pool_state;
  return *p;
}

// True on a kept thread and while the calling thread runs a part: calls made there run inline.
thread_local bool inside_part = false;

// Claims the next part of generation g's job; false when it has none left or is no longer g's.
bool claim_part(pool_state &p, uint32_t g, uint64_t &part) {
  uint64_t v = p.claim.load(std::memory_order_acquire);
  for (;;) {
    if (static_cast<uint32_t>(v >> 32) != g) return false;
    const uint64_t next = v & 0xffffffffu;
    if (next >= p.parts.load(std::memory_order_relaxed)) return false;
    if (p.claim.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
      part = next;
      return true;
    }
  }
}

// Runs every part of generation g's job that is still unclaimed.
void run_parts(pool_state &p, uint32_t g) {
  uint64_t part = 0;
  while (claim_part(p, g, part)) {
    // read after the claim: the job cannot be replaced while one of its parts is not done
    p.fn.load(std::memory_order_relaxed)(p.context.load(std::memory_order_relaxed), part);
    p.done.fetch_add(1, std::memory_order_release);
  }
}

uint32_t wait_for_generation(pool_state &p, uint32_t seen) {
  const uint64_t until = now_ns() + spin_ns;
  for (unsigned i = 1;; ++i) {
    const uint32_t g = p.generation.load(std::memory_order_acquire);
    if (g != seen) return g;
    cpu_relax();
    if (i % 64 == 0 && now_ns() > until) break;
  }
  p.sleepers.fetch_add(1);
  uint32_t g = p.generation.load();
  while (g == seen) {
    p.generation.wait(seen);
    g = p.generation.load();
  }
  p.sleepers.fetch_sub(1);
  return g;
}

void *kept_thread(void *arg) {
  pool_state &p = the_pool();
  inside_part = true;
  uint32_t seen = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
  for (;;) {
    seen = wait_for_generation(p, seen);
    if (p.stopping.load(std::memory_order_acquire)) return nullptr;
    run_parts(p, seen);
  }
}

unsigned affinity_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

void publish_generation(pool_state &p, uint32_t g) {
  p.generation.store(g);
  if (p.sleepers.load() != 0) p.generation.notify_all();
}

// Joins the kept threads; the caller holds p.control.
void stop_locked(pool_state &p) {
  if (p.kept == 0) return;
  p.stopping.store(true, std::memory_order_release);
  publish_generation(p, p.generation.load() + 1);
  for (unsigned k = 0; k < p.kept; ++k) pthread_join(p.threads[k], nullptr);
  std::free(p.threads);
  p.threads = nullptr;
  p.kept = 0;
  p.workers.store(1);
  p.stopping.store(false);
}

}  // namespace

unsigned pool_workers() { return the_pool().workers.load(std::memory_order_relaxed); }

void pool_run(uint64_t parts, pool_part fn, void *context) {
  pool_state &p = the_pool();
  if (parts > 1 && parts <= 0xffffffffu && !inside_part &&
      p.workers.load(std::memory_order_relaxed) > 1) {
    std::unique_lock<std::mutex> lock(p.control, std::try_to_lock);
    if (lock.owns_lock() && p.kept != 0) {
      const uint32_t g = p.generation.load() + 1;
      p.fn.store(fn, std::memory_order_relaxed);
      p.context.store(context, std::memory_order_relaxed);
      p.parts.store(parts, std::memory_order_relaxed);
      p.done.store(0, std::memory_order_relaxed);
      p.claim.store(static_cast<uint64_t>(g) << 32, std::memory_order_release);
      publish_generation(p, g);
      inside_part = true;
      run_parts(p, g);
      inside_part = false;
      // the parts other threads still run are short: spin, and let them have the processor if
      // the machine is oversubscribed
      for (unsigned i = 1; p.done.load(std::memory_order_acquire) != parts; ++i) {
        cpu_relax();
        if (i > 4096) sched_yield();
      }
      return;
    }
  }
  for (uint64_t part = 0; part < parts; ++part) fn(context, part);
}

}  // namespace neurons::detail

extern "C" {

int neurons_pool_start(unsigned threads) {
  using namespace neurons::detail;
  pool_state &p = the_pool();
  std::lock_guard<std::mutex> lock(p.control);
  stop_locked(p);
  if (threads == 0) threads = affinity_processors();
  if (threads == 1) return 0;
  const unsigned wanted = threads - 1;
  p.threads = alloc_array<pthread_t>(wanted);
  const uint32_t g = p.generation.load();
  void *arg = reinterpret_cast<void *>(static_cast<uintptr_t>(g));
  while (p.kept < wanted && pthread_create(&p.threads[p.kept], nullptr, kept_thread, arg) == 0)
    ++p.kept;
  p.workers.store(p.kept + 1);
  if (p.kept == 0) {
    std::free(p.threads);
    p.threads = nullptr;
  }
  if (p.kept == wanted) return 0;
  set_last_error("neurons_pool_start: the system gave %u of %u threads; the pool runs on %u workers",
                 p.kept, wanted, p.kept + 1);
  return -1;
}

void neurons_pool_stop(void) {
  using namespace neurons::detail;
  pool_state &p = the_pool();
  std::lock_guard<std::mutex> lock(p.control);
  stop_locked(p);
}

unsigned neurons_pool_threads(void) { return neurons::detail::pool_workers(); }
}
