// drive_train: trains the agent on one of the learning tests' tracks with settings of the
// caller's choice, with the learning tests' display and network files, or headless; seeded runs
// repeat exactly. scripts/make_network_pair.sh uses it to train the networks that tests 11 and 12
// load on their own track.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "display/colour.h"
#include "files/network_check.h"
#include "files/network_files.h"
#include "agent/learning_runs.h"
#include "neurons/runtime/seed.h"
#include "train/replay_run.h"
#include "train/checkpoint.h"
#include "train/eval.h"
#include "train/line_log.h"
#include "train/members.h"
#include "train/private_random.h"
#include "train/options.h"
#include "train/periodic_eval.h"
#include "train/outputs.h"
#include "train/pair_layout.h"
#include "train/plot.h"
#include "train/reports.h"
#include "train/run.h"
#include "train/schedule_run.h"
#include "train/run_files.h"
#include "veritron/veritron.h"

namespace {

using drive::parse_outcome;

// A bad command line: its reason and where the options are told; with no argument at all, the
// usage itself.
int refuse(const char *program, const std::string &reason, int argc) {
  if (argc <= 1)
    std::fprintf(stderr, "%s: %s\n%s", program, reason.c_str(), drive::train_usage().c_str());
  else
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for the options.\n", program, reason.c_str(),
                 program);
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

// The command without the program's folder, shortened to fit the picture's width.
std::string plot_title(const std::string &command) {
  const size_t end = command.find(' ');
  const size_t slash = command.rfind('/', end);
  std::string title = slash == std::string::npos ? command : command.substr(slash + 1);
  constexpr size_t kMost = 110;
  if (title.size() > kMost) {
    // cut between two characters, never inside one of several bytes
    size_t cut = kMost - 3;
    while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xc0) == 0x80) --cut;
    title = title.substr(0, cut) + "...";
  }
  return title;
}

drive::eval_plan eval_plan_of(const drive::train_settings &s, unsigned seed, size_t episodes) {
  drive::eval_plan plan;
  plan.episodes = episodes;
  plan.max_steps = s.schedule.eval_max_steps != 0 ? s.schedule.eval_max_steps
                  : s.max_steps != 0               ? s.max_steps
                                                   : drive::kEvalStepsDefault;
  plan.action_repeat = s.schedule.action_repeat;
  plan.seed = seed;
  return plan;
}

RL_agent *agent_on(const drive::train_settings &s, float epsilon, size_t episodes) {
  const drive::learning_track &track = *drive::find_learning_track(s.track);
  drive::learning_settings settings =
      drive::training_settings_for(track, s.learning_rate, epsilon, episodes);
  settings.nb_hidden = s.learner.hidden.size();
  for (size_t k = 0; k < settings.nb_hidden; ++k) settings.hidden[k] = s.learner.hidden[k];
  return drive::create_learning_agent(track, settings);
}

// The evaluations during training, when --eval-every asks for them.
std::unique_ptr<drive::periodic_evaluation> evaluation_of(const drive::train_settings &s,
                                                          unsigned seed, RL_agent *agent,
                                                          drive::plot_log &plot) {
  if (s.schedule.eval_every == 0) return nullptr;
  drive::periodic_eval_plan p;
  p.every = s.schedule.eval_every;
  p.episodes = s.schedule.eval_episodes;
  p.held_out_episodes =
      s.schedule.held_out_episodes != 0 ? s.schedule.held_out_episodes : p.episodes;
  p.max_steps = s.schedule.eval_max_steps != 0 ? s.schedule.eval_max_steps
                                               : drive::kEvalStepsDefault;
  p.action_repeat = s.schedule.action_repeat;
  p.seed = seed;
  p.keep_evals = s.keep_evals;
  p.out_dir = s.out_dir;
  p.command_line = s.command_line;
  return std::make_unique<drive::periodic_evaluation>(
      agent, *drive::find_learning_track(s.track), p, s.plot_path.empty() ? nullptr : &plot);
}

// Writes the run's checkpoint when one is due (at every evaluation, every --checkpoint-every
// steps) and where the run stops; a run that made no step writes none.
class checkpoint_writer {
 public:
  checkpoint_writer(const drive::train_settings &s, unsigned seed, RL_agent *agent,
                    const drive::replay_learner *learner, const drive::csv_log &csv,
                    const drive::plot_log &plot, const drive::periodic_evaluation *evaluation)
      : s_(s), seed_(seed), agent_(agent), learner_(learner), csv_(csv), plot_(plot),
        evaluation_(evaluation), path_(drive::checkpoint_path(s.out_dir)) {}

