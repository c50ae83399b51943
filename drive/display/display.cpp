// The display thread of a training run: until the run stops it redraws the map with the vehicle,
// the networks' inputs and outputs, the action, the exploration threshold and the best scores.
//
// Off a terminal, and in a window large enough for it, every frame is the full frame. In a
// smaller window the frame is a compact one that fits: a coarser map and short lines, each line
// erasing what an earlier frame left on it and the frame erasing everything below it. The window
// size is read for every frame, so a resized window gets the frame that fits it at once.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "display/colour.h"
#include "display/feed.h"
#include "display/layout.h"
#include "display/screen.h"
#include "agent/learn_to_drive.h"

namespace {

using drive::detail::display_frame;
using drive::detail::display_layout;
using drive::detail::display_memory;
using drive::detail::drawn_rows;
using drive::detail::load_shared;
using drive::detail::map_bounds;
using drive::detail::terminal_size;

constexpr int kFramesBetweenClears = 20;  // the screen is cleared after every 21st frame
constexpr size_t kLabelSize = 82;
constexpr size_t kCompactSensorLines = 3;

constexpr const char *kHome = "\x1b[H";
constexpr const char *kEraseLine = "\x1b[K";
constexpr const char *kEraseBelow = "\x1b[J";
constexpr const char *kEraseScreen = "\x1b[H\x1b[2J";
constexpr char kVehicleMark = '@';

const char *shown_action(int32_t action) {
  const int32_t k = ((action % 3) + 3) % 3;
  return action_name[k];
}

float element_or_zero(const tensor_TYPE_FLOAT *t, size_t j) {
  return t != nullptr && j < t->dim->rank ? t->x[j] : 0.0f;
}

std::string formatted(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0u, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

// Sleeps the whole pause, also when a signal interrupts it; nanosleep takes any length, where
// usleep may refuse a second or more.
void pause_microseconds(uint32_t us) {
  timespec left{static_cast<time_t>(us / 1000000u), static_cast<long>(us % 1000000u) * 1000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// A not-a-number output halts the display until one character is read; at the end of standard
// input it goes on at once.
void wait_for_one_character() {
  std::fflush(stdout);
  char c;
  if (std::scanf("%c", &c) != 1) std::clearerr(stdin);
}

terminal_size window_of_stdout() {
  winsize size{};
  // off a terminal the query fails: no window, the full frame
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_row, size.ws_col};
}

bool has_bounds(const blocks *m) { return m->nb_dims == 2 && m->bounds != nullptr; }

map_bounds bounds_of(const blocks *m) {
  if (!has_bounds(m)) return {};
  return {m->bounds[0]->x[0], m->bounds[0]->x[1], m->bounds[1]->x[0], m->bounds[1]->x[1]};
}

// ---- the full frame ----

// The texts of the full frame around the network outputs, formatted once so the same bytes are
// both measured and printed.
struct full_texts {
  std::string head;  // the episode, the sensors, the heading and the action
  std::string tail;  // the action with epsilon and the step count, the best scores, the score
};

full_texts full_frame_texts(RL_agent *a, const display_frame &frame, int32_t last_action) {
  status_qlearning *status = a->status;
  full_texts t;
  t.head = formatted("%s ", a->print->text);
  t.head += formatted("ep: %ld\n", static_cast<long>(load_shared(status->episode)));
  const size_t inputs = frame.main_input != nullptr ? frame.main_input->dim->rank : 0;
  for (size_t j = 0; j < inputs; ++j)
    t.head +=
        formatted("{sensro[%s]:%f  vs oldsens[%s]: %f}\n", action_name[j % 3],
                  static_cast<double>(element_or_zero(frame.target_input, j)), action_name[j % 3],
                  static_cast<double>(element_or_zero(frame.main_input, j)));
  t.head += formatted("\n< %5.2f > ( %s  ) \n", static_cast<double>(frame.direction),
                      shown_action(last_action));
  t.tail = formatted(" action : %d , factor : %f nb_episodes : %ld \n", last_action,
                     static_cast<double>(load_shared(a->params->epsilon)),
                     static_cast<long>(load_shared(status->total_steps)));
  for (long score : frame.best_scores) t.tail += formatted(" | %ld |,", score);
  t.tail += formatted("[%ld] %s ", static_cast<long>(frame.score), a->print->text);
  return t;
}

std::string layer_label(size_t k) {
  char label[kLabelSize];
  std::snprintf(label, sizeof label, "%s layer %ld", "net_main_out", static_cast<long>(k));
  return label;
}

// The text print_tensor_msg_TYPE_FLOAT prints for t after label: the elements in linear order
// with their group marks, a line break after every complete slice of the slowest axis, the
// alert after a not-a-number element. Only measured, never printed.
std::string console_text(const tensor_TYPE_FLOAT *t, const std::string &label) {
  std::string s = label + "\n";
  const size_t axes = t->dim->size;
  const size_t *extent = t->dim->perm;
  std::vector<size_t> at(axes, 0);
  // the k-th fastest axis
  auto axis = [&](size_t k) { return endian ? axes - 1 - k : k; };
  for (size_t i = 0; i < t->dim->rank; ++i) {
    for (size_t k = 0; k < axes && at[axis(k)] == 0; ++k) s += '(';
    char *text = TYPE_FLOAT_TO_STR(t->x[i]);
    s += formatted(" |#%ld]: %s, ", static_cast<long>(i), text);
    std::free(text);
    if (t->x[i] != t->x[i]) s += "\nALERT NAN\n";
    size_t closed = 0;
    while (closed < axes && at[axis(closed)] + 1 == extent[axis(closed)]) ++closed;
    s.append(closed, ')');
    if (closed > 0 && closed + 1 == axes) s += "\n ";
    for (size_t k = 0; k < axes; ++k) {
      if (++at[axis(k)] < extent[axis(k)]) break;
      at[axis(k)] = 0;
    }
  }
  return s + "\n";
}

// Everything the full frame prints after the map's rows, for measuring it.
std::string full_text_after_map(const display_frame &frame, const full_texts &t) {
  std::string s = "\nlog : ";
  s += frame.log;
  s += " \n";
  s += t.head;
  for (size_t k = 0; k < frame.main_outputs.size(); ++k)
    if (frame.main_outputs[k] != nullptr) s += console_text(frame.main_outputs[k], layer_label(k));
  return s + t.tail;
}

// The map with the vehicle: its position is read under the vehicle's mutex, as the training
// thread moves it; the log shown is the frame's copy.
void draw_map(RL_agent *a, const display_frame &frame) {
  vehicle *live = a->vehicle;
  game_status shown{};
  for (size_t k = 0; k < sizeof shown.log; ++k) shown.log[k] = frame.log[k];
  vehicle view{};
  view.position = live->position;
  view.blocks = live->blocks;
  view.status = &shown;
  pthread_mutex_lock(&live->mutex);
  print_vehicle_n_path(&view, a->print->step_x, a->print->step_y);
  pthread_mutex_unlock(&live->mutex);
}

bool halts_on_nan(const RL_agent *a) { return a->feed == nullptr || a->feed->halts_on_nan.load(); }

bool has_nan(const tensor_TYPE_FLOAT *t) {
  for (size_t j = 0; j < t->dim->rank; ++j)
    if (t->x[j] != t->x[j]) return true;
  return false;
}

void print_full_frame(RL_agent *a, const display_frame &frame, const full_texts &t) {
  draw_map(a, frame);
  std::fputs(t.head.c_str(), stdout);
  const bool halts = halts_on_nan(a);
  for (size_t k = 0; k < frame.main_outputs.size(); ++k) {
    const tensor_TYPE_FLOAT *out = frame.main_outputs[k];
    if (out == nullptr) continue;
    // the same text, without the halt after each not-a-number element
    if (!halts && has_nan(out))
      std::fputs(console_text(out, layer_label(k)).c_str(), stdout);
    else
      print_tensor_msg_TYPE_FLOAT(out, layer_label(k).c_str());
  }
  std::fputs(t.tail.c_str(), stdout);
  std::fflush(stdout);
}

// ---- the compact frame ----

// Index of the sample nearest to v.
size_t nearest(const std::vector<float> &samples, float v) {
  size_t best = 0;
  for (size_t i = 1; i < samples.size(); ++i)
    if (std::fabs(samples[i] - v) < std::fabs(samples[best] - v)) best = i;
  return best;
}

// The map at the layout's steps, in the colours of the full map (the vehicle's neighbourhood in
// red), with the vehicle's own cell marked so it shows without colours too.
void put_compact_map(std::string &out, RL_agent *a, const display_layout &layout) {
  blocks *m = a->vehicle->blocks;
  if (layout.map_rows == 0 || !has_bounds(m)) return;
  float at[2];
  pthread_mutex_lock(&a->vehicle->mutex);
  at[0] = a->vehicle->position->x[0];
  at[1] = a->vehicle->position->x[1];
  pthread_mutex_unlock(&a->vehicle->mutex);
  const map_bounds box = bounds_of(m);
  const std::vector<float> xs = drive::detail::column_samples(box, layout.step_x, layout.map_cols);
  const std::vector<float> ys = drive::detail::row_samples(box, layout.step_y, layout.map_rows);
  coordinate *p = create_coordinate(2);
  copy_coordinate(p, at);
  const float half[2] = {layout.step_x, layout.step_y};
  blocks *near = block_neighbord_Point(p, half);
  const size_t mark_x = nearest(xs, at[0]);
  const size_t mark_y = nearest(ys, at[1]);
  const bool on_map = !xs.empty() && !ys.empty() && std::fabs(xs[mark_x] - at[0]) <= half[0] &&
                      std::fabs(ys[mark_y] - at[1]) <= half[1];
  coordinate *cell = create_coordinate(2);
  for (size_t r = 0; r < ys.size(); ++r) {
    for (size_t c = 0; c < xs.size(); ++c) {
      const float xy[2] = {xs[c], ys[r]};
      copy_coordinate(cell, xy);
      if (is_in_blocks(near, cell) != 0) out += drive::detail::colour_red();
      const int k = is_in_blocks(m, cell);
      if (on_map && r == mark_y && c == mark_x)
        out += kVehicleMark;
      else
        out += k != 0 ? static_cast<char>('0' + k % 10) : '.';
      out += drive::detail::colour_normal();
    }
    out += kEraseLine;
    out += '\n';
  }
  free_coordinate(cell);
  free_blocks(near);
  free_coordinate(p);
}

// The newest part of the log that fits width columns after its "log : ".
std::string compact_log(const char *log, size_t width) {
  const std::string label = "log : ";
  std::string text = log;
  const size_t room = width > label.size() ? width - label.size() : 0;
  if (text.size() > room) text.erase(0, text.size() - room);
  return label + text;
}

// The last layer's outputs, the action values, shortened to four decimals.
std::string compact_outputs(const display_frame &frame, bool alert) {
  const size_t n = frame.main_outputs.size();
  if (n == 0 || frame.main_outputs[n - 1] == nullptr) return {};
  const tensor_TYPE_FLOAT *out = frame.main_outputs[n - 1];
  std::string s = layer_label(n - 1);
  for (size_t j = 0; j < out->dim->rank; ++j)
    s += formatted(" |#%ld]: %.4f,", static_cast<long>(j), static_cast<double>(out->x[j]));
  if (alert) s += " ALERT NAN";
  return s;
}

// As many of the newest best scores as fit before the score, in their increasing order.
std::string compact_scores(const display_frame &frame, size_t width) {
  const std::string score = formatted("[%ld]", static_cast<long>(frame.score));
  std::string scores;
  for (size_t k = frame.best_scores.size(); k-- > 0;) {
    std::string piece = formatted(" | %ld |,", frame.best_scores[k]);
    if (piece.size() + scores.size() + score.size() > width) break;
    scores = piece + scores;
  }
  return scores + score;
}

bool any_nan(const display_frame &frame) {
  for (const tensor_TYPE_FLOAT *t : frame.main_outputs)
    if (t != nullptr && has_nan(t)) return true;
  return false;
}

std::vector<std::string> compact_lines(RL_agent *a, const display_frame &frame, int32_t last_action,
                                       size_t width, bool alert) {
  std::vector<std::string> lines;
  lines.push_back(compact_log(frame.log, width));
  lines.push_back(formatted("ep: %ld", static_cast<long>(load_shared(a->status->episode))));
  const size_t inputs = frame.main_input != nullptr ? frame.main_input->dim->rank : 0;
  for (size_t j = 0; j < std::min(inputs, kCompactSensorLines); ++j)
    lines.push_back(formatted("{sensro[%s]:%f  vs oldsens[%s]: %f}", action_name[j % 3],
                              static_cast<double>(element_or_zero(frame.target_input, j)),
                              action_name[j % 3],
                              static_cast<double>(element_or_zero(frame.main_input, j))));
  lines.push_back(formatted("< %5.2f > ( %s  ) ", static_cast<double>(frame.direction),
                            shown_action(last_action)));
  lines.push_back(compact_outputs(frame, alert));
  lines.push_back(formatted(" action : %d , factor : %f nb_episodes : %ld ", last_action,
                            static_cast<double>(load_shared(a->params->epsilon)),
                            static_cast<long>(load_shared(a->status->total_steps))));
  lines.push_back(compact_scores(frame, width));
  return lines;
}

void print_compact_frame(RL_agent *a, const display_frame &frame, const display_layout &layout,
                         int32_t last_action) {
  const bool alert = any_nan(frame);
  std::string out = kHome;
  put_compact_map(out, a, layout);
  std::vector<std::string> lines = compact_lines(a, frame, last_action, layout.width, alert);
  lines.resize(std::min(lines.size(), layout.text_lines));
  for (std::string &line : lines) {
    if (line.size() > layout.width) line.resize(layout.width);
    out += line;
    out += kEraseLine;
    out += '\n';
  }
  out += kEraseBelow;
  // every row of the frame ends with its line break, and nothing is left below the frame
  const auto rows = static_cast<unsigned>(std::count(out.begin(), out.end(), '\n'));
  drawn_rows = std::max(drawn_rows.load(), rows);
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
  drawn_rows = rows;
  if (alert && halts_on_nan(a)) wait_for_one_character();
}

}  // namespace

namespace drive::detail {

void draw_display_frame(RL_agent *a, const display_frame &frame, display_memory &memory) {
  const terminal_size term = window_of_stdout();
  const int32_t last_action = load_shared(a->status->last_action);
  const full_texts texts = full_frame_texts(a, frame, last_action);
  display_layout layout;
  std::string after_map;
  if (term.rows != 0 && term.cols != 0) {
    after_map = full_text_after_map(frame, texts);
    layout = choose_display_layout(term, bounds_of(a->vehicle->blocks), a->print->step_x,
                                   a->print->step_y, after_map);
  }
  if (term.rows != 0 && term.cols != 0) {
    const bool changed =
        memory.drawn && (memory.compact != layout.compact || memory.term.rows != term.rows ||
                         memory.term.cols != term.cols);
    if (changed) {
      // another window or another kind of frame: nothing of the last picture is left behind
      std::fputs(kEraseScreen, stdout);
      drawn_rows = 0;
    } else if (!memory.drawn && layout.compact) {
      // as the full view does before its first drawing, earlier output moves up out of the way
      std::fputs(std::string(term.rows - 1u, '\n').c_str(), stdout);
    }
  }
  if (!layout.compact && term.rows != 0 && term.cols != 0) {
    // the full frame draws over the earlier ones from the top without erasing below it, and a
    // frame cut short by an interrupt may have reached further down than its own rows count
    // (the text of an earlier, longer frame, a line cut mid-way): the picture is taken to reach
    // the window's last row, so what follows it always starts below everything drawn
    drawn_rows = std::max(drawn_rows.load(), static_cast<unsigned>(term.rows));
  }
  if (layout.compact)
    print_compact_frame(a, frame, layout, last_action);
  else
    print_full_frame(a, frame, texts);
  memory.drawn = true;
  memory.compact = layout.compact;
  memory.term = term;
}

}  // namespace drive::detail

extern "C" {

void *runPrint(void *agent) {
  auto *a = static_cast<RL_agent *>(agent);
  display_frame frame;
  display_memory memory;
  int frames = 0;
  while (is_ending(a->status) == 0) {
    if (a->print->show && drive::detail::take_display_frame(a, frame))
      drive::detail::draw_display_frame(a, frame, memory);
    pause_microseconds(static_cast<uint32_t>(a->print->delay->print_delay * 1000));
    frames += 1;
    if (frames > kFramesBetweenClears) {
      frames = 0;
      // a compact frame erases its own debris; scrolling blank lines would only push copies of
      // it into the terminal's history
      if (!memory.compact) clear_screen();
      std::fflush(stdout);
    }
  }
  return nullptr;
}

int32_t is_ending(status_qlearning *s) {
  pthread_mutex_lock(s->mutex);
  const int32_t stop = s->stop;
  pthread_mutex_unlock(s->mutex);
  return stop;
}

}  // extern "C"
