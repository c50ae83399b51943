// The vehicle simulation: block maps and membership, the vehicle's motion, sensors, rewards and
// episode end, the episode log, and the character drawings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/learn_to_drive.h"
#include "neurons/runtime/seed.h"
#include "testing/capture_fd.h"
#include "sim/vehicle.h"

namespace {

// An axis-aligned rectangle, given as lower x, lower y, upper x, upper y. Nothing here orders the
// corners: BoundingBoxes passes one with lower and upper swapped on purpose.
struct Box {
  float lower_x, lower_y, upper_x, upper_y;
};

// Builds a two-dimensional map with block i taken from boxes[i], so list order fixes the block
// numbers the tests expect. The caller owns the result: it goes into a Map, or to create_vehicle,
// after which these tests no longer free it themselves.
blocks *make_map(const std::vector<Box> &boxes) {
  blocks *m = create_blocks(boxes.size(), 2);
  for (size_t i = 0; i < boxes.size(); ++i) {
    const float lower[2] = {boxes[i].lower_x, boxes[i].lower_y};
    const float upper[2] = {boxes[i].upper_x, boxes[i].upper_y};
    copy_coordinate(m->lower[i], lower);
    copy_coordinate(m->upper[i], upper);
  }
  return m;
}

// Takes the list by value, so scaling kLoop works on a copy and leaves the shared constant as it
// is.
std::vector<Box> scaled(std::vector<Box> boxes, float f) {
  for (Box &b : boxes) b = {b.lower_x * f, b.lower_y * f, b.upper_x * f, b.upper_y * f};
  return boxes;
}

// The closed loop of seven blocks on the unit scale.
const std::vector<Box> kLoop = {{0, 3, 4, 7},    {1, 0, 10, 3},    {10, 0.5, 14, 5}, {14, 2, 18, 7},
                                {11, 7, 17, 10}, {8, 6, 11, 9.75}, {1, 7, 8, 9.75}};

// Owns a coordinate whose rank is the number of values given, so a list of one or three values
// makes a point that does not fit a two-dimensional map. Copying is deleted because two owners
// would free the same coordinate twice.
struct Point {
  explicit Point(std::vector<float> values) : c(create_coordinate(values.size())) {
    copy_coordinate(c, values.data());
  }
  ~Point() { free_coordinate(c); }
  Point(const Point &) = delete;
  Point &operator=(const Point &) = delete;
  coordinate *c;
};

struct MapDeleter {
  void operator()(blocks *m) const { free_blocks(m); }
};
using Map = std::unique_ptr<blocks, MapDeleter>;

struct VehicleDeleter {
  void operator()(vehicle *v) const { free_vehicle(v); }
};
using Vehicle = std::unique_ptr<vehicle, VehicleDeleter>;

using neurons_testing::capture_fd;

std::string capture_stdout(const std::function<void()> &body) { return capture_fd(1, body); }
std::string capture_stderr(const std::function<void()> &body) { return capture_fd(2, body); }

// Splits at newlines and drops them. Text after the last newline is not returned: "a\nb" gives
// only "a", so a count of lines is a count of finished lines.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  return lines;
}

// Makes the vehicle's next step start from (x, y) with the given heading.
void place(vehicle *v, float x, float y, float direction) {
  // Only position, heading and speed are set. Marks, score, log and sensor readings carry over,
  // which lets a test chain several placed steps on one vehicle.
  v->position->x[0] = x;
  v->position->x[1] = y;
  v->direction = direction;
  v->speed = 1.0f;
}

// ---------------------------------------------------------------- block map

TEST(BlockMap, CreatedMapHasUnsetMarksAndNoBounds) {
  Map m(create_blocks(4, 3));
  EXPECT_EQ(m->nb_blocks, 4u);
  EXPECT_EQ(m->nb_dims, 3u);
  EXPECT_EQ(m->bounds, nullptr);
  EXPECT_FALSE(m->bounds_valid);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(m->visited[i], 0);
    EXPECT_EQ(m->lower[i]->dim->rank, 3u);
    EXPECT_EQ(m->upper[i]->dim->size, 1u);
    // The two corners must be separate objects, or writing one corner of a block would move the
    // other as well.
    EXPECT_NE(m->lower[i], m->upper[i]);
  }
}

// is_in_blocks answers with the one-based number of the first block holding the point, and 0 for
// none. Faces belong to the block, an overlap goes to the lower index, and a point whose rank
// differs from the map's is in no block.
TEST(BlockMap, MembershipOnFacesOverlapsAndMismatches) {
  // block 0 and block 1 overlap on [2, 3] x [0, 2]; block 6 stands alone
  Map m(make_map({{0, 0, 3, 2},
                  {2, 0, 5, 2},
                  {10, 10, 11, 11},
                  {20, 20, 21, 21},
                  {30, 30, 31, 31},
                  {40, 40, 41, 41},
                  {50, 50, 52, 52}}));
  // The floats directly next to the faces y = 2 and y = 0. They show that membership ends exactly
  // at the face, with no tolerance: y = 2 is inside and the next float up is outside.
  const float above = std::nextafter(2.0f, 3.0f);
  const float below = std::nextafter(0.0f, -1.0f);
  struct Case {
    std::vector<float> p;
    int expected;
  } cases[] = {
      {{0, 0}, 1}, {{3, 2}, 1},   {{1, above}, 0}, {{1, below}, 0}, {{2.5f, 1}, 1}, {{4, 1}, 2},
      {{5, 2}, 2}, {{51, 51}, 7}, {{52, 50}, 7},   {{6, 1}, 0},     {{1, 1, 0}, 0}, {{1}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.p));
    Point p(c.p);
    EXPECT_EQ(is_in_blocks(m.get(), p.c), c.expected);
    for (size_t i = 0; i < m->nb_blocks; ++i) {
      // The expected value is one-based while i counts from zero, hence i + 1. Only the first
      // holder is asserted true, because a later block may hold the point as well; a false answer
      // is demanded of every block only when 0 is expected.
      const bool first_holder = c.expected != 0 && i + 1 == static_cast<size_t>(c.expected);
      if (first_holder) {
        EXPECT_TRUE(is_in_block_index(m.get(), i, p.c));
      }
      if (c.expected == 0) {
        EXPECT_FALSE(is_in_block_index(m.get(), i, p.c));
      }
    }
  }
  Point in_overlap({2.5f, 1});
  EXPECT_TRUE(is_in_block_index(m.get(), 1, in_overlap.c));
  EXPECT_FALSE(is_in_block_index(m.get(), 7, in_overlap.c));  // past the last block
}

