// The walk of a sensor's probe over the track: from a point, unit steps along a heading until no
// block holds the probe. Each step adds the step's components to the probe's in double and
// stores them as float, as a coordinate holds them.
#pragma once

#include "sim/vehicle.h"

namespace drive::detail {

// Walks the probe from (x, y) on a two-axis map, step_x added to x and step_y taken from y at
// every step, while some block holds it (faces included); (x, y) becomes the first point that
// no block holds. A point no block holds stays where it is.
void walk_probe(const blocks *m, double step_x, double step_y, float &x, float &y);

}  // namespace drive::detail
