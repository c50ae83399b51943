// The network files of a drive_train run under names a person finds in its folder: the pair of
// the best episode and the networks at the end, beside the dated dot-files of the learning
// tests; and a saved pair as the start of a run.
#pragma once

#include <string>

#include "agent/learn_to_drive.h"

namespace drive {

struct pair_files;

// Replaced at every new best episode: main's and target's weights after it.
extern const char *const kBestMainName;
extern const char *const kBestTargetName;
// Written at the run's end.
extern const char *const kLastMainName;
extern const char *const kLastTargetName;

// name inside dir (the working folder when dir is empty).
std::string path_in(const std::string &dir, const char *name);

// Writes main's and target's weights to main_name and target_name in dir, each file replacing
// the one before it whole (write_network_file); the files named, with score.
pair_files write_named_pair(const std::string &dir, const char *main_name, const char *target_name,
                            const nework_qlearning *n, int64_t score);

// Loads main's and target's weights from the two files (and main's into `best`), so training
// goes on from the saved pair; false with the reason when a file is not a whole network file of
// the agent's layout (read strictly, as a watched pair is), or a weight is not finite. Nothing is
// written: the caller reads the pair before it makes any output.
bool start_from_pair(RL_agent *a, const std::string &main_path, const std::string &target_path,
                     std::string &reason);

}  // namespace drive
