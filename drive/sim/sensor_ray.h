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

// The sum of squares of the float differences (x - x0, y - y0), added in that order, from which
// a sensor's reading is taken.
float squared_distance(float x, float y, float x0, float y0);

// From this squared distance on (490 units), a reading is capped: the square root is 490 or more
// and so the distance / 10 is 49 or more.
constexpr float kCappedSquaredDistance = 240100.0f;

// walk_probe, except that it may stop early on the track, at a point whose squared distance from
// the start is kCappedSquaredDistance or more, and then returns true: the end of the whole walk
// lies as far at least, so its reading is the capped one. Returns false, with (x, y) the end of
// the whole walk, otherwise.
bool walk_probe_capped(const blocks *m, double step_x, double step_y, float &x, float &y);

// The components of a sensor's unit step along an angle in degrees: the cosine and sine of the
// angle turned into radians in double and rounded to float.
[[gnu::noinline]] void computed_ray_steps(float degrees, double &step_x, double &step_y);

// The cosine and sine of a heading in degrees turned into radians in double, as the vehicle's
// motion takes them.
[[gnu::noinline]] void computed_heading_steps(float degrees, double &cosine, double &sine);

// What one of the two gives for the whole angles from -kMost to kMost degrees, computed once by
// that same out-of-line code, so that an angle from the table and one computed are the same bits.
template <int kMost, void (*kCompute)(float, double &, double &)>
struct whole_angle_table {
  double first[2 * kMost + 1];
  double second[2 * kMost + 1];
  whole_angle_table() {
    for (int d = -kMost; d <= kMost; ++d)
      kCompute(static_cast<float>(d), first[d + kMost], second[d + kMost]);
  }
  // false for an angle that is not whole or lies outside the table (not-a-number included)
  bool find(float degrees, double &a, double &b) const {
    if (!(degrees >= -static_cast<float>(kMost) && degrees <= static_cast<float>(kMost)))
      return false;
    const int d = static_cast<int>(degrees);
    if (static_cast<float>(d) != degrees) return false;
    a = first[d + kMost];
    b = second[d + kMost];
    return true;
  }
};

// computed_ray_steps, whole angles from -405 to 405 (every angle a vehicle's whole heading and
// the sensors' offsets of 0 and 45 degrees make) read from a table.
inline void ray_steps(float degrees, double &step_x, double &step_y) {
  static const whole_angle_table<405, computed_ray_steps> table;
  if (!table.find(degrees, step_x, step_y)) computed_ray_steps(degrees, step_x, step_y);
}

// computed_heading_steps, whole headings from -359 to 359 read from a table.
inline void heading_steps(float degrees, double &cosine, double &sine) {
  static const whole_angle_table<359, computed_heading_steps> table;
  if (!table.find(degrees, cosine, sine)) computed_heading_steps(degrees, cosine, sine);
}

}  // namespace drive::detail
