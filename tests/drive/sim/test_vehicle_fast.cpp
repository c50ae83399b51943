// The vehicle's sensors and block search against a literal reference: a probe coordinate walked
// in unit steps while a scan over every block, counting the axes that hold it, finds one. On every
// learning track, at random places and headings, after random resets and along random drives,
// the readings, the positions, the headings and the blocks found must be the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "agent/learning_runs.h"
#include "neurons/runtime/seed.h"
#include "sim/sensor_ray.h"
#include "sim/track_blocks.h"
#include "sim/vehicle.h"

namespace {

constexpr double kPi = 3.141592653589793;

struct VehicleDeleter {
  void operator()(vehicle *v) const { free_vehicle(v); }
};
using Vehicle = std::unique_ptr<vehicle, VehicleDeleter>;

struct CoordinateDeleter {
  void operator()(coordinate *c) const { free_coordinate(c); }
};
using Coordinate = std::unique_ptr<coordinate, CoordinateDeleter>;

// 1 + the first block holding p, counting on every block the axes whose faces enclose p.
int reference_block(const blocks *m, const coordinate *p) {
  if (p->dim->rank != m->nb_dims) return 0;
  for (size_t i = 0; i < m->nb_blocks; ++i) {
    size_t inside = 0;
    for (size_t k = 0; k < m->nb_dims; ++k)
      if (m->lower[i]->x[k] <= p->x[k] && p->x[k] <= m->upper[i]->x[k]) ++inside;
    if (inside == m->nb_dims) return static_cast<int>(i + 1);
  }
  return 0;
}

// The components of a unit step along an angle in degrees, as the sensors take them.
void steps_of(float degrees, double &step_x, double &step_y) {
  const auto theta = static_cast<float>(static_cast<double>(degrees) * kPi / 180.0);
  step_x = 1.0 * std::cos(static_cast<double>(theta));
  step_y = 1.0 * std::sin(static_cast<double>(theta));
}

// The reference walk: a probe coordinate starts at (x, y) and takes steps, step_x added to x and
// step_y taken from y, while some block holds it; (x, y) becomes the first point that none
// holds. Every probe point is also given to is_in_blocks, which must name the same block.
void reference_walk(const blocks *m, double step_x, double step_y, float &x, float &y,
                    int &mismatches) {
  Coordinate probe(create_coordinate(2));
  probe->x[0] = x;
  probe->x[1] = y;
  for (;;) {
    const int found = reference_block(m, probe.get());
    if (is_in_blocks(m, probe.get()) != found) ++mismatches;
    if (found == 0) break;
    probe->x[0] = static_cast<float>(probe->x[0] + step_x);
    probe->x[1] = static_cast<float>(probe->x[1] - step_y);
  }
  x = probe->x[0];
  y = probe->x[1];
}

// The reading of one ray: the distance the reference probe went, / 10, capped at 49, / 50.
float reference_ray(const blocks *m, const coordinate *position, float degrees, int &mismatches) {
  Coordinate probe(create_coordinate(2));
  copy_tensor_TYPE_FLOAT(probe.get(), position);
  double step_x = 0, step_y = 0;
  steps_of(degrees, step_x, step_y);
  reference_walk(m, step_x, step_y, probe->x[0], probe->x[1], mismatches);
  const float d = distance2_coordinate(probe.get(), position) / 10.0f;
  return (d < 49.0f ? d : 49.0f) / 50.0f;
}

struct Readings {
  float x[3];
};

// Element 0 looks 45 degrees to the left of the heading, 1 ahead, 2 45 degrees to the right.
Readings reference_sensors(const vehicle *v, int &mismatches) {
  Readings r{};
  r.x[1] = reference_ray(v->blocks, v->position, v->direction + 0.0f, mismatches);
  r.x[2] = reference_ray(v->blocks, v->position, v->direction + -45.0f, mismatches);
  r.x[0] = reference_ray(v->blocks, v->position, v->direction + 45.0f, mismatches);
  return r;
}

std::string bits_of(const float *x, size_t n) {
  std::string s;
  for (size_t k = 0; k < n; ++k) {
    uint32_t b;
    std::memcpy(&b, &x[k], sizeof b);
    s += std::to_string(b) + " ";
  }
  return s;
}

// walk_probe ends where the reference walk ends, bit for bit. Returns whether the capped walk
// stopped early.
bool expect_reference_end_point(const blocks *m, double step_x, double step_y, float x, float y) {
  float want[2] = {x, y};
  int mismatches = 0;
  reference_walk(m, step_x, step_y, want[0], want[1], mismatches);
  float got[2] = {x, y};
  drive::detail::walk_probe(m, step_x, step_y, got[0], got[1]);
  EXPECT_EQ(bits_of(got, 2), bits_of(want, 2))
      << "from (" << x << ", " << y << ") by (" << step_x << ", " << step_y << ")";
  // the walk that may stop once the reading is capped: where it stops early, some block holds
  // the probe, which lies 490 units or more from the start and no farther than the end; where it
  // does not, it ends where the reference walk ends
  float capped[2] = {x, y};
  if (drive::detail::walk_probe_capped(m, step_x, step_y, capped[0], capped[1])) {
    Coordinate probe(create_coordinate(2));
    copy_coordinate(probe.get(), capped);
    EXPECT_NE(reference_block(m, probe.get()), 0);
    const float stop = drive::detail::squared_distance(capped[0], capped[1], x, y);
    EXPECT_GE(stop, 490.0f * 490.0f);
    EXPECT_GE(drive::detail::squared_distance(want[0], want[1], x, y), stop);
    return true;
  }
  EXPECT_EQ(bits_of(capped, 2), bits_of(want, 2));
  return false;
}

// The walks of the vehicle's three rays end where the reference walks end, also where the
// readings are capped.
void expect_reference_end_points(const vehicle *v) {
  for (const float offset : {0.0f, -45.0f, 45.0f}) {
    double step_x = 0, step_y = 0;
    steps_of(v->direction + offset, step_x, step_y);
    expect_reference_end_point(v->blocks, step_x, step_y, v->position->x[0], v->position->x[1]);
  }
}

// The vehicle's readings are the reference's, bit for bit.
void expect_reference_readings(const vehicle *v) {
  if (v->blocks->nb_dims == 2) expect_reference_end_points(v);
  int mismatches = 0;
  const Readings want = reference_sensors(v, mismatches);
  EXPECT_EQ(mismatches, 0) << "is_in_blocks disagrees with the axis count on probe points";
  EXPECT_EQ(bits_of(v->sensors->x, 3), bits_of(want.x, 3))
      << "at (" << v->position->x[0] << ", " << v->position->x[1] << ") heading " << v->direction;
}

const char kTracks[] = {'A', 'B', 'C', 'D', 'E'};

Vehicle track_vehicle(char name) {
  const drive::learning_track *t = drive::find_learning_track(name);
  EXPECT_NE(t, nullptr);
  return Vehicle(create_vehicle(drive::track_blocks(*t)));
}

// A random point around the track: mostly anywhere in its bounding box widened by 20 units (so
// some points are off the track), sometimes on a corner's line, where probes run along faces.
float random_component(const blocks *m, size_t k, std::mt19937 &rng) {
  std::uniform_int_distribution<int> pick(0, 3);
  if (pick(rng) == 0) {
    std::uniform_int_distribution<size_t> block(0, m->nb_blocks - 1);
    const size_t i = block(rng);
    return pick(rng) % 2 == 0 ? m->lower[i]->x[k] : m->upper[i]->x[k];
  }
  std::uniform_real_distribution<float> any(m->bounds[0]->x[k] - 20, m->bounds[1]->x[k] + 20);
  return any(rng);
}

// Whole headings as stepping makes them, multiples of 45 (rays along the faces and diagonals),
// and any float.
float random_heading(std::mt19937 &rng) {
  std::uniform_int_distribution<int> kind(0, 2);
  switch (kind(rng)) {
    case 0:
      return static_cast<float>(std::uniform_int_distribution<int>(-359, 359)(rng));
    case 1:
      return 45.0f * static_cast<float>(std::uniform_int_distribution<int>(-8, 8)(rng));
    default:
      return std::uniform_real_distribution<float>(-720, 720)(rng);
  }
}

TEST(SensorOracle, WholeAngleTablesAreTheComputedSteps) {
  // every angle the tables hold and its neighbours off them, against the literal expressions
  const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (int d = -420; d <= 420; ++d) {
    for (const float degrees : {static_cast<float>(d), static_cast<float>(d) + 0.5f,
                                std::nextafter(static_cast<float>(d), 1000.0f)}) {
      double want_x = 0, want_y = 0, got_x = 0, got_y = 0;
      steps_of(degrees, want_x, want_y);
      drive::detail::ray_steps(degrees, got_x, got_y);
      EXPECT_TRUE(same(got_x, want_x) && same(got_y, want_y)) << "ray at " << degrees;
      const double a = kPi * static_cast<double>(degrees) / 180.0;
      double cosine = 0, sine = 0;
      drive::detail::heading_steps(degrees, cosine, sine);
      EXPECT_TRUE(same(cosine, std::cos(a)) && same(sine, std::sin(a))) << "heading " << degrees;
    }
  }
  double x = 0, y = 0;
  drive::detail::ray_steps(std::numeric_limits<float>::quiet_NaN(), x, y);
  EXPECT_TRUE(std::isnan(x) && std::isnan(y));
}

TEST(SensorOracle, EveryWholeHeadingOnEveryTrack) {
  // the headings a vehicle takes, each from random places of every track
  std::mt19937 rng(20270104);
  for (const char name : kTracks) {
    SCOPED_TRACE(std::string("track ") + name);
    Vehicle v = track_vehicle(name);
    for (int heading = -359; heading <= 359 && !HasFailure(); ++heading) {
      for (int n = 0; n < 4; ++n) {
        v->position->x[0] = random_component(v->blocks, 0, rng);
        v->position->x[1] = random_component(v->blocks, 1, rng);
        v->direction = static_cast<float>(heading);
        read_sensor(v.get());
        expect_reference_readings(v.get());
      }
    }
  }
}

TEST(SensorOracle, RandomPlacesOnEveryTrack) {
  std::mt19937 rng(20260101);
  for (const char name : kTracks) {
    SCOPED_TRACE(std::string("track ") + name);
    Vehicle v = track_vehicle(name);
    for (int n = 0; n < 4000; ++n) {
      v->position->x[0] = random_component(v->blocks, 0, rng);
      v->position->x[1] = random_component(v->blocks, 1, rng);
      v->direction = random_heading(rng);
      const Readings before{{v->sensors->x[0], v->sensors->x[1], v->sensors->x[2]}};
      read_sensor(v.get());
      EXPECT_EQ(bits_of(v->old_sensors->x, 3), bits_of(before.x, 3));
      expect_reference_readings(v.get());
      if (HasFailure()) return;
    }
  }
}

// A wide map for long rays across many binades of both signs, along thin strips through zero and
// across faces that lie on powers of two.
blocks *wide_map() {
  const float lower[][2] = {{-3000, -2000}, {3000, -10}, {-0.5f, -9000}, {-9000, 1024}, {-64, -64}};
  const float upper[][2] = {{3000, 2500}, {9000, 10}, {0.5f, 9000}, {-2048, 4096}, {64, 64}};
  const size_t n = sizeof lower / sizeof lower[0];
  blocks *m = create_blocks(n, 2);
  for (size_t i = 0; i < n; ++i) {
    copy_coordinate(m->lower[i], lower[i]);
    copy_coordinate(m->upper[i], upper[i]);
  }
  update_bounds_limits_blocks(m);
  return m;
}

TEST(SensorOracle, RandomPlacesOnAWideMapAroundZero) {
  Vehicle v(create_vehicle(wide_map()));
  std::mt19937 rng(99);
  for (int k = 0; k < 3000 && !HasFailure(); ++k) {
    v->position->x[0] = random_component(v->blocks, 0, rng);
    v->position->x[1] = random_component(v->blocks, 1, rng);
    v->direction = random_heading(rng);
    read_sensor(v.get());
    expect_reference_readings(v.get());
  }
}

// Steps whose sum falls exactly half-way between two floats round to the even one, so the amount
// a step adds depends on the point it starts from.
TEST(SensorOracle, StepsThatRoundHalfWay) {
  const double u = std::ldexp(1.0, -13);  // the last bit of the floats from 1024 to 2048
  const struct {
    const char *name;
    float x, y;
    double step_x, step_y;
  } cases[] = {
      {"x creeps by two and a half units from an odd point", static_cast<float>(1500 + u), 2400,
       2.5 * u, 1.0},
      {"x creeps from an even point", 1500, 2400, 2.5 * u, 1.0},
      {"x runs by one and half a unit", static_cast<float>(1030 + u), 0, 1.0 + 0.5 * u, 0.0},
      {"y creeps while x runs back", 2900, static_cast<float>(1100 + u), -1.0, -2.5 * u},
  };
  blocks *m = wide_map();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    expect_reference_end_point(m, c.step_x, c.step_y, c.x, c.y);
  }
  free_blocks(m);
}

