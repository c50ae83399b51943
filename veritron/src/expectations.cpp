// Expectation checks and their counts.
#include <atomic>

#include "internal.h"
#include "veritron/veritron.h"

namespace veritron {
namespace {

std::atomic<uint64_t> passed{0};
std::atomic<uint64_t> failed{0};
thread_local uint64_t failed_here = 0;

bool count(bool holds) {
  if (holds) {
    passed.fetch_add(1, std::memory_order_relaxed);
  } else {
    failed.fetch_add(1, std::memory_order_relaxed);
    ++failed_here;
  }
  return holds;
}

}  // namespace

void reset_expectation_counts() {
  passed.store(0);
  failed.store(0);
}

expectation_counts total_expectation_counts() { return {passed.load(), failed.load()}; }

uint64_t failed_on_this_thread() { return failed_here; }

}  // namespace veritron

bool expected_true_f(bool value) { return veritron::count(value); }
bool expected_false_f(bool value) { return veritron::count(!value); }
// The name is what the report pattern prints; the runner already knows which test is running.
bool expected_true_f_name(bool value, const char *) { return veritron::count(value); }
bool expected_false_f_name(bool value, const char *) { return veritron::count(!value); }
