/* The vehicle simulation: a track of axis-aligned blocks, a vehicle with three distance sensors
 * that drives on it, and character drawings of both in the terminal.
 *
 * ---- points and the block map ----
 * coordinate: a point as a one-axis float tensor whose single extent (and rank) is the number of
 *   axes; its elements are the components in axis order. Half-extents and offsets use the same
 * shape. create_coordinate(n): a new point of n components, values not initialised. free_coordinate
 *   accepts null. copy_coordinate(c, values) copies as many floats as c has components.
 * printCoordinate(c, name): " %f," per component, then "{name} [ count ]" and a newline.
 * distance2_coordinate(a, b): the Euclidean distance (squares summed in float in axis order, the
 *   root taken in double); -1.0 when the component counts differ.
 * scalar_product(a, b), vector_norm2(a): the dot product of two points and the root of a . a.
 *
 * blocks: the track, the union of nb_blocks boxes of nb_dims axes; block i is followed by block
 *   i + 1 and the last by block 0 (the lap order). The map owns its corners, its bounding box and
 *   its lap marks `visited` (one byte per block, 0 or 1, written by the vehicle).
 * create_blocks(nb_blocks, nb_dims): corners not initialised (fill each with copy_coordinate
 *   before any other use), marks 0, no bounding box. free_blocks releases everything it owns.
 * is_in_block_index(m, i, p): p lies in block i, faces included (lower <= p <= upper on every
 *   axis). False for a point of another component count or an index past the last block.
 * is_in_blocks(m, p): 1 + the index of the first block holding p, or 0 when none does.
 * bounds_limits_blocks(m): a new malloc'd pair {minimum corner, maximum corner} of new points
 *   around all corners of all blocks; the caller frees both points and the pair. Null for a map
 *   without blocks.
 * update_bounds_limits_blocks(m): computes m->bounds once; later calls change nothing. A map
 *   without blocks keeps a null `bounds` and a false `bounds_valid`.
 * block_neighbord_Point(p, half): a new map of one block from p - half to p + half (half holds
 *   one float per component of p).
 *
 * ---- the vehicle ----
 * The heading vector of an angle a in degrees is (cos(pi a / 180), -sin(pi a / 180)): 0 points
 * along +x, 90 along -y. Sensor element 0 looks at direction + 45, element 1 straight ahead (the
 * front sensor), element 2 at direction - 45; each reads the distance to the edge of the track in
 * whole unit steps, / 10, capped at 49, / 50: a value in [0, 0.98].
 * Actions 0, 1, 2 turn by -3, 0, +3 degrees before the move.
 *
 * create_game_status(): reward and score 0, not ended, an empty zero-filled log.
 * create_sensors(n): a new one-axis float tensor of n elements, values not initialised.
 * create_vehicle(m): a new vehicle on m, reset to a random start in block 0; m becomes the
 *   vehicle's and is freed with it. A map without blocks or with fewer than 2 axes is refused:
 *   null, one line on standard error, and m stays with the caller. free_vehicle accepts null.
 * move_vehicle(v): one step of `speed` along the heading, under the vehicle's mutex.
 * read_sensor(v): the readings move to old_sensors and new ones are measured.
 * add_string_log(s, text) and add_string_log_M: append text to the episode log, which wraps to
 *   its start once 128 characters are in use; an empty text appends nothing.
 * step_vehicle(v, a): turn by action a (a outside 0..2 counts as its non-negative remainder of 3),
 *   move, sense, then reward: -1000 and the end on a crash (front reading <= 0.08), +100 on
 *   entering the next block of the lap (logged " i,"), -1000 and the end on driving back into the
 *   previous block (logged "| reverse |"), and -1000 and the end when more than
 *   DRIVE_STALL_STEPS consecutive steps pass without progress (logged "| stall |"), so a car that
 *   circles inside a wide block cannot hold an episode for ever. The episode also ends once the
 *   score falls below -25000.
 * reset(v): clears the lap marks (the last block marked, so entering block 0 is progress), the
 *   score, the log and the stall count; places the vehicle at a random whole offset in the lower
 *   left quarter of block 0 with a random heading from -25 to 24 degrees and speed 1; reads the
 *   sensors. Uses three xrand() draws, in the order x, y, heading, whatever the size of block 0 (a
 *   block 0 narrower or lower than 2 units gives offset 0 on that axis).
 * addEpsilonRand(): a small random value in (-0.1, 0.1).
 *
 * ---- drawings ----
 * The maps are sampled on a grid of cells over the bounding box: rows from the top (y = max.y,
 * minus the cell height while y > min.y), cells from the left (x = min.x, plus the cell width
 * while x < max.x), both accumulated in float. A drawing of a map without exactly 2 axes, without
 * blocks, or with a cell width or height that is not positive, prints nothing.
 * print2D_blocks: two header lines, then the block number (1-based) of every cell, or a space.
 * print2D_blocks_withPoint: the marker for track cells, a space elsewhere; cells within one cell
 *   of p are red.
 * print2D_blocks_indexOne_withPoint: the last digit of the block number, "." off the track; cells
 *   within one cell of p are red.
 * goto_xy(x, y): the cursor-position sequence, row y, column x.
 * init_win(): reads the window size of the terminal of standard output (all zero when standard
 *   output is not a terminal).
 * print_vehicle_n_path(v, cw, ch): the live view: homes the cursor and draws the map with the
 *   vehicle and the log. The first call of the process first writes half a screen of blank lines
 *   (none when standard output is not a terminal). The caller holds the vehicle's mutex when
 *   another thread may move it.
 *
 * The header is valid C11 and C++20; every name has C linkage. */
