/*
 * Copies a learning track's boxes into a two-axis block map.
 */
#include "sim/track_blocks.h"

namespace drive {

blocks *track_blocks(const learning_track &t) {
  blocks *m = create_blocks(t.nb_blocks, 2);
  for (size_t i = 0; i < t.nb_blocks; ++i) {
    copy_coordinate(m->lower[i], t.boxes[i].lower);
    copy_coordinate(m->upper[i], t.boxes[i].upper);
  }
  // Must follow the copies: corners start uninitialised and the bounds are computed only once.
  update_bounds_limits_blocks(m);
  return m;
}

}  // namespace drive
