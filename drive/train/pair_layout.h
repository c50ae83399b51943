// The hidden widths a saved network file was written with, read from its layers' extents, so a
// pair trained with --hidden can be watched without repeating the widths.
#pragma once

#include <string>
#include <vector>

namespace drive {

// The widths of the hidden layers of the network in the file at path: every layer's head
// "[ inputs + 1, outputs,]" in order, a chain from the vehicle's sensors (and the bias) to its
// actions. False, with widths unchanged, when the file cannot be read or is not such a chain of
// 2 to `most_hidden` + 1 layers of widths 1 to most_width (the reader then reports what is wrong).
bool hidden_widths_of_file(const std::string &path, size_t sensors, size_t actions,
                           size_t most_hidden, size_t most_width, std::vector<size_t> &widths);

}  // namespace drive
