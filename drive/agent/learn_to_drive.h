/* The Q-learning agent that learns to drive the vehicle: its networks and records, action
 * selection and the training step, the training loop with its live display, and network files.
 *
 * The agent's state is the vehicle's three sensor readings and its actions the three turns
 * 0 "LEFT", 1 "CENTER" and 2 "RIGHT" (action_name); each network has one output per action.
 *
 * ---- networks ----
 * nework_qlearning: `main` chooses the actions and is the only network trained; `target` gives
 *   the estimate of the state after a step and is refreshed from main at intervals; `best` gets
 *   main's weights at creation. All three are built from `config`, which the record owns.
 * create_nework_qlearning(config, flag, min, max, levels, nb_prod_thread, nb_calc_thread, rate):
 *   main gets random weights on the grid min + k (max - min) / levels (0 <= k < levels); target
 *   and best start as copies of them. Hidden layers use reLU / d_reLU, the last layer id /
 *   constOne, every layer the loss L2 / D_L2, the threaded products and the given thread counts
 *   and learning rate. flag is not read. config passes to the record.
 * copy_weight_in_networks_from_main_to_target(n), ..._to_best(n): copies main's `weight_in`
 *   tensors into the other network, layer by layer (only where the element counts agree).
 * free_networks_qlearning(n): frees the three networks, the layout and the record.
 * Layer functions (float in, float out): reLU(x) = x if x > 0 else 0 (0 for NaN); d_reLU(x) = 1
 *   if x > 0 else 0; id(x) = x; constOne(x) = 1; L2(t, o) = (o - t)^2 / 2; D_L2(t, o) = o - t.
 *
 * ---- run status ----
 * status_qlearning: best_scores holds, in increasing order, every score that was a new best
 *   when its episode ended (-10000 after creation); list_0 and list_1 stay empty.
 *   steps_since_sync counts the steps since the target network was last refreshed (or the
 *   episode began), total_steps those of the whole run, episode the running episode from 0,
 *   last_action the action chosen last (1 after creation). stop becomes 1 once the training
 *   loop has finished; it is read and written under *mutex, which also guards best_scores
 *   while the loop reads and extends it.
 * create_status_qlearning() / free_status_qlearning(s).
 *
 * ---- display settings and learning parameters ----
 * delay_params: first_delay (stored only) and print_delay, the display's pause after each frame
 *   in milliseconds. create_delay_params(first, print) / free_delay_params(d).
 * print_params: the display draws frames while `show` (true after creation); step_x and step_y
 *   are the map units per character column and per text line; `text` is 128 spaces; `mutex` is
 *   initialised and destroyed with the record. create_print_params(step_x, step_y, delay) takes
 *   delay; free_print_params(p) frees it with the record.
 * qlearning_params: gamma, learning_rate (a copy of the networks' rate, not read), spare_factor
 *   (not read), epsilon (the exploration threshold), sync_interval and nb_episodes from the
 *   arguments; lr_decay 0.995, lr_min 0.0001, epsilon_decay 0.995 and epsilon_min 0.01 always.
 *   create_qlearning_params(gamma, rate, spare, epsilon, sync, episodes) / free_qlearning_params.
 *
 * ---- the agent ----
 * RL_agent ties the networks, the vehicle (with its map), the status, the display settings and
 *   the parameters together and owns them all. `feed` follows them: the snapshot through which
 *   the display thread sees the training thread's values; it is private to this module.
 * create_RL_agent(...) / free_RL_agent(a): free_RL_agent releases params, print, status,
 *   networks, the vehicle (and its map), the feed and the agent, in this order.
 *
 * ---- action selection and training ----
 * select_action(a): evaluates main on the vehicle's sensors; with u a uniform draw on a grid of
 *   1/65536 in [0, 1), takes the greatest output (the lowest index among equals) when u >
 *   epsilon and a random action otherwise. Stores the action in status.last_action and returns
 *   it.
 * train_qlearning(a, action): one Q-learning update of main after a step: the target of the
 *   action taken is -100 when the step ended the episode, else gamma times target's greatest
 *   output on the new sensors plus the step's reward; the other outputs are their own targets.
 *   Then main's learning rate (in every layer) is multiplied by lr_decay unless it is below
 *   lr_min, and epsilon by epsilon_decay unless it is below epsilon_min. action must be a valid
 *   output index.
 *
 * ---- the training loop and the display ----
 * learn_to_drive(a): runs params.nb_episodes episodes, each from a reset of the vehicle until
 *   its status says ended, choosing, logging (" dir:%.0f : %s, "), stepping and training once per
 *   step and refreshing target when steps_since_sync passes sync_interval. After an episode that
 *   beats every earlier score, the score joins best_scores and main's and target's weights are
 *   written to ".ff_main_<date>_<time>_<score>.txt" and ".ff_target_..." in the working folder.
 *   A display thread (runPrint) redraws the live view during the whole call; when it cannot be
 *   started the run trains without a display. Returns after the display thread has ended.
 *   While it runs, an interrupt (Ctrl-C) first puts the terminal's colour back to its default.
 * runPrint(a): the display thread's body (a is an RL_agent *); returns null once is_ending.
 * is_ending(s): the value of s->stop, read under s->mutex.
 *
 * ---- network files ----
 * fileNameDateScore(prefix, suffix, score): a new malloc'd name (at most 256 bytes) of the form
 *   prefix YYYYMMDD_HHhMMmSSs_score suffix, from the local time now; the caller frees it.
 * write_network_file(path, network): the network's weight tensors, first layer first, each in
 *   the tensor file layout, then one more line break. The text goes to a new temporary file in
 *   the same folder, which is then renamed onto path, so a half-written file never carries the
 *   name. A file that cannot be created prints "error while opening %s\n" and a failed write or
 *   close "error while writing %s\n" (standard output, path named); both end the process with
 *   status 1.
 * write_network_pair(main_path, target_path, main, target): both networks' files, placed whole or
 *   not at all and never over an existing file. Both texts go to temporary files first, every
 *   write checked; then both are given their names. When either name is taken, the pair takes the
 *   first free names with "_1", "_2", ... before ".txt" instead, and one line on standard error
 *   says so. On any failure both temporaries are removed and neither name is left: the process
 *   then ends as write_network_file does. An interrupt or a termination during the save removes
 *   the temporaries (and a main file already placed) before the process ends; SIGXFSZ is ignored
 *   from the first save on, so an over-size write is a failed write.
 * read_network_weights(path, network): fills the `weight_in` tensors of network (first layer
 *   first) from the tensors of a network file, each in linear order. A file that cannot be
 *   opened prints "Cannot open file: %s for reading\n" on standard error and ends the process
 *   with status -1; so does (with one line naming the file and the cause) a path that is not a
 *   regular file (refused before any read), a malformed header (a sign, no extents, no "]"), a
 *   tensor whose element count differs from its layer's, a value beyond the float range or a
 *   zero byte (both with their byte position). Numbers are read whole whatever their length. A
 *   tensor with fewer values than its header keeps the rest of its layer's weights; a file that
 *   ends before every layer is full keeps the remaining weights and prints one warning line on
 *   standard error. Tensors past the last layer are ignored.
 *
 * Threads: the training thread owns every record during learn_to_drive. The display reads
 * episode, total_steps, last_action and epsilon as atomics and everything else (network
 * inputs and outputs, heading, score, log, best scores) from the feed, a copy the training
 * thread refreshes after every step when the display is not copying it at that moment; the
 * training thread never waits for the display.
 *
 * The header is valid C11 and C++20; every name has C linkage. */
