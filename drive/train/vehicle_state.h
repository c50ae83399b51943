// A vehicle's whole state as values (its point, heading, speed, both sensor readings, its game
// status and the map's lap marks), to be put back into it or into another vehicle on the same
// track; and a copy of a vehicle on a copy of its map, for trying actions without moving it.
#pragma once

#include <vector>

#include "sim/vehicle.h"

namespace drive {

struct vehicle_state {
  std::vector<float> position;
  float direction = 0;
  float speed = 0;
  std::vector<float> sensors;
  std::vector<float> old_sensors;
  game_status status{};
  std::vector<unsigned char> visited;
};

vehicle_state save_vehicle(const vehicle *v);
// Puts s into v, whose track has as many blocks, axes and sensors as the one s was saved from.
void restore_vehicle(vehicle *v, const vehicle_state &s);

// A new vehicle on a copy of v's map, in v's state; it draws nothing from the process's random
// sequence. The caller frees it with free_vehicle.
vehicle *copy_of_vehicle(const vehicle *v);

// Whether some action survives the first step from v's state: each of the three is tried on
// probe (a copy of v's vehicle, whose state is overwritten), v itself does not move.
bool start_is_drivable(const vehicle *v, vehicle *probe);

}  // namespace drive
