/*
 * Publishes the agent's display feed, and does nothing when off.
 */
#include "train/live_display.h"

#include "display/feed.h"

namespace drive {

void live_display::show() {
  if (on_) detail::publish_display_feed(agent_);
}

}  // namespace drive