#ifndef DRIVE_LEARN_TO_DRIVE_H
#define DRIVE_LEARN_TO_DRIVE_H

#include <pthread.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "neurons/list_t.h"
#include "neurons/neuron_t.h"
#include "sim/vehicle.h"

NEURONS_BEGIN_C

/* ---- networks ---- */

typedef struct nework_qlearning {
  config_layers *config;
  neurons_TYPE_FLOAT *main;
  neurons_TYPE_FLOAT *target;
  neurons_TYPE_FLOAT *best;
} nework_qlearning;

/* ---- run status ---- */

typedef struct status_qlearning {
  var_list_TYPE_L_INT *list_0;
  var_list_TYPE_L_INT *list_1;
  var_list_TYPE_L_INT *best_scores;
  int64_t steps_since_sync;
  uint64_t total_steps;
  uint64_t episode;
  int32_t last_action;
  int32_t stop;
  pthread_mutex_t *mutex;
} status_qlearning;

/* ---- display settings and learning parameters ---- */

typedef struct delay_params {
  size_t first_delay;
  size_t print_delay;
} delay_params;

typedef struct print_params {
  bool show;
  pthread_mutex_t mutex;
  float step_x;
  float step_y;
  delay_params *delay;
  char *text;
} print_params;

typedef struct qlearning_params {
  float gamma;
  float learning_rate;
  float lr_decay;
  float lr_min;
  float spare_factor;
  float epsilon;
  float epsilon_decay;
  float epsilon_min;
  size_t sync_interval;
  size_t nb_episodes;
} qlearning_params;

