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

// The components of a sensor's unit step along an angle in degrees: the cosine and sine of the
// angle turned into radians in double and rounded to float. Whole angles from -405 to 405 (every
// angle a vehicle's whole heading and the sensors' offsets of 0 and 45 degrees make) are read
// from a table computed once by the same expression; others are computed.
void ray_steps(float degrees, double &step_x, double &step_y);

// The cosine and sine of a heading in degrees turned into radians in double, as the vehicle's
// motion takes them; whole headings from -359 to 359 from a table computed once alike.
void heading_steps(float degrees, double &cosine, double &sine);

}  // namespace drive::detail
