// Members side by side: the forks, the choice by greedy evaluation and the report.
#include "train/members.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "agent/learning_runs.h"
#include "files/network_check.h"
#include "neurons/runtime/seed.h"
#include "train/eval.h"
#include "train/periodic_eval.h"
#include "train/run.h"
#include "train/run_files.h"

namespace drive {

namespace {

// A 64-bit mix of two numbers (the finaliser of a splitting generator), folded to 32 bits.
unsigned mix(uint64_t a, uint64_t b) {
  // Arithmetic here wraps modulo 2^64, which unsigned types define. The added constant matters
  // because the later steps map zero to zero, so without it mix(0, 0) would stay 0.
  uint64_t z = a * 0x9E3779B97F4A7C15ull + b + 0x632BE59BD9B4E019ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<unsigned>(z ^ (z >> 32));
}

// The members' processes, for the signal forwarder: an interrupt or termination request sent to
// this process alone reaches every member, which then ends as a run alone would.
constexpr size_t kMostForwarded = 64;
// Written by train_members as forks succeed and read by the signal handler, hence volatile.
volatile pid_t forwarded[kMostForwarded];
volatile size_t nb_forwarded = 0;

extern "C" void forward_signal(int sig) {
  // The handler touches only these two variables and calls kill, which is async-signal-safe. The
  // test above zero matters because kill with 0 or -1 addresses a whole group of processes instead
  // of one.
  for (size_t m = 0; m < nb_forwarded; ++m)
    if (forwarded[m] > 0) kill(forwarded[m], sig);
}

void forward_signals() {
  struct sigaction a {};
  a.sa_handler = forward_signal;
  sigemptyset(&a.sa_mask);
  // SA_RESTART lets a waitpid that the signal interrupted carry on, so the parent still collects
  // its members after forwarding.
  a.sa_flags = SA_RESTART;
  sigaction(SIGINT, &a, nullptr);
  sigaction(SIGTERM, &a, nullptr);
}

constexpr uint64_t kChoiceStream = 0x63686f696365ull;  // the starts the choice drives from

// Member 3 gets the folder name member-3. The settings, the error report and the choice all take
// the folder from here, so they agree on where a member's files are.
std::string member_folder(const train_settings &s, size_t m) {
  return path_in(s.out_dir, ("member-" + std::to_string(m)).c_str());
}

// Keeps only the file name: logs/a.csv becomes a.csv in the member's folder, so members do not
// write over one another's file. An empty path stays empty.
std::string in_folder(const std::string &folder, const std::string &path) {
  return path.empty() ? path
                      : path_in(folder, std::filesystem::path(path).filename().string().c_str());
}

// Runs member m in this (forked) process: its output to its folder's files, then its status.
[[noreturn]] void run_member(const train_settings &ms, unsigned seed,
                             const std::function<int(const train_settings &, unsigned)> &train_one) {
  // Stays 1 unless train_one runs, so a member that cannot open its files ends as failed.
  int status = 1;
  // With an error code create_directories reports failure without throwing; a folder that could
  // not be made then shows up as a failed open below.
  std::error_code e;
  std::filesystem::create_directories(ms.out_dir, e);
  const int out = open(path_in(ms.out_dir, "summary.txt").c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = open(path_in(ms.out_dir, "progress.txt").c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out >= 0 && err >= 0 && dup2(out, STDOUT_FILENO) >= 0 && dup2(err, STDERR_FILENO) >= 0) {
    neurons_seed(seed);
    status = train_one(ms, seed);
  }
  // _exit does not flush the stdio buffers, so the end of the member's output would be lost
  // without these calls. It also skips the exit handlers and static destructors inherited from the
  // parent.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

// A file that cannot be opened gives an empty string, so a missing summary prints as nothing.
std::string read_text(const std::string &path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Drives member m's best-evaluation pair from the choice's starts.
// A greedy agent with the run's track and layout, to drive or hold a member's pair.
RL_agent *agent_of_layout(const train_settings &s) {
  const learning_track &track = *find_learning_track(s.track);
  learning_settings ls = training_settings_for(track, 0.0f, 0.0f, 0);
  // The hidden layer sizes come from the run, so that the networks have the shape of those the
  // members saved. The caller releases the agent with free_RL_agent.
  ls.nb_hidden = s.learner.hidden.size();
  for (size_t k = 0; k < ls.nb_hidden; ++k) ls.hidden[k] = s.learner.hidden[k];
  return create_learning_agent(track, ls);
}

// The chosen member's best-evaluation pair placed as the run's, the two names together as every
// named pair is placed; false with reason when the member's files cannot be read back whole.
bool place_chosen_pair(const train_settings &s, const std::string &chosen, std::string &reason) {
  // The agent serves only to hold the two networks between reading and placing; nothing is placed
  // in the run's folder unless the read succeeds.
  RL_agent *agent = agent_of_layout(s);
  const bool read = detail::read_pair_checked(
      path_in(chosen, kBestEvalMainNetwork).c_str(), path_in(chosen, kBestEvalTargetNetwork).c_str(),
      agent->networks->main, agent->networks->target, reason);
  if (read)
    place_pair_together(path_in(s.out_dir, kBestEvalMainNetwork),
                        path_in(s.out_dir, kBestEvalTargetNetwork), agent->networks->main,
                        agent->networks->target);
  free_RL_agent(agent);
  return read;
}

// Takes the score by value, with member, seed and status already set, and returns it with the
// results added. If the main network cannot be read, the score comes back as it was passed in.
member_score score_member(const train_settings &s, const train_settings &ms, size_t episodes,
                          unsigned choice_seed, member_score score) {
  // Each member is scored with the same seed, so that differences in score come from the networks
  // and not from the starts.
  neurons_seed(choice_seed);
  RL_agent *agent = agent_of_layout(s);
  std::string reason;
  if (detail::read_network_weights_checked(path_in(ms.out_dir, kBestEvalMainNetwork).c_str(),
                                           agent->networks->main, reason)) {
    eval_plan plan;
    plan.episodes = episodes;
    plan.max_steps =
        s.schedule.eval_max_steps != 0 ? s.schedule.eval_max_steps : kEvalStepsDefault;
    plan.action_repeat = s.schedule.action_repeat;
    plan.seed = choice_seed;
    train_observer quiet;
    const eval_result r = evaluate_greedy(agent, agent->networks->main, plan, quiet);
    score.has_pair = true;
    score.episodes = r.episodes;
    score.lapped = r.lapped;
    uint64_t blocks = 0;
    for (uint64_t b : r.blocks) blocks += b;
    // The cast avoids integer division: 25 blocks over 10 episodes give 2.5, not 2. No episodes
    // gives 0.
    score.blocks_mean = r.episodes > 0 ? static_cast<double>(blocks) / r.episodes : 0;
  }
  free_RL_agent(agent);
  return score;
}

}  // namespace

// Member 0 keeps the run's own seed. The others depend only on that seed and their number, so the
// same command gives the same seeds again.
unsigned member_seed(unsigned seed, size_t m) {
  if (m == 0) return seed;
  return mix(seed, m);
}

train_settings member_settings(const train_settings &s, size_t m) {
  train_settings ms = s;
  ms.out_dir = member_folder(s, m);
  ms.csv_path = in_folder(ms.out_dir, s.csv_path);
  ms.plot_path = in_folder(ms.out_dir, s.plot_path);
  ms.headless = true;
  ms.display = false;
  // One member, so that the settings describe a run alone and not another set of members.
  ms.learner.members = 1;
  return ms;
}

// Having a pair comes first, then episodes lapped, then mean blocks: 5 laps with 10.0 blocks beat
// 4 laps with 30.0. On a full tie the lower number wins, so the choice is repeatable.
bool better_member(const member_score &a, const member_score &b) {
  if (a.has_pair != b.has_pair) return a.has_pair;
  if (a.lapped != b.lapped) return a.lapped > b.lapped;
  if (a.blocks_mean != b.blocks_mean) return a.blocks_mean > b.blocks_mean;
  return a.member < b.member;
}

int train_members(const char *program, const train_settings &s, unsigned seed,
                  const std::function<int(const train_settings &, unsigned)> &train_one) {
  const size_t k = s.learner.members;
  std::vector<pid_t> pids(k, -1);
  // Text still buffered at the fork would be copied into every child and flushed again into its
  // summary.txt or progress.txt.
  std::fflush(stdout);
  std::fflush(stderr);
  for (size_t m = 0; m < k; ++m) {
    const pid_t pid = fork();
    // run_member does not return, so a child never goes on to fork further members.
    if (pid == 0) run_member(member_settings(s, m), member_seed(seed, m), train_one);
    if (pid < 0) {
      std::fprintf(stderr, "%s: cannot start member %zu\n", program, m);
      break;
    }
    pids[m] = pid;
    if (m < kMostForwarded) {
      // The pid is stored before the count grows, so the handler never counts an entry that is not
      // yet filled.
      forwarded[m] = pid;
      nb_forwarded = m + 1;
    }
  }
  // Installed after the forks, so the members do not inherit the forwarding handler.
  forward_signals();
  std::vector<member_score> scores(k);
  bool failed = false;
  for (size_t m = 0; m < k; ++m) {
    scores[m].member = m;
    scores[m].seed = member_seed(seed, m);
    int status = 0;
    pid_t waited = -1;
    do {
      waited = pids[m] < 0 ? -1 : waitpid(pids[m], &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != pids[m]) {
      scores[m].status = 1;
    } else {
      // A member ended by a signal gets 128 plus its number, as in a shell: SIGINT (2) gives 130,
      // SIGTERM (15) gives 143.
      scores[m].status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (scores[m].status != 0) failed = true;
  }
  if (failed) {
    int interrupted = 0;  // an interrupt ends every member: the run ends with its status
    for (const member_score &sc : scores)
      if (sc.status != 0) {
        std::fprintf(stderr, "%s: member %zu (seed %u) ended with status %d: see %s\n", program,
                     sc.member, sc.seed, sc.status,
                     path_in(member_folder(s, sc.member), "progress.txt").c_str());
        if (sc.status > 128) interrupted = sc.status;
      }
    if (interrupted != 0 && !s.no_checkpoint)
      std::fprintf(stderr, "%s: --resume=%s goes on with every member\n", program,
                   s.out_dir.empty() ? "." : s.out_dir.c_str());
    return interrupted != 0 ? interrupted : 1;
  }
  // Without a held-out count the choice uses twice the evaluation's episodes: 10 become 20.
  const size_t episodes =
      s.schedule.held_out_episodes != 0 ? s.schedule.held_out_episodes
                                        : 2 * s.schedule.eval_episodes;
  const unsigned choice_seed = mix(seed, kChoiceStream);
  size_t best = 0;
  for (size_t m = 0; m < k; ++m) {
    scores[m] = score_member(s, member_settings(s, m), episodes, choice_seed, scores[m]);
    // For m = 0 this compares a score with itself and is false. After that best is always an
    // already scored member, replaced only by a strictly better one.
    if (better_member(scores[m], scores[best])) best = m;
  }
  // As better_member ranks having a pair first, a best without one means that no member has one.
  if (!scores[best].has_pair) {
    // a run bounded before its first evaluation (--episodes=0, a bound under --eval-every): as
    // for one run alone, nothing to choose between, and not a failure
    std::fputs(read_text(path_in(member_folder(s, 0), "summary.txt")).c_str(), stdout);
    std::printf("members      %zu side by side, each in %s (summary.txt, progress.txt)\n", k,
                path_in(s.out_dir, "member-N").c_str());
    std::printf("chosen pair  none: no member was evaluated\n");
    return 0;
  }
  const std::string chosen = member_folder(s, best);
  const std::string main_file = path_in(s.out_dir, kBestEvalMainNetwork);
  const std::string target_file = path_in(s.out_dir, kBestEvalTargetNetwork);
  std::string reason;
  // Scoring read only the main network, while placing needs the target network too, so this can
  // fail for a member that scored well. It comes before the report, so no choice is printed that
  // was not placed.
  if (!place_chosen_pair(s, chosen, reason)) {
    std::fprintf(stderr, "%s: cannot place the chosen pair: %s\n", program, reason.c_str());
    return 1;
  }
  // The chosen member's standard output went to its summary.txt; it is repeated here as the run's
  // own summary.
  std::fputs(read_text(path_in(chosen, "summary.txt")).c_str(), stdout);
  std::printf("members      %zu side by side, each in %s (summary.txt, progress.txt)\n", k,
              path_in(s.out_dir, "member-N").c_str());
  std::printf("choice       %zu greedy episodes of each best-evaluation pair, from starts of "
              "seed %u\n",
              episodes, choice_seed);
  for (const member_score &sc : scores)
    std::printf("member %-5zu seed %u: %zu of %zu episodes lapped, %.1f blocks per episode%s\n",
                sc.member, sc.seed, sc.lapped, sc.episodes, sc.blocks_mean,
                sc.member == best ? " (chosen)" : "");
  std::printf("chosen pair  %s\n             %s\n", main_file.c_str(), target_file.c_str());
  if (!s.no_checkpoint)
    std::printf("checkpoints  %s (--resume=%s goes on with every member)\n",
                path_in(s.out_dir, "member-N/checkpoint.drive").c_str(),
                s.out_dir.empty() ? "." : s.out_dir.c_str());
  return 0;
}

}  // namespace drive
