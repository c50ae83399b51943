// A probe's walk finds the same first point off the track as one that asks every block at every
// step, with much less work: the block that held the last point is asked first, and stretches of
// steps whose points are known in advance are skipped.
//
// Why a stretch is known in advance: a step rounds c + s (c a float component, s the step) first
// to double, then to float. While c + s stays among the floats of c's exponent (its binade, 2^k
// <= |c| < 2^(k+1)), the double rounding falls below every bit c has, so it rounds s alone; the
// float rounding then adds a whole number of c's last-bit units, the same for every c of the
// binade, unless the rounded s sits exactly half-way between two such numbers (then the even
// neighbour wins, and which one that is depends on c). So, away from such a tie, every step
// within the binade adds the same amount, and the n-th point is the start plus n times it.
#include "sensor_ray.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace drive::detail {

namespace {

// Unit steps taken one by one between two tries to skip a stretch.
constexpr int kStepsBetweenSkips = 16;
// At most this many steps are skipped at once, so that the skipped distance stays exact.
constexpr double kMostSkipped = 16777216.0;  // 2^24

// The point (x, y) lies in block i of a two-axis map, faces included.
bool holds(const blocks *m, size_t i, float x, float y) {
  const float *lo = m->lower[i]->x;
  const float *hi = m->upper[i]->x;
  return lo[0] <= x && x <= hi[0] && lo[1] <= y && y <= hi[1];
}

// Some block holds (x, y): the block of the last hit is tried first, since a probe walking in
// unit steps mostly stays where it was; only when it has left that block are the others asked.
// held becomes the block that holds the point, when one does.
bool on_track(const blocks *m, float x, float y, size_t &held) {
  if (held < m->nb_blocks && holds(m, held, x, y)) return true;
  for (size_t i = 0; i < m->nb_blocks; ++i) {
    if (holds(m, i, x, y)) {
      held = i;
      return true;
    }
  }
  return false;
}

// The values around c from which every step of at most one unit adds the same amount: c's
// binade, kept 2 units clear of its ends so that neither the exact sum nor its double rounding
// leaves it. None for |c| < 4 (the binades there are too narrow to gain anything), NaN or
// infinity, or a c within 2 units of its binade's ends.
bool steady_range(float c, double &low, double &high) {
  const double a = std::fabs(static_cast<double>(c));
  if (!(a >= 4.0 && a < 0x1p100)) return false;
  int e = 0;
  std::frexp(a, &e);  // 2^(e-1) <= a < 2^e
  const double inner = std::ldexp(1.0, e - 1) + 2.0;
  const double outer = std::ldexp(1.0, e) - 2.0;
  if (a < inner || a > outer) return false;
  low = c > 0 ? inner : -outer;
  high = c > 0 ? outer : -inner;
  return true;
}

// The step s from c (in its steady range) adds an amount that is not an exact half-way case of
// the float rounding, so it is the same from every point of the range.
bool rounds_without_tie(float c, double s) {
  const auto cd = static_cast<double>(c);
  int e = 0;
  std::frexp(std::fabs(cd), &e);
  const double added = (cd + s) - cd;              // exact: both lie in c's binade
  const double units = std::ldexp(added, 24 - e);  // in units of c's last bit, exact
  return units - std::floor(units) != 0.5;
}

// How many steps of d from c keep c + n d within [low, high] (c lies there); no limit for d = 0.
double steps_within(double c, double d, double low, double high) {
  if (d > 0) return std::floor((high - c) / d);
  if (d < 0) return std::floor((c - low) / -d);
  return kMostSkipped;
}

// Moves the probe (x, y), which box [lo, hi] holds, over the steps whose points are known in
// advance, to the last such point that the box still holds. The walk would have found every point
// skipped on the track and walked on from it.
void skip_steady_steps(const float *lo, const float *hi, double step_x, double step_y, float &x,
                       float &y) {
  double xl = 0, xh = 0, yl = 0, yh = 0;
  if (!steady_range(x, xl, xh) || !steady_range(y, yl, yh)) return;
  if (!rounds_without_tie(x, step_x) || !rounds_without_tie(y, -step_y)) return;
  const double dx = static_cast<double>(static_cast<float>(x + step_x)) - x;
  const double dy = static_cast<double>(static_cast<float>(y - step_y)) - y;
  if (dx == 0 && dy == 0) return;  // a probe that never moves: nothing to skip to
  xl = std::max(xl, static_cast<double>(lo[0]));
  xh = std::min(xh, static_cast<double>(hi[0]));
  yl = std::max(yl, static_cast<double>(lo[1]));
  yh = std::min(yh, static_cast<double>(hi[1]));
  double n = std::min({steps_within(x, dx, xl, xh), steps_within(y, dy, yl, yh), kMostSkipped});
  // the division may round up past the last point inside; the points move monotonically, so
  // the last one inside is found by stepping back
  const auto inside = [&](double k) {
    const double px = x + k * dx;
    const double py = y + k * dy;
    return xl <= px && px <= xh && yl <= py && py <= yh;
  };
  while (n > 0 && !inside(n)) n -= 1;
  if (!(n > 0)) return;
  x = static_cast<float>(x + n * dx);
  y = static_cast<float>(y + n * dy);
}

}  // namespace

void walk_probe(const blocks *m, double step_x, double step_y, float &x, float &y) {
  size_t held = m->nb_blocks;
  while (on_track(m, x, y, held)) {
    // inside the block that held the probe, no other block needs a look
    const float *lo = m->lower[held]->x;
    const float *hi = m->upper[held]->x;
    int until_skip = 0;
    do {
      if (until_skip-- == 0) {
        skip_steady_steps(lo, hi, step_x, step_y, x, y);
        until_skip = kStepsBetweenSkips;
      }
      x = static_cast<float>(x + step_x);
      y = static_cast<float>(y - step_y);
    } while (holds(m, held, x, y));
  }
}

}  // namespace drive::detail
