// A watchdog thread checks, a few times a second, how long the test of each runner slot has been
// running; past the limit it names the test on standard error and ends the process.
#include "watchdog.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace veritron {
namespace {

using clock_type = std::chrono::steady_clock;

// Times tests through one shared object, active, which start_watchdog creates and stop_watchdog
// deletes; with a limit of 0 it stays null and the other calls return at once. watch_test stamps a
// slot with a start time and unwatch_test puts it back to -1, while the watch thread polls the
// slots and calls end_run for one over the limit. The slot calls read active without a lock, so it
// must be set before runner threads exist and deleted after they are joined.
struct slot_state {
  std::atomic<int64_t> started_ns{-1};  // -1: no test running on this slot
  std::atomic<size_t> number{0};
  std::mutex label_lock;
  std::string label;
};

struct watchdog {
  size_t seconds = 0;
  std::vector<slot_state> slots;
  pthread_t thread{};
  bool running = false;
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  // The atomics and the mutex make slot_state impossible to copy or move, so the vector gets its
  // final size here.
  explicit watchdog(size_t n) : slots(n) {}
};

watchdog *active = nullptr;

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now().time_since_epoch())
      .count();
}

[[noreturn]] void end_run(slot_state &slot, size_t seconds) {
  std::string label;
  {
    std::lock_guard<std::mutex> guard(slot.label_lock);
    label = slot.label;
  }
  std::fflush(stdout);
  std::fprintf(stderr, "veritron: test %zu (%s) still running after %zu s: ending the run\n",
               slot.number.load(), label.c_str(), seconds);
  std::fflush(stderr);
  std::_Exit(kTimeoutStatus);
}

void *watch(void *arg) {
  auto *w = static_cast<watchdog *>(arg);
  // Fits in 64 bits: kMaxTimeoutSeconds, 100000000, gives 10^17 ns, below the int64_t limit of
  // about 9.2 * 10^18.
  const int64_t limit_ns = static_cast<int64_t>(w->seconds) * 1000000000;
  std::unique_lock<std::mutex> guard(w->lock);
  while (!w->stop) {
    // The wait releases the lock, which lets stop_watchdog set stop; an early wake-up merely
    // causes one extra check.
    w->wake.wait_for(guard, std::chrono::milliseconds(100));
    const int64_t now = now_ns();
    for (slot_state &slot : w->slots) {
      const int64_t started = slot.started_ns.load();
      if (started >= 0 && now - started > limit_ns) end_run(slot, w->seconds);
    }
  }
  return nullptr;
}

}  // namespace

void start_watchdog(size_t seconds, size_t slots) {
  if (seconds == 0) return;
  active = new watchdog(slots == 0 ? 1 : slots);
  active->seconds = seconds;
  active->running = pthread_create(&active->thread, nullptr, watch, active) == 0;
  if (!active->running)
    std::fprintf(stderr, "veritron: cannot start the watchdog; --timeout has no effect\n");
}

void watch_test(size_t slot, size_t number, const std::string &label) {
  if (active == nullptr || slot >= active->slots.size()) return;
  slot_state &s = active->slots[slot];
  {
    std::lock_guard<std::mutex> guard(s.label_lock);
    s.label = label;
  }
  s.number.store(number);
  // Stored last, so that once watch sees the new start time, the number and label already belong
  // to this test.
  s.started_ns.store(now_ns());
}

void unwatch_test(size_t slot) {
  if (active == nullptr || slot >= active->slots.size()) return;
  active->slots[slot].started_ns.store(-1);
}

void stop_watchdog() {
  if (active == nullptr) return;
  if (active->running) {
    {
      std::lock_guard<std::mutex> guard(active->lock);
      active->stop = true;
    }
    active->wake.notify_all();
    pthread_join(active->thread, nullptr);
  }
  // Only after the join, since the watch thread uses the object until it returns.
  delete active;
  active = nullptr;
}

}  // namespace veritron
