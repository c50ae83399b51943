// Shared by the agent's tests: small maps, layouts and agents, file and output helpers, and a
// fixture that gives each test a temporary working folder, where network files appear.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/learn_to_drive.h"
#include "agent/learning_runs.h"
#include "testing/capture_fd.h"
#include "testing/endian_guard.h"
#include "sim/vehicle.h"

namespace agent_testing {

using neurons_testing::EndianGuard;

namespace fs = std::filesystem;

struct Box {
  float lower_x, lower_y, upper_x, upper_y;
};

inline blocks *make_map(const std::vector<Box> &boxes) {
  blocks *m = create_blocks(boxes.size(), 2);
  for (size_t i = 0; i < boxes.size(); ++i) {
    const float lower[2] = {boxes[i].lower_x, boxes[i].lower_y};
    const float upper[2] = {boxes[i].upper_x, boxes[i].upper_y};
    copy_coordinate(m->lower[i], lower);
    copy_coordinate(m->upper[i], upper);
  }
  update_bounds_limits_blocks(m);
  return m;
}

// One of the learning tests' tracks, by name.
inline std::vector<Box> learning_track_boxes(char name) {
  const drive::learning_track *t = drive::find_learning_track(name);
  std::vector<Box> boxes;
  for (size_t i = 0; t != nullptr && i < t->nb_blocks; ++i)
    boxes.push_back({t->boxes[i].lower[0], t->boxes[i].lower[1], t->boxes[i].upper[0],
                     t->boxes[i].upper[1]});
  return boxes;
}

// The closed track of seven blocks that test 10 drives (hundreds of units across).
inline const std::vector<Box> kTrackA = learning_track_boxes('A');
// The track that the saved networks must drive around (test 11).
inline const std::vector<Box> kTrackC = learning_track_boxes('C');
// A loop on the unit scale: every front reading is at most 0.08, so every step crashes.
inline const std::vector<Box> kUnitLoop = {{0, 3, 4, 7},   {1, 0, 10, 3},   {10, 0.5, 14, 5},
                                           {14, 2, 18, 7}, {11, 7, 17, 10}, {8, 6, 11, 9.75},
                                           {1, 7, 8, 9.75}};

// Three blocks stacked into a corridor 70 units wide: no path that avoids a crash can go on for
// ever (every turn back would need the vehicle nearer both walls at once), so every episode ends.
inline const std::vector<Box> kCorridor = {{0, 0, 70, 100}, {0, 100, 70, 200}, {0, 200, 70, 300}};

inline config_layers *layout(std::vector<size_t> counts) {
  return create_config_layers_from_OneD(counts.size(), counts.data());
}

// The agent's networks on one thread each, so the tests stay quick; the threaded products give
// the same bits.
inline nework_qlearning *make_networks(std::vector<size_t> counts = {3, 24, 24, 3},
                                       float rate = 0.001f, int32_t levels = 500) {
  return create_nework_qlearning(layout(counts), true, -0.5f, 0.5f, levels, 1, 1, rate);
}

struct AgentDeleter {
  void operator()(RL_agent *a) const { free_RL_agent(a); }
};
using Agent = std::unique_ptr<RL_agent, AgentDeleter>;

inline Agent make_agent(const std::vector<Box> &track, float rate, float epsilon, size_t episodes,
                        size_t print_delay = 1, size_t sync_interval = 20) {
  vehicle *v = create_vehicle(make_map(track));
  nework_qlearning *n = make_networks({3, 24, 24, 3}, rate);
  print_params *print = create_print_params(12, 12, create_delay_params(500, print_delay));
  qlearning_params *params =
      create_qlearning_params(0.95f, rate, 0.0f, epsilon, sync_interval, episodes);
  return Agent(create_RL_agent(n, v, create_status_qlearning(), print, params));
}

inline std::vector<float> outputs_of(neurons_TYPE_FLOAT *net, const std::vector<float> &input) {
  tensor_TYPE_FLOAT *in = create_sensors(input.size());
  std::memcpy(in->x, input.data(), input.size() * sizeof(float));
  tensor_TYPE_FLOAT *out = nullptr;
  calculate_output_by_network_neurons_TYPE_FLOAT(net, in, &out);
  free_sensors(in);
  return std::vector<float>(out->x, out->x + out->dim->rank);
}

inline std::vector<tensor_TYPE_FLOAT *> weights_of(const neurons_TYPE_FLOAT *net) {
  std::vector<tensor_TYPE_FLOAT *> w;
  for (; net != nullptr; net = net->next)
    if (net->weight_in != nullptr) w.push_back(net->weight_in);
  return w;
}

inline neurons_TYPE_FLOAT *last_layer(neurons_TYPE_FLOAT *net) {
  while (net->next != nullptr) net = net->next;
  return net;
}

inline void fill(tensor_TYPE_FLOAT *t, float v) {
  for (size_t i = 0; i < t->dim->rank; ++i) t->x[i] = v;
}

inline bool same_elements(const tensor_TYPE_FLOAT *a, const tensor_TYPE_FLOAT *b) {
  return a->dim->rank == b->dim->rank && std::memcmp(a->x, b->x, a->dim->rank * sizeof(float)) == 0;
}

inline std::string read_file(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_text(const fs::path &p, const std::string &text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

using neurons_testing::capture_fd;

// The end of a network file name for score: "_<score>.txt".
inline std::string score_suffix(int64_t score) {
  std::string s(1, '_');
  s += std::to_string(score);
  s += ".txt";
  return s;
}

// Each test works in a folder of its own, where the network files appear.
class InTempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    char pattern[] = "/tmp/learn_to_drive_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    fs::current_path(folder_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }
  std::vector<std::string> files_starting(const std::string &prefix) const {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folder_)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
  }
  fs::path previous_;
  fs::path folder_;
};

}  // namespace agent_testing
