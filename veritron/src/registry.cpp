// Registration of tests and the runner-thread index.
#include <cstdio>

#include "internal.h"
#include "veritron/veritron.h"

namespace veritron {

// Holds the one list of tests, to which append_func adds at the back so that a test's number is
// its index in registration order, and a per-thread runner index that id_of_thread_executed reads.
std::vector<registered_test> &registry() {
  static std::vector<registered_test> tests;
  return tests;
}

namespace {
thread_local int64_t runner_index = -1;
}  // namespace

int64_t current_runner_index() { return runner_index; }
void set_runner_index(int64_t index) { runner_index = index; }

}  // namespace veritron

void append_func(void (*test)(void), const char *label) {
  // A null function takes no number: the next test registered gets the number it would have had.
  if (test == nullptr) {
    std::fprintf(stderr, "append_func: null test function for label \"%s\" not registered\n",
                 label ? label : "");
    return;
  }
  veritron::registry().push_back({test, label ? label : ""});
}

int64_t id_of_thread_executed(void) { return veritron::current_runner_index(); }