TEST(SensorOracle, LongWalksStopOnceTheReadingIsCapped) {
  // on the wide map: walks that end before 490 units, and long walks, within one block and
  // binade or across blocks and binades, that stop early
  const struct {
    const char *name;
    float x, y;
    double step_x, step_y;
    bool stops_early;
  } cases[] = {
      {"489 units to the face", 2511, 100, 1.0, 0.0, false},
      {"a long walk in one block across binades", 2600, 100, -1.0, 0.0, true},
      {"along the strip through zero", 0, -8000, 0.0, -1.0, true},
      {"from the big block into the thin one", -2000, 0, 1.0, 0.0, true},
      {"a diagonal", -2900, -1900, 0.7071067811865476, -0.7071067811865476, true},
      {"back towards a near face", 2990, 2400, 0.0, -1.0, false},
  };
  blocks *m = wide_map();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expect_reference_end_point(m, c.step_x, c.step_y, c.x, c.y), c.stops_early);
  }
  free_blocks(m);
}

TEST(SensorOracle, PointsNoBlockCanHold) {
  // off every block, and coordinates no comparison holds: the probe never moves
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float x, y;
  } cases[] = {{-1, -1}, {2000, 2000}, {inf, 500}, {-inf, 500}, {nan, 500}, {500, nan}};
  Vehicle v = track_vehicle('E');
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    v->position->x[0] = c.x;
    v->position->x[1] = c.y;
    v->direction = 30;
    read_sensor(v.get());
    expect_reference_readings(v.get());
  }
}

