// Whether the learning loops print their closing lines on standard output.
#include "neurons/runtime/verbose.h"

#include <atomic>

namespace {

std::atomic<bool> verbose_setting{true};

}  // namespace

extern "C" {

void neurons_set_verbose(int on) { verbose_setting.store(on != 0, std::memory_order_relaxed); }

int neurons_verbose(void) { return verbose_setting.load(std::memory_order_relaxed) ? 1 : 0; }

}  // extern "C"
