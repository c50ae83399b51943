// What the display thread may read while the training thread runs.
//
// The few counters the display prints (episode, total steps, last action, epsilon) are plain
// fields of the C records; both threads reach them through std::atomic_ref, so every read is
// well defined. Everything else the display shows (the networks' inputs and outputs, the heading,
// the score, the episode log and the best scores) is copied by the training thread into the
// feed after each step, under a lock the training thread only ever tries: when the display is
// copying the feed at that moment, that step is simply not published. The display copies the
// feed into a frame of its own under the same lock and prints from that copy, so the training
// thread never waits for the terminal.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "display/layout.h"
#include "agent/learn_to_drive.h"

namespace drive::detail {

// The shown values of one moment of the run.
struct display_frame {
  display_frame() = default;
  display_frame(const display_frame &) = delete;
  display_frame &operator=(const display_frame &) = delete;
  ~display_frame();

  // Makes this frame equal to other, reusing the tensors whose shapes already agree.
  void copy_from(const display_frame &other);

  tensor_TYPE_FLOAT *target_input = nullptr;      // output of target's first layer
  tensor_TYPE_FLOAT *main_input = nullptr;        // output of main's first layer
  std::vector<tensor_TYPE_FLOAT *> main_outputs;  // output of every layer of main, or null
  float direction = 0.0f;
  int64_t score = 0;
  char log[DRIVE_LOG_SIZE] = {};
  std::vector<long> best_scores;
};

template <typename T>
T load_shared(T &field) {
  return std::atomic_ref<T>(field).load(std::memory_order_relaxed);
}

template <typename T>
void store_shared(T &field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

display_feed *create_display_feed();
void free_display_feed(display_feed *feed);

// Training thread: copies the agent's shown values into its feed unless the display holds it.
void publish_display_feed(RL_agent *a);

// Display thread: copies the feed into frame; false when the agent has no feed.
bool take_display_frame(const RL_agent *a, display_frame &frame);

// What the display thread remembers of the frame it drew last: whether it drew one, whether
// that one was compact, and the window it was drawn for.
struct display_memory {
  bool drawn = false;
  bool compact = false;
  terminal_size term;
};

// Display thread: draws frame on standard output, the full frame or, in a terminal window too
// small for it, the compact one; memory is updated to what was drawn.
void draw_display_frame(RL_agent *a, const display_frame &frame, display_memory &memory);

}  // namespace drive::detail

// The record behind RL_agent's `feed`.
struct display_feed {
  pthread_mutex_t lock;
  drive::detail::display_frame frame;
  // A not-a-number output halts the learning tests' display until a key is pressed; drive_train,
  // which stops its run on such an output by itself, turns the halt off so the display never
  // waits for a key.
  std::atomic<bool> halts_on_nan{true};
};
