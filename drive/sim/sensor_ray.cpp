// A probe's walk finds the same first point off the track as one that asks every block at every
// step, with much less work: the block that held the last point is asked first, and stretches of
// steps whose points are known in advance are skipped.
//
// Why a stretch is known in advance: a step rounds c + s (c a float component, s the step, at
// most 1 in size) first to double, then to float. Take the closed binade B = [2^k, 2^(k+1)] of c
// (negated for a negative c); on B the floats lie on a uniform grid of u = 2^(k-23) and the
// doubles on a uniform grid far below c's last bit. While c + s lies in B, the double rounding
// therefore rounds s alone, to some s', and the float rounding adds to c a whole number of u,
// the same for every c of B unless s' / u is exactly a half (then the sum rounds to the even
// neighbour, and which one that is depends on c). So, away from such a tie, every step whose sum
// stays in B adds the same amount d, and the n-th point is exactly c + n d.
#include "sim/sensor_ray.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace drive::detail {

namespace {


// (The helpers of the walk are inlined into it: called once or twice per box, their calls and
// the spills around them cost as much as their work.)

// Unit steps taken one by one after a try to skip that could not skip for a lasting reason (a
// tie, a component at zero), before the next try.
constexpr int kStepsAfterLastingMiss = 16;
// At most this many steps are skipped at once, so that every skipped point is exact in double.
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

// One component of the probe on its walk: where it starts, its step, and what a step adds.
struct component {
  double c;    // the start
  double s;    // the step added
  double d;    // what one step adds to c in float
  double low;  // c's closed binade [low, high]
  double high;
  double unit;  // the float grid on it
  double per_unit;  // 1 / unit, a power of two too
};

// 2^k as a double, for the exponents of normal floats.
double power_of_two(int k) { return std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52); }

// c's closed binade and its grid; false for zero, subnormal, infinite or not-a-number values.
[[gnu::always_inline]] inline bool find_binade(float c, component &p) {
  const int biased = static_cast<int>((std::bit_cast<uint32_t>(c) >> 23) & 0xffu);
  if (biased == 0 || biased == 0xff) return false;
  const double magnitude = power_of_two(biased - 127);
  p.unit = power_of_two(biased - 127 - 23);
  p.per_unit = power_of_two(127 + 23 - biased);
  p.low = c > 0 ? magnitude : -2 * magnitude;
  p.high = c > 0 ? 2 * magnitude : -magnitude;
  return true;
}

// What a try to skip found for one component.
enum class steadiness {
  steady,    // every step adds d while its sum stays in the binade
  crossing,  // this step's sum leaves the binade: try again after it
  lasting,   // no steady step here for a while (a tie, a component at zero)
};

// The step of one component from c: what it adds, and whether it adds that from every point of
// c's binade (no half-way case of the float rounding).
[[gnu::always_inline]] inline steadiness find_steady_step(float c, double s,
                                                          component &p) {
  if (!find_binade(c, p)) return steadiness::lasting;
  p.c = c;
  p.s = s;
  const double sum = p.c + s;
  if (!(p.low < sum && sum < p.high)) return steadiness::crossing;
  const double rounded = sum - p.c;           // exact: both lie in the binade
  const double units = rounded * p.per_unit;  // exact: a power of two
  if (units - std::floor(units) == 0.5) return steadiness::lasting;
  p.d = static_cast<double>(static_cast<float>(sum)) - p.c;  // exact, likewise
  return steadiness::steady;
}

// How many steps n the component takes with its sums c + n d + s in its binade, for every n
// below the count. A sum computed in double that lies strictly inside the binade's ends comes
// from an exact sum inside them, since the ends are doubles and rounding keeps order.
[[gnu::always_inline]] inline double steady_steps(const component &p) {
  if (p.d == 0) return kMostSkipped;  // it does not move: every step adds the same 0
  const double room = p.s > 0 ? p.high - p.s - p.c : p.c + p.s - p.low;
  double n = std::min(std::floor(room / std::fabs(p.d)), kMostSkipped);
  const auto inside = [&](double k) {
    const double sum = (p.c + k * p.d) + p.s;
    return p.low < sum && sum < p.high;
  };
  // the division rounds: step back to the last sum inside (a step or two at most)
  for (int tries = 0; n >= 0 && !inside(n); ++tries) {
    if (tries == 4) return 0;
    n -= 1;
  }
  return n + 1;
}

// How many steps of d from c keep c + n d within [lo, hi] (c lies there).
double steps_within(const component &p, float lo, float hi) {
  if (p.d > 0) return std::floor((hi - p.c) / p.d);
  if (p.d < 0) return std::floor((p.c - lo) / -p.d);
  return kMostSkipped;
}

