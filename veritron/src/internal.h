// Pieces shared between the sources of the runner; not part of the public interface.
#ifndef VERITRON_SRC_INTERNAL_H
#define VERITRON_SRC_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace veritron {

struct registered_test {
  void (*run)(void);
  std::string label;
};

// The tests in registration order. Registration happens before main, from the programs'
// start-up routines, so the list is built on first use rather than by a static object.
std::vector<registered_test> &registry();

// Index of the runner thread the caller runs on, or -1; set by the runner on its threads.
int64_t current_runner_index();
void set_runner_index(int64_t index);

// Expectations counted since the last reset, over all threads.
struct expectation_counts {
  uint64_t passed;
  uint64_t failed;
};
void reset_expectation_counts();
expectation_counts total_expectation_counts();
// Failed expectations counted on the calling thread since it started (lets the runner tell
// which tests failed, in either kind of run).
uint64_t failed_on_this_thread();

// The decorations the runner uses for its own lines.
enum decoration : int32_t {
  kHkBegin = 0,
  kHkEnd = 1,
  kHkRunning = 2,
  kHkVerdict = 3,
  kHkSummary = 4,
  kHkNote = 5,
  kHkThread = 6,
  kHkSkipped = 7,
};

}  // namespace veritron

#endif  // VERITRON_SRC_INTERNAL_H
