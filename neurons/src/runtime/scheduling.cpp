// The inline limit: the work below which a threaded operation runs its ranges on the calling
// thread.
#include "neurons/runtime/scheduling.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "runtime/detail/workers.h"

namespace neurons::detail {
namespace {

// The value of NEURONS_INLINE_LIMIT, or the default when it is unset or not a decimal count.
size_t limit_from_environment() {
  const char *text = std::getenv("NEURONS_INLINE_LIMIT");
  if (text == nullptr) return default_inline_limit;
  bool digits = *text != '\0';
  for (const char *p = text; *p != '\0'; ++p) digits = digits && *p >= '0' && *p <= '9';
  errno = 0;
  const unsigned long long value = digits ? std::strtoull(text, nullptr, 10) : 0;
  if (!digits || errno == ERANGE || value > SIZE_MAX) {
    std::fprintf(stderr,
                 "NEURONS_INLINE_LIMIT: \"%s\" is not a decimal count of work units; using the "
                 "default %zu\n",
                 text, default_inline_limit);
    return default_inline_limit;
  }
  return static_cast<size_t>(value);
}

std::atomic<size_t> &limit() {
  static std::atomic<size_t> value{limit_from_environment()};
  return value;
}

}  // namespace

size_t inline_limit() { return limit().load(std::memory_order_relaxed); }

}  // namespace neurons::detail

extern "C" {
void neurons_set_inline_limit(size_t value) {
  neurons::detail::limit().store(value, std::memory_order_relaxed);
}
size_t neurons_inline_limit(void) { return neurons::detail::inline_limit(); }
}
