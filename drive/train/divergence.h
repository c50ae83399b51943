// A training run that diverges stops at once: after every step the main network's outputs (the
// action values of the step's state) are checked, and the first not-a-number or infinite value
// ends the run before anything is written from the broken networks.
#pragma once

#include <cstdint>
#include <string>

#include "agent/learn_to_drive.h"

namespace drive {

// The status drive_train ends with when its networks diverged.
constexpr int kDivergedStatus = 3;

// Where a run diverged.
struct divergence {
  bool found = false;
  uint64_t step = 0;        // the run's step whose outputs were not finite, from 1
  uint64_t episode = 0;     // from 0, as the CSV counts
  float learning_rate = 0;  // main's, in force at that step
};

// The last layer of the network whose first layer is first.
const neurons_TYPE_FLOAT *last_layer_of(const neurons_TYPE_FLOAT *first);

// True when every value of the layer's output is a finite number (a layer without an output
// counts as finite).
bool outputs_finite(const neurons_TYPE_FLOAT *layer);

// The one line a diverged run ends with, without its line break: where it happened, the rate in
// force and what to try instead.
std::string divergence_line(const divergence &d);

}  // namespace drive