  void start_from(uint64_t steps) {
    if (s_.checkpoint_every != 0) next_ = (steps / s_.checkpoint_every + 1) * s_.checkpoint_every;
    rows_ = evaluation_ ? evaluation_->rows().size() : 0;
  }
  bool due(uint64_t steps) const {
    return (evaluation_ && evaluation_->rows().size() != rows_) ||
           (s_.checkpoint_every != 0 && steps >= next_);
  }
  void write(const drive::train_position &p) {
    start_from(p.totals.total_steps);
    if (p.totals.total_steps == 0 || !good_ || s_.no_checkpoint) return;
    drive::run_checkpoint c;
    c.words = s_.words;
    c.seed = seed_;
    c.random = drive::save_process_random();
    c.agent = drive::agent_state_bytes(agent_);
    c.has_learner = learner_ != nullptr;
    if (learner_ && !learner_->save_state(c.learner)) {
      fail("cannot write the checkpoint " + path_ + ": the optimizer's state could not be taken");
      return;
    }
    c.position = p;
    if (csv_.is_open()) {
      c.csv_length = csv_.length();
      c.csv_hash = csv_.hash();
    }
    c.plot_scores = plot_.scores();
    c.plot_steps = plot_.steps();
    c.plot_evaluations = plot_.evaluations();
    if (evaluation_) {
      c.has_evaluation = true;
      c.rows = evaluation_->rows();
      c.kept_row = evaluation_->has_best() ? evaluation_->kept_row() : UINT64_MAX;
      c.next_evaluation = evaluation_->next_evaluation();
      c.kept_network = drive::network_bytes(evaluation_->best_main());
      c.eval_csv_length = evaluation_->csv_length();
      c.eval_csv_hash = evaluation_->csv_hash();
    }
    std::string reason;
    good_ = drive::write_checkpoint(path_, c, reason);
    if (!good_) fail(reason);
    written_ = written_ || good_;
  }
  void fail(const std::string &reason) {
    good_ = false;
    failure_ = reason;
    std::fprintf(stderr, "drive_train: %s; no later checkpoint is written\n", reason.c_str());
  }
  bool good() const { return good_; }
  bool written() const { return written_; }
  const std::string &failure() const { return failure_; }
  const std::string &path() const { return path_; }

 private:
  const drive::train_settings &s_;
  unsigned seed_;
  RL_agent *agent_;
  const drive::replay_learner *learner_;
  const drive::csv_log &csv_;
  const drive::plot_log &plot_;
  const drive::periodic_evaluation *evaluation_;
  std::string path_;
  uint64_t next_ = 0;
  size_t rows_ = 0;
  bool good_ = true;
  bool written_ = false;
  std::string failure_;
};

// Puts a checkpoint's state into what train has built for the run it continues: the learner, the
// agent, the evaluations; false with reason when it does not fit them.
bool resume_into(const drive::run_checkpoint &c, RL_agent *agent, drive::replay_learner *learner,
                 drive::periodic_evaluation *evaluation, std::string &reason) {
  const std::string mismatch = "the checkpoint does not fit the run it names: ";
  if (c.has_learner != (learner != nullptr) || (learner && !learner->load_state(c.learner))) {
    reason = mismatch + "its replay memory";
    return false;
  }
  if (!drive::restore_agent_state(agent, c.agent)) {
    reason = mismatch + "its networks or its vehicle";
    return false;
  }
  if (c.has_evaluation != (evaluation != nullptr)) {
    reason = mismatch + "its evaluations";
    return false;
  }
  if (evaluation) {
    if (!drive::restore_network(evaluation->best_main(), c.kept_network) ||
        (c.kept_row != UINT64_MAX && c.kept_row >= c.rows.size())) {
      reason = mismatch + "its kept pair";
      return false;
    }
    evaluation->restore(c.rows, c.kept_row, c.next_evaluation, c.position.so_far.seconds);
    if (!evaluation->reopen(c.eval_csv_length, c.eval_csv_hash, reason)) return false;
  }
  return true;
}

