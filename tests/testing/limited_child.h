// A child process for tests that must survive what could end or hang the process: a load under
// a small address-space limit, an open that could block. The child reports only its exit status.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <thread>

namespace neurons_testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitized = true;  // the sanitizers reserve more address space than any limit
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif
#else
inline constexpr bool sanitized = false;
#endif

// The status in_limited_child gives for a child that did not end within its 20 s.
inline constexpr int child_timed_out = 100;

// Runs `body` in a child process, with the address space limited to what it already uses plus
// `extra_bytes` (no limit when 0), for at most 20 s; the child's exit status (3 when the limit
// cannot be set, 4 when an exception left the body), child_timed_out, or 128 + the signal that
// ended it.
inline int in_limited_child(size_t extra_bytes, const std::function<int()> &body) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (extra_bytes != 0) {
      long pages = 0;
      if (std::FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
      }
      rlimit limit{};
      limit.rlim_cur = limit.rlim_max =
          static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + extra_bytes;
      if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    }
    // Nothing may leave the child but its status: not an exception, not the rest of the tests.
    int status = 4;
    try {
      status = body();
    } catch (...) {
    }
    _exit(status);
  }
  for (int waited = 0; waited < 2000; ++waited) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return child_timed_out;
}

}  // namespace neurons_testing