// The box takes the smallest and largest value per axis over both corners of every block. In the
// swapped case the corner (5, 6) is stored as lower and (-2, -3) as upper, and the result still
// runs from (-2, -3) to (5, 6).
TEST(BlockMap, BoundingBoxes) {
  struct Case {
    const char *name;
    std::vector<Box> boxes;
    Box expected;
  } cases[] = {
      {"one block", {{1, 2, 3, 5}}, {1, 2, 3, 5}},
      {"two blocks", {{0, 3, 4, 7}, {1, 0, 10, 3}}, {0, 0, 10, 7}},
      {"the loop", kLoop, {0, 0, 18, 10}},
      {"corners swapped", {{0, 0, 1, 1}, {5, 6, -2, -3}}, {-2, -3, 5, 6}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Map m(make_map(c.boxes));
    coordinate **box = bounds_limits_blocks(m.get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box[0]->x[0], c.expected.lower_x);
    EXPECT_EQ(box[0]->x[1], c.expected.lower_y);
    EXPECT_EQ(box[1]->x[0], c.expected.upper_x);
    EXPECT_EQ(box[1]->x[1], c.expected.upper_y);
    EXPECT_NE(box[0], m->lower[0]);  // new points, not the block's own
    // The caller owns three allocations: the two corner points and the array that holds them. The
    // points go first, since they are reached through the array.
    free_coordinate(box[0]);
    free_coordinate(box[1]);
    std::free(box);
  }
}

// Once bounds_valid is set, a further update keeps the same array and the same values. Code that
// moves a corner after the first update therefore still sees the old box, here 18 instead of 40.
TEST(BlockMap, BoundsAreComputedOnce) {
  Map m(make_map(kLoop));
  update_bounds_limits_blocks(m.get());
  ASSERT_TRUE(m->bounds_valid);
  coordinate **first = m->bounds;
  EXPECT_EQ(first[1]->x[0], 18.0f);
  m->upper[3]->x[0] = 40.0f;  // a box computed again would now reach 40
  update_bounds_limits_blocks(m.get());
  EXPECT_EQ(m->bounds, first);
  EXPECT_EQ(m->bounds[1]->x[0], 18.0f);
}

TEST(BlockMap, MapWithoutBlocksHasNoBounds) {
  Map m(create_blocks(0, 2));
  EXPECT_EQ(bounds_limits_blocks(m.get()), nullptr);
  update_bounds_limits_blocks(m.get());
  EXPECT_EQ(m->bounds, nullptr);
  EXPECT_FALSE(m->bounds_valid);
  Point p({0, 0});
  EXPECT_EQ(is_in_blocks(m.get(), p.c), 0);
}

TEST(BlockMap, DistancesProductsAndNorms) {
  Point origin({0, 0});
  Point p34({3, 4});
  Point p3d({1, 2, 3});
  EXPECT_EQ(distance2_coordinate(origin.c, p34.c), 5.0f);
  EXPECT_EQ(distance2_coordinate(p34.c, p34.c), 0.0f);
  // Points of different rank have no distance. The answer is -1, which cannot be mistaken for a
  // real distance because those are zero or more.
  EXPECT_EQ(distance2_coordinate(origin.c, p3d.c), -1.0f);
  Point a({1, 2, 3});
  Point b({4, -5, 6});
  // 1*4 + 2*(-5) + 3*6 = 4 - 10 + 18 = 12.
  EXPECT_EQ(scalar_product(a.c, b.c), 12.0f);
  EXPECT_EQ(vector_norm2(p34.c), 5.0f);
}

TEST(BlockMap, NeighbourhoodOfAPoint) {
  Point p({5, 5});
  // These are half widths: the block reaches this far on both sides of the point, so x runs from 5
  // - 0.2 to 5 + 0.2 and y from 5 - 0.4 to 5 + 0.4.
  const float half[2] = {0.2f, 0.4f};
  Map near(block_neighbord_Point(p.c, half));
  ASSERT_EQ(near->nb_blocks, 1u);
  ASSERT_EQ(near->nb_dims, 2u);
  EXPECT_FLOAT_EQ(near->lower[0]->x[0], 4.8f);
  EXPECT_FLOAT_EQ(near->lower[0]->x[1], 4.6f);
  EXPECT_FLOAT_EQ(near->upper[0]->x[0], 5.2f);
  EXPECT_FLOAT_EQ(near->upper[0]->x[1], 5.4f);
}

TEST(BlockMap, PrintCoordinate) {
  Point p({1.0f, -2.5f});
  EXPECT_EQ(capture_stdout([&] { printCoordinate(p.c, "corner"); }),
            " 1.000000, -2.500000,{corner} [ 2 ]\n");
}

// ---------------------------------------------------------------- vehicle: creation and motion

// A wide open square: nothing the tests below do reaches its edges.
Vehicle open_field() { return Vehicle(create_vehicle(make_map({{0, 0, 1000, 1000}}))); }

// With offset zero, a pointer to the vehicle is also the address of its mutex. A field placed
// ahead of the mutex fails this test.
TEST(Vehicle, MutexIsTheFirstField) { EXPECT_EQ(offsetof(vehicle, mutex), 0u); }

TEST(Vehicle, RefusesAMapWithoutBlocks) {
  blocks *empty = create_blocks(0, 2);
  vehicle *v = nullptr;
  const std::string err = capture_stderr([&] { v = create_vehicle(empty); });
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(lines_of(err).size(), 1u);
  EXPECT_NE(err.find("create_vehicle"), std::string::npos);
  free_blocks(empty);  // a refused map stays with the caller
  // A map with one axis is refused too, although it has a block, and it also remains the caller's
  // to free.
  blocks *line = create_blocks(1, 1);
  EXPECT_EQ(create_vehicle(line), nullptr);
  free_blocks(line);
}

TEST(Vehicle, CreatedVehicleIsReset) {
  Vehicle v = open_field();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->speed, 1.0f);
  EXPECT_EQ(v->status->score, 0);
  EXPECT_EQ(v->status->reward, 0);
  EXPECT_FALSE(v->status->ended);
  EXPECT_STREQ(v->status->log, "\n");
  EXPECT_EQ(v->sensors->dim->rank, 3u);
  EXPECT_EQ(v->old_sensors->dim->rank, 3u);
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(v->old_sensors->x[k], 0.0f);  // before the first read
  // The sensors were read at the start, which lies inside the field: every ray walks at least one
  // unit, so none reads 0. The front reading may still be a crash (Reset.MayStartWithinCrashRange).
  const std::vector<float> at_start(v->sensors->x, v->sensors->x + 3);
  for (float reading : at_start) EXPECT_GT(reading, 0.0f);
  // The vehicle has not moved, so a second read must repeat the first. This shows that creation
  // left readings that belong to the start position and heading.
  read_sensor(v.get());
  EXPECT_EQ(std::vector<float>(v->sensors->x, v->sensors->x + 3), at_start);
}

