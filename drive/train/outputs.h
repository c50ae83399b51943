// What drive_train checks of the files it will write before a run begins, and of its standard
// output when it ends: no two outputs on one path, a network folder that takes files and that no
// other run is writing to, and a summary that reached its reader.
#pragma once

#include <string>

#include "train/options.h"

namespace drive {

// The outputs of a run that name one file (the CSV, the plot, the last networks in the network
// folder), compared after their folders are resolved: empty when they are all apart, else the
// reason naming the two options.
std::string clashing_outputs(const train_settings &s);

// Whether a file can be written whole into folder (empty: the working folder): a probe file is
// made there and removed. False with reason ("<folder>: <cause>").
bool folder_takes_files(const std::string &folder, std::string &reason);

// Holds folder (empty: the working folder) for this run until the process ends: an exclusive lock
// (flock) on the folder itself, so a second run writing the same network files into it is refused
// instead of mixing its pairs with this run's. False with reason when another process holds it or
// the folder cannot be opened.
bool hold_folder(const std::string &folder, std::string &reason);

// Whether standard output took everything written to it: false with reason (the system's cause)
// when a write failed, or when the program started with it closed (its writes then went
// nowhere).
bool standard_output_written(bool started_closed, std::string &reason);

}  // namespace drive
