// The display thread of drive_train's loops.
#pragma once

#include <pthread.h>

#include "agent/learn_to_drive.h"

namespace drive {

// runPrint on its own thread while a loop runs (when asked for and where it can start), after
// what the display reads is ready: the map's bounding box and the agent's feed. The loops that
// use it stop on a not-a-number output by themselves, so their display never halts for a key.
class display_thread {
 public:
  display_thread(RL_agent *a, bool on);
  ~display_thread() { stop(); }
  display_thread(const display_thread &) = delete;
  display_thread &operator=(const display_thread &) = delete;
  // Ends the display (its last frame drawn) and gives the terminal its default colour back.
  void stop();

 private:
  RL_agent *agent_;
  pthread_t thread_{};
  bool started_ = false;
};

}  // namespace drive