// The action is reduced modulo 3 to a value from 0 to 2, also for negative numbers: 0 turns by -3
// degrees, 1 keeps the heading, 2 turns by +3. So -1 acts as 2, and -3 as 0. The heading wraps at
// 360 and keeps its sign: 358 + 3 gives 1, and -358 - 3 gives -1.
TEST(Vehicle, HeadingsAfterTurns) {
  struct Simple {
    float start;
    int action;
    float heading;
  } table[] = {
      {0, 0, -3},      {-3, 0, -6},     {-6, 0, -9}, {358, 2, 1}, {-358, 0, -1},
      {359, 2, 2},     {-359, 0, -2},   {10, 1, 10}, {10, 2, 13}, {0, 3, -3},
      {0, 4, 0},       {0, 5, 3},       {0, -1, 3},  {0, -2, 0},  {0, -3, -3},
      {0, INT_MAX, 0}, {0, INT_MIN, 0}, {-1, 2, 2},  {1, 0, -2},
  };
  Vehicle v = open_field();
  for (const Simple &c : table) {
    SCOPED_TRACE(::testing::Message() << c.start << " action " << c.action);
    place(v.get(), 500, 500, c.start);
    step_vehicle(v.get(), c.action);
    EXPECT_EQ(v->direction, c.heading);
  }
}

// The y axis runs against the heading: x grows with the cosine and y shrinks with the sine, so 90
// degrees leads from y = 400 to 399. The quarter turns are compared exactly, so any rounding left
// over from sine or cosine must vanish when added to the position.
TEST(Vehicle, MovesOneUnitAlongTheHeading) {
  struct Case {
    float heading;
    float x, y;
  } cases[] = {{0, 101, 400}, {90, 100, 399}, {180, 99, 400}, {-90, 100, 401}, {270, 100, 401}};
  Vehicle v = open_field();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.heading);
    place(v.get(), 100, 400, c.heading);
    move_vehicle(v.get());
    EXPECT_EQ(v->position->x[0], c.x);
    EXPECT_EQ(v->position->x[1], c.y);
  }
  // At 45 degrees both axes change by 0.70710678, the sine and cosine of 45 degrees, x upwards and
  // y downwards.
  place(v.get(), 100, 400, 45);
  move_vehicle(v.get());
  EXPECT_FLOAT_EQ(v->position->x[0], 100.70710678f);
  EXPECT_FLOAT_EQ(v->position->x[1], 399.29289322f);
}

// ---------------------------------------------------------------- sensors

TEST(Sensors, FrontReadingsCountWholeUnitSteps) {
  // A reading is the number of the first unit step that lands outside, divided by 500, and capped
  // at 0.98, or 490 steps. From x = 0 with the face at 5, steps 1 to 5 are inside because the face
  // counts, step 6 is outside, and 6 / 500 = 0.012. From x = 0.5 the fifth step lands on 5.5,
  // which gives 0.01.
  struct Case {
    const char *name;
    float face;   // the block ends at x = face
    float start;  // the vehicle's x, heading 0
    float reading;
  } cases[] = {
      {"face exactly 5 ahead still counts as track", 5, 0, 0.012f},
      {"probe leaves at its fifth step", 5, 0.5f, 0.01f},
      {"600 units ahead is capped", 599.5f, 0, 0.98f},
      {"489 units ahead", 488.5f, 0, 0.978f},
      {"last step inside", 0.5f, 0, 0.002f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Vehicle v(create_vehicle(make_map({{-100, 0, c.face, 100}})));
    place(v.get(), c.start, 50, 0);
    read_sensor(v.get());
    EXPECT_FLOAT_EQ(v->sensors->x[1], c.reading);
  }
}

TEST(Sensors, SideRaysAndTheirOrder) {
  // heading 0: element 0 looks 45 degrees towards -y, element 2 towards +y
  Vehicle v(create_vehicle(make_map({{0, 0, 100, 100}})));
  place(v.get(), 50, 10, 0);
  read_sensor(v.get());
  const float unit = 1.0f / 500.0f;                        // one unit step of distance
  // The ray crosses the edge after 14.1 units, so the first whole step outside is the 15th. The
  // tolerance of about one step allows for rounding right at an edge.
  EXPECT_NEAR(v->sensors->x[0], 15 * unit, 1.01f * unit);  // 10 / sin 45 = 14.1 units
  EXPECT_NEAR(v->sensors->x[2], 71 * unit, 1.01f * unit);  // x = 100 is 50 / sin 45 = 70.7 away
  EXPECT_FLOAT_EQ(v->sensors->x[1], 51 * unit);
  // Copied into a vector because the next read overwrites the sensors. That read first hands the
  // current readings to old_sensors, which is what the comparison below checks.
  const std::vector<float> before(v->sensors->x, v->sensors->x + 3);
  place(v.get(), 50, 90, 0);
  read_sensor(v.get());
  EXPECT_EQ(std::vector<float>(v->old_sensors->x, v->old_sensors->x + 3), before);
  EXPECT_NEAR(v->sensors->x[0], before[2], 1e-5f);  // mirrored position, mirrored rays
  EXPECT_NEAR(v->sensors->x[2], before[0], 1e-5f);
}

// Zero is kept for a vehicle that is itself outside; from inside, the smallest reading is one
// step, 0.002. The reading stays zero even for a ray that would enter the field later: here the
// one of element 2 points 15 degrees towards +y and would reach the field after about 20 units.
TEST(Sensors, OffTheTrackEveryReadingIsZero) {
  Vehicle v = open_field();
  place(v.get(), -5, -5, 30);
  read_sensor(v.get());
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(v->sensors->x[k], 0.0f);
}

// ---------------------------------------------------------------- stepping: rewards and the end

// n blocks in a row along x, 100 units each; the vehicle drives along y = 50.
Vehicle corridor(size_t n) {
  std::vector<Box> boxes;
  // Neighbours share a face at each multiple of 100, so a probe along x passes from block to block
  // without leaving the track.
  for (size_t i = 0; i < n; ++i) boxes.push_back({100.0f * i, 0, 100.0f * (i + 1), 100});
  return Vehicle(create_vehicle(make_map(boxes)));
}

std::vector<int> marks(const vehicle *v) {
  return std::vector<int>(v->blocks->visited, v->blocks->visited + v->blocks->nb_blocks);
}

TEST(Stepping, ProgressAndReverseOnSevenBlocks) {
  Vehicle v = corridor(7);
  EXPECT_EQ(marks(v.get()), (std::vector<int>{0, 0, 0, 0, 0, 0, 1}));
  // The rows are one continuous drive, so their order matters. The last block starts marked, which
  // makes block 0 count as progress. Entering a new block pays 100, marks it and clears the mark
  // two blocks back, counted round the loop: reaching block 1 clears block 6. In the last row the
  // vehicle moves from 100.5 back to 99.5, into block 0 while block 1 ahead is marked, and that is
  // a reverse: 200 - 1000 = -800.
  struct Step {
    float x, heading;  // where the step starts; the step moves 1 unit
    int64_t reward, score;
    bool ended;
    std::vector<int> marks;
    const char *log;
  } steps[] = {
      {50, 0, 100, 100, false, {1, 0, 0, 0, 0, 0, 1}, " 0,"},
      {51, 0, 0, 100, false, {1, 0, 0, 0, 0, 0, 1}, " 0,"},
      {99.5f, 0, 100, 200, false, {1, 1, 0, 0, 0, 0, 0}, " 0, 1,"},
      {150, 0, 0, 200, false, {1, 1, 0, 0, 0, 0, 0}, " 0, 1,"},
      {100.5f, 180, -1000, -800, true, {1, 1, 0, 0, 0, 0, 0}, " 0, 1,| reverse |"},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.log);
    place(v.get(), s.x, 50, s.heading);
    step_vehicle(v.get(), 1);
    EXPECT_EQ(v->status->reward, s.reward);
    EXPECT_EQ(v->status->score, s.score);
    EXPECT_EQ(v->status->ended, s.ended);
    EXPECT_EQ(marks(v.get()), s.marks);
    EXPECT_STREQ(v->status->log, s.log);
  }
}

