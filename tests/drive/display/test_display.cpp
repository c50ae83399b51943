// The training display in terminal windows of every size: the choice between the full and the
// compact frame, and the frames themselves as a terminal shows them, drawn into pseudo-terminals
// of chosen sizes and replayed on a small screen model.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "display/colour.h"
#include "display/feed.h"
#include "display/layout.h"
#include "testing/agent_fixture.h"
#include "testing/terminal_child.h"

namespace {

using agent_testing::Agent;
using agent_testing::Box;
using agent_testing::capture_fd;
using agent_testing::make_agent;
using drive::detail::choose_display_layout;
using drive::detail::column_samples;
using drive::detail::display_frame;
using drive::detail::display_layout;
using drive::detail::display_memory;
using drive::detail::map_bounds;
using drive::detail::row_samples;
using drive::detail::terminal_size;
using drive::detail::wrapped_rows;

// The large seven-block track (1800 by 1000 units, drawn with steps of 20 by 40) and the
// reversed one (760 by 360 units, steps 12 by 12) of the learning runs.
const std::vector<Box> kLargeTrack = {
    {0, 300, 400, 700},      {100, 0, 1000, 300},   {1000, 50, 1400, 500}, {1400, 200, 1800, 700},
    {1100, 700, 1700, 1000}, {800, 600, 1100, 975}, {100, 700, 800, 975}};
const std::vector<Box> kReversedTrack = {
    {360, 70, 600, 150}, {600, 90, 760, 300}, {260, 300, 760, 360}, {0, 250, 410, 300},
    {0, 0, 150, 250},    {150, 40, 250, 150}, {250, 80, 360, 200}};

constexpr map_bounds kLargeBox{0, 0, 1800, 1000};
constexpr map_bounds kReversedBox{0, 0, 760, 360};

// ---- the sampling grid and wrapped rows ----

TEST(DisplayGrid, SamplesAsTheMapDrawingWalks) {
  // the float walk takes one cell and one row more than the quotients on the unit scale
  EXPECT_EQ(column_samples({0, 0, 18, 10}, 0.2f, 1000).size(), 91u);
  EXPECT_EQ(row_samples({0, 0, 18, 10}, 0.4f, 1000).size(), 26u);
  EXPECT_EQ(column_samples(kLargeBox, 20, 1000).size(), 90u);
  EXPECT_EQ(row_samples(kLargeBox, 40, 1000).size(), 25u);
  EXPECT_EQ(column_samples(kReversedBox, 12, 1000).size(), 64u);
  EXPECT_EQ(row_samples(kReversedBox, 12, 1000).size(), 30u);
  // rows from the top edge down, columns from the left edge right
  const std::vector<float> ys = row_samples(kLargeBox, 40, 1000);
  EXPECT_EQ(ys.front(), 1000.0f);
  EXPECT_EQ(ys.back(), 40.0f);
  EXPECT_EQ(column_samples(kLargeBox, 20, 1000).front(), 0.0f);
  // a limit stops the walk one past it; steps that are not positive sample nothing
  EXPECT_EQ(column_samples(kLargeBox, 0.001f, 10).size(), 11u);
  EXPECT_TRUE(column_samples(kLargeBox, 0.0f, 10).empty());
  EXPECT_TRUE(row_samples(kLargeBox, -1.0f, 10).empty());
  EXPECT_TRUE(row_samples(kLargeBox, NAN, 10).empty());
}

TEST(DisplayGrid, WrappedRows) {
  const struct {
    std::string text;
    unsigned cols;
    size_t rows;
  } cases[] = {
      {"", 80, 0},
      {"abc", 80, 1},
      {"abc\n", 80, 1},
      {"\n", 80, 1},
      {"\n\n", 80, 1 + 1},
      {std::string(80, 'x') + "\n", 80, 1},
      {std::string(81, 'x') + "\n", 80, 2},
      {std::string(160, 'x') + "\ny", 80, 3},
      {"\x1b[0;31mab\x1b[0;37m\n", 2, 1},  // colours take no columns
      {"\x1b[0;31mabc\x1b[0;37m", 2, 2},
      {"abc", 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("[" + c.text + "] at " + std::to_string(c.cols));
    EXPECT_EQ(wrapped_rows(c.text, c.cols), c.rows);
  }
}

// ---- the choice of the frame ----

// A text shaped like the full frame after its map: the log, the episode line behind 128 spaces,
// three sensor lines, the heading, four layers of 3, 24, 24 and 3 outputs, the action line and
// the best scores with the score and 128 spaces.
std::string typical_full_text() {
  const std::string value = " |#10]: 0.1234567890, ";
  std::string s = "\nlog : " + std::string(120, 'l') + " \n";
  s += std::string(128, ' ') + " ep: 12\n";
  for (int j = 0; j < 3; ++j) s += "{sensro[CENTER]:0.123456  vs oldsens[CENTER]: 0.123456}\n";
  s += "\n< 12.00 > ( RIGHT  ) \n";
  for (int n : {3, 24, 24, 3}) {
    s += "net_main_out layer 1\n(";
    for (int k = 0; k < n; ++k) s += value;
    s += ")\n";
  }
  s += " action : 2 , factor : 0.850000 nb_episodes : 1234 \n";
  s += " | -10000 |, | 300 |,[100] " + std::string(128, ' ') + " ";
  return s;
}

TEST(DisplayLayout, FullOrCompactByWindow) {
  const std::string text = typical_full_text();
  const struct {
    const char *name;
    terminal_size term;
    map_bounds map;
    float step_x, step_y;
    bool compact;
  } cases[] = {
      {"no terminal", {0, 0}, kLargeBox, 20, 40, false},
      {"no rows", {0, 80}, kLargeBox, 20, 40, false},
      {"80x24 large track", {24, 80}, kLargeBox, 20, 40, true},
      {"80x24 reversed track", {24, 80}, kReversedBox, 12, 12, true},
      {"100x40 large track", {40, 100}, kLargeBox, 20, 40, true},
      {"100x60 large track", {60, 100}, kLargeBox, 20, 40, false},
      {"100x60 reversed track", {60, 100}, kReversedBox, 12, 12, true},
      {"200x80 large track", {80, 200}, kLargeBox, 20, 40, false},
      {"200x80 reversed track", {80, 200}, kReversedBox, 12, 12, false},
      // 90 cells in 60 columns: every map row takes two rows of the window
      {"60x200 large track", {200, 60}, kLargeBox, 20, 40, false},
      {"60x70 large track", {70, 60}, kLargeBox, 20, 40, true},
      {"20x8 large track", {8, 20}, kLargeBox, 20, 40, true},
      {"1x1", {1, 1}, kLargeBox, 20, 40, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const display_layout l = choose_display_layout(c.term, c.map, c.step_x, c.step_y, text);
    EXPECT_EQ(l.compact, c.compact);
    if (!l.compact) {
      // the full frame keeps the print steps
      EXPECT_EQ(l.step_x, c.step_x);
      EXPECT_EQ(l.step_y, c.step_y);
      continue;
    }
    const size_t usable = c.term.rows - 1u;
    EXPECT_EQ(l.width, c.term.cols - 1u);
    EXPECT_LE(l.map_rows + l.text_lines, usable);
    EXPECT_LE(l.map_cols, l.width);
    if (l.map_rows == 0) continue;
    // the drawing's own walk at the chosen steps gives the announced grid
    EXPECT_EQ(column_samples(c.map, l.step_x, 10000).size(), l.map_cols);
    EXPECT_EQ(row_samples(c.map, l.step_y, 10000).size(), l.map_rows);
    // both steps grow by one factor, never shrink: the map keeps its proportions
    EXPECT_GE(l.step_x, c.step_x);
    EXPECT_GE(l.step_y, c.step_y);
    EXPECT_NEAR(l.step_x / l.step_y, c.step_x / c.step_y, 1e-4);
  }
}

TEST(DisplayLayout, CompactBudgets) {
  const std::string text = typical_full_text();
  // 80x24: 23 usable rows, 9 text lines, the map in the remaining 14 and 79 columns
  display_layout l = choose_display_layout({24, 80}, kLargeBox, 20, 40, text);
  EXPECT_EQ(l.text_lines, 9u);
  EXPECT_LE(l.map_rows, 14u);
  EXPECT_GE(l.map_rows, 12u);  // the smallest fitting factor leaves little unused
  // a window that holds the map at its print steps draws it unscaled
  l = choose_display_layout({40, 100}, kLargeBox, 20, 40, text);
  EXPECT_EQ(l.step_x, 20.0f);
  EXPECT_EQ(l.step_y, 40.0f);
  EXPECT_EQ(l.map_rows, 25u);
  EXPECT_EQ(l.map_cols, 90u);
  // 20x8: a map of at most 3 rows still shows, with the first 4 text lines under it
  l = choose_display_layout({8, 20}, kLargeBox, 20, 40, text);
  EXPECT_GE(l.map_rows, 1u);
  EXPECT_LE(l.map_rows, 3u);
  EXPECT_EQ(l.text_lines, 4u);
  EXPECT_GE(l.map_cols, 1u);
  // one row: nothing but the free last row
  l = choose_display_layout({1, 1}, kLargeBox, 20, 40, text);
  EXPECT_EQ(l.map_rows + l.text_lines, 0u);
  // a map that cannot be drawn takes no rows
  l = choose_display_layout({24, 80}, kLargeBox, 0, 40, text);
  EXPECT_EQ(l.map_rows, 0u);
}

TEST(DisplayLayout, FullExactlyWhenTheFrameFitsAboveTheLastRow) {
  // at 100 columns: 25 map rows, then 1 + 2 + 1 rows of text
  std::string text(1, '\n');
  text.append(150, 'x').append("\nabc");
  EXPECT_FALSE(choose_display_layout({30, 100}, kLargeBox, 20, 40, text).compact);
  EXPECT_TRUE(choose_display_layout({29, 100}, kLargeBox, 20, 40, text).compact);
  // at 45 columns each map row of 90 cells takes 2 rows: 50, then 1 + 4 + 1
  EXPECT_FALSE(choose_display_layout({57, 45}, kLargeBox, 20, 40, text).compact);
  EXPECT_TRUE(choose_display_layout({56, 45}, kLargeBox, 20, 40, text).compact);
}

// ---- the frames on a terminal ----

// A small model of the terminal the frames are drawn on: printable characters with the wrap at
// the right edge, line breaks (the terminal's line discipline adds the carriage return),
// cursor placement, the erasing sequences, colours ignored, and a count of scrolled lines.
class screen_model {
 public:
  screen_model(unsigned rows, unsigned cols) { resize(rows, cols); }

  // A new window size: what fits stays, anchored at the top-left corner.
  void resize(unsigned rows, unsigned cols) {
    std::vector<std::string> kept(rows, std::string(cols, ' '));
    for (size_t r = 0; r < rows && r < grid_.size(); ++r)
      for (size_t c = 0; c < cols && c < grid_[r].size(); ++c) kept[r][c] = grid_[r][c];
    grid_ = kept;
    rows_ = rows;
    cols_ = cols;
    row_ = std::min<size_t>(row_, rows - 1);
    col_ = std::min<size_t>(col_, cols - 1);
    pending_wrap_ = false;
  }

  void feed(const std::string &bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      const char ch = bytes[i];
      if (ch == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= '@' && bytes[end] <= '~')) ++end;
        if (end == bytes.size()) return;
        control(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end;
      } else if (ch == '\n') {
        line_feed();
        col_ = 0;
        pending_wrap_ = false;
      } else if (ch == '\r') {
        col_ = 0;
        pending_wrap_ = false;
      } else if (static_cast<unsigned char>(ch) >= 0x20) {
        put(ch);
      }
    }
  }

  // The row without its trailing blanks.
  std::string row(size_t r) const {
    std::string s = grid_[r];
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  size_t rows() const { return rows_; }
  size_t scrolled() const { return scrolled_; }

 private:
  void put(char ch) {
    if (pending_wrap_) {
      line_feed();
      col_ = 0;
      pending_wrap_ = false;
    }
    grid_[row_][col_] = ch;
    if (col_ + 1 == cols_)
      pending_wrap_ = true;
    else
      ++col_;
  }
  void line_feed() {
    if (row_ + 1 < rows_) {
      ++row_;
      return;
    }
    grid_.erase(grid_.begin());
    grid_.push_back(std::string(cols_, ' '));
    ++scrolled_;
  }
  void control(const std::string &params, char final) {
    pending_wrap_ = false;
    if (final == 'H' || final == 'f') {
      int r = 1, c = 1;
      if (!params.empty()) std::sscanf(params.c_str(), "%d;%d", &r, &c);
      row_ = std::min<size_t>(std::max(r, 1) - 1, rows_ - 1);
      col_ = std::min<size_t>(std::max(c, 1) - 1, cols_ - 1);
    } else if (final == 'K') {
      for (size_t c = col_; c < cols_; ++c) grid_[row_][c] = ' ';
    } else if (final == 'J') {
      const bool all = params == "2";
      for (size_t r = all ? 0 : row_; r < rows_; ++r)
        for (size_t c = (all || r != row_) ? 0 : col_; c < cols_; ++c) grid_[r][c] = ' ';
    }
  }

  std::vector<std::string> grid_;
  size_t rows_ = 0, cols_ = 0, row_ = 0, col_ = 0, scrolled_ = 0;
  bool pending_wrap_ = false;
};

constexpr char kFrameEnd = '\x1e';
constexpr char kAllDone = '\x1f';

// One drawing: the window size it is made in and the frame drawn.
struct drawing {
  terminal_size size;
  const display_frame *frame;
};

// Makes the drawings in turn in a child whose standard output is a pseudo-terminal, resizing it
// before each drawing, and returns what each drawing wrote. With press_keys, a key is pressed
// after each not-a-number alert.
std::vector<std::string> frames_on_terminal(RL_agent *a, const std::vector<drawing> &drawings,
                                            bool press_keys = true) {
  size_t alerts_seen = 0;
  const std::string out = neurons_testing::output_on_terminal(
      static_cast<unsigned short>(drawings.front().size.rows),
      static_cast<unsigned short>(drawings.front().size.cols), kAllDone, size_t{1} << 22,
      [&] {
        display_memory memory;
        for (const drawing &d : drawings) {
          winsize w{};
          w.ws_row = static_cast<unsigned short>(d.size.rows);
          w.ws_col = static_cast<unsigned short>(d.size.cols);
          if (ioctl(STDOUT_FILENO, TIOCSWINSZ, &w) != 0) _exit(4);
          drive::detail::draw_display_frame(a, *d.frame, memory);
          std::fputc(kFrameEnd, stdout);
          std::fflush(stdout);
        }
      },
      [&](const std::string &so_far, int terminal) {
        // a not-a-number alert waits for one key: press it once per alert
        if (!press_keys) return;
        for (size_t at; (at = so_far.find("ALERT NAN", alerts_seen)) != std::string::npos;) {
          alerts_seen = at + 1;
          EXPECT_EQ(write(terminal, "n", 1), 1);
        }
      });
  std::vector<std::string> frames;
  size_t from = 0;
  for (size_t at; (at = out.find(kFrameEnd, from)) != std::string::npos; from = at + 1)
    frames.push_back(out.substr(from, at - from));
  EXPECT_EQ(frames.size(), drawings.size());
  return frames;
}

// The text of s without its escape sequences.
std::string visible(const std::string &s) {
  std::string v;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      i += 2;
      while (i < s.size() && !(s[i] >= '@' && s[i] <= '~')) ++i;
      continue;
    }
    v += s[i];
  }
  return v;
}

