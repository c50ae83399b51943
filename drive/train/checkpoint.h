// The checkpoint of a training run: everything a later process needs to go on with the run as if
// it had never stopped, in one versioned file in the run's network folder, written whole (under a
// temporary name, then renamed). It holds the command the run was started with, its seed, the
// process-wide random sequence's state, the agent (its three networks, parameters, status and
// vehicle), the replay learner's memory and counts, where the loop stands (the episode, its steps
// and blocks, what the run did so far), the lengths and hashes of the CSV and eval.csv written so
// far, the plot's series, and the evaluations' rows, kept row and kept network.
//
// The file: the line "drive_train checkpoint", the format's version (a 32-bit number), the length
// of the payload (64 bits), the payload, and an FNV-1a hash of the payload (64 bits). The bytes
// are the writing machine's own: a checkpoint goes on on the machine (or one alike) that made it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent/learn_to_drive.h"
#include "train/periodic_eval.h"
#include "train/plot.h"
#include "train/run.h"

namespace drive {

extern const char *const kCheckpointName;  // "checkpoint.drive", in the network folder
constexpr uint32_t kCheckpointVersion = 1;

struct run_checkpoint {
  std::vector<std::string> words;  // the command line that started the run, argv[0] first
  unsigned seed = 0;
  std::string random;  // the process-wide random sequence (save_process_random)
  std::string agent;   // agent_state_bytes
  bool has_learner = false;
  std::string learner;  // replay_learner::save_state
  train_position position;
  uint64_t csv_length = 0;  // 0: the run writes no CSV
  uint64_t csv_hash = 0;
  std::vector<int64_t> plot_scores;
  std::vector<uint64_t> plot_steps;
  std::vector<evaluation_point> plot_evaluations;
  bool has_evaluation = false;
  std::vector<evaluation_row> rows;
  uint64_t kept_row = UINT64_MAX;
  uint64_t next_evaluation = 0;
  std::string kept_network;  // network_bytes of the kept pair's main
  uint64_t eval_csv_length = 0;
  uint64_t eval_csv_hash = 0;
};

// The checkpoint's path in the network folder dir.
std::string checkpoint_path(const std::string &dir);

// Writes c at path whole; false with reason.
bool write_checkpoint(const std::string &path, const run_checkpoint &c, std::string &reason);
// Reads the checkpoint at path; false with reason (cannot be read, not a checkpoint, another
// version, cut short or changed).
bool read_checkpoint(const std::string &path, run_checkpoint &c, std::string &reason);

// A network's learning state as bytes (each layer's iteration, rates and weights), and back into a
// network of the same layout (false, and perhaps part of it changed, when the layouts differ).
std::string network_bytes(const neurons_TYPE_FLOAT *net);
bool restore_network(neurons_TYPE_FLOAT *net, const std::string &bytes);

// The agent's whole state (networks, parameters, status with its best scores, vehicle), and
// back into an agent built alike.
std::string agent_state_bytes(const RL_agent *a);
bool restore_agent_state(RL_agent *a, const std::string &bytes);

}  // namespace drive
