// The display thread of drive_train's loops: started after what it reads is ready, stopped with
// its last frame drawn and the terminal's default colour back.
#include "display/thread.h"

#include <cstdio>
#include <cstring>

#include "display/colour.h"
#include "display/feed.h"
#include "display/screen.h"

namespace drive {

using detail::publish_display_feed;

display_thread::display_thread(RL_agent *a, bool on) : agent_(a) {
  update_bounds_limits_blocks(a->vehicle->blocks);
  // drive_train's loops stop on a not-a-number output themselves: their display never waits
  if (a->feed != nullptr) a->feed->halts_on_nan = false;
  publish_display_feed(a);
  if (!on) return;
  pthread_mutex_lock(a->status->mutex);
  a->status->stop = 0;
  pthread_mutex_unlock(a->status->mutex);
  const int started = pthread_create(&thread_, nullptr, runPrint, a);
  started_ = started == 0;
  if (!started_)
    std::fprintf(stderr, "drive_train: cannot start the display thread (%s); going on without it\n",
                 std::strerror(started));
}

void display_thread::stop() {
  if (!started_) return;
  started_ = false;
  pthread_mutex_lock(agent_->status->mutex);
  agent_->status->stop = 1;
  pthread_mutex_unlock(agent_->status->mutex);
  pthread_join(thread_, nullptr);
  // the last frame may have left a colour on: the text after it gets the default one back, on
  // the line below the drawn frame
  char last_row[detail::kLastDrawnRowSize];
  std::fwrite(last_row, 1, detail::last_drawn_row(last_row), stdout);
  std::fputs(detail::drawing_colours.load() ? "\x1b[0m\n" : "\n", stdout);
  std::fflush(stdout);
}

}  // namespace drive
