// Where the live display has drawn in the terminal window, so that whatever ends a run, an
// interrupt included, leaves the cursor on the line below the picture and not inside it.
#pragma once

#include <atomic>
#include <cstddef>

namespace drive::detail {

// The rows from the window's top that the frames drawn since the screen was last cleared reach,
// the frame being drawn included; 0 when nothing is drawn on a terminal since then (the cursor
// then already stands below everything on the screen).
inline std::atomic<unsigned> drawn_rows{0};

// The longest sequence last_drawn_row writes.
inline constexpr size_t kLastDrawnRowSize = 16;

// Writes into out (kLastDrawnRowSize bytes) the sequence that puts the cursor on the first column
// of the last drawn row, so that a line break after it starts the line below the picture (and
// scrolls the window when that row is its last); nothing when nothing is drawn. Returns its
// length. Async-signal-safe: an interrupt's handler calls it.
inline size_t last_drawn_row(char *out) {
  const unsigned rows = drawn_rows.load(std::memory_order_relaxed);
  if (rows == 0) return 0;
  char digits[10];
  size_t d = 0;
  for (unsigned r = rows; r != 0 && d < sizeof digits; r /= 10)
    digits[d++] = static_cast<char>('0' + r % 10);
  size_t n = 0;
  out[n++] = '\x1b';
  out[n++] = '[';
  while (d > 0) out[n++] = digits[--d];
  out[n++] = ';';
  out[n++] = '1';
  out[n++] = 'H';
  return n;
}

}  // namespace drive::detail
