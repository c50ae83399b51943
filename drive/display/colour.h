// The colours of the live drawings, which a program may turn off (drive_train does under
// NO_COLOR): the drawings then hold no colour sequence, only the characters, which carry the same
// picture (the vehicle's cell is marked in the compact frame, its neighbourhood in the full map).
#pragma once

#include <atomic>

namespace drive::detail {

inline std::atomic<bool> drawing_colours{true};

inline const char *colour_red() {
  return drawing_colours.load(std::memory_order_relaxed) ? "\x1b[0;31m" : "";
}

inline const char *colour_normal() {
  return drawing_colours.load(std::memory_order_relaxed) ? "\x1b[0;37m" : "";
}

}  // namespace drive::detail
