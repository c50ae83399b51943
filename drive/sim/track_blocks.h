// The block map of a learning track, for the callers that build a vehicle on one of the tracks
// without a whole training run (benchmarks, tests).
#pragma once

#include "agent/learning_runs.h"
#include "sim/vehicle.h"

namespace drive {

// A new map of the track's blocks, in the track's order, with its bounding box computed.
blocks *track_blocks(const learning_track &t);

}  // namespace drive