// Marks are counted round the loop, so on very short maps the neighbours coincide. With two
// blocks, the block two back is the current one and the block ahead is the one just left. The step
// is logged as progress and then still ends as a reverse.
TEST(Stepping, TwoBlocksAndOneBlock) {
  Vehicle two = corridor(2);
  EXPECT_EQ(marks(two.get()), (std::vector<int>{0, 1}));
  two->blocks->visited[0] = 1;  // as after driving through block 0
  two->blocks->visited[1] = 0;
  place(two.get(), 99.5f, 50, 0);
  step_vehicle(two.get(), 1);  // into block 1: its own mark is cleared again, block 0 is marked
  EXPECT_EQ(marks(two.get()), (std::vector<int>{1, 0}));
  EXPECT_EQ(two->status->reward, -1000);
  EXPECT_TRUE(two->status->ended);
  EXPECT_STREQ(two->status->log, " 1,| reverse |");

  // A single block is its own neighbour on both sides. It starts marked, so the first step finds a
  // mark ahead and ends as a reverse without logging any progress.
  Vehicle one = corridor(1);
  EXPECT_EQ(marks(one.get()), (std::vector<int>{1}));
  place(one.get(), 50, 50, 0);
  step_vehicle(one.get(), 1);
  EXPECT_EQ(one->status->reward, -1000);
  EXPECT_TRUE(one->status->ended);
  EXPECT_STREQ(one->status->log, "| reverse |");
}

// Three separate blocks; block 0 ends at x = 100.
Vehicle three_apart() {
  // The gaps are what makes x = 100 an edge. In the corridor a probe would go on into the next
  // block there.
  return Vehicle(
      create_vehicle(make_map({{0, 0, 100, 100}, {300, 0, 400, 100}, {600, 0, 700, 100}})));
}

TEST(Stepping, CrashWithinFortyUnitsOfTheEdge) {
  // from x the step reaches x + 1; the probe then leaves the block 101 - (x + 1) units ahead
  struct Case {
    // The limit is a front reading of 0.08, or 40 steps, and it is included. From 59 the step ends
    // at 60 and the probe leaves at 101, 41 units ahead: no crash. From 60 the distance is 40,
    // which is one.
    float x;  // heading 0, towards the edge
    bool crash;
  } cases[] = {{58, false}, {59, false}, {60, true}, {95, true}, {98.5f, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.x);
    // Each case needs a new vehicle, because only the first step in block 0 earns the 100 and the
    // score has to start from zero.
    Vehicle v = three_apart();
    place(v.get(), c.x, 50, 0);
    step_vehicle(v.get(), 1);
    EXPECT_EQ(v->status->ended, c.crash);
    EXPECT_EQ(v->status->reward, c.crash ? -1000 : 100);
    EXPECT_EQ(v->status->score, v->status->reward);
  }
  // a step that crashes leaves the marks and the log alone
  Vehicle v = three_apart();
  place(v.get(), 95, 50, 0);
  step_vehicle(v.get(), 1);
  EXPECT_EQ(marks(v.get()), (std::vector<int>{0, 0, 1}));
  EXPECT_STREQ(v->status->log, "\n");
}

TEST(Stepping, LeavingTheTrackIsACrash) {
  Vehicle v = corridor(3);
  // The step ends at y = 100.5, outside the block. The front reading is then zero, which falls
  // under the same crash limit as an edge close ahead.
  place(v.get(), 150, 99.5f, -90);  // heading -90 points along +y
  step_vehicle(v.get(), 1);
  EXPECT_EQ(v->sensors->x[1], 0.0f);
  EXPECT_EQ(v->status->reward, -1000);
  EXPECT_TRUE(v->status->ended);
}

TEST(Stepping, ScoreFloorEndsTheEpisode) {
  // The episode ends only when the score is below -25000; exactly -25000 goes on. The last row
  // follows an ended step and shows that the flag is worked out again each time.
  struct Case {
    int64_t score;
    bool ended;
  } cases[] = {{-25000, false}, {-25001, true}, {-24000, false}};
  Vehicle w = corridor(7);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.score);
    place(w.get(), 150, 50, 0);  // inside block 1 with no marks near: reward 0
    // The marks are cleared for every case. A marked block 0 would make this step progress and a
    // marked block 2 would make it a reverse, and either would change the score under test.
    std::fill(w->blocks->visited, w->blocks->visited + 7, 0);
    w->status->score = c.score;
    step_vehicle(w.get(), 1);
    EXPECT_EQ(w->status->reward, 0);
    EXPECT_EQ(w->status->score, c.score);
    EXPECT_EQ(w->status->ended, c.ended);
  }
}

