// Saving and putting back a vehicle's state, copies of a vehicle and the drivable-start test.
#include "train/vehicle_state.h"

#include <cstring>

#include "train/private_random.h"

namespace drive {

namespace {

std::vector<float> values_of(const tensor_TYPE_FLOAT *t) {
  return std::vector<float>(t->x, t->x + t->dim->rank);
}

void put_values(tensor_TYPE_FLOAT *t, const std::vector<float> &values) {
  // Copies the shorter of the two lengths: 3 saved values put into a tensor of 5 set the first 3
  // and leave the other 2 as they were.
  const size_t n = values.size() < t->dim->rank ? values.size() : t->dim->rank;
  std::memcpy(t->x, values.data(), n * sizeof(float));
}

}  // namespace

vehicle_state save_vehicle(const vehicle *v) {
  vehicle_state s;
  s.position = values_of(v->position);
  s.direction = v->direction;
  s.speed = v->speed;
  s.sensors = values_of(v->sensors);
  s.old_sensors = values_of(v->old_sensors);
  s.status = *v->status;
  s.visited.assign(v->blocks->visited, v->blocks->visited + v->blocks->nb_blocks);
  return s;
}

void restore_vehicle(vehicle *v, const vehicle_state &s) {
  pthread_mutex_lock(&v->mutex);  // a display thread may be drawing the position
  put_values(v->position, s.position);
  pthread_mutex_unlock(&v->mutex);
  v->direction = s.direction;
  v->speed = s.speed;
  put_values(v->sensors, s.sensors);
  put_values(v->old_sensors, s.old_sensors);
  *v->status = s.status;
  const size_t n = s.visited.size() < v->blocks->nb_blocks ? s.visited.size() : v->blocks->nb_blocks;
  std::memcpy(v->blocks->visited, s.visited.data(), n);
}

vehicle *copy_of_vehicle(const vehicle *v) {
  const blocks *m = v->blocks;
  blocks *copy = create_blocks(m->nb_blocks, m->nb_dims);
  for (size_t i = 0; i < m->nb_blocks; ++i) {
    copy_coordinate(copy->lower[i], m->lower[i]->x);
    copy_coordinate(copy->upper[i], m->upper[i]->x);
  }
  // Declared outside the inner scope so that the pointer outlives own, which is needed only while
  // the vehicle is created.
  vehicle *probe = nullptr;
  {
    private_random_stream own;  // creating a vehicle resets it: three draws, from a stream apart
    probe = create_vehicle(copy);
  }
  // Replaces the state that creation gave the probe with v's, lap marks included, as the loop
  // above copies only the blocks' bounds.
  restore_vehicle(probe, save_vehicle(v));
  return probe;
}

// Stops at the first action that leaves the game running, so probe is left in the state after the
// last action tried.
bool start_is_drivable(const vehicle *v, vehicle *probe) {
  const vehicle_state start = save_vehicle(v);
  for (int action = 0; action < 3; ++action) {
    // Each trial starts from the saved state again; otherwise action 1 would be judged from where
    // action 0 ended.
    restore_vehicle(probe, start);
    step_vehicle(probe, action);
    if (!probe->status->ended) return true;
  }
  return false;
}

}  // namespace drive
