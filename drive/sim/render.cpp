// Character drawings of a two-axis block map: block numbers, a marker with the neighbourhood of a
// point in red, and the live view of the vehicle with its episode log.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "display/colour.h"
#include "sim/vehicle.h"

namespace {


struct winsize w;  // window size of the terminal, read by the first live view
// Triggered by the first live view of the process; several threads may draw their first view at
// the same time, and all of them wait until the blank lines are out.
std::once_flag first;

// The drawings work on two-axis maps with blocks, sampled by cells of positive size.
bool drawable(blocks *m, float cw, float ch) {
  if (m->nb_dims != 2) return false;
  update_bounds_limits_blocks(m);
  return m->bounds != nullptr && cw > 0.0f && ch > 0.0f;
}

// Calls cell(point) for every cell of the bounding box and ends each row with a newline: rows
// from the top edge downward, cells from the left edge rightward, both walks accumulated in float
// so the number of cells is the one the repeated additions give.
template <typename Cell>
void for_each_cell(const blocks *m, float cw, float ch, std::string &out, Cell cell) {
  const coordinate *lo = m->bounds[0];
  const coordinate *hi = m->bounds[1];
  coordinate *point = create_coordinate(2);
  // a step too small to change the sum would never end the walk, so the walk stops there
  for (float y = hi->x[1]; y > lo->x[1]; y = y - ch < y ? y - ch : lo->x[1]) {
    for (float x = lo->x[0]; x<hi->x[0]; x = x + cw> x ? x + cw : hi->x[0]) {
      point->x[0] = x;
      point->x[1] = y;
      cell(point);
    }
    out += '\n';
  }
  free_coordinate(point);
}

// What the cells within one cell of the point show where the drawings have no colours.
constexpr char kPointMark = '@';

// Draws each cell as text(k) of its 1-based block number k (0 off the track), red within one
// cell of p (marked kPointMark instead without colours).
template <typename Text>
void draw_around_point(blocks *m, float cw, float ch, const coordinate *p, Text text) {
  if (!drawable(m, cw, ch)) return;
  // a point of another component count has no neighbourhood on this map
  const float half[2] = {cw, ch};
  blocks *near = p->dim->rank == 2 ? block_neighbord_Point(p, half) : nullptr;
  std::string out;
  // without colours the neighbourhood is drawn in marks of its own, so the point still shows
  const bool coloured = drive::detail::drawing_colours.load(std::memory_order_relaxed);
  for_each_cell(m, cw, ch, out, [&](const coordinate *cell) {
    const bool around = near != nullptr && is_in_blocks(near, cell) != 0;
    if (around) out += drive::detail::colour_red();
    if (around && !coloured)
      out += kPointMark;
    else
      out += text(is_in_blocks(m, cell));
    out += drive::detail::colour_normal();
  });
  free_blocks(near);
  std::fputs(out.c_str(), stdout);
}

void write_first_blank_lines() {
  init_win();
  const std::string blank(w.ws_col, ' ');
  for (int r = 0; r < w.ws_row / 2; ++r) std::printf("%s\n", blank.c_str());
}

}  // namespace

extern "C" {

void print2D_blocks(blocks *m, float cw, float ch) {
  if (!drawable(m, cw, ch)) return;
  for (int i = 0; i < 2; ++i)
    std::printf(" x[%d]: %f <= %f \n", i, static_cast<double>(m->bounds[0]->x[i]),
                static_cast<double>(m->bounds[1]->x[i]));
  std::string out;
  for_each_cell(m, cw, ch, out, [&](const coordinate *cell) {
    const int k = is_in_blocks(m, cell);
    out += k != 0 ? std::to_string(k) : std::string(" ");
  });
  std::fputs(out.c_str(), stdout);
}

void print2D_blocks_withPoint(blocks *m, float cw, float ch, char marker, const coordinate *p) {
  draw_around_point(m, cw, ch, p, [marker](int k) { return k != 0 ? marker : ' '; });
}

void print2D_blocks_indexOne_withPoint(blocks *m, float cw, float ch, const coordinate *p) {
  draw_around_point(m, cw, ch, p,
                    [](int k) { return k != 0 ? static_cast<char>('0' + k % 10) : '.'; });
}

void goto_xy(int x, int y) { std::printf("%c[%d;%df", 27, y, x); }

void init_win(void) {
  // off a terminal the query fails; the size then reads as zero rows and columns
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) != 0) w = {};
}

void print_vehicle_n_path(vehicle *v, float cw, float ch) {
  std::call_once(first, write_first_blank_lines);
  goto_xy(0, 0);
  print2D_blocks_indexOne_withPoint(v->blocks, cw, ch, v->position);
  std::printf("\nlog : %s \n", v->status->log);
  std::fflush(stdout);
}

}  // extern "C"
