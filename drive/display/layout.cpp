// How the training display fits its frame into the terminal window: the map's sampling grid, the
// rows a wrapped text takes, and the choice between the full and the compact frame.
#include "display/layout.h"

#include <algorithm>
#include <cmath>

namespace drive::detail {

namespace {

constexpr char kEscape = '\x1b';

// The map drawing refuses steps that are not positive (NaN included) and draws nothing.
bool usable_step(float step) { return step > 0.0f && std::isfinite(step); }

size_t rows_for_width(size_t width, unsigned cols) {
  return width == 0 ? 1 : (width + cols - 1) / cols;
}

// The scale factor search gives up past this many nudges; the first guess is already close.
constexpr int kScaleNudges = 4000;
constexpr double kScaleNudge = 1.001;

// Fills the compact layout's map: the smallest common scale factor of both steps, never below 1,
// that fits the map into width columns and budget rows. Without a fit the map is left out.
void scale_map(display_layout &layout, const map_bounds &map, float step_x, float step_y,
               size_t budget) {
  const size_t width = layout.width;
  if (budget == 0 || width == 0 || !usable_step(step_x) || !usable_step(step_y)) return;
  const double span_x = static_cast<double>(map.max_x) - map.min_x;
  const double span_y = static_cast<double>(map.max_y) - map.min_y;
  double factor = std::max({1.0, span_x / (static_cast<double>(step_x) * width),
                            span_y / (static_cast<double>(step_y) * budget)});
  for (int k = 0; k < kScaleNudges && std::isfinite(factor); ++k, factor *= kScaleNudge) {
    const auto sx = static_cast<float>(step_x * factor);
    const auto sy = static_cast<float>(step_y * factor);
    if (!usable_step(sx) || !usable_step(sy)) return;
    // the float walk can take one cell more than the quotient says: check the real counts
    const size_t cols = column_samples(map, sx, width).size();
    const size_t rows = row_samples(map, sy, budget).size();
    if (cols <= width && rows <= budget) {
      layout.step_x = sx;
      layout.step_y = sy;
      layout.map_cols = cols;
      layout.map_rows = rows;
      return;
    }
  }
}

}  // namespace

std::vector<float> column_samples(const map_bounds &b, float step_x, size_t limit) {
  std::vector<float> xs;
  if (!usable_step(step_x)) return xs;
  // a step too small to change the sum ends the walk, as in the drawing
  for (float x = b.min_x; x < b.max_x && xs.size() <= limit;
       x = x + step_x > x ? x + step_x : b.max_x)
    xs.push_back(x);
  return xs;
}

std::vector<float> row_samples(const map_bounds &b, float step_y, size_t limit) {
  std::vector<float> ys;
  if (!usable_step(step_y)) return ys;
  for (float y = b.max_y; y > b.min_y && ys.size() <= limit;
       y = y - step_y < y ? y - step_y : b.min_y)
    ys.push_back(y);
  return ys;
}

size_t wrapped_rows(std::string_view text, unsigned cols) {
  if (cols == 0) return 0;
  size_t rows = 0;
  size_t width = 0;
  bool open_line = false;  // characters or escapes since the last line break
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      rows += rows_for_width(width, cols);
      width = 0;
      open_line = false;
      continue;
    }
    open_line = true;
    if (c == kEscape) {
      // ESC [ parameters final-letter, or ESC and one character
      if (i + 1 < text.size() && text[i + 1] == '[') {
        i += 2;
        while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
      } else {
        ++i;
      }
      continue;
    }
    ++width;
  }
  if (open_line && width > 0) rows += rows_for_width(width, cols);
  return rows;
}

size_t full_frame_rows(terminal_size term, const map_bounds &map, float step_x, float step_y,
                       std::string_view full_text, size_t limit) {
  const size_t map_rows = row_samples(map, step_y, limit).size();
  const size_t map_cells = column_samples(map, step_x, limit * term.cols).size();
  return map_rows * rows_for_width(map_cells, term.cols) + wrapped_rows(full_text, term.cols);
}

display_layout choose_display_layout(terminal_size term, const map_bounds &map, float step_x,
                                     float step_y, std::string_view full_text) {
  display_layout layout;
  layout.step_x = step_x;
  layout.step_y = step_y;
  if (term.rows == 0 || term.cols == 0) return layout;  // no terminal: always the full frame

  // the last row stays free, so the frame's final line break never scrolls the window
  const size_t usable = term.rows - 1u;
  const size_t map_rows = row_samples(map, step_y, usable).size();
  const size_t full_rows = full_frame_rows(term, map, step_x, step_y, full_text, usable);
  if (map_rows <= usable && full_rows <= usable) return layout;

  layout.compact = true;
  // one column stays free: a line that filled the last column would leave the cursor waiting
  // to wrap, and the erase that ends each line would then clear that last character
  layout.width = term.cols - 1u;
  const size_t budget = usable >= kCompactTextLines + kCompactMinMapRows
                            ? usable - kCompactTextLines
                            : std::min(usable, kCompactMinMapRows);
  layout.text_lines = std::min(kCompactTextLines, usable - budget);
  scale_map(layout, map, step_x, step_y, budget);
  return layout;
}

}  // namespace drive::detail
