// What the network-file writers share with the training loop and with tests: removing unfinished
// files when a signal ends the process, and a seam at each step of saving a pair.
#pragma once

#include <ctime>
#include <string>

#include "agent/learn_to_drive.h"

namespace drive::detail {

// What write_network_pair does, returning the number k of the "_k" suffix both names took because
// one was taken, or 0 when the pair carries the names it was given.
unsigned save_network_pair(const char *main_path, const char *target_path,
                           const neurons_TYPE_FLOAT *main, const neurons_TYPE_FLOAT *target);

// The name a pair file carries after save_network_pair gave it the suffix number k.
std::string numbered_network_name(const std::string &path, unsigned k);

// The names fileNameDateScore gives a pair's two files, main_prefix + stamp + score + suffix and
// target_prefix + ..., from one reading of the clock: both carry the same time stamp.
void dated_pair_names(const char *main_prefix, const char *target_prefix, const char *suffix,
                      int64_t score, std::string &main_name, std::string &target_name);

// Test seam: the clock the dated names read (time(nullptr) when null).
extern time_t (*network_name_clock)();

// Installs, once per process, what every network file save installs before its first file: an
// interrupt or a termination removes the unfinished files of any whole-file write (a handler
// already installed is left in place), and an over-size write fails with EFBIG instead of ending
// the process. A program that writes other files first calls it before it makes any.
void remove_unfinished_files_on_ending_signals();

// Removes every temporary file a save has not finished, and a main file already placed whose
// target is not yet: what a signal handler calls before the process ends (async-signal-safe).
void remove_unfinished_network_files() noexcept;

// The steps of saving a pair of network files, in order.
enum class network_pair_step { main_written, target_written, main_placed };

// Test seam: when set, called after each step of a pair save; a nonzero result makes the save
// fail there as a failed write would.
extern int (*network_pair_step_hook)(network_pair_step step);

}  // namespace drive::detail
