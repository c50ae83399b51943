// The vehicle: creation and release, motion, sensors, the episode log, stepping with its rewards,
// and the reset that starts an episode.
#include "sim/vehicle.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/drive_alloc.h"
#include "sim/sensor_ray.h"
#include "sim/vehicle_reset.h"

namespace {

using drive::detail::alloc_record;

constexpr float kTurn[3] = {-3.0f, 0.0f, 3.0f};  // degrees, indexed by action
constexpr int64_t kCrash = -1000;
constexpr int64_t kProgress = 100;
constexpr int64_t kScoreFloor = -25000;
constexpr float kCrashReading = 0.08f;  // the front ray leaves the track within 40 units
constexpr int kLogWrap = 127;           // last position of the log that takes a character

enum Sensor { kLeftRay = 0, kFrontRay = 1, kRightRay = 2 };

// Walks a probe from the vehicle along angle degrees in unit steps until it leaves every block,
// then turns the distance walked into a reading in [0, 0.98]. The distance is computed as
// distance2_coordinate computes it between the probe and the position.
float ray_reading(const vehicle *v, float degrees) {
  const blocks *m = v->blocks;
  const float x0 = v->position->x[0];
  const float y0 = v->position->x[1];
  double step_x = 0;
  double step_y = 0;
  drive::detail::ray_steps(degrees, step_x, step_y);
  float x = x0;
  float y = y0;
  // a map of other than two axes holds no point of the vehicle's: the probe does not move
  if (m->nb_dims == 2 && drive::detail::walk_probe_capped(m, step_x, step_y, x, y))
    return 49.0f / 50.0f;
  const float sum = drive::detail::squared_distance(x, y, x0, y0);
  const float d = static_cast<float>(std::sqrt(static_cast<double>(sum))) / 10.0f;
  return (d < 49.0f ? d : 49.0f) / 50.0f;
}

// The first block, in index order, that holds the vehicle; nb_blocks when none does.
size_t current_block(const vehicle *v) {
  const blocks *m = v->blocks;
  size_t i = 0;
  while (i < m->nb_blocks && !is_in_block_index(m, i, v->position)) ++i;
  return i;
}

// Lap marks: entering the block after the marked one is progress; meeting a marked successor
// means the vehicle drove back into the block it came from.
void score_lap_marks(vehicle *v) {
  blocks *m = v->blocks;
  game_status *s = v->status;
  const size_t n = m->nb_blocks;
  const size_t i = current_block(v);
  if (i >= n) return;  // off the track: the front reading was 0 and the step already crashed
  const size_t p2 = (i + 2 * n - 2) % n;
  const size_t p1 = (i + n - 1) % n;
  const size_t q = (i + 1) % n;
  if (m->visited[i] != 1 && m->visited[p1] != 0) {
    m->visited[i] = 1;
    m->visited[p2] = 0;
    s->reward = kProgress;
    s->ended = false;
    s->steps_without_progress = 0;
    char entry[32];
    std::snprintf(entry, sizeof entry, " %ld,", static_cast<long>(i));
    add_string_log(s, entry);
  }
  if (m->visited[q] != 0) {
    s->reward = kCrash;
    s->ended = true;
    add_string_log(s, "| reverse |");
  }
}

// A whole offset into the lower half of block 0 on one axis; the draw is always made, so the
// sequence of draws does not depend on the block's size.
float start_component(const blocks *m, size_t k, drive::detail::start_draw draw, void *context) {
  const int width = static_cast<int>(m->upper[0]->x[k] - m->lower[0]->x[k]);
  const int half = width / 2;
  const int drawn = draw(context);
  const int offset = half == 0 ? 0 : drawn % half;
  return m->lower[0]->x[k] + static_cast<float>(offset);
}

}  // namespace

