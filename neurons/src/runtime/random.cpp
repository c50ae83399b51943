// Pseudo-random numbers: one process-wide sequence of the C library's generator, seeded at the
// first xrand call, and a small fixed linear congruential sequence.
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "neurons/runtime/seed.h"
#include "neurons/tools_t.h"

namespace {

std::once_flag seeded;  // several runner threads may make the first call at once
int xi = 0;             // state of the linear congruential sequence

}  // namespace

extern "C" {

int xrand(void) {
  std::call_once(seeded, [] { std::srand(static_cast<unsigned int>(std::time(nullptr))); });
  return std::rand();
}

int irand(void) {
  xi = (xi * 4095 + 511) % 131071;
  return xi;
}

void neurons_seed(unsigned seed) {
  // Spend the clock seed first, so a later first xrand cannot overwrite this one.
  std::call_once(seeded, [] {});
  std::srand(seed);
}

float frand(void) { return static_cast<float>(std::rand()) / 2147483648.0f; }

}  // extern "C"
