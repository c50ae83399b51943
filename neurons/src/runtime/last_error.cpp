// The calling thread's last-error text.
#include "neurons/runtime/errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/detail/last_error.h"

namespace {

// Each thread has its own buffer, so a failure on one thread cannot overwrite another's text. It
// starts empty, and vsnprintf cuts longer messages at 511 characters plus the terminator.
thread_local char last_error[512] = "";

}  // namespace

namespace neurons::detail {

void set_last_error(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(last_error, sizeof last_error, format, args);
  va_end(args);
}

void report_refusal(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(last_error, sizeof last_error, format, args);
  va_end(args);
  std::fprintf(stderr, "%s\n", last_error);
}

void set_last_error_errno(const char *operation, const char *path, int errnum) {
  set_last_error("%s: %s: %s", operation, path, std::strerror(errnum));
}

}  // namespace neurons::detail

extern "C" {

// Hands out the buffer itself, so the calling thread's next message changes the text behind this
// pointer.
const char *neurons_last_error(void) { return last_error; }

}  // extern "C"