std::vector<std::string> split_lines(const std::string &s) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = s.find('\n', from)) != std::string::npos; from = at + 1)
    lines.push_back(s.substr(from, at - from));
  if (from < s.size()) lines.push_back(s.substr(from));
  return lines;
}

// An agent on track at the given print steps with every shown value set: one evaluation of the
// networks, a log longer than a narrow window, a few best scores; frame is its display copy.
Agent shown_agent(const std::vector<Box> &track, float step_x, float step_y, display_frame &frame) {
  Agent a = make_agent(track, 0.001f, 0.5f, 1);
  a->print->step_x = step_x;
  a->print->step_y = step_y;
  select_action(a.get());
  for (int k = 0; k < 6; ++k) add_string_log(a->vehicle->status, " dir:12 : RIGHT, ");
  add_string_log(a->vehicle->status, " 3,");
  for (long s : {-1000L, 100L, 2500L, 26300L}) push_back_list_TYPE_L_INT(a->status->best_scores, s);
  a->vehicle->status->score = 400;
  a->status->episode = 17;
  a->status->total_steps = 123456;
  drive::detail::publish_display_feed(a.get());
  drive::detail::take_display_frame(a.get(), frame);
  return a;
}

// What the full frame writes off a terminal; the first drawing of the process is made here, so
// the drawings of later children (forked from this process) are all later ones.
std::string full_frame_off_terminal(RL_agent *a, const display_frame &frame) {
  return capture_fd(1, [&] {
    display_memory memory;
    drive::detail::draw_display_frame(a, frame, memory);
  });
}

