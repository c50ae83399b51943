// Differences between two timespec instants in seconds, milliseconds and nanoseconds.
#include <cstdint>

#include "neurons/tools_t.h"

namespace {

// Each part's difference is taken in 64-bit integers before it meets floating point.
int64_t seconds_apart(const timespec &t1, const timespec &t0) {
  return static_cast<int64_t>(t1.tv_sec) - static_cast<int64_t>(t0.tv_sec);
}
int64_t nanoseconds_apart(const timespec &t1, const timespec &t0) {
  return static_cast<int64_t>(t1.tv_nsec) - static_cast<int64_t>(t0.tv_nsec);
}

}  // namespace

extern "C" {

double diff_timespec_seconds(struct timespec t1, struct timespec t0) {
  return static_cast<double>(seconds_apart(t1, t0)) +
         static_cast<double>(nanoseconds_apart(t1, t0)) * 1e-9;
}

double diff_timespec_milliseconds(struct timespec t1, struct timespec t0) {
  return static_cast<double>(seconds_apart(t1, t0)) * 1000.0 +
         static_cast<double>(nanoseconds_apart(t1, t0)) * 1e-6;
}

int64_t diff_timespec_nanoseconds(struct timespec t1, struct timespec t0) {
  // In double, as the other two, then truncated toward zero.
  const double ns = static_cast<double>(seconds_apart(t1, t0)) * 1e9 +
                    static_cast<double>(nanoseconds_apart(t1, t0));
  return static_cast<int64_t>(ns);
}

}  // extern "C"