// Trains, prints the summary, and evaluates the last networks and the best-score pair when asked;
// with resume, goes on with the run that checkpoint holds.
int train(const char *program, const drive::train_settings &s, unsigned seed,
          const drive::run_checkpoint *resume) {
  std::string reason;
  // a pair to start from is read whole before any output is made: a refused one touches nothing
  RL_agent *agent = agent_on(s, s.epsilon, s.episodes);
  if (resume == nullptr && !s.init_main.empty() &&
      !drive::start_from_pair(agent, s.init_main, s.init_target, reason)) {
    free_RL_agent(agent);
    return fail(program, reason);
  }
  drive::train_plan plan;
  plan.episodes = s.episodes;
  plan.max_steps = s.max_steps;
  plan.display = wants_display(s);
  plan.out_dir = s.out_dir;
  drive::apply_schedule(agent, s.schedule, plan);
  // the replay memory is taken whole at the start, before any output: a memory the process
  // cannot have ends the run here with its reason
  std::unique_ptr<drive::replay_learner> learner;
  try {
    learner = drive::attach_learner(agent, s.learner, plan);
  } catch (const std::bad_alloc &) {
    free_RL_agent(agent);
    return fail(program, "not enough memory for a replay memory of " +
                             std::to_string(s.learner.settings.replay) +
                             " steps: give --replay a smaller size");
  }
  const auto refuse_run = [&](const std::string &why) {
    learner.reset();  // its clones share the agent's weights
    free_RL_agent(agent);
    return fail(program, why);
  };
  // a CSV another run is writing is refused before the network folder is made
  if (!s.csv_path.empty() && drive::log_held_by_writer(s.csv_path, reason))
    return refuse_run(reason);
  if (!make_folder(s.out_dir, reason)) return refuse_run(reason);
  if (!drive::hold_folder(s.out_dir, reason)) return refuse_run(reason);
  std::vector<const char *> pair_names = {drive::kBestMainName, drive::kBestTargetName,
                                          drive::kLastMainName, drive::kLastTargetName};
  if (s.schedule.eval_every != 0)
    pair_names.insert(pair_names.end(),
                      {drive::kBestEvalMainNetwork, drive::kBestEvalTargetNetwork});
  if (!drive::named_pair_names_free(s.out_dir, pair_names, reason)) return refuse_run(reason);
  // the best episodes' networks go there: a folder that takes no file is known now, not then
  if (!drive::folder_takes_files(s.out_dir, reason))
    return refuse_run("the network folder takes no file: " + reason);
  drive::csv_log csv;
  if (!s.csv_path.empty()) {
    const bool opened = resume == nullptr ? csv.open(s.csv_path, s.command_line, reason)
                        : resume->csv_length == 0
                            ? (reason = "the checkpoint holds no line of " + s.csv_path, false)
                            : csv.reopen(s.csv_path, resume->csv_length, resume->csv_hash, reason);
    if (!opened) return refuse_run(reason);
  }
  drive::plot_log plot;
  if (resume != nullptr)
    plot.restore(resume->plot_scores, resume->plot_steps, resume->plot_evaluations);
  if (!s.plot_path.empty() && !plot.open(s.plot_path, plot_title(s.command_line), reason))
    return refuse_run(reason);
  drive::hold_actions(s.schedule, plan, learner.get());
  drive::catch_interrupt(plan.display);
  std::unique_ptr<drive::periodic_evaluation> evaluation = evaluation_of(s, seed, agent, plot);
  const auto give_up = [&](const std::string &why) {
    evaluation.reset();
    learner.reset();
    free_RL_agent(agent);
    return fail(program, why);
  };
  if (resume != nullptr) {
    if (!resume_into(*resume, agent, learner.get(), evaluation.get(), reason))
      return give_up(reason);
    plan.resume = &resume->position;
    // last: building the run drew from the sequence, which now stands where the run stopped
    if (!drive::restore_process_random(resume->random))
      return give_up("the checkpoint does not fit the run it names: its random sequence");
  } else if (evaluation && !evaluation->open(reason)) {
    return give_up(reason);
  }

  checkpoint_writer checkpoints(s, seed, agent, learner.get(), csv, plot, evaluation.get());
  checkpoints.start_from(resume != nullptr ? resume->position.totals.total_steps : 0);
  plan.checkpoint_due = [&](uint64_t steps) { return checkpoints.due(steps); };
  plan.checkpoint = [&](const drive::train_position &p) { checkpoints.write(p); };

  drive::observer_list observers;
  drive::progress_line progress(stderr, isatty(STDERR_FILENO) == 1);
  if (resume != nullptr)
    progress.set_budget({s.max_steps, s.episodes, resume->position.totals.total_steps,
                         resume->position.so_far.seconds});
  else
    progress.set_budget({s.max_steps, s.episodes});
  if (!plan.display) observers.add(&progress);
  observers.add(&csv);
  observers.add(&plot);
  if (evaluation) observers.add(evaluation.get());
  // an evaluation an interrupt cut before the checkpoint is made before the first step
  if (resume != nullptr && evaluation) evaluation->stepped(resume->position.totals);
  const drive::train_outcome outcome = drive::train_agent(agent, plan, observers);
  progress.finish();
  if (outcome.diverged.found) {
    // the plot keeps its last drawing and the CSV its ended episodes: nothing of the broken run
    std::fprintf(stderr, "%s: %s\n", program, drive::divergence_line(outcome.diverged).c_str());
    learner.reset();
    evaluation.reset();
    free_RL_agent(agent);
    return drive::kDivergedStatus;
  }
  if (evaluation && !outcome.interrupted) {
    // the held-out score's line counts its own episodes, not the training's budget
    progress.set_budget({0, evaluation->plan().held_out_episodes});
    evaluation->score_held_out(progress);
    progress.finish();
  }
  const bool plotted = plot.finish();
  std::fputs(drive::run_summary(outcome, seed, {s.csv_path, s.plot_path}).c_str(), stdout);
  if (s.learner.any)
    std::printf("learner: %s\n", drive::describe_dqn_settings(s.learner.settings).c_str());
  if (evaluation) std::fputs(drive::evaluation_summary(*evaluation).c_str(), stdout);
  if (checkpoints.written())
    std::printf("checkpoint   %s (--resume=%s goes on from it)\n", checkpoints.path().c_str(),
                s.out_dir.empty() ? "." : s.out_dir.c_str());
  std::fflush(stdout);

  if (s.eval_episodes > 0 && !outcome.interrupted) {
    const drive::eval_plan eval = eval_plan_of(s, seed, s.eval_episodes);
    progress.set_budget({});
    std::vector<std::pair<std::string, drive::eval_result>> columns;
    columns.emplace_back("last networks",
                         drive::evaluate_greedy(agent, agent->networks->main, eval, progress));
    if (outcome.has_best)
      columns.emplace_back("best pair (" + std::to_string(outcome.best) + ")",
                           drive::evaluate_greedy(agent, agent->networks->best, eval, progress));
    if (evaluation && evaluation->has_best())
      columns.emplace_back(
          "best eval (step " + std::to_string(evaluation->best().steps) + ")",
          drive::evaluate_greedy(agent, evaluation->best_main(), eval, progress));
    progress.finish();
    std::fputs(drive::eval_table(columns, eval).c_str(), stdout);
  }
  learner.reset();  // its clones share the agent's weights
  const bool evaluations_written = !evaluation || evaluation->good();
  const std::string evaluations_failure = evaluation ? evaluation->failure() : "";
  evaluation.reset();
  free_RL_agent(agent);
  if (!csv.good()) return fail(program, "cannot write " + csv.failure());
  if (!evaluations_written) return fail(program, "cannot write " + evaluations_failure);
  if (!checkpoints.good()) return fail(program, checkpoints.failure());
  if (!plotted) return 1;
  // an interrupt of the training or of the evaluation after it
  return drive::interrupt_requested() ? 128 + drive::interrupt_signal() : 0;
}

