// The replay memory of the learner: a ring of the last N transitions the vehicle made (sensors
// before, action, reward, whether the episode ended, sensors after), held in storage sized once at
// creation, and uniform draws of slots over what it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace drive {

class replay_memory {
 public:
  // A ring of `capacity` transitions (at least 1) of `width` sensor readings each.
  replay_memory(size_t capacity, size_t width);

  size_t capacity() const { return actions_.size(); }
  size_t width() const { return width_; }
  size_t size() const { return filled_; }     // transitions held, at most capacity()
  size_t next_slot() const { return next_; }  // the slot the next push overwrites

  // Stores one transition in the next slot, overwriting the oldest once the ring is full.
  void push(const float *before, int32_t action, int64_t reward, bool ended, const float *after);
  // The same for a transition of several steps: its discounted return (the value itself when it
  // ended) and the discount of the state after it. The memory keeps these beside the reward
  // (which is then 0), in storage it makes at the first such push.
  void push_return(const float *before, int32_t action, float ret, float discount, bool ended,
                   const float *after);

  // The transition in slot k (k < size()); slots are positions in the ring, not ages.
  const float *before(size_t k) const { return &before_[k * width_]; }
  const float *after(size_t k) const { return &after_[k * width_]; }
  int32_t action(size_t k) const { return actions_[k]; }
  int64_t reward(size_t k) const { return rewards_[k]; }
  bool ended(size_t k) const { return ended_[k] != 0; }
  // Of a slot written by push_return (0 for one written by push).
  float step_return(size_t k) const { return returns_.empty() ? 0.0f : returns_[k]; }
  float discount(size_t k) const { return discounts_.empty() ? 0.0f : discounts_[k]; }

  // The whole ring as bytes (what it holds, where the next push goes), and back into a memory of
  // the same capacity and width: false, the memory unchanged, when the bytes are not such a ring.
  void save(std::string &out) const;
  bool load(const std::string &bytes);

 private:
  size_t width_;
  size_t filled_ = 0;
  size_t next_ = 0;
  std::vector<float> before_;
  std::vector<float> after_;
  std::vector<int32_t> actions_;
  std::vector<int64_t> rewards_;
  std::vector<unsigned char> ended_;
  std::vector<float> returns_;    // empty until the first push_return
  std::vector<float> discounts_;
};

// A generator of whole numbers spread uniformly over [0, RAND_MAX], as xrand is.
using uniform_source = int (*)();

// A whole number spread uniformly over [0, n) (n >= 1): draws from the source are taken modulo n,
// and a draw from the incomplete last stretch of [0, RAND_MAX] is drawn again, so every value is
// exactly as likely as every other.
size_t uniform_index(size_t n, uniform_source draw);

}  // namespace drive
