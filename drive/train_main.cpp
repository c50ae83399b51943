// drive_train: trains the agent on one of the learning tests' tracks with settings of the
// caller's choice, with the learning tests' display and network files, or headless; seeded runs
// repeat exactly. scripts/make_network_pair.sh uses it to train the networks that tests 11 and 12
// load on their own track.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "display_colour.h"
#include "learning_runs.h"
#include "neurons/seed.h"
#include "replay_run.h"
#include "train_options.h"
#include "train_reports.h"
#include "train_run.h"

namespace {

using drive::parse_outcome;

int refuse(const char *program, const std::string &reason) {
  std::fprintf(stderr, "%s: %s\n%s", program, reason.c_str(), drive::train_usage().c_str());
  return 2;
}

int fail(const char *program, const std::string &reason) {
  std::fprintf(stderr, "%s: %s\n", program, reason.c_str());
  return 1;
}

// A seed for a run without --seed: the clock's nanoseconds and the process number, so runs
// started together differ.
unsigned clock_seed() {
  const auto ns = std::chrono::system_clock::now().time_since_epoch().count();
  return static_cast<unsigned>(static_cast<uint64_t>(ns) ^ (static_cast<uint64_t>(ns) >> 32) ^
                               (static_cast<uint64_t>(getpid()) << 16));
}

bool make_folder(const std::string &dir, std::string &reason) {
  if (dir.empty()) return true;
  std::error_code e;
  std::filesystem::create_directories(dir, e);
  if (!e && std::filesystem::is_directory(dir, e)) return true;
  reason = "cannot make the folder " + dir + ": " + (e ? e.message() : "not a folder");
  return false;
}

// The live display draws where standard output is a terminal that can place the cursor, or
// wherever --display asks for it; --headless never draws.
bool wants_display(const drive::train_settings &s) {
  if (s.headless) return false;
  if (s.display) return true;
  const char *term = std::getenv("TERM");
  return isatty(STDOUT_FILENO) == 1 && (term == nullptr || std::strcmp(term, "dumb") != 0);
}

// NO_COLOR set and not empty: no colours in the drawings
void honour_no_color() {
  const char *no_color = std::getenv("NO_COLOR");
  if (no_color != nullptr && *no_color != '\0') drive::detail::drawing_colours = false;
}

}  // namespace

int main(int argc, char **argv) {
  const char *program = "drive_train";
  drive::train_settings s;
  const drive::parse_result parsed = drive::parse_train_options(argc, argv, s);
  if (parsed.outcome == parse_outcome::help) {
    std::fputs(drive::train_usage().c_str(), stdout);
    return 0;
  }
  if (parsed.outcome == parse_outcome::version) {
    std::fputs(drive::train_version().c_str(), stdout);
    return 0;
  }
  if (parsed.outcome == parse_outcome::refused) return refuse(program, parsed.reason);

  std::string reason;
  if (!make_folder(s.out_dir, reason)) return fail(program, reason);
  const unsigned seed = s.seed_given ? s.seed : clock_seed();
  if (!s.seed_given)
    std::fprintf(stderr, "%s: seed %u (--seed=%u repeats this run)\n", program, seed, seed);
  // every draw of the run comes after this: the starts, the exploration, the initial weights
  neurons_seed(seed);

  drive::csv_log csv;
  if (!s.csv_path.empty() && !csv.open(s.csv_path, s.command_line, reason))
    return fail(program, reason);
  honour_no_color();

  const drive::learning_track &track = *drive::find_learning_track(s.track);
  RL_agent *agent = drive::create_learning_agent(
      track, drive::training_settings_for(track, s.learning_rate, s.epsilon, s.episodes));
  drive::train_plan plan;
  plan.episodes = s.episodes;
  plan.max_steps = s.max_steps;
  plan.display = wants_display(s);
  plan.out_dir = s.out_dir;
  std::unique_ptr<drive::replay_learner> learner = drive::attach_learner(agent, s.learner, plan);
  drive::catch_interrupt(plan.display);

  drive::observer_list observers;
  drive::progress_line progress(stderr, isatty(STDERR_FILENO) == 1);
  if (!plan.display) observers.add(&progress);
  observers.add(&csv);
  const drive::train_outcome outcome = drive::train_agent(agent, plan, observers);
  progress.finish();
  learner.reset();
  free_RL_agent(agent);
  std::fputs(drive::run_summary(outcome, seed, {s.csv_path, s.plot_path}).c_str(), stdout);
  if (s.learner.any)
    std::printf("learner: %s\n", drive::describe_dqn_settings(s.learner.settings).c_str());
  if (!csv.good()) return fail(program, "writing " + s.csv_path + " failed");
  return 0;
}