// Loads the pair and drives it greedily: live and paced for a person, or headless; as many
// episodes as --eval or --episodes say, or until Ctrl-C; then the evaluation table.
int watch(const char *program, const drive::train_settings &given, unsigned seed) {
  std::string reason;
  drive::train_settings s = given;
  if (s.learner.hidden.empty()) {
    // without --hidden, the widths the pair was saved with (the agent's own when unreadable)
    RL_agent *probe = agent_on(s, 0.0f, 0);
    const neurons_TYPE_FLOAT *layer = probe->networks->main;
    const size_t sensors = layer->output->dim->rank;  // the input layer holds the readings
    while (layer->next != nullptr) layer = layer->next;
    const size_t actions = layer->output->dim->rank;
    free_RL_agent(probe);
    std::vector<size_t> widths;
    if (drive::hidden_widths_of_file(s.watch_main, sensors, actions,
                                     drive::learning_settings::kMostHidden, 1024, widths))
      s.learner.hidden = widths;
  }
  RL_agent *agent = agent_on(s, 0.0f, 0);
  // a pair that is not whole would drive with some of its initial weights under the file's name
  if (!drive::detail::read_pair_checked(s.watch_main.c_str(), s.watch_target.c_str(),
                                        agent->networks->main, agent->networks->target, reason)) {
    free_RL_agent(agent);
    return fail(program, reason);
  }
  if (s.eval_episodes == 0 && s.episodes_given && s.episodes == 0) {
    free_RL_agent(agent);
    std::fputs("the pair reads whole; --episodes=0: no episode driven\n", stdout);
    return 0;
  }
  const size_t episodes = s.eval_episodes > 0 ? s.eval_episodes : s.episodes_given ? s.episodes : 0;
  drive::eval_plan plan = eval_plan_of(s, seed, episodes);
  plan.display = wants_display(s);
  plan.pace_ms = plan.display ? agent->print->delay->print_delay : 0;
  drive::catch_interrupt(plan.display);
  drive::progress_line progress(stderr, isatty(STDERR_FILENO) == 1);
  drive::train_observer quiet;
  const drive::eval_result r =
      drive::evaluate_greedy(agent, agent->networks->main, plan, plan.display ? quiet : progress);
  progress.finish();
  free_RL_agent(agent);
  if (r.interrupted) std::fputs("interrupted: the watch ended\n", stdout);
  std::fputs(drive::eval_table({{s.watch_main, r}}, plan).c_str(), stdout);
  // Ctrl-C ends a watch as it ends a training: with its table, and the signal's status
  return r.interrupted ? 128 + drive::interrupt_signal() : 0;
}

