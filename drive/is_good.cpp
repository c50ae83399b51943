// The drive program's tests: points and block maps, membership, drawings, the vehicle driven
// straight ahead on three tracks, and the agent's run status. Each test registers itself before
// main under its number; every text and check goes through the report pattern.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "agent/learn_to_drive.h"
#include "neurons/version.h"
#include "sim/vehicle.h"
#include "veritron/report.h"
#include "veritron/veritron.h"

namespace {

// One block of a two-axis map: its lower corner (x, y) and its upper corner (x, y).
struct Box {
  float lower[2];
  float upper[2];
};

// A map of n blocks of 2 axes with every corner taken from boxes, each value multiplied by
// scale.
template <size_t n>
blocks *build_map(const Box (&boxes)[n], float scale = 1.0f) {
  blocks *zn = create_blocks(n, 2);
  for (size_t i = 0; i < n; ++i) {
    const float lower[2] = {boxes[i].lower[0] * scale, boxes[i].lower[1] * scale};
    const float upper[2] = {boxes[i].upper[0] * scale, boxes[i].upper[1] * scale};
    copy_coordinate(zn->lower[i], lower);
    copy_coordinate(zn->upper[i], upper);
  }
  return zn;
}

}  // namespace

VERITRON_TEST(create_coordenate, 0) {
  coordinate *coord = create_coordinate(3);
  const float values[3] = {0.0f, 1.2f, 0.8f};
  copy_coordinate(coord, values);
  free_coordinate(coord);
}

VERITRON_TEST(create_blocks, 1) {
  blocks *zn = create_blocks(7, 2);
  for (size_t i = 0; i < zn->nb_blocks; ++i)
    for (size_t k = 0; k < zn->nb_dims; ++k) {
      zn->lower[i]->x[k] = 0.0f;
      zn->upper[i]->x[k] = static_cast<float>((i + 1) * (k + 1));
    }
  for (size_t i = 0; i < zn->nb_blocks; ++i) {
    REPORT_PRINT(" || (");
    for (size_t k = 0; k < zn->nb_dims; ++k)
      REPORT_PRINT(" %f ", static_cast<double>(zn->lower[i]->x[k]));
    REPORT_PRINT(")\\ (");
    for (size_t k = 0; k < zn->nb_dims; ++k)
      REPORT_PRINT(" %f ", static_cast<double>(zn->upper[i]->x[k]));
    REPORT_PRINT(")");
  }
  // one newline ends the line of all blocks
  REPORT_PRINT("\n");
  free_blocks(zn);
}

namespace {

// Three blocks; (1, 3) falls between block 0 and block 2, (3, 3) lies only in block 1 and
// (1, 5) only in block 2.
constexpr Box map_A[] = {
    {{0, 0}, {2, 2}},
    {{2, 0}, {4, 4}},
    {{0, 4}, {6, 7}},
};

}  // namespace

VERITRON_TEST(is_in_blocks, 2) {
  blocks *zn = build_map(map_A);
  coordinate *coord = create_coordinate(2);
  const float p[4][2] = {{1, 1}, {1, 5}, {3, 3}, {1, 3}};
  copy_coordinate(coord, p[0]);
  REPORT_EXPECT_TRUE(is_in_blocks(zn, coord));

  copy_coordinate(coord, p[1]);
  REPORT_EXPECT_TRUE(is_in_blocks(zn, coord));

  copy_coordinate(coord, p[2]);
  REPORT_EXPECT_TRUE(is_in_blocks(zn, coord));

  copy_coordinate(coord, p[3]);
  REPORT_EXPECT_FALSE(is_in_blocks(zn, coord));
  print2D_blocks(zn, 0.4f, 0.6f);
  free_blocks(zn);
  free_coordinate(coord);
}

namespace {

// Seven blocks; (2, 3) lies on the right face of block 0, (7, 5) in none.
constexpr Box map_B[] = {
    {{0, 0}, {2, 7}},    // block 0
    {{2, 0}, {4, 2}},    // block 1
    {{4, 1}, {8, 3}},    // block 2
    {{8, 0}, {16, 2}},   // block 3
    {{16, 0}, {18, 7}},  // block 4
    {{6, 7}, {18, 9}},   // block 5
    {{2, 6}, {6, 8}},    // block 6
};

// A closed loop of seven blocks on the unit scale; also driven scaled by 100.
constexpr Box map_C[] = {
    {{0, 3}, {4, 7}},      // block 0
    {{1, 0}, {10, 3}},     // block 1
    {{10, 0.5}, {14, 5}},  // block 2
    {{14, 2}, {18, 7}},    // block 3
    {{11, 7}, {17, 10}},   // block 4
    {{8, 6}, {11, 9.75}},  // block 5
    {{1, 7}, {8, 9.75}},   // block 6
};

// A closed loop of seven blocks, hundreds of units across.
constexpr Box map_D[] = {
    {{0, 250}, {410, 300}},    // block 0
    {{300, 300}, {760, 350}},  // block 1
    {{600, 90}, {760, 300}},   // block 2
    {{360, 80}, {600, 150}},   // block 3
    {{250, 20}, {360, 120}},   // block 4
    {{150, 0}, {250, 80}},     // block 5
    {{0, 30}, {150, 250}},     // block 6
};
}  // namespace

