// The one-track environment: drive_train's vehicle stepped as it steps it, with starts drawn from
// a stream of the track's own, and the episode's ending, blocks and laps as drive_train counts
// them.
#include "env_track.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "agent/action_repeat.h"
#include "sim/track_blocks.h"
#include "sim/vehicle_reset.h"

namespace drive::env {

namespace {

thread_local std::string last_reason;

constexpr int64_t kEndPenalty = -1000;
constexpr float kCrashReading = 0.08f;  // the front reading at which step_vehicle crashes
constexpr size_t kFrontRay = 1;

int draw(neurons_drive_env &e) {
  int32_t r = 0;
  random_r(&e.stream, &r);
  return r;
}

void seed_stream(neurons_drive_env &e, unsigned seed) { srandom_r(seed, &e.stream); }

// The first block in lap order that holds the vehicle, -1 when none does.
int32_t block_of(const vehicle *v) {
  const blocks *m = v->blocks;
  for (size_t i = 0; i < m->nb_blocks; ++i)
    if (is_in_block_index(m, i, v->position)) return static_cast<int32_t>(i);
  return -1;
}

// How the step that set the vehicle's end ended the episode, by the order of step_vehicle's own
// tests: the crash first, then the reverse (the block after the vehicle's is marked), then the
// stall; an end without the penalty is the score floor's.
neurons_drive_ending ending_of(const vehicle *v, int32_t block) {
  const game_status *s = v->status;
  if (s->reward != kEndPenalty) return NEURONS_DRIVE_SCORE_FLOOR;
  if (v->sensors->x[kFrontRay] <= kCrashReading) return NEURONS_DRIVE_CRASH;
  const blocks *m = v->blocks;
  if (block >= 0 && m->visited[(static_cast<size_t>(block) + 1) % m->nb_blocks] != 0)
    return NEURONS_DRIVE_REVERSE;
  return NEURONS_DRIVE_STALL;
}

void observe(const vehicle *v, float *obs) {
  std::memcpy(obs, v->sensors->x, NEURONS_DRIVE_OBS * sizeof(float));
}

}  // namespace

int refuse(const std::string &reason) {
  last_reason = reason;
  return -1;
}

const char *last_error_text() { return last_reason.c_str(); }

const learning_track *track_named(const char *name) {
  if (name == nullptr) {
    refuse("no track name (null)");
    return nullptr;
  }
  const learning_track *t =
      std::strlen(name) == 1 ? find_learning_track(name[0]) : nullptr;
  if (t == nullptr) refuse("unknown track \"" + std::string(name) + "\": the tracks are A, B, C, D and E");
  return t;
}

bool init_track(neurons_drive_env &e, const learning_track &t, unsigned seed, uint64_t max_steps) {
  // The vehicle is put together here rather than by create_vehicle, whose reset would draw from
  // the process-wide stream; it is released by free_vehicle all the same.
  auto *v = static_cast<vehicle *>(std::calloc(1, sizeof(vehicle)));
  if (v == nullptr) return false;
  pthread_mutex_init(&v->mutex, nullptr);
  v->position = create_coordinate(2);
  v->sensors = create_sensors(3);
  v->old_sensors = create_sensors(3);
  for (size_t k = 0; k < 3; ++k) v->sensors->x[k] = v->old_sensors->x[k] = 0.0f;
  v->position->x[0] = v->position->x[1] = 0.0f;
  v->blocks = track_blocks(t);
  v->status = create_game_status();
  e.car = v;
  e.track = &t;
  e.max_steps = max_steps;
  if (initstate_r(seed, e.stream_state, sizeof e.stream_state, &e.stream) != 0) {
    release_track(e);
    return false;
  }
  return true;
}

void release_track(neurons_drive_env &e) {
  free_vehicle(e.car);
  e.car = nullptr;
}

void reset_track(neurons_drive_env &e, bool reseed, unsigned seed, float *obs) {
  if (reseed) seed_stream(e, seed);
  vehicle *v = e.car;
  // the vehicle's own reset, with the track's stream in place of xrand
  detail::reset_drawing(
      v, [](void *track) { return draw(*static_cast<neurons_drive_env *>(track)); }, &e);
  v->status->reward = 0;
  v->status->ended = false;
  e.entered = 0;
  e.info = neurons_drive_info{};
  e.info.block = block_of(v);
  e.info.ending = NEURONS_DRIVE_RUNNING;
  e.was_reset = true;
  e.running = true;
  observe(v, obs);
}

bool start_drivable(neurons_drive_env &e, unsigned seed) {
  // the first step's end depends only on the start (its point, heading, lap marks and score 0),
  // which every reset with the seed gives again
  float obs[NEURONS_DRIVE_OBS];
  for (int action = 0; action < NEURONS_DRIVE_ACTIONS; ++action) {
    reset_track(e, true, seed, obs);
    step_vehicle(e.car, action);
    if (!e.car->status->ended) return true;
  }
  return false;
}

void step_track(neurons_drive_env &e, int32_t action, float *obs, float *reward,
                unsigned char *terminated, unsigned char *truncated) {
  vehicle *v = e.car;
  step_vehicle(v, action);
  const game_status *s = v->status;
  neurons_drive_info &info = e.info;
  info.steps += 1;
  e.entered += blocks_entered_by(s->reward);
  info.blocks = e.entered > 0 ? e.entered - 1 : 0;
  info.laps = info.blocks / v->blocks->nb_blocks;
  info.score = s->score;
  info.block = block_of(v);
  bool ended = s->ended;
  bool cut = false;
  if (ended) {
    info.ending = ending_of(v, info.block);
  } else if (e.max_steps != 0 && info.steps >= e.max_steps) {
    cut = true;
    info.ending = NEURONS_DRIVE_STEP_LIMIT;
  }
  e.running = !ended && !cut;
  observe(v, obs);
  *reward = static_cast<float>(s->reward);
  *terminated = ended ? 1 : 0;
  *truncated = cut ? 1 : 0;
}

const char *ending_name(int32_t ending) {
  switch (ending) {
    case NEURONS_DRIVE_RUNNING: return "running";
    case NEURONS_DRIVE_CRASH: return "crash";
    case NEURONS_DRIVE_REVERSE: return "reverse";
    case NEURONS_DRIVE_STALL: return "stall";
    case NEURONS_DRIVE_SCORE_FLOOR: return "score floor";
    case NEURONS_DRIVE_STEP_LIMIT: return "step limit";
    default: return "?";
  }
}

std::string picture(const neurons_drive_env &e) {
  const vehicle *v = e.car;
  const neurons_drive_info &i = e.info;
  std::string out;
  char line[256];
  std::snprintf(line, sizeof line,
                "track %c  step %" PRIu64 "  score %" PRId64 "  blocks %" PRIu64 "  laps %" PRIu64
                "  %s\n",
                e.track->name, i.steps, i.score, i.blocks, i.laps,
                e.was_reset ? ending_name(i.ending) : "not reset");
  out += line;
  const float *r = v->sensors->x;
  std::snprintf(line, sizeof line, "sensors %.4f %.4f %.4f  heading %.0f\n",
                static_cast<double>(r[0]), static_cast<double>(r[1]), static_cast<double>(r[2]),
                static_cast<double>(v->direction));
  out += line;
  // the grid of drive_train's display: rows from the top, cells from the left, walked in float
  const blocks *m = v->blocks;
  const float lo_x = m->bounds[0]->x[0];
  const float lo_y = m->bounds[0]->x[1];
  const float hi_x = m->bounds[1]->x[0];
  const float hi_y = m->bounds[1]->x[1];
  const float cw = e.track->step_x;
  const float ch = e.track->step_y;
  const float px = v->position->x[0];
  const float py = v->position->x[1];
  coordinate *cell = create_coordinate(2);
  for (float y = hi_y; y > lo_y; y -= ch) {
    for (float x = lo_x; x < hi_x; x += cw) {
      cell->x[0] = x;
      cell->x[1] = y;
      const bool here = e.was_reset && x - cw / 2 <= px && px < x + cw / 2 && y - ch / 2 <= py &&
                        py < y + ch / 2;
      out += here ? '@' : is_in_blocks(m, cell) != 0 ? '.' : ' ';
    }
    out += '\n';
  }
  free_coordinate(cell);
  return out;
}

int64_t copy_out(const std::string &text, char *out, size_t size) {
  if (size > 0) {
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
  }
  return static_cast<int64_t>(text.size());
}

}  // namespace drive::env