// The ended flag does not hold the vehicle still: the next step sets it afresh. Whoever drives the
// vehicle has to look at it after each step and reset. The reward is 0 because block 0 is already
// marked.
TEST(Stepping, SteppingAnEndedVehicleGoesOn) {
  Vehicle v = corridor(7);
  place(v.get(), 50, 50, 0);
  step_vehicle(v.get(), 1);
  v->status->ended = true;
  place(v.get(), 60, 50, 0);
  step_vehicle(v.get(), 1);
  EXPECT_FALSE(v->status->ended);
  EXPECT_EQ(v->status->reward, 0);
}

TEST(Stepping, CirclingWithoutProgressStalls) {
  // The circle stays in block 0. The two small blocks are there to give it neighbours of its own,
  // since on a one-block map the first step would already end as a reverse.
  Vehicle v(
      create_vehicle(make_map({{0, 0, 2000, 2000}, {2000, 0, 2100, 100}, {0, 2000, 100, 2100}})));
  place(v.get(), 1000, 1000, 0);
  step_vehicle(v.get(), 2);  // the first step in block 0 is progress
  ASSERT_EQ(v->status->reward, 100);
  // Exactly DRIVE_STALL_STEPS steps without progress are allowed. The one after this loop is one
  // too many and ends the episode.
  for (int k = 1; k <= DRIVE_STALL_STEPS; ++k) {
    step_vehicle(v.get(), 2);  // a steady right turn closes a circle of about 19 units
    ASSERT_FALSE(v->status->ended) << "step " << k;
    ASSERT_EQ(v->status->reward, 0);
  }
  step_vehicle(v.get(), 2);
  EXPECT_TRUE(v->status->ended);
  EXPECT_EQ(v->status->reward, -1000);
  EXPECT_EQ(v->status->score, 100 - 1000);
  EXPECT_STREQ(v->status->log, " 0,| stall |");
  // reset starts the count again
  reset(v.get());
  EXPECT_EQ(v->status->steps_without_progress, 0);
}

// The stall count goes up by one for each step that earns nothing and drops to zero on progress.
// Two steps inside block 0 bring it to 2, and crossing from 99.5 to 100.5 into block 1 clears it.
TEST(Stepping, ProgressRestartsTheStallCount) {
  Vehicle v = corridor(7);
  place(v.get(), 50, 50, 0);
  step_vehicle(v.get(), 1);
  EXPECT_EQ(v->status->steps_without_progress, 0);
  place(v.get(), 60, 50, 0);
  step_vehicle(v.get(), 1);
  step_vehicle(v.get(), 1);
  EXPECT_EQ(v->status->steps_without_progress, 2);
  place(v.get(), 99.5f, 50, 0);
  step_vehicle(v.get(), 1);
  EXPECT_EQ(v->status->reward, 100);
  EXPECT_EQ(v->status->steps_without_progress, 0);
}

// ---------------------------------------------------------------- reset

TEST(Reset, StartsInTheLowerQuarterOfBlockZero) {
  struct Case {
    const char *name;
    Box block0;
  } cases[] = {
      {"wide block", {0, 300, 400, 700}},
      {"narrow block", {10, 300, 11.5f, 700}},
      {"low block", {0, 300, 400, 301}},
      {"a point", {5, 6, 5, 6}},
      {"fractional corner", {0.5f, 0.25f, 9.75f, 7.5f}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Vehicle v(create_vehicle(make_map({c.block0, {1000, 1000, 1100, 1100}})));
    // Leftovers from an earlier episode, set to tell apart what reset clears, the score and the
    // log with its index, from what it leaves, the reward and the ended flag.
    v->status->reward = 100;
    v->status->ended = true;
    v->status->score = 777;
    add_string_log(v->status, "old");
    neurons_seed(1234);
    reset(v.get());
    // Seeding with the same number replays the draws that reset made. The test therefore fixes
    // their number and order: first x, then y, then the heading.
    std::srand(1234);
    // The width is cut to a whole number before it is halved: 400 gives 200, 1.5 gives 1 and then
    // 0, 9.25 gives 9 and then 4. A half of zero keeps the start on the lower face instead of
    // dividing by zero, but its random number is drawn all the same, so the later draws keep their
    // places.
    const int half_w = static_cast<int>(c.block0.upper_x - c.block0.lower_x) / 2;
    const int half_h = static_cast<int>(c.block0.upper_y - c.block0.lower_y) / 2;
    const int rx = std::rand(), ry = std::rand(), rd = std::rand();
    EXPECT_EQ(v->position->x[0], c.block0.lower_x + (half_w == 0 ? 0 : rx % half_w));
    EXPECT_EQ(v->position->x[1], c.block0.lower_y + (half_h == 0 ? 0 : ry % half_h));
    EXPECT_EQ(v->direction, static_cast<float>(rd % 50 - 25));
    EXPECT_EQ(v->speed, 1.0f);
    EXPECT_EQ(v->status->score, 0);
    EXPECT_STREQ(v->status->log, "\n");
    EXPECT_EQ(v->status->log_index, 0);
    EXPECT_EQ(v->status->reward, 100);  // left for the next step to clear
    EXPECT_TRUE(v->status->ended);
    EXPECT_EQ(marks(v.get()), (std::vector<int>{0, 1}));
  }
}

// The start is drawn in the lower-left quarter of block 0, whose lower face is part of it, with a
// heading from -25 to 24 degrees; a positive heading looks towards that face, and within about 17
// units of it the front ray leaves the field within 40 units: the episode ends at its first step.
// About one reset in a hundred on this field starts so; the seeds are tried in order.
TEST(Reset, MayStartWithinCrashRange) {
  Vehicle v = open_field();
  unsigned seed = 0;
  for (; seed < 10000; ++seed) {
    neurons_seed(seed);
    reset(v.get());
    // 0.08 is the crash limit of 40 steps. The loop stops at the first seed that starts this
    // close; if none does, seed ends at 10000 and the assertion below fails.
    if (v->sensors->x[1] <= 0.08f) break;
  }
  ASSERT_LT(seed, 10000u) << "no reset started within crash range";
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  EXPECT_GT(v->direction, 0.0f);
  // The front ray has to reach the lower face within 40 units, and the steepest heading is 24
  // degrees, so the start lies at most 40 * sin 24 = 16.3 units above it.
  EXPECT_LE(v->position->x[1], 40.0f * std::sin(24.0f * 3.14159265f / 180.0f));
  step_vehicle(v.get(), 1);
  EXPECT_TRUE(v->status->ended);
  EXPECT_EQ(v->status->reward, -1000);
}

TEST(Reset, ReadsTheSensorsAtTheStart) {
  Vehicle v = corridor(7);
  reset(v.get());
  const std::vector<float> after_reset(v->sensors->x, v->sensors->x + 3);
  read_sensor(v.get());
  EXPECT_EQ(std::vector<float>(v->sensors->x, v->sensors->x + 3), after_reset);
}

TEST(Reset, WritesThePositionUnderTheMutex) {
  Vehicle v = corridor(7);
  // Values that reset cannot draw on this map: the start lies at zero or above and the heading
  // between -25 and 24. Any write made while the mutex is held would show.
  place(v.get(), -1, -1, 180);
  std::atomic<bool> done{false};
  pthread_mutex_lock(&v->mutex);
  std::thread resetter([&] {
    reset(v.get());
    done = true;
  });
  // while the mutex is held here, the reset cannot finish writing its position
  for (int k = 0; k < 50 && !done; ++k) usleep(1000);
  // These checks must not return from the test on failure. The mutex has to be released for the
  // other thread to end, and destroying a thread that was not joined terminates the program.
  EXPECT_FALSE(done);
  EXPECT_EQ(v->position->x[0], -1.0f);
  EXPECT_EQ(v->direction, 180.0f);
  pthread_mutex_unlock(&v->mutex);
  resetter.join();
  EXPECT_TRUE(done);
  EXPECT_GE(v->position->x[0], 0.0f);
}

TEST(Reset, ReadersUnderTheMutexSeeWholeStarts) {
  // a reader that holds the mutex, as the display does, against resets on another thread; under
  // the thread sanitizer an unguarded write of the position or heading shows as a race
  Vehicle v = corridor(7);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop) {
      pthread_mutex_lock(&v->mutex);
      // The three values are copied under one lock, so they belong to the same start, and are
      // judged after it is released.
      const float x = v->position->x[0], y = v->position->x[1], d = v->direction;
      pthread_mutex_unlock(&v->mutex);
      // Written as the negation of a range check so that a NaN also counts as bad. The range holds
      // before the first reset below as well, because a new vehicle has already been reset.
      if (!(x >= 0 && x < 100 && y >= 0 && y < 100 && d >= -25 && d < 25)) ++bad;
    }
  });
  for (int k = 0; k < 2000; ++k) reset(v.get());
  stop = true;
  reader.join();
  EXPECT_EQ(bad, 0);
}