/* ---- the agent ---- */

struct display_feed;

typedef struct RL_agent {
  nework_qlearning *networks;
  struct vehicle *vehicle;
  status_qlearning *status;
  print_params *print;
  qlearning_params *params;
  struct display_feed *feed;
} RL_agent;

extern const char *action_name[8];

float reLU(float x);
float d_reLU(float x);
float id(float x);
float constOne(float x);
float L2(float t, float o);
float D_L2(float t, float o);

nework_qlearning *create_nework_qlearning(config_layers *config, bool flag, float min, float max,
                                          int32_t levels, size_t nb_prod_thread,
                                          size_t nb_calc_thread, float learning_rate);
void copy_weight_in_networks_from_main_to_target(nework_qlearning *n);
void copy_weight_in_networks_from_main_to_best(nework_qlearning *n);
void free_networks_qlearning(nework_qlearning *n);

status_qlearning *create_status_qlearning(void);
void free_status_qlearning(status_qlearning *s);

delay_params *create_delay_params(size_t first_delay, size_t print_delay);
void free_delay_params(delay_params *d);
print_params *create_print_params(float step_x, float step_y, delay_params *delay);
void free_print_params(print_params *p);
qlearning_params *create_qlearning_params(float gamma, float learning_rate, float spare_factor,
                                          float epsilon, size_t sync_interval, size_t nb_episodes);
void free_qlearning_params(qlearning_params *p);

RL_agent *create_RL_agent(nework_qlearning *networks, vehicle *v, status_qlearning *status,
                          print_params *print, qlearning_params *params);
void free_RL_agent(RL_agent *a);

/* ---- action selection and training ---- */
int32_t select_action(RL_agent *a);
void train_qlearning(RL_agent *a, int32_t action);

/* ---- the training loop and the display ---- */
void learn_to_drive(RL_agent *a);
void *runPrint(void *agent);
int32_t is_ending(status_qlearning *s);

/* ---- network files ---- */
char *fileNameDateScore(const char *prefix, const char *suffix, int64_t score);
void write_network_file(const char *path, const neurons_TYPE_FLOAT *network);
void write_network_pair(const char *main_path, const char *target_path,
                        const neurons_TYPE_FLOAT *main, const neurons_TYPE_FLOAT *target);
void read_network_weights(const char *path, neurons_TYPE_FLOAT *network);

NEURONS_END_C

#endif /* DRIVE_LEARN_TO_DRIVE_H */
