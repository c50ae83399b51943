// The agent of the large-track learning tests, as the agent benchmarks build it: layout
// {3, 24, 24, 3}, two product threads and four update threads, exploration from 0.85, weights on a
// grid of 5000 levels in [-0.5, 0.5], the given learning rate.
#pragma once

#include "neurons/neurons.h"
#include "sim/track_blocks.h"

inline RL_agent *large_track_agent(float rate) {
  const size_t counts[4] = {3, 24, 24, 3};
  config_layers *layout = create_config_layers_from_OneD(4, counts);
  nework_qlearning *networks = create_nework_qlearning(layout, true, -0.5f, 0.5f, 5000, 2, 4, rate);
  vehicle *car = create_vehicle(drive::track_blocks(*drive::find_learning_track('E')));
  return create_RL_agent(networks, car, create_status_qlearning(),
                         create_print_params(20, 40, create_delay_params(100, 10)),
                         create_qlearning_params(0.95f, rate, 0.0f, 0.85f, 20, 1));
}
