// The closed tracks of the learning tests and one training run on one of them.
#include "agent/learning_runs.h"

#include <cstdio>

#include "agent/learn_to_drive.h"
#include "sim/track_blocks.h"
#include "sim/vehicle.h"

namespace drive {

namespace {

// The order of the boxes is the driving order. Each box shares an edge or overlaps with the next,
// and the last one leads back to the first: here block 6 touches block 0 along y = 250.
constexpr track_box kTrackA[] = {
    {{0, 0}, {150, 250}},    {{150, 0}, {250, 150}},  {{250, 80}, {360, 200}},
    {{360, 70}, {600, 170}}, {{600, 90}, {760, 300}}, {{300, 300}, {760, 350}},
    {{0, 250}, {410, 300}},
};

// Block 0 is where an episode starts, so this lap begins at (360, 70) to (600, 150) and reaches
// the corner at the origin only at block 4.
constexpr track_box kTrackB[] = {
    {{360, 70}, {600, 150}}, {{600, 90}, {760, 300}}, {{260, 300}, {760, 360}},
    {{0, 250}, {410, 300}},  {{0, 0}, {150, 250}},    {{150, 40}, {250, 150}},
    {{250, 80}, {360, 200}},
};

constexpr track_box kTrackC[] = {
    {{0, 0}, {100, 250}},    {{100, 0}, {250, 80}},   {{250, 0}, {360, 140}},
    {{360, 70}, {600, 140}}, {{600, 90}, {720, 300}}, {{300, 300}, {720, 350}},
    {{0, 250}, {410, 300}},
};

constexpr track_box kTrackD[] = {
    {{100, 0}, {250, 80}},    {{250, 0}, {360, 140}},   {{360, 70}, {600, 140}},
    {{600, 90}, {720, 300}},  {{300, 300}, {720, 350}}, {{300, 150}, {410, 300}},
    {{120, 150}, {300, 210}}, {{120, 210}, {270, 350}}, {{0, 250}, {120, 350}},
    {{0, 0}, {100, 250}},
};

constexpr track_box kTrackE[] = {
    {{0, 300}, {400, 700}},     {{100, 0}, {1000, 300}},     {{1000, 50}, {1400, 500}},
    {{1400, 200}, {1800, 700}}, {{1100, 700}, {1700, 1000}}, {{800, 600}, {1100, 975}},
    {{100, 700}, {800, 975}},
};

// Taking the array by reference lets n be deduced from it, so nb_blocks can't disagree with the
// list when a box is added or removed.
template <size_t n>
constexpr learning_track track(char name, const track_box (&boxes)[n], float sx, float sy) {
  return {name, boxes, n, sx, sy};
}

// The steps set the size of the display: E spans 1800 by 1000 units, so 20 and 40 give 90 columns
// by 25 lines.
constexpr learning_track kTracks[] = {
    track('A', kTrackA, 12, 12), track('B', kTrackB, 12, 12), track('C', kTrackC, 12, 12),
    track('D', kTrackD, 12, 12), track('E', kTrackE, 20, 40),
};

}  // namespace

const char *const kSavedMainNetwork = ".ff_main_20250508_17h50m56s_26300.txt";
const char *const kSavedTargetNetwork = ".ff_target_20250508_17h50m56s_26300.txt";

const learning_track *find_learning_track(char name) {
  // The result points into the static table, so it stays valid for the whole program and must not
  // be freed.
  for (const learning_track &t : kTracks)
    if (t.name == name) return &t;
  return nullptr;
}

RL_agent *create_learning_agent(const learning_track &track, const learning_settings &s) {
  vehicle *car = create_vehicle(track_blocks(track));
  size_t counts[learning_settings::kMostHidden + 2] = {3, 24, 24, 3};
  size_t nb_layers = 4;
  // One hidden layer of 16 gives nb_layers 3 and counts {3, 16, 3}, the output width replacing a
  // default 24. nb_hidden must not exceed kMostHidden, as counts has room for only that many plus
  // input and output.
  if (s.nb_hidden > 0) {
    nb_layers = s.nb_hidden + 2;
    for (size_t k = 0; k < s.nb_hidden; ++k) counts[k + 1] = s.hidden[k];
    counts[nb_layers - 1] = 3;
  }
  config_layers *layout = create_config_layers_from_OneD(nb_layers, counts);
  nework_qlearning *networks =
      create_nework_qlearning(layout, true, -0.5f, 0.5f, s.levels, 2, 4, s.learning_rate);
  if (s.load_saved) {
    read_network_weights(kSavedMainNetwork, networks->main);
    read_network_weights(kSavedTargetNetwork, networks->target);
  }
  status_qlearning *status = create_status_qlearning();
  delay_params *delays = create_delay_params(s.first_delay, s.print_delay);
  qlearning_params *params =
      create_qlearning_params(0.95f, s.learning_rate, 0.0f, s.epsilon, 20, s.nb_episodes);
  print_params *print = create_print_params(s.step_x, s.step_y, delays);
  return create_RL_agent(networks, car, status, print, params);
}

learning_settings with_layout_of(learning_settings s, const RL_agent *agent) {
  const config_layers *layout = agent->networks->config;
  s.nb_hidden = 0;
  // With no hidden layer, or more than four, nb_hidden stays 0, which create_learning_agent reads
  // as 24 and 24.
  if (layout->nb_layers < 3 || layout->nb_layers - 2 > learning_settings::kMostHidden) return s;
  s.nb_hidden = layout->nb_layers - 2;
  // Layer 0 is the input, hence k + 1.
  for (size_t k = 0; k < s.nb_hidden; ++k) s.hidden[k] = layout->perms[k + 1][0];
  return s;
}

void learn_to_drive_on(const learning_track &track, const learning_settings &s) {
  RL_agent *agent = create_learning_agent(track, s);
  if (s.wait_for_key) {
    char key = 0;
    // at the end of standard input there is nothing to wait for
    if (std::scanf("%c", &key) != 1) key = 0;
  }
  learn_to_drive(agent);
  free_RL_agent(agent);
}

}  // namespace drive