extern "C" {

game_status *create_game_status(void) {
  // zero-filled: reward and score 0, not ended, and the log always holds a terminator
  return alloc_record<game_status>();
}

void free_game_status(game_status *s) { std::free(s); }

tensor_TYPE_FLOAT *create_sensors(size_t n) { return create_coordinate(n); }

void free_sensors(tensor_TYPE_FLOAT *s) { free_tensor_TYPE_FLOAT(s); }

vehicle *create_vehicle(blocks *m) {
  if (m == nullptr || m->nb_blocks == 0) {
    std::fprintf(stderr, "create_vehicle: the map has no blocks\n");
    return nullptr;
  }
  if (m->nb_dims < 2) {
    std::fprintf(stderr, "create_vehicle: the map has %zu axes, the vehicle needs 2\n", m->nb_dims);
    return nullptr;
  }
  auto *v = alloc_record<vehicle>();
  pthread_mutex_init(&v->mutex, nullptr);
  v->position = create_coordinate(2);
  v->sensors = create_sensors(3);
  v->old_sensors = create_sensors(3);
  for (size_t k = 0; k < 3; ++k) v->sensors->x[k] = v->old_sensors->x[k] = 0.0f;
  v->blocks = m;
  v->status = create_game_status();
  reset(v);
  return v;
}

void free_vehicle(vehicle *v) {
  if (v == nullptr) return;
  pthread_mutex_destroy(&v->mutex);
  free_coordinate(v->position);
  free_blocks(v->blocks);
  free_sensors(v->sensors);
  free_sensors(v->old_sensors);
  free_game_status(v->status);
  std::free(v);
}

void move_vehicle(vehicle *v) {
  pthread_mutex_lock(&v->mutex);
  double cosine = 0;
  double sine = 0;
  drive::detail::heading_steps(v->direction, cosine, sine);
  const double speed = v->speed;
  v->position->x[0] = static_cast<float>(v->position->x[0] + speed * cosine);
  v->position->x[1] = static_cast<float>(v->position->x[1] - speed * sine);
  pthread_mutex_unlock(&v->mutex);
}

void read_sensor(vehicle *v) {
  copy_tensor_TYPE_FLOAT(v->old_sensors, v->sensors);
  v->sensors->x[kFrontRay] = ray_reading(v, v->direction + 0.0f);
  v->sensors->x[kRightRay] = ray_reading(v, v->direction + -45.0f);
  v->sensors->x[kLeftRay] = ray_reading(v, v->direction + 45.0f);
}

void add_string_log(game_status *s, const char *text) {
  if (*text == '\0') return;  // nothing to append; the log and its terminator stay as they are
  for (const char *c = text; *c != '\0'; ++c) {
    if (s->log_index > kLogWrap) s->log_index = 0;
    s->log[s->log_index++] = *c;
  }
  s->log[s->log_index] = '\0';
}

void add_string_log_M(game_status *s, const char *text) { add_string_log(s, text); }

void step_vehicle(vehicle *v, int action) {
  game_status *s = v->status;
  const float turned = kTurn[((action % 3) + 3) % 3] + v->direction;
  v->direction = static_cast<float>(static_cast<int>(turned) % 360);
  move_vehicle(v);
  read_sensor(v);
  s->reward = 0;
  s->ended = false;
  ++s->steps_without_progress;
  if (v->sensors->x[kFrontRay] <= kCrashReading) {
    s->reward = kCrash;
    s->ended = true;
  } else {
    score_lap_marks(v);
    // an episode that makes no progress for too long is hopeless: end it like a crash
    if (!s->ended && s->steps_without_progress > DRIVE_STALL_STEPS) {
      s->reward = kCrash;
      s->ended = true;
      add_string_log(s, "| stall |");
    }
  }
  s->score += s->reward;
  if (s->score < kScoreFloor) s->ended = true;
}

void reset(vehicle *v) {
  drive::detail::reset_drawing(v, [](void *) { return xrand(); }, nullptr);
}

float addEpsilonRand(void) {
  const int r = xrand() % 500;
  const float magnitude = static_cast<float>(r) / 5000.0f;
  return r % 2 == 0 ? magnitude : -magnitude;
}

}  // extern "C"

namespace drive::detail {

void reset_drawing(vehicle *v, start_draw draw, void *context) {
  blocks *m = v->blocks;
  game_status *s = v->status;
  const size_t n = m->nb_blocks;
  for (size_t k = 0; k + 1 < n; ++k) m->visited[k] = 0;
  if (n > 0) m->visited[n - 1] = 1;  // so that entering block 0 is progress
  s->score = 0;
  std::snprintf(s->log, sizeof s->log, "\n");
  s->log_index = 0;
  s->steps_without_progress = 0;
  const float x = start_component(m, 0, draw, context);
  const float y = start_component(m, 1, draw, context);
  const auto direction = static_cast<float>(draw(context) % 50 - 25);
  pthread_mutex_lock(&v->mutex);
  v->position->x[0] = x;
  v->position->x[1] = y;
  v->direction = direction;
  v->speed = 1.0f;
  pthread_mutex_unlock(&v->mutex);
  read_sensor(v);
}

}  // namespace drive::detail