// The settings of the run a checkpoint holds, from its command; false with reason when that is not
// a training run this drive_train runs.
bool checkpoint_settings(const drive::run_checkpoint &c, const std::string &path,
                         drive::train_settings &s, std::string &reason) {
  const drive::parse_result parsed = drive::parse_train_options(c.words, s);
  if (parsed.outcome == parse_outcome::run && s.watch_main.empty() && s.resume.empty()) return true;
  reason = "the checkpoint " + path + " names a command this drive_train does not run: " +
           (parsed.reason.empty() ? "not a training run" : parsed.reason);
  return false;
}

// The budgets, the display, --eval and the checkpoint options given beside --resume, over the
// run's own settings.
void apply_resume_options(const drive::train_settings &given, drive::train_settings &s) {
  if (given.max_steps_given) s.max_steps = given.max_steps;
  if (given.episodes_given) s.episodes = given.episodes;
  if (given.headless || given.display) {
    s.headless = given.headless;
    s.display = given.display;
  }
  if (given.eval_episodes != 0) s.eval_episodes = given.eval_episodes;
  if (given.checkpoint_every != 0 || given.no_checkpoint) {
    s.checkpoint_every = given.checkpoint_every;
    s.no_checkpoint = given.no_checkpoint;
  }
}

// The number m of a member's folder "member-<m>", or -1 for another name.
long member_number(const std::filesystem::path &folder) {
  const std::string name = folder.filename().string();
  const std::string head = "member-";
  if (name.size() <= head.size() || name.compare(0, head.size(), head) != 0) return -1;
  long m = 0;
  for (size_t i = head.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || m > 100000) return -1;
    m = m * 10 + (name[i] - '0');
  }
  return m;
}

int resume_run(const char *program, const drive::train_settings &given);

// Goes on with every member of a --members run whose folder --resume names (each member from the
// checkpoint in its member-<m> folder), then makes the choice between them as the run would have.
int resume_members(const char *program, const drive::train_settings &given) {
  const std::string first = drive::checkpoint_path(drive::path_in(given.resume, "member-0"));
  drive::run_checkpoint c;
  std::string reason;
  if (!drive::read_checkpoint(first, c, reason)) return fail(program, reason);
  drive::train_settings s;
  if (!checkpoint_settings(c, first, s, reason)) return fail(program, reason);
  if (s.learner.members < 2)
    return fail(program, "the checkpoint " + first + " is not of a member of a --members run");
  apply_resume_options(given, s);
  s.out_dir = given.resume;
  honour_no_color();
  // member 0 trains with the run's own seed
  return drive::train_members(program, s, c.seed,
                              [program, given](const drive::train_settings &ms, unsigned) {
                                drive::train_settings g = given;
                                g.resume = ms.out_dir;
                                return resume_run(program, g);
                              });
}

