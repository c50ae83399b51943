// The inline limit seen from a test: a scope that sets it and puts the previous value back, and the
// limits every threaded operation must agree across: 0 (the literal thread per worker for
// everything), 1 (threads for all work, split the way large work is: contractions with fewer rows
// than workers along their other axis), the built-in default, and the largest (everything on the
// calling thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/detail/workers.h"
#include "neurons/runtime/scheduling.h"

namespace neurons_testing {

class inline_limit_scope {
 public:
  explicit inline_limit_scope(size_t limit) : saved_(neurons_inline_limit()) {
    neurons_set_inline_limit(limit);
  }
  ~inline_limit_scope() { neurons_set_inline_limit(saved_); }
  inline_limit_scope(const inline_limit_scope &) = delete;
  inline_limit_scope &operator=(const inline_limit_scope &) = delete;

 private:
  size_t saved_;
};

inline const std::vector<size_t> &limits_to_compare() {
  static const std::vector<size_t> limits = {0, 1, neurons::detail::default_inline_limit, SIZE_MAX};
  return limits;
}

inline std::string limit_name(size_t limit) {
  return limit == SIZE_MAX ? "limit=max" : "limit=" + std::to_string(limit);
}

}  // namespace neurons_testing
