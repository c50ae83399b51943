// The random stream of one's own, by the C library's state switch.
#include "train/private_random.h"

#include <cstdlib>
#include <cstdint>
#include <cstring>

namespace drive {

private_random_stream::private_random_stream() : saved_(initstate(1u, state_, sizeof state_)) {}

private_random_stream::~private_random_stream() { setstate(saved_); }

}  // namespace drive

namespace drive {

namespace {

// The process's state: the size of the C library's default state, so it draws alike.
constexpr size_t kStateSize = 128;
alignas(8) char process_state[kStateSize];
bool adopted = false;

}  // namespace

void adopt_process_random() {
  if (adopted) return;
  initstate(1u, process_state, kStateSize);
  adopted = true;
}

std::string save_process_random() {
  adopt_process_random();
  // switching to the state it is already in writes its position into its bytes, and changes
  // nothing else
  setstate(process_state);
  return std::string(process_state, kStateSize);
}

bool restore_process_random(const std::string &bytes) {
  if (bytes.size() != kStateSize) return false;
  // the first word tells the kind of state (the default's: 3, a degree of 31) and its position
  int32_t head = 0;
  std::memcpy(&head, bytes.data(), sizeof head);
  constexpr int32_t kKinds = 5, kDefaultKind = 3, kDegree = 31;
  if (head < 0 || head % kKinds != kDefaultKind || head / kKinds >= kDegree) return false;
  adopt_process_random();
  // away from the state (which writes its position into it), the bytes in, and back to it
  alignas(8) static char aside[kStateSize];
  initstate(1u, aside, kStateSize);
  std::memcpy(process_state, bytes.data(), kStateSize);
  setstate(process_state);
  return true;
}

}  // namespace drive