// Moves the probe (x, y), which box [lo, hi] holds, over the steps whose points are known in
// advance, to the last such point that the box still holds; the walk would have found every
// point skipped on the track and walked on from it. Returns after how many single steps the
// next try is worth making.
[[gnu::always_inline]] inline int skip_steady_steps(const float *lo, const float *hi, double step_x,
                                                    double step_y, float &x, float &y) {
  component px{};
  component py{};
  const steadiness sx = find_steady_step(x, step_x, px);
  const steadiness sy = find_steady_step(y, -step_y, py);
  if (sx == steadiness::lasting || sy == steadiness::lasting) return kStepsAfterLastingMiss;
  if (sx == steadiness::crossing || sy == steadiness::crossing) return 1;
  if (px.d == 0 && py.d == 0) return kStepsAfterLastingMiss;  // a probe that never moves
  double n = std::min({steady_steps(px), steady_steps(py), steps_within(px, lo[0], hi[0]),
                       steps_within(py, lo[1], hi[1])});
  // the divisions round: step back to the last point inside the box
  const auto inside = [&](double k) {
    const double qx = px.c + k * px.d;
    const double qy = py.c + k * py.d;
    return lo[0] <= qx && qx <= hi[0] && lo[1] <= qy && qy <= hi[1];
  };
  for (int tries = 0; n > 0 && !inside(n); ++tries) {
    if (tries == 4) return 1;
    n -= 1;
  }
  if (n > 0) {
    x = static_cast<float>(px.c + n * px.d);
    y = static_cast<float>(py.c + n * py.d);
  }
  // the next step crosses into another binade or out of the box: try again right after it
  return 1;
}

// The walk of walk_probe; with kCapped, it also stops at the first try to skip whose point lies
// far enough from (x0, y0) that the reading is capped, and says so. Stopping there gives the
// reading of the whole walk: the walk moves each coordinate one way only (a step rounds to a
// float on the side of the step, or stays), so |x - x0| and |y - y0| as floats, their squares
// and the sum the reading takes never shrink along it, and its end lies as far at least.
template <bool kCapped>
[[gnu::always_inline]] inline bool walk(const blocks *m, double step_x, double step_y, float &x_io,
                                        float &y_io, float x0, float y0) {
  // the probe and its box in locals: through the references every step would be stored and
  // read back, since they might be the map's own floats
  float x = x_io;
  float y = y_io;
  size_t held = m->nb_blocks;
  bool capped = false;
  while (on_track(m, x, y, held)) {
    // inside the block that held the probe, no other block needs a look
    const float lo[2] = {m->lower[held]->x[0], m->lower[held]->x[1]};
    const float hi[2] = {m->upper[held]->x[0], m->upper[held]->x[1]};
    int until_skip = 0;
    do {
      if (until_skip == 0) {
        if (kCapped && squared_distance(x, y, x0, y0) >= kCappedSquaredDistance) {
          capped = true;
          break;
        }
        until_skip = skip_steady_steps(lo, hi, step_x, step_y, x, y);
      }
      --until_skip;
      x = static_cast<float>(x + step_x);
      y = static_cast<float>(y - step_y);
    } while (lo[0] <= x && x <= hi[0] && lo[1] <= y && y <= hi[1]);
    if (capped) break;
  }
  x_io = x;
  y_io = y;
  return capped;
}

}  // namespace

float squared_distance(float x, float y, float x0, float y0) {
  const float dx = x - x0;
  const float dy = y - y0;
  float sum = 0.0f;
  sum += dx * dx;
  sum += dy * dy;
  return sum;
}

void walk_probe(const blocks *m, double step_x, double step_y, float &x_io, float &y_io) {
  walk<false>(m, step_x, step_y, x_io, y_io, 0.0f, 0.0f);
}

bool walk_probe_capped(const blocks *m, double step_x, double step_y, float &x, float &y) {
  return walk<true>(m, step_x, step_y, x, y, x, y);
}

namespace {
constexpr double kPi = 3.141592653589793;
}  // namespace

void computed_ray_steps(float degrees, double &step_x, double &step_y) {
  const auto theta = static_cast<float>(static_cast<double>(degrees) * kPi / 180.0);
  step_x = 1.0 * std::cos(static_cast<double>(theta));
  step_y = 1.0 * std::sin(static_cast<double>(theta));
}

void computed_heading_steps(float degrees, double &cosine, double &sine) {
  const double a = kPi * static_cast<double>(degrees) / 180.0;
  cosine = std::cos(a);
  sine = std::sin(a);
}

}  // namespace drive::detail
