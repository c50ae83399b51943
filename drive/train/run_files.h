// The network files of a drive_train run under names a person finds in its folder: the pair of
// the best episode and the networks at the end, beside the dated dot-files of the learning
// tests; and a saved pair as the start of a run.
#pragma once

#include <string>
#include <vector>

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

// Writes main's and target's weights to main_name and target_name in dir as one pair
// (place_pair_together); the files named, with score.
pair_files write_named_pair(const std::string &dir, const char *main_name, const char *target_name,
                            const nework_qlearning *n, int64_t score);

// Places a named pair (best_main.txt and best_target.txt, say) so that the two names never show
// files of two different pairs once the call has returned, nor after a kill at any instant of it:
// both files are written whole (write_network_file) into a new folder of the pair's own,
// ".<kind>_pair.0" or ".<kind>_pair.1" beside them (the one not in place), and one rename of the
// link ".<kind>_pair" makes it the pair in place. The visible names are symbolic links into it
// (best_main.txt -> .best_pair/main.txt), made once; a regular file at a name (of an older run) is
// replaced by its link. The folder of the pair before, and any a killed run left, are removed. A
// reader that must have both files of one pair reads them through the folder the link names at one
// instant (readlink .best_pair). A file that cannot be written ends the process as
// write_network_file does.
void place_pair_together(const std::string &main_path, const std::string &target_path,
                         const neurons_TYPE_FLOAT *main, const neurons_TYPE_FLOAT *target);

// Whether the visible names of the named pairs in dir can take their links: each is missing, a
// regular file, or a link of the pair writer's own. False with reason ("cannot write <file>: a
// character device, not a regular file") otherwise, before a run makes anything.
bool named_pair_names_free(const std::string &dir, const std::vector<const char *> &names,
                           std::string &reason);

// Loads main's and target's weights from the two files (and main's into `best`), so training
// goes on from the saved pair; false with the reason when a file is not a whole network file of
// the agent's layout (read strictly, as a watched pair is), or a weight is not finite. Nothing is
// written: the caller reads the pair before it makes any output.
bool start_from_pair(RL_agent *a, const std::string &main_path, const std::string &target_path,
                     std::string &reason);

}  // namespace drive