// Checks one compact frame as drawn and as the window shows it.
void expect_compact_frame(const std::string &drawn, terminal_size term, const display_frame &f) {
  const size_t home = drawn.find("\x1b[H");
  ASSERT_NE(home, std::string::npos);
  const std::string body = drawn.substr(home);
  ASSERT_TRUE(body.ends_with("\x1b[J")) << "the frame ends by erasing below it";
  const std::vector<std::string> lines = split_lines(body.substr(0, body.size() - 3));
  EXPECT_LE(lines.size(), term.rows - 1u);
  for (const std::string &line : lines) {
    SCOPED_TRACE(visible(line));
    EXPECT_LE(visible(line).size(), term.cols);
    EXPECT_TRUE(line.ends_with("\x1b[K")) << "each line erases what an earlier frame left";
  }
  screen_model screen(term.rows, term.cols);
  screen.feed(drawn);
  EXPECT_EQ(screen.scrolled(), 0u);
  // the vehicle is marked on the map, the texts follow it in order
  std::vector<std::string> shown;
  for (size_t r = 0; r < screen.rows(); ++r) shown.push_back(screen.row(r));
  size_t at = 0;
  while (at < shown.size() && shown[at].find('@') == std::string::npos) ++at;
  EXPECT_LT(at, shown.size()) << "the vehicle is not on the map";
  if (term.rows < 24) return;
  const std::vector<std::string> starts = {
      "log : ",
      "ep: 17",
      "{sensro[LEFT]:",
      "{sensro[CENTER]:",
      "{sensro[RIGHT]:",
      "< ",
      "net_main_out layer 3 |#0]: ",
      " action : ",
      " | -10000 |, | -1000 |, | 100 |, | 2500 |, | 26300 |,[400]"};
  for (const std::string &s : starts) {
    while (at < shown.size() && shown[at].rfind(s, 0) != 0) ++at;
    EXPECT_LT(at, shown.size()) << "missing in order: [" << s << "]";
  }
  // the log keeps its newest text
  const std::string log = f.log;
  EXPECT_NE(body.find(log.substr(log.size() - 20)), std::string::npos);
}