TEST(Reset, AddEpsilonRand) {
  neurons_seed(99);
  std::vector<float> got;
  // All twenty values are taken before the generator is seeded again. Mixing the calls with the
  // replay would make each side use up the other's numbers.
  for (int k = 0; k < 20; ++k) got.push_back(addEpsilonRand());
  std::srand(99);
  for (int k = 0; k < 20; ++k) {
    // One draw decides both size and sign: even numbers are positive, odd ones negative. For
    // example 498 gives 0.0996 and 499 gives -0.0998, so the result stays inside 0.1 on both
    // sides.
    const int r = std::rand() % 500;
    EXPECT_EQ(got[k], (r % 2 == 0 ? 1.0f : -1.0f) * (static_cast<float>(r) / 5000.0f));
    EXPECT_GT(got[k], -0.1f);
    EXPECT_LT(got[k], 0.1f);
  }
}

// ---------------------------------------------------------------- the episode log

TEST(Log, NewStatusIsZeroFilled) {
  game_status *s = create_game_status();
  EXPECT_EQ(s->reward, 0);
  EXPECT_EQ(s->score, 0);
  EXPECT_FALSE(s->ended);
  EXPECT_EQ(s->log_index, 0);
  for (char c : s->log) EXPECT_EQ(c, '\0');
  free_game_status(s);
}

// The 128th character still fits. The wrap comes with the next one, which goes to the front and
// hides everything before it: 129 characters leave index 1 and one visible character, 256 leave
// 128 again.
TEST(Log, WrapsAfter128Characters) {
  struct Case {
    size_t length;
    int32_t index;
    size_t shown;  // the shown text is the last `shown` characters written
  } cases[] = {{1, 1, 1},   {127, 127, 127}, {128, 128, 128}, {129, 1, 1},
               {130, 2, 2}, {256, 128, 128}, {257, 1, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    game_status *s = create_game_status();
    std::string text;
    // The alphabet repeats every 26 characters, which does not divide 128. A character written
    // after a wrap therefore differs from the one it replaces, and old text cannot pass for new.
    for (size_t k = 0; k < c.length; ++k) text += static_cast<char>('a' + k % 26);
    add_string_log(s, text.c_str());
    EXPECT_EQ(s->log_index, c.index);
    EXPECT_EQ(std::string(s->log), text.substr(text.size() - c.shown));
    free_game_status(s);
  }
}

TEST(Log, AppendsPieceByPiece) {
  Vehicle v = open_field();
  game_status *s = v->status;
  EXPECT_STREQ(s->log, "\n");
  add_string_log(s, "");  // nothing to append: the newline stays
  EXPECT_STREQ(s->log, "\n");
  add_string_log(s, "ab");  // replaces the newline
  add_string_log_M(s, "cd");
  EXPECT_STREQ(s->log, "abcd");
  EXPECT_EQ(s->log_index, 4);
  const std::string piece(50, 'x');
  for (int k = 0; k < 3; ++k) add_string_log(s, piece.c_str());  // 154 in all: wraps once
  EXPECT_EQ(s->log_index, 154 - 128);
  EXPECT_EQ(std::string(s->log), std::string(26, 'x'));
}

// ---------------------------------------------------------------- drawings

const std::string kRed = "\x1b[0;31m";
// The drawings with a point write this after every cell, red or not, so that red does not run on
// into the next cell. The expected strings below repeat it for that reason.
const std::string kNormal = "\x1b[0;37m";

TEST(Drawing, LoopGridCounts) {
  // A row covers x from the lower edge up to, but not including, the upper one. At scale 100 the
  // sizes are whole numbers: 1800 / 20 = 90 cells and 1000 / 40 = 25 rows. At scale 1 the steps
  // 0.2 and 0.4 are not exact floats, and the rounding leaves room for one more cell and one more
  // row.
  struct Case {
    float scale, cw, ch;
    size_t rows, cells;
  } cases[] = {{1, 0.2f, 0.4f, 26, 91}, {100, 20, 40, 25, 90}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.scale);
    Map m(make_map(scaled(kLoop, c.scale)));
    const auto lines = lines_of(capture_stdout([&] { print2D_blocks(m.get(), c.cw, c.ch); }));
    ASSERT_EQ(lines.size(), 2 + c.rows);
    for (size_t r = 2; r < lines.size(); ++r) EXPECT_EQ(lines[r].size(), c.cells) << "row " << r;
  }
}

