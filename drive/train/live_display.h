// The live display as one observer of a loop: it starts the display thread when asked for, and
// copies what the display shows into the agent's feed at each event of the loop, so the loop
// itself never speaks to the display.
#pragma once

#include "display/thread.h"
#include "train/run.h"

namespace drive {

class live_display : public train_observer {
 public:
  live_display(RL_agent *a, bool on) : agent_(a), on_(on), thread_(a, on) {}
  void episode_started(const run_totals &) override { show(); }
  void stepped(const run_totals &) override { show(); }
  void episode_ended(const episode_record &) override { show(); }
  // Ends the display with its last frame drawn.
  void stop() { thread_.stop(); }

 private:
  void show();

  RL_agent *agent_;
  bool on_;
  display_thread thread_;
};

}  // namespace drive