VERITRON_TEST(print_blocks_withPoint, 3) {
  blocks *zn = build_map(map_B);
  coordinate *coord = create_coordinate(2);
  const float p[4][2] = {{1, 1}, {1, 5}, {2, 3}, {7, 5}};
  copy_coordinate(coord, p[0]);
  REPORT_EXPECT_TRUE(is_in_blocks(zn, coord));

  print2D_blocks_withPoint(zn, 0.24f, 0.48f, '#', coord);

  // the points below are only checked
  copy_coordinate(coord, p[1]);
  REPORT_EXPECT_TRUE(is_in_blocks(zn, coord));

  // on the face shared by blocks 0 and 1
  copy_coordinate(coord, p[2]);
  REPORT_EXPECT_TRUE(is_in_blocks(zn, coord));

  // off the track
  copy_coordinate(coord, p[3]);
  REPORT_EXPECT_FALSE(is_in_blocks(zn, coord));
  free_blocks(zn);
  free_coordinate(coord);
}

namespace {

// Pause between the steps of a path, so the drawing can be watched.
constexpr useconds_t kStepPause = 200000;

}  // namespace

VERITRON_TEST(circle_path_vehicle, 4) {
  blocks *zn = build_map(map_C);
  update_bounds_limits_blocks(zn);
  vehicle *car = create_vehicle(zn);
  for (int k = 0; k < 4; ++k) {
    print_vehicle_n_path(car, 0.2f, 0.4f);
    step_vehicle(car, 1);
    usleep(kStepPause);
  }
  print_vehicle_n_path(car, 0.2f, 0.4f);
  free_vehicle(car);
}

VERITRON_TEST(circle_path_vehicle_00, 5) {
  blocks *zn = build_map(map_C, 100.0f);
  update_bounds_limits_blocks(zn);
  vehicle *car = create_vehicle(zn);
  print_vehicle_n_path(car, 20.0f, 40.0f);
  step_vehicle(car, 1);
  usleep(kStepPause);
  free_vehicle(car);
}

VERITRON_TEST(circle_path_vehicle_50, 6) {
  blocks *zn = build_map(map_D);
  update_bounds_limits_blocks(zn);
  vehicle *car = create_vehicle(zn);
  print_vehicle_n_path(car, 10.0f, 10.0f);
  step_vehicle(car, 1);
  usleep(kStepPause);
  free_vehicle(car);
}

VERITRON_TEST(reward_list, 7) {
  status_qlearning *status = create_status_qlearning();
  free_status_qlearning(status);
}

// ---- learning tests (8 and up) follow here, numbered in order ----

#include <cmath>

#include "agent/learning_runs.h"

namespace {

using drive::find_learning_track;
using drive::learning_settings;

// The logistic function and its derivative, in double precision from a float argument.
[[maybe_unused]] float f(float x) {
  return static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(x))));
}
[[maybe_unused]] float df(float x) {
  const double e = std::exp(-static_cast<double>(x));
  return static_cast<float>(e / ((e + 1.0) * (e + 1.0)));
}

// A training run on the named track: the tracks A to E and the run itself are shared with
// drive_train.
void learn_on(char track, const learning_settings &s) {
  drive::learn_to_drive_on(*find_learning_track(track), s);
}

// The large track learns at the rate of tests 9 and 10. At 0.1 the first training steps already
// push the networks' outputs past the float range (every value then reads not-a-number and the car
// only turns one way). Any rate from the floor 0.0001 up decays to that floor within ≈460 steps,
// and at the floor the outputs still diverge to not-a-number after 0.5 to 1.4 million steps
// (seconds of training); at 0.00001, below the floor and so never decayed, the car laps the track
// within seconds and the outputs stay finite.
constexpr learning_settings kLargeTrack = {5000,  0.00001f, 100, 10,    10000,
                                           0.85f, 20,       40,  false, false};

}  // namespace

VERITRON_TEST(first_learn_vehicle_rev50_8, 8) {
  learn_on('B', {500, 0.001f, 500, 50, 10000, 0.99f, 12, 12, true, false});
}

VERITRON_TEST(first_learn_vehicle_50__9, 9) {
  learn_on('A', {500, 0.00001f, 50000, 500, 10000, 0.01f, 12, 12, false, false});
}

VERITRON_TEST(first_learn_vehicle_50__10, 10) {
  learn_on('A', {500, 0.00001f, 500, 50, 1, 0.0001f, 12, 12, false, false});
}

VERITRON_TEST(first_learn_vehicle_50__11, 11) {
  learn_on('C', {500, 0.0f, 500, 50, 10000, 0.0001f, 12, 12, false, true});
}

VERITRON_TEST(first_learn_vehicle_50__12, 12) {
  learn_on('D', {500, 0.0000001f, 500, 50, 1, 0.1f, 12, 12, false, true});
}

VERITRON_TEST(first_learn_vehicle13, 13) { learn_on('E', kLargeTrack); }

VERITRON_TEST(first_learn_vehicle, 14) { learn_on('E', kLargeTrack); }

// ---- end of the learning tests ----

int main(int argc, char **argv) {
  veritron_open_standard_streams();
  // the one option of the program's own; every other word is the test runner's
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("drive_tests %s\n", NEURONS_VERSION_STRING);
    return 0;
  }
  return run_all_tests_args(argc, argv);
}
