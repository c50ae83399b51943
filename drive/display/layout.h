// How the training display fits its frame into the terminal window.
//
// The display draws the full frame when standard output is no terminal or when the whole frame,
// wrapped at the window's width, fits above the window's last row. Otherwise it draws a compact
// frame: the map sampled with larger cells (both steps scaled by one factor, so the map keeps
// its proportions), then a few short lines of text, every line shorter than the window is wide.
// The functions here only compute; they read and write nothing but their arguments.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace drive::detail {

// A terminal window in character cells; 0 rows or 0 columns stand for "no terminal".
struct terminal_size {
  unsigned rows = 0;
  unsigned cols = 0;
};

// The bounding box of a map.
struct map_bounds {
  float min_x = 0.0f;
  float min_y = 0.0f;
  float max_x = 0.0f;
  float max_y = 0.0f;
};

// The lines of text the compact frame shows under its map when the window has room for them:
// the log, the episode, three sensor lines, the heading and action, the action values, the
// action with epsilon and the step count, the best scores with the score.
inline constexpr size_t kCompactTextLines = 9;
// The fewest map rows a compact frame keeps while the window has that many rows.
inline constexpr size_t kCompactMinMapRows = 3;

struct display_layout {
  bool compact = false;   // false: the full frame, exactly as the run prints it anywhere
  float step_x = 0.0f;    // map units per character column of the map drawn
  float step_y = 0.0f;    // map units per text line of the map drawn
  size_t map_rows = 0;    // compact: rows of the map drawn (0: no map)
  size_t map_cols = 0;    // compact: cells in each map row
  size_t text_lines = 0;  // compact: text lines shown under the map, at most kCompactTextLines
  size_t width = 0;       // compact: the most visible columns any line takes
};

// The positions the map drawing samples along one axis, in drawing order: the columns from min
// rightward (step added while below max), the rows from max downward (step subtracted while
// above min), accumulated in float exactly as the drawing does. At most limit + 1 positions are
// produced, so a caller can tell "more than limit" without walking a huge grid.
std::vector<float> column_samples(const map_bounds &b, float step_x, size_t limit);
std::vector<float> row_samples(const map_bounds &b, float step_y, size_t limit);

// The rows a text takes on a terminal cols columns wide: every line (ended by a line break, or
// the unterminated last one when it is not empty) takes its visible width divided by cols,
// rounded up, and at least one row. Escape sequences (ESC [ ... final letter) take no columns.
size_t wrapped_rows(std::string_view text, unsigned cols);

// The rows the full frame takes in a window cols columns wide (term.cols), from its top: the map's
// rows at the print steps, each wrapped, then full_text wrapped. The map is sampled on at most
// limit rows (more are not told apart).
size_t full_frame_rows(terminal_size term, const map_bounds &map, float step_x, float step_y,
                       std::string_view full_text, size_t limit);

// Decides how the frame is drawn in a window of size term: the map within map at the print steps
// step_x by step_y, followed by full_text, the text the full frame prints after the map's rows.
display_layout choose_display_layout(terminal_size term, const map_bounds &map, float step_x,
                                     float step_y, std::string_view full_text);

}  // namespace drive::detail
