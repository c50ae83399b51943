// Shared by drive_train's tests: a seeded training run of drive_train's own settings in a folder,
// with its CSV log, and the lines of a CSV file.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/learn_to_drive.h"
#include "agent/learning_runs.h"
#include "neurons/runtime/seed.h"
#include "testing/capture_fd.h"
#include "testing/files.h"
#include "train/reports.h"
#include "train/run.h"

namespace train_testing {

namespace fs = std::filesystem;

struct AgentFree {
  void operator()(RL_agent *a) const { free_RL_agent(a); }
};
using Agent = std::unique_ptr<RL_agent, AgentFree>;

// The agent drive_train trains on track, seeded as drive_train seeds it.
inline Agent seeded_agent(unsigned seed, char track, size_t episodes, float epsilon = 0.99f) {
  neurons_seed(seed);
  const drive::learning_track &t = *drive::find_learning_track(track);
  return Agent(
      drive::create_learning_agent(t, drive::training_settings_for(t, 0.001f, epsilon, episodes)));
}

// A headless run: plan.episodes episodes, network files into plan.out_dir (made here), its CSV log in csv (when not empty), every
// event also passed to extra (when not null).
inline drive::train_outcome seeded_run(unsigned seed, char track, drive::train_plan plan,
                                       const std::string &csv,
                                       drive::train_observer *extra = nullptr) {
  if (!plan.out_dir.empty()) fs::create_directories(plan.out_dir);
  Agent a = seeded_agent(seed, track, plan.episodes);
  drive::csv_log log;
  std::string reason;
  if (!csv.empty()) {
    EXPECT_TRUE(log.open(csv, "drive_train --seed=" + std::to_string(seed), reason)) << reason;
  }
  drive::observer_list observers;
  observers.add(&log);
  if (extra != nullptr) observers.add(extra);
  return drive::train_agent(a.get(), plan, observers);
}

// Every weight of a network, first layer first.
inline std::vector<float> all_weights(const neurons_TYPE_FLOAT *net) {
  std::vector<float> w;
  for (; net != nullptr; net = net->next)
    if (net->weight_in != nullptr)
      w.insert(w.end(), net->weight_in->x, net->weight_in->x + net->weight_in->dim->rank);
  return w;
}

inline std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
    lines.push_back(text.substr(from, at - from));
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

// The comma-separated fields of a line.
inline std::vector<std::string> fields_of(const std::string &line) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (size_t at; (at = line.find(',', from)) != std::string::npos; from = at + 1)
    fields.push_back(line.substr(from, at - from));
  fields.push_back(line.substr(from));
  return fields;
}

// The files of a folder whose names start with prefix, by name.
inline std::vector<fs::path> files_starting(const fs::path &dir, const std::string &prefix) {
  std::vector<fs::path> found;
  if (!fs::exists(dir)) return found;
  for (const auto &e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path());
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace train_testing