TEST(DisplayOnTerminal, CompactFramesFitTheirWindows) {
  const struct {
    const char *name;
    const std::vector<Box> *track;
    float step_x, step_y;
  } maps[] = {{"large track", &kLargeTrack, 20, 40}, {"reversed track", &kReversedTrack, 12, 12}};
  const terminal_size sizes[] = {{24, 80}, {40, 100}, {8, 20}};
  for (const auto &m : maps) {
    display_frame frame;
    Agent a = shown_agent(*m.track, m.step_x, m.step_y, frame);
    full_frame_off_terminal(a.get(), frame);
    for (const terminal_size &s : sizes) {
      SCOPED_TRACE(std::string(m.name) + " " + std::to_string(s.cols) + "x" +
                   std::to_string(s.rows));
      const std::vector<std::string> drawn = frames_on_terminal(a.get(), {{s, &frame}});
      ASSERT_EQ(drawn.size(), 1u);
      expect_compact_frame(drawn[0], s, frame);
    }
  }
}

// A not-a-number action value shows as an alert on the values' line, and the display waits for
// one key before it goes on (the child ends well only when the key was taken by that wait).
TEST(DisplayOnTerminal, CompactFrameAlertsOnNotANumber) {
  display_frame frame;
  Agent a = shown_agent(kLargeTrack, 20, 40, frame);
  full_frame_off_terminal(a.get(), frame);
  frame.main_outputs.back()->x[1] = NAN;
  const std::vector<std::string> drawn = frames_on_terminal(a.get(), {{{24, 80}, &frame}});
  ASSERT_EQ(drawn.size(), 1u);
  expect_compact_frame(drawn[0], {24, 80}, frame);
  const size_t line = drawn[0].find("net_main_out layer 3 ");
  ASSERT_NE(line, std::string::npos);
  const std::string values = drawn[0].substr(line, drawn[0].find('\n', line) - line);
  EXPECT_NE(values.find("nan"), std::string::npos) << values;
  EXPECT_NE(values.find(" ALERT NAN"), std::string::npos) << values;
}

