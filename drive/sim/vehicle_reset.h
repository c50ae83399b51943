// The vehicle's reset with its three draws (x, y, heading) taken from a source the caller names,
// so that an environment with a random stream of its own places the vehicle exactly where reset
// does after the process-wide stream would have given the same numbers.
#pragma once

#include "sim/vehicle.h"

namespace drive::detail {

// One draw: a non-negative number as xrand gives it.
using start_draw = int (*)(void *context);

// reset(v), with every xrand() of it replaced by draw(context), in the same order.
void reset_drawing(vehicle *v, start_draw draw, void *context);

}  // namespace drive::detail