TEST(SensorOracle, MapOfThreeAxesHoldsNoTwoAxisProbe) {
  blocks *m = create_blocks(2, 3);
  const float lower[2][3] = {{0, 0, 0}, {50, 0, -5}};
  const float upper[2][3] = {{100, 100, 100}, {300, 40, 5}};
  for (size_t i = 0; i < 2; ++i) {
    copy_coordinate(m->lower[i], lower[i]);
    copy_coordinate(m->upper[i], upper[i]);
  }
  Vehicle v(create_vehicle(m));
  ASSERT_NE(v, nullptr);
  v->position->x[0] = 20;
  v->position->x[1] = 20;
  for (const float heading : {0.0f, 45.0f, 200.0f}) {
    v->direction = heading;
    read_sensor(v.get());
    expect_reference_readings(v.get());
  }
}

// The reference step of the vehicle's motion: turn, then one unit along the new heading.
struct Motion {
  float x, y, direction;
};

Motion reference_motion(const vehicle *v, int action) {
  const float turn[3] = {-3.0f, 0.0f, 3.0f};
  const float turned = turn[action] + v->direction;
  Motion m{};
  m.direction = static_cast<float>(static_cast<int>(turned) % 360);
  const double a = kPi * static_cast<double>(m.direction) / 180.0;
  const double speed = v->speed;
  m.x = static_cast<float>(v->position->x[0] + speed * std::cos(a));
  m.y = static_cast<float>(v->position->x[1] - speed * std::sin(a));
  return m;
}

