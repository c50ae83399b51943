// The training loop: episodes of action choice, vehicle step and training step, the refresh of
// the target network, the network files of every new best episode, and the display thread that
// runs alongside.
#include "agent/learn_to_drive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "agent/agent_step.h"
#include "display/feed.h"
#include "display/screen.h"
#include "files/network_files.h"

namespace {

using drive::detail::load_shared;
using drive::detail::publish_display_feed;
using drive::detail::store_shared;
using drive::record_if_best;

// An interrupt ends the process wherever the display stood, possibly inside a red cell or in
// the middle of the map: the unfinished files of a save in progress are removed, and the terminal
// gets its default colour, a shown cursor and the cursor on a line of its own below the drawn
// frame back before the interrupt takes its ordinary course. The display thread may be drawing
// meanwhile: standard output is first turned to /dev/null, so nothing it writes later lands
// after the restoring sequence.
void restore_terminal_and_stop(int sig) {
  drive::detail::remove_unfinished_network_files();
  const int saved_errno = errno;
  int terminal = dup(STDOUT_FILENO);
  if (terminal >= 0) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      close(null);
    }
  } else {
    terminal = STDOUT_FILENO;
  }
  // the line below the frame is erased too: the terminal's echo of the interrupt may stand there
  char sequence[drive::detail::kLastDrawnRowSize + 16] = "\x1b[0m\x1b[?25h";
  size_t n = std::strlen(sequence);
  const size_t placed = drive::detail::last_drawn_row(sequence + n);
  n += placed;
  sequence[n++] = '\n';
  if (placed != 0)
    for (const char c : {'\x1b', '[', 'K'}) sequence[n++] = c;
  ssize_t written = write(terminal, sequence, n);
  (void)written;
  errno = saved_errno;
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Installed once, and only where nobody else handles the interrupt.
void watch_interrupt() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (sigaction(SIGINT, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction handler {};
    handler.sa_handler = restore_terminal_and_stop;
    sigemptyset(&handler.sa_mask);
    sigaction(SIGINT, &handler, nullptr);
  });
}

// Both names are formed before either file is written, so they carry one time stamp.
void save_networks(const nework_qlearning *n, int64_t score) {
  char *main_name = fileNameDateScore(".ff_main_", ".txt", score);
  char *target_name = fileNameDateScore(".ff_target_", ".txt", score);
  write_network_pair(main_name, target_name, n->main, n->target);
  std::free(main_name);
  std::free(target_name);
}

void run_episode(RL_agent *a, size_t episode) {
  status_qlearning *status = a->status;
  vehicle *v = a->vehicle;
  reset(v);
  status->steps_since_sync = 0;
  store_shared(status->episode, static_cast<uint64_t>(episode));
  publish_display_feed(a);
  do {
    drive::run_training_step(a);
    publish_display_feed(a);
  } while (!v->status->ended);
  const int64_t score = v->status->score;
  if (record_if_best(status, score)) {
    publish_display_feed(a);
    save_networks(a->networks, score);
  }
}

}  // namespace

namespace drive {

void log_action(vehicle *v, int32_t action) {
  char entry[64];
  drive::format_action_entry(entry, sizeof entry, v->direction, action_name[action]);
  add_string_log_M(v->status, entry);
}

// The best score so far is the list's last element; it is read (and extended) under the status
// mutex without moving the list's cursor.
bool record_if_best(status_qlearning *status, int64_t score) {
  pthread_mutex_lock(status->mutex);
  const bool best = score > status->best_scores->end->value;
  if (best) push_back_list_TYPE_L_INT(status->best_scores, static_cast<long>(score));
  pthread_mutex_unlock(status->mutex);
  return best;
}

void format_action_entry(char *out, size_t size, float direction, const char *name) {
  // a whole heading prints as its integer; anything else (and a negative zero, which prints
  // its sign) takes the formatted-output call
  const bool whole = std::fabs(direction) < 1e7f && std::trunc(direction) == direction &&
                     !(direction == 0 && std::signbit(direction));
  if (!whole || size == 0) {
    std::snprintf(out, size, " dir:%.0f : %s, ", static_cast<double>(direction), name);
    return;
  }
  char digits[16];
  const char *digits_end =
      std::to_chars(digits, digits + sizeof digits, static_cast<int>(direction)).ptr;
  size_t n = 0;
  const auto put = [&](const char *text, size_t length) {
    for (size_t k = 0; k < length && n + 1 < size; ++k) out[n++] = text[k];
  };
  put(" dir:", 5);
  put(digits, static_cast<size_t>(digits_end - digits));
  put(" : ", 3);
  put(name, std::strlen(name));
  put(", ", 2);
  out[n] = '\0';
}

void run_training_step(RL_agent *a) {
  status_qlearning *status = a->status;
  store_shared(status->total_steps, status->total_steps + 1);
  status->steps_since_sync += 1;
  const int32_t action = select_action(a);
  log_action(a->vehicle, action);
  step_vehicle(a->vehicle, action);
  train_qlearning(a, action);
  if (status->steps_since_sync > static_cast<int64_t>(a->params->sync_interval)) {
    status->steps_since_sync = 0;
    copy_weight_in_networks_from_main_to_target(a->networks);
  }
}

}  // namespace drive

extern "C" {

void learn_to_drive(RL_agent *a) {
  watch_interrupt();
  // the display reads the map's bounding box; it is computed here, before the display starts
  update_bounds_limits_blocks(a->vehicle->blocks);
  publish_display_feed(a);
  pthread_t display;
  const int started = pthread_create(&display, nullptr, runPrint, a);
  if (started != 0)
    std::fprintf(stderr,
                 "learn_to_drive: cannot start the display thread (%s); training without it\n",
                 std::strerror(started));
  for (size_t ep = 0; ep < a->params->nb_episodes; ++ep) run_episode(a, ep);
  pthread_mutex_lock(a->status->mutex);
  a->status->stop = 1;
  pthread_mutex_unlock(a->status->mutex);
  if (started == 0) pthread_join(display, nullptr);
}

}  // extern "C"
