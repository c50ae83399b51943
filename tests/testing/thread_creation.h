// Thread creation seen from a test. The executable's own pthread_create comes first in symbol
// lookup, so the library's calls reach it: a test may watch the records handed to workers, or
// refuse a creation as a system short of threads would. Include it in one source of an
// executable only (it defines pthread_create).
#pragma once

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace neurons_testing {

// Asked with each new worker's argument; false refuses that creation. Null lets all through.
inline std::atomic<bool (*)(void *)> creation_filter{nullptr};

// Installs a filter for one scope.
class creation_filter_scope {
 public:
  explicit creation_filter_scope(bool (*f)(void *)) { creation_filter.store(f); }
  ~creation_filter_scope() { creation_filter.store(nullptr); }
  creation_filter_scope(const creation_filter_scope &) = delete;
  creation_filter_scope &operator=(const creation_filter_scope &) = delete;
};

}  // namespace neurons_testing

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attr,
                              void *(*routine)(void *), void *arg) noexcept {
  using create_fn = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
  static const auto next = reinterpret_cast<create_fn>(dlsym(RTLD_NEXT, "pthread_create"));
  const auto filter = neurons_testing::creation_filter.load();
  if (filter != nullptr && !filter(arg)) return EAGAIN;
  return next(thread, attr, routine, arg);
}