#ifndef DRIVE_VEHICLE_H
#define DRIVE_VEHICLE_H

#include <pthread.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "neurons/tensor/core.h"

NEURONS_BEGIN_C

typedef tensor_TYPE_FLOAT coordinate;

typedef struct blocks {
  size_t nb_blocks;
  size_t nb_dims;
  coordinate **lower;
  coordinate **upper;
  coordinate **bounds;
  bool bounds_valid;
  unsigned char *visited;
} blocks;

/* Capacity of the episode log: 128 characters and the terminator are in use. */
#define DRIVE_LOG_SIZE 131
/* Consecutive steps without progress after which an episode ends as stalled. */
#define DRIVE_STALL_STEPS 2000

typedef struct game_status {
  int64_t reward;
  int64_t score;
  bool ended;
  char log[DRIVE_LOG_SIZE];
  int32_t log_index;
  /* steps since the last progress reward (or the reset) */
  int64_t steps_without_progress;
} game_status;

typedef struct vehicle {
  pthread_mutex_t mutex; /* first, so the vehicle can be locked through its own address */
  coordinate *position;
  float direction;
  float speed;
  tensor_TYPE_FLOAT *sensors;
  tensor_TYPE_FLOAT *old_sensors;
  struct blocks *blocks;
  game_status *status;
} vehicle;

/* ---- points and the block map ---- */
coordinate *create_coordinate(size_t n);
void free_coordinate(coordinate *c);
void copy_coordinate(coordinate *c, const float *values);
void printCoordinate(const coordinate *c, const char *name);
float distance2_coordinate(const coordinate *a, const coordinate *b);
float scalar_product(const coordinate *a, const coordinate *b);
float vector_norm2(const coordinate *a);

blocks *create_blocks(size_t nb_blocks, size_t nb_dims);
void free_blocks(blocks *m);
bool is_in_block_index(const blocks *m, size_t i, const coordinate *p);
int is_in_blocks(const blocks *m, const coordinate *p);
coordinate **bounds_limits_blocks(const blocks *m);
void update_bounds_limits_blocks(blocks *m);
blocks *block_neighbord_Point(const coordinate *p, const float *half);

/* ---- the vehicle ---- */
game_status *create_game_status(void);
void free_game_status(game_status *s);
tensor_TYPE_FLOAT *create_sensors(size_t n);
void free_sensors(tensor_TYPE_FLOAT *s);
vehicle *create_vehicle(blocks *m);
void free_vehicle(vehicle *v);
void move_vehicle(vehicle *v);
void read_sensor(vehicle *v);
void add_string_log(game_status *s, const char *text);
void add_string_log_M(game_status *s, const char *text);
void step_vehicle(vehicle *v, int action);
void reset(vehicle *v);
float addEpsilonRand(void);

/* ---- drawings ---- */
void print2D_blocks(blocks *m, float cw, float ch);
void print2D_blocks_withPoint(blocks *m, float cw, float ch, char marker, const coordinate *p);
void print2D_blocks_indexOne_withPoint(blocks *m, float cw, float ch, const coordinate *p);
void goto_xy(int x, int y);
void init_win(void);
void print_vehicle_n_path(vehicle *v, float cw, float ch);

NEURONS_END_C

#endif /* DRIVE_VEHICLE_H */