// The display of drive_train's loops does not halt on a not-a-number output: with the feed's
// halt off, the full frame and the compact one are drawn with their alerts, byte for byte as the
// halting display draws them, and the drawing goes on without a key (none is pressed: a halt
// would keep the child from finishing).
TEST(DisplayOnTerminal, WithoutTheHaltNotANumberNeedsNoKey) {
  display_frame frame;
  Agent a = shown_agent(kLargeTrack, 20, 40, frame);
  full_frame_off_terminal(a.get(), frame);
  frame.main_outputs.back()->x[1] = NAN;
  frame.main_outputs[1]->x[0] = NAN;
  const std::vector<drawing> drawings = {{{100, 200}, &frame}, {{24, 80}, &frame}};
  const std::vector<std::string> halting = frames_on_terminal(a.get(), drawings);
  ASSERT_EQ(halting.size(), 2u);
  a->feed->halts_on_nan = false;
  const std::vector<std::string> going_on = frames_on_terminal(a.get(), drawings, false);
  ASSERT_EQ(going_on.size(), 2u);
  EXPECT_EQ(going_on[0].find("\x1b[K"), std::string::npos) << "not the full frame";
  EXPECT_NE(going_on[0].find("ALERT NAN"), std::string::npos);
  EXPECT_NE(going_on[1].find(" ALERT NAN"), std::string::npos);
  EXPECT_EQ(going_on[0], halting[0]);
  EXPECT_EQ(going_on[1], halting[1]);
}

