// drive_train's training run: learn_to_drive's episodes with records, bounds, an interrupt and an
// optional display.
#include "train/run.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "agent/agent_step.h"
#include "display/feed.h"
#include "files/network_files.h"
#include "train/live_display.h"
#include "train/run_files.h"

namespace drive {

namespace {

using detail::load_shared;
using detail::store_shared;

// Zero means no request. The handler and request_interrupt write it, and run_is_over reads it
// between steps, so a step under way is finished before the run stops.
std::atomic<int> interrupt_by{0};  // the signal that asked for the stop
std::atomic<bool> display_may_draw{false};

// The first signal asks for the stop; the second one removes the files of a save it interrupts,
// restores what a display may have left (the colour, the cursor) and takes the signal's ordinary
// course.
void on_interrupt(int sig) {
  int none = 0;
  // The exchange succeeds only while the value is 0. A SIGTERM after a SIGINT therefore counts as
  // the second signal and leaves SIGINT recorded as the one that asked.
  if (interrupt_by.compare_exchange_strong(none, sig)) return;
  detail::remove_unfinished_network_files();
  if (display_may_draw.load()) {
    static const char kReset[] = "\x1b[0m\x1b[?25h\n";
    // write() may be called from a signal handler, which stdio may not. The size leaves out the
    // string's closing NUL.
    ssize_t written = write(STDOUT_FILENO, kReset, sizeof kReset - 1);
    (void)written;
  }
  // The default action has to be back before the raise, or the raised signal would enter this
  // handler again. The process then ends by the signal itself, which its parent can see.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Whether the bytes before the log's write position are text; the log is a ring of 128 bytes.
bool log_ends_with(const game_status *s, const char *text) {
  constexpr int kRing = 128;
  const int n = static_cast<int>(std::strlen(text));
  for (int k = 0; k < n; ++k) {
    // % keeps the sign in C++, so a position before the ring's start needs the second step: with
    // log_index 3 and k 5, -3 becomes 125.
    const int at = ((s->log_index - 1 - k) % kRing + kRing) % kRing;
    if (s->log[at] != text[n - 1 - k]) return false;
  }
  return true;
}

// Both names carry one time stamp; a pair that finds a name taken is saved under numbered names,
// which the summary reports.
pair_files save_pair(const std::string &dir, const nework_qlearning *n, int64_t score) {
  char *main_name = fileNameDateScore(".ff_main_", ".txt", score);
  char *target_name = fileNameDateScore(".ff_target_", ".txt", score);
  const std::string main_path = path_in(dir, main_name), target_path = path_in(dir, target_name);
  std::free(main_name);
  std::free(target_name);
  // k is the number the pair was saved under. Both reported names are built from the same k, so
  // they match the files on disk.
  const unsigned k =
      detail::save_network_pair(main_path.c_str(), target_path.c_str(), n->main, n->target);
  pair_files files;
  files.main = detail::numbered_network_name(main_path, k);
  files.target = detail::numbered_network_name(target_path, k);
  files.score = score;
  return files;
}

// The comparison is >= because one step call may count several simulation steps: with max_steps
// 100, a decision of 4 steps can go from 98 to 102.
bool run_is_over(const RL_agent *a, const train_plan &plan) {
  return interrupt_requested() ||
         (plan.max_steps != 0 && load_shared(a->status->total_steps) >= plan.max_steps);
}

// The steady clock is used because setting the system's time does not move it.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

const char *const kLastMainNetwork = ".ff_last_main.txt";
const char *const kLastTargetNetwork = ".ff_last_target.txt";

const char *episode_end_name(episode_end e) {
  switch (e) {
    case episode_end::crash:
      return "crash";
    case episode_end::reverse:
      return "reverse";
    case episode_end::stall:
      return "stall";
    case episode_end::bound:
      return "bound";
    case episode_end::cut:
      return "cut";
    case episode_end::cap:
      return "cap";
  }
  return "?";
}

episode_end ending_of(const vehicle *v) {
  const game_status *s = v->status;
  // The log is read before the reward: a reverse or stall with a negative reward would otherwise
  // be reported as a crash.
  if (log_ends_with(s, "| reverse |")) return episode_end::reverse;
  if (log_ends_with(s, "| stall |")) return episode_end::stall;
  // a crash logs nothing; what else ends an episode is the score floor
  return s->ended && s->reward < 0 ? episode_end::crash : episode_end::bound;
}

train_outcome train_agent(RL_agent *a, const train_plan &plan, train_observer &observer) {
  const auto start = std::chrono::steady_clock::now();
  const std::function<void(RL_agent *)> step = plan.step ? plan.step : run_training_step;
  status_qlearning *status = a->status;
  vehicle *v = a->vehicle;
  const size_t nb_blocks = v->blocks->nb_blocks;
  // The list keeps plain pointers, so the display must outlive the loop. It is added first and
  // hears of each event before the caller's observer.
  live_display shown(a, plan.display);
  observer_list observers;
  observers.add(&shown);
  observers.add(&observer);

  const neurons_TYPE_FLOAT *main_out = last_layer_of(a->networks->main);
  train_outcome out;
  run_totals totals;
  size_t first = 0;
  bool continuing = false;  // the first episode is the resumed one, under way
  if (plan.resume != nullptr) {
    out = plan.resume->so_far;
    totals = plan.resume->totals;
    first = plan.resume->episode;
    continuing = plan.resume->in_episode;
  }
  // Seconds of the parts run before a resume: with 120 stored and 30 spent here, records and
  // checkpoints show 150.
  const double earlier = out.seconds;
  // Captures by reference but returns copies: each call takes out and totals as they are then, and
  // the snapshot does not change as the run goes on. The seconds are filled in here because
  // out.seconds is brought up to date only at the end.
  const auto position = [&](size_t ep, bool in_episode, uint64_t steps, uint64_t entered) {
    train_position p;
    p.episode = ep;
    p.in_episode = in_episode;
    p.steps = steps;
    p.entered = entered;
    p.so_far = out;
    p.so_far.seconds = earlier + seconds_since(start);
    p.totals = totals;
    return p;
  };
  // Without this flag, the checkpoint after the loop would follow the stopping position with one
  // that says every episode has run.
  bool stopped_saved = false;  // the position the run stopped in went to the checkpoint
  for (size_t ep = first; ep < plan.episodes; ++ep) {
    lap_count laps;
    uint64_t steps = 0;
    // An episode resumed midway gets no reset and no episode_started. Its step and block counts
    // are restored, so the cap and the laps carry on from where they were.
    if (continuing) {
      laps.entered = plan.resume->entered;
      steps = plan.resume->steps;
      continuing = false;
    } else {
      // Checked before the reset, so a stop between episodes is stored as "ep not yet started" and
      // a resumed run begins that episode with its own reset.
      if (run_is_over(a, plan)) {
        if (plan.checkpoint) plan.checkpoint(position(ep, false, 0, 0));
        stopped_saved = true;
        break;
      }
      reset(v);
      status->steps_since_sync = 0;
      store_shared(status->episode, static_cast<uint64_t>(ep));
      totals.episode = ep;
      observers.episode_started(totals);
    }
    bool cut = false;
    bool capped = false;
    do {
      // Read once for both uses below. If the signal arrived between two separate reads, the run
      // could stop without its last checkpoint.
      const bool over = run_is_over(a, plan);
      if (plan.checkpoint && (over || (plan.checkpoint_due && plan.checkpoint_due(totals.total_steps))))
        plan.checkpoint(position(ep, true, steps, laps.entered));
      if (over) {
        stopped_saved = true;
        cut = true;
        break;
      }
      // The difference is taken because a decision may make several steps: from 1000 to 1004 adds
      // 4 to the episode.
      const uint64_t before = status->total_steps;
      step(a);
      // Tested before anything is counted or announced, so observers never see the totals of a
      // diverged step.
      if (!outputs_finite(main_out)) {
        out.diverged = {true, status->total_steps, ep, a->networks->main->learning_rate};
        break;
      }
      steps += status->total_steps - before;
      laps.step(v);
      totals.total_steps = status->total_steps;
      // out.laps holds the finished episodes only, so the running one is added. With 30 blocks and
      // 61 entries, 60 blocks count and make 2 laps.
      totals.laps = out.laps + laps.laps(nb_blocks);
      totals.epsilon = a->params->epsilon;
      observers.stepped(totals);
      // When the vehicle ends on the very step that reaches the cap, capped stays false and the
      // record gives the vehicle's own ending.
      capped = plan.episode_steps != 0 && steps >= plan.episode_steps && !v->status->ended;
    } while (!v->status->ended && !capped);
    // steps is 0 when the stop came after the episode's start but before its first step.
    if (steps == 0 || out.diverged.found) break;  // nothing to record

    const int64_t score = v->status->score;
    // A cut episode never reaches record_if_best, so a partial score cannot become the best. A
    // capped episode can.
    if (!cut && record_if_best(status, score)) {
      copy_weight_in_networks_from_main_to_best(a->networks);
      out.best_pair = save_pair(plan.out_dir, a->networks, score);
      out.best_named =
          write_named_pair(plan.out_dir, kBestMainName, kBestTargetName, a->networks, score);
      out.pairs_written += 1;
      out.best = score;
      out.has_best = true;
      totals.best = score;
      totals.has_best = true;
    }
    out.episodes += 1;
    out.total_steps = status->total_steps;
    out.laps += laps.laps(nb_blocks);
    totals.laps = out.laps;
    // ending_of is asked only when the vehicle ended the episode; for a cut or capped one it could
    // answer "bound". The record is built before the next pass resets the vehicle.
    const episode_record record = {ep,
                                   steps,
                                   status->total_steps,
                                   score,
                                   static_cast<int64_t>(status->best_scores->end->value),
                                   cut      ? episode_end::cut
                                   : capped ? episode_end::cap
                                            : ending_of(v),
                                   laps.blocks(),
                                   laps.laps(nb_blocks),
                                   load_shared(a->params->epsilon),
                                   a->networks->main->learning_rate,
                                   earlier + seconds_since(start)};
    observers.episode_ended(record);
    if (cut) break;
  }
  // every episode ran: a run given more of them goes on from here
  if (!stopped_saved && !out.diverged.found && plan.checkpoint)
    plan.checkpoint(position(plan.episodes, false, 0, 0));
  shown.stop();
  // out.episodes includes those from before a resume, so a resumed run that records nothing new
  // still writes its last networks.
  if (out.episodes > 0 && !out.diverged.found) {
    out.last_pair.main = path_in(plan.out_dir, kLastMainNetwork);
    out.last_pair.target = path_in(plan.out_dir, kLastTargetNetwork);
    out.last_pair.score = v->status->score;
    write_network_file(out.last_pair.main.c_str(), a->networks->main);
    write_network_file(out.last_pair.target.c_str(), a->networks->target);
    out.last_named = write_named_pair(plan.out_dir, kLastMainName, kLastTargetName, a->networks,
                                      out.last_pair.score);
  }
  out.interrupted = interrupt_requested();
  out.seconds = earlier + seconds_since(start);
  return out;
}

// The values are given by position and must follow the field order of learning_settings. Track 'E'
// gets 5000, 100 and 10 where the others get 500, 500 and 50.
learning_settings training_settings_for(const learning_track &track, float rate, float epsilon,
                                        size_t episodes) {
  const bool large = track.name == 'E';
  return {large ? 5000 : 500,
          rate,
          large ? 100u : 500u,
          large ? 10u : 50u,
          episodes,
          epsilon,
          track.step_x,
          track.step_y,
          false,
          false};
}

void catch_interrupt(bool display) {
  // Set before the handlers are installed, so that no signal finds the old value.
  display_may_draw = display;
  struct sigaction handler {};
  handler.sa_handler = on_interrupt;
  // With an empty mask the other signal can interrupt the handler; the atomic exchange still lets
  // only one of them be the first.
  sigemptyset(&handler.sa_mask);
  sigaction(SIGINT, &handler, nullptr);
  sigaction(SIGTERM, &handler, nullptr);
}

bool interrupt_requested() { return interrupt_by.load() != 0; }

int interrupt_signal() { return interrupt_by.load(); }

// Turning it on counts as the first signal, so a real Ctrl-C afterwards ends the process. Turning
// it off makes the next signal the first again.
void request_interrupt(bool on) { interrupt_by = on ? SIGINT : 0; }

}  // namespace drive
