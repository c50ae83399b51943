// What the network-file writers share with the training loop and with tests: removing unfinished
// files when a signal ends the process, and a seam at each step of saving a pair.
#pragma once

namespace drive::detail {

// Removes every temporary file a save has not finished, and a main file already placed whose
// target is not yet: what a signal handler calls before the process ends (async-signal-safe).
void remove_unfinished_network_files() noexcept;

// The steps of saving a pair of network files, in order.
enum class network_pair_step { main_written, target_written, main_placed };

// Test seam: when set, called after each step of a pair save; a nonzero result makes the save
// fail there as a failed write would.
extern int (*network_pair_step_hook)(network_pair_step step);

}  // namespace drive::detail
