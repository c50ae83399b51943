// Saves the process-wide element order and puts it back when the guard goes, so a test that
// changes it leaves the next test the order it found.
#pragma once

#include "neurons/neurons.h"

namespace neurons_testing {

class EndianGuard {
 public:
  EndianGuard() : saved_(endian) {}
  explicit EndianGuard(bool order) : saved_(endian) { endian = order; }
  ~EndianGuard() { endian = saved_; }
  EndianGuard(const EndianGuard &) = delete;
  EndianGuard &operator=(const EndianGuard &) = delete;

 private:
  bool saved_;
};

}  // namespace neurons_testing
