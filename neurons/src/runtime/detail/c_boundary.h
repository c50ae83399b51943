// The edge of the C interface for the library's additions: no C++ exception passes it. The body
// runs with recoverable allocation, so a failed allocation anywhere below returns the addition's
// failure result with "<operation>: out of memory" as the calling thread's last error, instead of
// ending the process; any other exception gives its text the same way.
#pragma once

#include <exception>
#include <new>

#include "runtime/detail/alloc.h"
#include "runtime/detail/last_error.h"

namespace neurons::detail {

template <typename R, typename Body>
R guard_c_boundary(const char *operation, R failure, Body &&body) noexcept {
  try {
    recoverable_allocation scope;
    return body();
  } catch (const std::bad_alloc &) {
    set_last_error("%s: out of memory", operation);
  } catch (const std::exception &e) {
    set_last_error("%s: %s", operation, e.what());
  } catch (...) {
    set_last_error("%s: an unexpected failure", operation);
  }
  return failure;
}

}  // namespace neurons::detail
