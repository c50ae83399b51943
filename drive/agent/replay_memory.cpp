// The ring of transitions and the uniform slot draws.
#include "agent/replay_memory.h"

#include <cstdlib>
#include <cstring>

#include "agent/state_bytes.h"

namespace drive {

// Keeps transitions in parallel arrays that share a slot index, with slot k's sensor rows starting
// at k * width_. Both kinds of push write at next_ and move it on, save and load carry the arrays
// with both counters, and uniform_index picks a number below n. A capacity of 0 becomes 1, so the
// wrap in push never divides by zero.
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
  // Once the return arrays exist, a plain push must clear its slot, or the overwritten
  // transition's return would stay beside the new one.
  if (!returns_.empty()) {
    returns_[next_] = 0.0f;
    discounts_[next_] = 0.0f;
  }
  // With capacity 3, pushes fill slots 0, 1, 2, then 0 again, while filled_ stays at 3.
  next_ = (next_ + 1) % capacity();
  if (filled_ < capacity()) ++filled_;
}

void replay_memory::push_return(const float *before, int32_t action, float ret, float discount,
                                bool ended, const float *after) {
  if (returns_.empty()) {
    returns_.assign(capacity(), 0.0f);
    discounts_.assign(capacity(), 0.0f);
  }
  // The slot is noted first because push moves next_ on; the two values go in after it because
  // push zeroes them.
  const size_t k = next_;
  push(before, action, 0, ended, after);
  returns_[k] = ret;
  discounts_[k] = discount;
}

// load reads these fields in the same order, so the two must change together.
void replay_memory::save(std::string &out) const {
  byte_writer w(out);
  w.put<uint64_t>(capacity());
  w.put<uint64_t>(width_);
  w.put<uint64_t>(filled_);
  w.put<uint64_t>(next_);
  w.put_vector(before_);
  w.put_vector(after_);
  w.put_vector(actions_);
  w.put_vector(rewards_);
  w.put_vector(ended_);
  w.put_vector(returns_);  // empty unless n-step transitions were pushed
  w.put_vector(discounts_);
}

bool replay_memory::load(const std::string &bytes) {
  byte_reader r(bytes.data(), bytes.size());
  const auto capacity_was = r.get<uint64_t>();
  const auto width_was = r.get<uint64_t>();
  const auto filled = r.get<uint64_t>();
  const auto next = r.get<uint64_t>();
  if (!r.ok() || capacity_was != capacity() || width_was != width_ || filled > capacity() ||
      next >= capacity())
    return false;
  // Everything is read into locals and swapped in only after the last check, so a failed load
  // leaves the ring as it was.
  std::vector<float> before(before_.size()), after(after_.size());
  std::vector<int32_t> actions(actions_.size());
  std::vector<int64_t> rewards(rewards_.size());
  std::vector<unsigned char> ended(ended_.size());
  r.get_array(before.data(), before.size());
  r.get_array(after.data(), after.size());
  r.get_array(actions.data(), actions.size());
  r.get_array(rewards.data(), rewards.size());
  r.get_array(ended.data(), ended.size());
  std::vector<float> returns = r.get_vector<float>();
  std::vector<float> discounts = r.get_vector<float>();
  if (!r.ok() || !r.at_end() || returns.size() != discounts.size() ||
      (!returns.empty() && returns.size() != capacity()))
    return false;
  returns_.swap(returns);
  discounts_.swap(discounts);
  before_.swap(before);
  after_.swap(after);
  actions_.swap(actions);
  rewards_.swap(rewards);
  ended_.swap(ended);
  filled_ = filled;
  next_ = next;
  return true;
}

size_t uniform_index(size_t n, uniform_source draw) {
  const unsigned long span = static_cast<unsigned long>(RAND_MAX) + 1;
  // the largest multiple of n that fits in the span: draws at or above it would favour the
  // small values
  const unsigned long limit = span - span % n;
  unsigned long r = 0;
  // For example, with RAND_MAX 2147483647 and n 10, limit is 2147483640 and the top eight values
  // are drawn again.
  do {
    r = static_cast<unsigned long>(draw());
  } while (r >= limit);
  return static_cast<size_t>(r % n);
}

}  // namespace drive