TEST(Drawing, HeaderLinesGiveTheBoundingBox) {
  Map m(make_map(kLoop));
  const auto lines = lines_of(capture_stdout([&] { print2D_blocks(m.get(), 0.2f, 0.4f); }));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], " x[0]: 0.000000 <= 18.000000 ");
  EXPECT_EQ(lines[1], " x[1]: 0.000000 <= 10.000000 ");
}

TEST(Drawing, SharedFacesShowTheLowerIndex) {
  // rows y = 4, 3, 2, 1 and cells x = 0, 1, 2, 3; y = 2 is the face between the blocks
  Map m(make_map({{0, 0, 4, 2}, {0, 2, 2, 4}}));
  // The first row printed is the top one, y = 4. The right edge x = 4 and the bottom edge y = 0
  // get no cells, which leaves four of each; a blank stands where no block lies.
  EXPECT_EQ(capture_stdout([&] { print2D_blocks(m.get(), 1, 1); }),
            " x[0]: 0.000000 <= 4.000000 \n x[1]: 0.000000 <= 4.000000 \n"
            "222 \n222 \n1111\n1111\n");
}

TEST(Drawing, BlockNumbersFromTenUpward) {
  std::vector<Box> row;
  for (int i = 0; i < 12; ++i) row.push_back({1.0f * i, 0, i + 0.5f, 1});
  Map m(make_map(row));
  // cells x = 0, 0.5, 1, ... on the one row y = 1
  const auto numbers = lines_of(capture_stdout([&] { print2D_blocks(m.get(), 0.5f, 2); }));
  ASSERT_EQ(numbers.size(), 3u);
  // The plain drawing prints the whole number, so rows get wider from block 10 on. Block 12 shows
  // only once because its second cell, x = 11.5, is the right edge of the map.
  EXPECT_EQ(numbers[2], "1122334455667788991010111112");
  // Far from every cell, so nothing is drawn red and only the digits are compared.
  Point far({100, 100});
  const std::string digits =
      capture_stdout([&] { print2D_blocks_indexOne_withPoint(m.get(), 0.5f, 2, far.c); });
  std::string expected;
  // The drawing with a point keeps one character per cell by printing just the last digit: blocks
  // 10, 11 and 12 appear as 0, 1 and 2.
  for (char d : std::string("11223344556677889900112")) expected += std::string(1, d) + kNormal;
  EXPECT_EQ(digits, expected + "\n");
}

TEST(Drawing, MarkerAndRedNeighbourhood) {
  // two blocks with a gap at x = 1.5; rows y = 3, 2, 1; cells x = 0, 0.5, ..., 2.5
  Map m(make_map({{0, 0, 1, 3}, {2, 0, 3, 3}}));
  Point p({0, 3});
  const std::string R = kRed, N = kNormal;
  const std::string plain = "#" + N + "#" + N + "#" + N + " " + N + "#" + N + "#" + N;
  // A cell is red when it lies within one cell size of the point on both axes, limits included.
  // Around (0, 3) that takes the cells x = 0 and 0.5 on the rows y = 3 and y = 2; the row y = 1
  // stays plain.
  const std::string near = R + "#" + N + R + "#" + N + "#" + N + " " + N + "#" + N + "#" + N;
  EXPECT_EQ(capture_stdout([&] { print2D_blocks_withPoint(m.get(), 0.5f, 1, '#', p.c); }),
            near + "\n" + near + "\n" + plain + "\n");
  Point gap({1.5f, 1});
  const std::string dots =
      capture_stdout([&] { print2D_blocks_indexOne_withPoint(m.get(), 0.5f, 1, gap.c); });
  // Outside the blocks this drawing shows a dot, where the one with a marker character shows a
  // blank.
  const std::string top = "1" + N + "1" + N + "1" + N + "." + N + "2" + N + "2" + N;
  const std::string low = "1" + N + "1" + N + R + "1" + N + R + "." + N + R + "2" + N + "2" + N;
  EXPECT_EQ(dots, top + "\n" + low + "\n" + low + "\n");
}

TEST(Drawing, NothingToDraw) {
  Map three(create_blocks(1, 3));
  const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  copy_coordinate(three->lower[0], lo);
  copy_coordinate(three->upper[0], hi);
  Map empty(create_blocks(0, 2));
  Map loop(make_map(kLoop));
  Point p({1, 1});
  // All three drawings print nothing at all, not even the header lines, unless the map has two
  // axes and at least one block and both cell sizes are above zero. NaN needs its own case because
  // every ordered comparison with it is false, so a plain check for zero or less would let it
  // through.
  struct Case {
    const char *name;
    blocks *m;
    float cw, ch;
  } cases[] = {{"three axes", three.get(), 0.5f, 0.5f}, {"no blocks", empty.get(), 0.5f, 0.5f},
               {"zero width", loop.get(), 0, 0.5f},     {"zero height", loop.get(), 0.5f, 0},
               {"negative", loop.get(), -1, -1},        {"not a number", loop.get(), NAN, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(capture_stdout([&] { print2D_blocks(c.m, c.cw, c.ch); }), "");
    EXPECT_EQ(capture_stdout([&] { print2D_blocks_withPoint(c.m, c.cw, c.ch, 'x', p.c); }), "");
    EXPECT_EQ(capture_stdout([&] { print2D_blocks_indexOne_withPoint(c.m, c.cw, c.ch, p.c); }), "");
  }
  // The refused map was turned away before its bounds were worked out.
  EXPECT_FALSE(three->bounds_valid);
}

TEST(Drawing, StepsTooSmallToMoveEndTheWalk) {
  // at 1e7 a float step of 0.25 changes nothing; the walk must still end
  Map m(make_map({{1e7f, 1e7f, 1e7f + 4, 1e7f + 4}}));
  const auto lines = lines_of(capture_stdout([&] { print2D_blocks(m.get(), 0.25f, 0.25f); }));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "1");
}

