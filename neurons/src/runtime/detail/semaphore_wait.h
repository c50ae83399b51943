// Waiting on a POSIX semaphore without losing the wait to a signal: sem_wait returns early with
// EINTR when a signal handler runs, and a caller that took that as its wake-up would run ahead of
// the thread it waits for.
#pragma once

#include <semaphore.h>

#include <cerrno>

namespace neurons::detail {

inline void semaphore_wait(sem_t *s) {
  while (sem_wait(s) != 0 && errno == EINTR) {
  }
}

}  // namespace neurons::detail
