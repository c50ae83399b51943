// One training run of the agent on a closed track: the body that the learning tests share and
// that drive_train runs with settings of its own.
#pragma once

#include <cstddef>
#include <cstdint>

struct RL_agent;

namespace drive {

// One block of a two-axis track: its lower corner (x, y) and its upper corner (x, y).
struct track_box {
  float lower[2];
  float upper[2];
};

// A closed track, block 0 first: the vehicle starts every episode in block 0 and earns progress
// by entering the blocks in increasing order.
struct learning_track {
  char name;  // 'A' to 'E'
  const track_box *boxes;
  size_t nb_blocks;
  float step_x;  // map units per character column of the display
  float step_y;  // map units per text line of the display
};

// The five tracks of the learning tests, by name; null for another name.
const learning_track *find_learning_track(char name);

// What differs between training runs.
struct learning_settings {
  int32_t levels;  // granularity of the random initial weights
  float learning_rate;
  size_t first_delay;
  size_t print_delay;  // pause of the display after each frame, in milliseconds
  size_t nb_episodes;
  float epsilon;
  float step_x;
  float step_y;
  bool wait_for_key;  // read one character from standard input before training
  bool load_saved;    // start from the saved networks of the working folder
  // the hidden layers' widths (input and output stay the vehicle's 3 and 3); none: 24 and 24
  static constexpr size_t kMostHidden = 4;
  size_t nb_hidden = 0;
  size_t hidden[kMostHidden] = {};
};

// The saved networks that a run with load_saved starts from, in the working folder.
extern const char *const kSavedMainNetwork;
extern const char *const kSavedTargetNetwork;

// Builds the track, the vehicle and the agent of a run with settings s (networks loaded from the
// saved files when s.load_saved); the caller frees it with free_RL_agent.
::RL_agent *create_learning_agent(const learning_track &track, const learning_settings &s);

// s with the hidden layers of agent's networks, so an agent built from it can take their weights.
learning_settings with_layout_of(learning_settings s, const ::RL_agent *agent);

// Builds the track, the vehicle and the agent, trains it with its live display and frees it all.
void learn_to_drive_on(const learning_track &track, const learning_settings &s);

}  // namespace drive