// The rows the full frame takes on a window cols wide, counted on the text it writes.
size_t full_frame_rows(const std::string &full, unsigned cols) {
  size_t rows = 0;
  const std::vector<std::string> lines = split_lines(full);
  for (const std::string &line : lines) {
    const size_t w = visible(line).size();
    rows += w == 0 ? 1 : (w + cols - 1) / cols;
  }
  return rows;
}

TEST(DisplayOnTerminal, FullFrameWhereItFitsIsTheFrameWrittenOffATerminal) {
  display_frame frame;
  Agent a = shown_agent(kLargeTrack, 20, 40, frame);
  const std::string full = full_frame_off_terminal(a.get(), frame);
  EXPECT_EQ(full.find("\x1b[K"), std::string::npos);
  EXPECT_EQ(full.find("\x1b[J"), std::string::npos);
  EXPECT_EQ(full_frame_off_terminal(a.get(), frame), full);
  for (unsigned cols : {200u, 120u}) {
    SCOPED_TRACE(cols);
    const auto rows = static_cast<unsigned>(full_frame_rows(full, cols));
    const std::vector<std::string> drawn =
        frames_on_terminal(a.get(), {{{rows + 1, cols}, &frame}, {{rows, cols}, &frame}});
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0], full) << "one free row: the full frame, byte for byte";
    screen_model screen(rows + 1, cols);
    screen.feed(drawn[0]);
    EXPECT_EQ(screen.scrolled(), 0u);
    // no free row left: the compact frame, after erasing the full one
    EXPECT_TRUE(drawn[1].starts_with("\x1b[H\x1b[2J"));
    EXPECT_TRUE(drawn[1].ends_with("\x1b[J"));
    EXPECT_EQ(drawn[1].find(std::string(128, ' ')), std::string::npos);
  }
}