TEST(Drawing, GotoXY) {
  // The column is passed first, but the escape sequence wants the row first.
  EXPECT_EQ(capture_stdout([] { goto_xy(5, 3); }), "\x1b[3;5f");
  EXPECT_EQ(capture_stdout([] { goto_xy(0, 0); }), "\x1b[0;0f");
}

TEST(Drawing, LiveViewHomesTheCursorAndShowsTheLog) {
  Vehicle v(create_vehicle(make_map({{0, 0, 4, 2}, {0, 2, 2, 4}})));
  add_string_log(v->status, " 0,");
  const std::string view = capture_stdout([&] { print_vehicle_n_path(v.get(), 1, 1); });
  // The start position is random, so the expected map is drawn from the same vehicle instead of
  // being written out. This works because showing the view does not move the vehicle.
  const std::string map =
      capture_stdout([&] { print2D_blocks_indexOne_withPoint(v->blocks, 1, 1, v->position); });
  // off a terminal no blank lines come first, whether or not this is the first view
  EXPECT_EQ(view, "\x1b[0;0f" + map + "\nlog :  0, \n");
}

// The first live view of a process on a terminal: runs in a fresh process on a pseudo-terminal
// of 24 rows and 80 columns and exits 0 when the output is as expected.
void first_views_on_a_terminal(int drawers) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  // Exit code 3 stands for a terminal that could not be set up, 1 for wrong output. Only 0 passes
  // the tests below.
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::_Exit(3);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0) std::_Exit(3);
  termios raw{};
  tcgetattr(slave, &raw);
  // Raw mode stops the terminal from turning each newline into a carriage return and newline,
  // which would break the comparisons with the blank lines below.
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  ioctl(master, TIOCSWINSZ, &size);
  // With a master that does not block, a read that finds no data returns at once; the waiting is
  // left to poll and its time limit.
  fcntl(master, F_SETFL, O_NONBLOCK);

  // one vehicle per drawer, as when the path tests run on runner threads
  std::vector<Vehicle> cars;
  for (int t = 0; t < drawers; ++t)
    cars.emplace_back(create_vehicle(make_map({{0, 0, 4, 2}, {0, 2, 2, 4}})));
  // Text still buffered has to go out before descriptor 1 is switched, or it would end up in the
  // terminal's output.
  std::fflush(stdout);
  const int saved = dup(1);
  dup2(slave, 1);
  std::vector<std::jthread> threads;  // a creation that throws joins those already started
  for (int t = 0; t < drawers; ++t)
    threads.emplace_back([&cars, t] { print_vehicle_n_path(cars[t].get(), 1, 1); });
  for (auto &t : threads) t.join();
  // One more view after all the first ones, which makes drawers + 1 in total. It must add a home
  // sequence but no blank lines.
  print_vehicle_n_path(cars[0].get(), 1, 1);
  std::fflush(stdout);
  dup2(saved, 1);
  // the terminal hands the text over asynchronously: read until every view's log line is in
  std::string out;
  const auto views_read = [&] {
    size_t n = 0;
    for (size_t at = 0; (at = out.find("log : ", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  pollfd ready{master, POLLIN, 0};
  // Stops when every view's log line has arrived, or when nothing comes for five seconds; missing
  // output then shows up in the counts below instead of hanging the test.
  while (views_read() < static_cast<size_t>(drawers) + 1 && poll(&ready, 1, 5000) > 0) {
    char buf[4096];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) out.append(buf, static_cast<size_t>(n));
  }
  const std::string blank(80, ' ');
  std::string expected_start;
  // Half of the 24 rows, each blanked over the full 80 columns, and then the home sequence of the
  // first view.
  for (int r = 0; r < 12; ++r) expected_start += blank + "\n";
  expected_start += "\x1b[0;0f";
  size_t blank_lines = 0;
  // Moves on by a whole line, 80 blanks and the newline, so that no line is counted twice.
  for (size_t at = 0; (at = out.find(blank + "\n", at)) != std::string::npos; at += 81)
    ++blank_lines;
  size_t homes = 0;
  for (size_t at = 0; (at = out.find("\x1b[0;0f", at)) != std::string::npos; ++at) ++homes;
  if (out.compare(0, expected_start.size(), expected_start) != 0) {
    std::fprintf(stderr, "the output does not start with 12 blank lines and the home sequence\n");
    std::_Exit(1);
  }
  // The start alone is not enough: a second thread could write its own blank lines later on. The
  // total must stay at 12 however many views there were.
  if (blank_lines != 12 || homes != static_cast<size_t>(drawers) + 1) {
    std::fprintf(stderr, "%zu blank lines, %zu views\n", blank_lines, homes);
    std::_Exit(1);
  }
  std::_Exit(0);
}

class FirstView : public ::testing::Test {
 protected:
  // In this style the death test runs the test program again for the child instead of only
  // forking. The child then has drawn nothing before, which a test of the first view in a process
  // depends on.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FirstView, WritesHalfAScreenOfBlankLinesOnce) {
  EXPECT_EXIT(first_views_on_a_terminal(1), ::testing::ExitedWithCode(0), "");
}

TEST_F(FirstView, ConcurrentFirstViewsWriteTheBlankLinesOnce) {
  // Four threads race for the first view and a fifth view follows, yet the blank lines must appear
  // once and come before all views.
  EXPECT_EXIT(first_views_on_a_terminal(4), ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------- the agent's run status

TEST(RunStatus, CreatedWithOneBestScore) {
  status_qlearning *s = create_status_qlearning();
  ASSERT_NE(s->best_scores, nullptr);
  ASSERT_EQ(s->best_scores->size, 1u);
  // The list starts with one entry, so there is a best score to read before any episode has
  // finished.
  EXPECT_EQ(s->best_scores->begin->value, -10000);
  EXPECT_EQ(s->list_0->size, 0u);
  EXPECT_EQ(s->list_1->size, 0u);
  EXPECT_NE(s->list_0, s->list_1);
  EXPECT_EQ(s->steps_since_sync, 0);
  EXPECT_EQ(s->total_steps, 0u);
  EXPECT_EQ(s->episode, 0u);
  // In step_vehicle, action 1 keeps the heading.
  EXPECT_EQ(s->last_action, 1);
  EXPECT_EQ(s->stop, 0);
  ASSERT_NE(s->mutex, nullptr);
  // A result of 0 shows that the mutex is initialised and that nobody holds it. It is released
  // again before the status is freed.
  EXPECT_EQ(pthread_mutex_trylock(s->mutex), 0);
  pthread_mutex_unlock(s->mutex);
  free_status_qlearning(s);
}

}  // namespace