TEST(SensorOracle, RandomDrivesAndResetsOnEveryTrack) {
  std::mt19937 rng(7);
  neurons_seed(13);
  for (const char name : kTracks) {
    SCOPED_TRACE(std::string("track ") + name);
    Vehicle v = track_vehicle(name);
    expect_reference_readings(v.get());
    // mostly straight ahead, so that drives cross blocks before they crash
    std::discrete_distribution<int> actions({1, 6, 1});
    size_t resets = 0;
    for (int n = 0; n < 20000 && !HasFailure(); ++n) {
      const int action = actions(rng);
      const Motion want = reference_motion(v.get(), action);
      step_vehicle(v.get(), action);
      const float got[3] = {v->position->x[0], v->position->x[1], v->direction};
      const float expected[3] = {want.x, want.y, want.direction};
      EXPECT_EQ(bits_of(got, 3), bits_of(expected, 3)) << "step " << n;
      expect_reference_readings(v.get());
      EXPECT_EQ(is_in_blocks(v->blocks, v->position), reference_block(v->blocks, v->position));
      if (v->status->ended) {
        reset(v.get());
        ++resets;
        expect_reference_readings(v.get());
      }
    }
    EXPECT_GT(resets, 0u) << "no drive ended: the resets were not compared";
  }
}

}  // namespace