// Frames follow each other in one window and across resizes: the window always shows exactly
// the last frame, as a fresh window of its size would, although a later frame of the same size
// has a shorter log and fewer scores than the one under it.
TEST(DisplayOnTerminal, LaterFramesLeaveNothingOfEarlierOnes) {
  display_frame frame;
  Agent a = shown_agent(kLargeTrack, 20, 40, frame);
  full_frame_off_terminal(a.get(), frame);
  display_frame shorter;
  shorter.copy_from(frame);
  std::strcpy(shorter.log, " dir:3 : LEFT, ");
  shorter.best_scores = {-10000};
  shorter.score = -7;
  const std::vector<drawing> drawings = {
      {{80, 200}, &frame},   {{24, 80}, &frame}, {{24, 80}, &shorter}, {{40, 100}, &frame},
      {{40, 100}, &shorter}, {{24, 80}, &frame}, {{80, 200}, &frame}};
  const std::vector<std::string> drawn = frames_on_terminal(a.get(), drawings);
  ASSERT_EQ(drawn.size(), drawings.size());
  screen_model screen(drawings[0].size.rows, drawings[0].size.cols);
  for (size_t k = 0; k < drawings.size(); ++k) {
    SCOPED_TRACE(k);
    const terminal_size s = drawings[k].size;
    screen.resize(s.rows, s.cols);
    screen.feed(drawn[k]);
    screen_model fresh(s.rows, s.cols);
    fresh.feed(drawn[k]);
    for (size_t r = 0; r < s.rows; ++r) EXPECT_EQ(screen.row(r), fresh.row(r)) << "row " << r;
  }
  // a frame of the same window does not wipe the screen first: its lines erase themselves
  EXPECT_EQ(drawn[2].find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(drawn[4].find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(screen.scrolled(), 0u);
}

// Without colours (NO_COLOR) the full frame still shows the vehicle: the cells around it, red in
// the coloured drawing, carry marks of their own, and nothing else of the map changes.
TEST(DisplayOnTerminal, FullFrameShowsTheVehicleWithoutColours) {
  display_frame frame;
  Agent a = shown_agent(kLargeTrack, 20, 40, frame);
  const std::string coloured = full_frame_off_terminal(a.get(), frame);
  drive::detail::drawing_colours = false;
  const std::string plain = full_frame_off_terminal(a.get(), frame);
  drive::detail::drawing_colours = true;
  EXPECT_EQ(plain.find("\x1b[0;3"), std::string::npos) << "a colour sequence without colours";
  const size_t log = plain.find("log : ");
  ASSERT_NE(log, std::string::npos);
  const std::string map = plain.substr(0, log);
  EXPECT_NE(map.find('@'), std::string::npos) << "the vehicle is not on the map";
  // the marks stand where the coloured drawing has its red cells, one for one
  std::string red_cells;
  const std::string red = "\x1b[0;31m";
  for (size_t at = coloured.find(red); at != std::string::npos && at < coloured.find("log : ");
       at = coloured.find(red, at + 1))
    red_cells += '@';
  EXPECT_EQ(static_cast<size_t>(std::count(map.begin(), map.end(), '@')), red_cells.size());
}

}  // namespace
