// The ring of transitions and the uniform slot draws.
#include "agent/replay_memory.h"

#include <cstdlib>
#include <cstring>

namespace drive {

replay_memory::replay_memory(size_t capacity, size_t width)
    : width_(width),
      before_((capacity == 0 ? 1 : capacity) * width),
      after_((capacity == 0 ? 1 : capacity) * width),
      actions_(capacity == 0 ? 1 : capacity),
      rewards_(capacity == 0 ? 1 : capacity),
      ended_(capacity == 0 ? 1 : capacity) {}

void replay_memory::push(const float *before, int32_t action, int64_t reward, bool ended,
                         const float *after) {
  std::memcpy(&before_[next_ * width_], before, width_ * sizeof(float));
  std::memcpy(&after_[next_ * width_], after, width_ * sizeof(float));
  actions_[next_] = action;
  rewards_[next_] = reward;
  ended_[next_] = ended ? 1 : 0;
  if (!returns_.empty()) {
    returns_[next_] = 0.0f;
    discounts_[next_] = 0.0f;
  }
  next_ = (next_ + 1) % capacity();
  if (filled_ < capacity()) ++filled_;
}

void replay_memory::push_return(const float *before, int32_t action, float ret, float discount,
                                bool ended, const float *after) {
  if (returns_.empty()) {
    returns_.assign(capacity(), 0.0f);
    discounts_.assign(capacity(), 0.0f);
  }
  const size_t k = next_;
  push(before, action, 0, ended, after);
  returns_[k] = ret;
  discounts_[k] = discount;
}

size_t uniform_index(size_t n, uniform_source draw) {
  const unsigned long span = static_cast<unsigned long>(RAND_MAX) + 1;
  // the largest multiple of n that fits in the span: draws at or above it would favour the
  // small values
  const unsigned long limit = span - span % n;
  unsigned long r = 0;
  do {
    r = static_cast<unsigned long>(draw());
  } while (r >= limit);
  return static_cast<size_t>(r % n);
}

}  // namespace drive