// Goes on with the run whose checkpoint --resume names (a folder holding it, or the file): its own
// command's settings, with the step and episode budgets, the display and --eval as given now. A
// member's checkpoint goes on as that member (its own folder, CSV and plot); a --members run's
// folder, which holds none of its own, goes on with all its members.
int resume_run(const char *program, const drive::train_settings &given) {
  std::error_code e;
  const bool folder = std::filesystem::is_directory(given.resume, e);
  const std::string path = folder ? drive::checkpoint_path(given.resume) : given.resume;
  if (folder && !std::filesystem::exists(path, e) &&
      std::filesystem::exists(drive::checkpoint_path(drive::path_in(given.resume, "member-0")), e))
    return resume_members(program, given);
  drive::run_checkpoint c;
  std::string reason;
  if (!drive::read_checkpoint(path, c, reason)) return fail(program, reason);
  drive::train_settings s;
  if (!checkpoint_settings(c, path, s, reason)) return fail(program, reason);
  apply_resume_options(given, s);
  // the checkpoint sits in the run's network folder, wherever that is seen from now
  s.out_dir = folder ? given.resume : std::filesystem::path(path).parent_path().string();
  if (s.learner.members > 1) {
    // a member's: its folder is member-<m> of the run's, and its outputs are placed there
    std::filesystem::path own =
        std::filesystem::absolute(s.out_dir.empty() ? "." : s.out_dir, e).lexically_normal();
    if (!own.has_filename()) own = own.parent_path();  // a trailing '/'
    const long m = member_number(own);
    if (m < 0 || static_cast<size_t>(m) >= s.learner.members)
      return fail(program, "the checkpoint " + path +
                               " is a member's of a --members run: resume it in its member-N folder");
    s.out_dir = std::filesystem::path(s.out_dir).lexically_normal().string();
    while (!s.out_dir.empty() && s.out_dir.back() == '/') s.out_dir.pop_back();
    s.out_dir = std::filesystem::path(s.out_dir).parent_path().string();
    s = drive::member_settings(s, static_cast<size_t>(m));
  }
  neurons_seed(c.seed);
  honour_no_color();
  return train(program, s, c.seed, &c);
}

// Runs the program (its status; the caller checks the standard output).
int run_program(int argc, char **argv) {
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
  if (parsed.outcome == parse_outcome::refused) return refuse(program, parsed.reason, argc);
  const std::string clash = drive::clashing_outputs(s);
  if (!clash.empty()) return refuse(program, clash, argc);

  // the sequence lives in a state the program can save for a checkpoint and put back
  drive::adopt_process_random();
  if (!s.resume.empty()) return resume_run(program, s);
  const unsigned seed = s.seed_given ? s.seed : clock_seed();
  if (!s.seed_given)
    std::fprintf(stderr, "%s: seed %u (--seed=%u repeats this run)\n", program, seed, seed);
  // every draw of the run comes after this: the starts, the exploration, the initial weights
  neurons_seed(seed);
  honour_no_color();
  if (!s.watch_main.empty()) return watch(program, s, seed);
  if (s.learner.members > 1)
    return drive::train_members(program, s, seed, [program](const drive::train_settings &ms,
                                                            unsigned member_seed) {
      return train(program, ms, member_seed, nullptr);
    });
  return train(program, s, seed, nullptr);
}

}  // namespace

int main(int argc, char **argv) {
  // a closed standard output is opened on /dev/null, so nothing the program opens takes its
  // number; what was written there is lost, which the status then says
  const bool stdout_closed = fcntl(STDOUT_FILENO, F_GETFD) == -1 && errno == EBADF;
  veritron_open_standard_streams();
  // before the first file is made (the folder's probe, the CSV, the plot): a termination removes
  // what is not finished; the training installs its own interrupt handler later
  drive::detail::remove_unfinished_files_on_ending_signals();
  int status = run_program(argc, argv);
  std::string reason;
  if (!drive::standard_output_written(stdout_closed, reason)) {
    std::fprintf(stderr, "drive_train: %s\n", reason.c_str());
    if (status == 0) status = 1;
  }
  return status;
}
