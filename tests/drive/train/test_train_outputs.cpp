// drive_train's outputs before and during a run: two outputs on one path refused at the start,
// the network folder and a CSV held by one run at a time, and a pair's two dated names from one
// time stamp.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <thread>

#include "files/network_check.h"
#include "files/network_files.h"
#include "runtime/detail/file_writer.h"
#include "testing/options_fixture.h"
#include "testing/train_fixture.h"
#include "train/line_log.h"
#include "train/outputs.h"
#include "train/run_files.h"

namespace {

using namespace options_testing;
using namespace train_testing;
using neurons_testing::ScratchDir;

// Every output a training run names that another one could name too: each of these command
// lines puts two of them on one path, which the start refuses with both names.
TEST(TrainOutputs, CollidingNamesAreRefused) {
  struct clash {
    std::vector<std::string> words;
    const char *first;
    const char *second;
  };
  const std::vector<clash> cases = {
      {{"--csv=run.out", "--plot=./run.out"}, "--csv", "--plot"},
      {{"--out=nets", "--csv=nets/.ff_last_main.txt"}, "--csv", "last main network"},
      {{"--out=nets", "--csv=nets/last_main.txt"}, "--csv", "last_main.txt"},
      {{"--out=nets", "--plot=nets/best_main.txt"}, "--plot", "best_main.txt"},
      {{"--out=nets", "--plot=nets/./best_target.txt"}, "--plot", "best_target.txt"},
      {{"--csv=last_target.txt"}, "--csv", "the working folder's last_target.txt"},
      {{"--out=nets", "--eval-every=100", "--csv=nets/eval.csv"}, "--csv", "eval.csv"},
      {{"--out=nets", "--eval-every=100", "--plot=nets/best_eval_main.txt"},
       "--plot",
       "best_eval_main.txt"},
      {{"--out=nets", "--eval-every=100", "--csv=nets/../nets/best_eval_target.txt"},
       "--csv",
       "best_eval_target.txt"},
      {{"--out=nets", "--csv=nets/checkpoint.drive"}, "--csv", "checkpoint.drive"},
      {{"--out=nets", "--eval-every=100", "--keep-evals", "--plot=nets/evals/step-100_main.txt"},
       "--plot",
       "evals folder"},
      {{"--out=nets", "--eval-every=100", "--keep-evals", "--csv=nets/evals"}, "--csv", "evals folder"},
  };
  for (const clash &c : cases) {
    std::vector<std::string> words = c.words;
    words.push_back("--track=C");
    SCOPED_TRACE(words[0] + " " + words[1]);
    train_settings s;
    ASSERT_EQ(parse(words, s).outcome, parse_outcome::run);
    const std::string reason = drive::clashing_outputs(s);
    EXPECT_NE(reason.find(c.first), std::string::npos) << reason;
    EXPECT_NE(reason.find(c.second), std::string::npos) << reason;
    EXPECT_TRUE(reason.find("name the same file") != std::string::npos ||
                reason.find("the run fills that folder") != std::string::npos)
        << reason;
  }
  // apart, and eval.csv with no evaluation to write it, they are taken
  for (const std::vector<std::string> &words :
       {std::vector<std::string>{"--out=nets", "--csv=run.csv", "--plot=run.svg", "--track=C"},
        std::vector<std::string>{"--out=nets", "--csv=nets/eval.csv", "--track=C"},
        std::vector<std::string>{"--out=nets", "--csv=best_main.txt", "--track=C"},
        std::vector<std::string>{"--out=nets", "--no-checkpoint", "--csv=nets/checkpoint.drive",
                                 "--track=C"},
        std::vector<std::string>{"--out=nets", "--eval-every=100", "--csv=nets/evals",
                                 "--track=C"}}) {
    train_settings s;
    ASSERT_EQ(parse(words, s).outcome, parse_outcome::run);
    EXPECT_EQ(drive::clashing_outputs(s), "") << words[1];
  }
}

// The folder is held until the process ends: another process asking for it is refused with the
// reason, and gets it once the first has ended.
TEST(TrainOutputs, OneRunHoldsItsFolder) {
  ScratchDir dir("held_folder");
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    std::string reason;
    const char ok = drive::hold_folder(dir.path(), reason) ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    char c;
    (void)!read(done[0], &c, 1);
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  const auto second_asks = [&](std::string &reason) {
    int answer[2];
    if (pipe(answer) != 0) return false;
    const pid_t second = fork();
    if (second == 0) {
      std::string why;
      const bool held = drive::hold_folder(dir.path(), why);
      const std::string msg = (held ? "y" : "n") + why;
      (void)!write(answer[1], msg.data(), msg.size());
      _exit(0);
    }
    close(answer[1]);
    char buffer[512];
    const ssize_t n = read(answer[0], buffer, sizeof buffer);
    close(answer[0]);
    waitpid(second, nullptr, 0);
    reason.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    return !reason.empty() && reason[0] == 'y';
  };
  std::string reason;
  EXPECT_FALSE(second_asks(reason));
  EXPECT_NE(reason.find("another run is writing its networks into " + dir.path()),
            std::string::npos)
      << reason;
  EXPECT_NE(reason.find("--out"), std::string::npos) << reason;
  (void)!write(done[1], "x", 1);
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(second_asks(reason)) << reason;
}

// Logs started at once on one path (threads, each with its own open file, as two processes
// have): exactly one takes the name, the others are refused with the reason, and the file at the
// name is the one that writer goes on writing. Once it has ended, the next log takes the name.
TEST(TrainOutputs, OneWriterHoldsALog) {
  ScratchDir dir("held_log");
  const std::string path = dir.file("run.csv");
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    constexpr int kWriters = 6;
    std::vector<std::unique_ptr<drive::line_log>> logs;
    std::vector<std::string> reasons(kWriters);
    std::vector<char> opened(kWriters, 0);
    for (int w = 0; w < kWriters; ++w) logs.push_back(std::make_unique<drive::line_log>());
    std::atomic<int> waiting{kWriters};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
      threads.emplace_back([&, w] {
        --waiting;
        while (waiting.load() > 0) {
        }
        opened[w] = logs[w]->open(path, "# writer " + std::to_string(w) + "\n", reasons[w]);
      });
    for (std::thread &t : threads) t.join();
    int winner = -1, winners = 0;
    for (int w = 0; w < kWriters; ++w) {
      if (opened[w]) {
        winner = w;
        ++winners;
      } else {
        EXPECT_EQ(reasons[w], "another run is writing its lines into " + path +
                                  " (it holds the file): give each run a file of its own");
      }
    }
    ASSERT_EQ(winners, 1);
    std::string why;
    EXPECT_TRUE(drive::log_held_by_writer(path, why));
    logs[winner]->add("a line");
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "# writer " + std::to_string(winner) + "\na line\n");
    logs.clear();
    EXPECT_FALSE(drive::log_held_by_writer(path, why));
  }
  drive::line_log next;
  std::string reason;
  ASSERT_TRUE(next.open(path, "# next\n", reason)) << reason;
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "# next\n");
}

// A clock that moves on a second at every reading: a pair whose names took two readings would
// carry two stamps.
time_t ticking_clock() {
  static time_t now = 1700000000;
  return now++;
}

std::string stamp_of(const std::string &path) {
  static const std::regex stamp(R"(_(\d{8}_\d{2}h\d{2}m\d{2}s)_)");
  std::smatch m;
  return std::regex_search(path, m, stamp) ? m[1].str() : "";
}

TEST(TrainOutputs, PairNamesShareOneStamp) {
  drive::detail::network_name_clock = ticking_clock;
  std::string main_name, target_name;
  drive::detail::dated_pair_names(".ff_main_", ".ff_target_", ".txt", 42, main_name, target_name);
  EXPECT_EQ(main_name.substr(9), target_name.substr(11));
  EXPECT_TRUE(main_name.ends_with("_42.txt")) << main_name;
  // and so do the best pairs of a training run
  ScratchDir dir("stamps");
  drive::train_plan plan;
  plan.episodes = 20;
  plan.out_dir = dir.path();
  const drive::train_outcome o = seeded_run(3, 'C', plan, "");
  drive::detail::network_name_clock = nullptr;
  ASSERT_TRUE(o.has_best);
  EXPECT_NE(stamp_of(o.best_pair.main), "");
  EXPECT_EQ(stamp_of(o.best_pair.main), stamp_of(o.best_pair.target))
      << o.best_pair.main << " " << o.best_pair.target;
}

}  // namespace

namespace {

// Every option the usage lists with a value, from its own lines: "--name=V" or "--name[=V]".
std::vector<std::string> options_with_values() {
  std::vector<std::string> names;
  const std::regex row(R"(^ +(?:-., )?--([a-z-]+)(=|\[=))");
  const std::string usage = drive::train_usage();
  size_t from = 0;
  for (size_t at; (at = usage.find('\n', from)) != std::string::npos; from = at + 1) {
    const std::string line = usage.substr(from, at - from);
    std::smatch m;
    if (std::regex_search(line, m, row)) names.push_back(m[1].str());
  }
  return names;
}

// --name value reads the value as --name=value does, for every option that takes one: a value
// the option refuses is refused in both forms with one reason, and --huber, whose value may be
// left out, takes a number in the next word while a track letter stays the track.
TEST(TrainOptionForms, EveryValueTakesBothForms) {
  const std::vector<std::string> names = options_with_values();
  ASSERT_GE(names.size(), 25u);
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    train_settings joined, apart;
    const parse_result a = parse({"--" + name + "=-7.5x", "--track=C"}, joined);
    const parse_result b = parse({"--" + name, "-7.5x", "--track=C"}, apart);
    if (name == "huber") {
      // "-7.5x" is no number: the option goes without a value and the word is not an option
      EXPECT_EQ(b.outcome, parse_outcome::refused);
      continue;
    }
    EXPECT_EQ(a.outcome, b.outcome);
    EXPECT_EQ(a.reason, b.reason);
    // a name takes any text: the same one in both forms
    EXPECT_EQ(joined.csv_path + joined.plot_path + joined.out_dir,
              apart.csv_path + apart.plot_path + apart.out_dir);
  }
  struct huber_case {
    std::vector<std::string> words;
    float delta;
    char track;
  };
  const std::vector<huber_case> cases = {
      {{"--replay=64", "--huber", "100", "C"}, 100.0f, 'C'},
      {{"--replay=64", "C", "--huber", "2.5"}, 2.5f, 'C'},
      {{"--replay=64", "--huber=100", "E"}, 100.0f, 'E'},
      {{"--replay=64", "--huber", "E"}, 1.0f, 'E'},
      {{"--replay=64", "--track=B", "--huber"}, 1.0f, 'B'},
  };
  for (const huber_case &c : cases) {
    SCOPED_TRACE(c.words[1] + " " + c.words[2]);
    train_settings s;
    const parse_result r = parse(c.words, s);
    ASSERT_EQ(r.outcome, parse_outcome::run) << r.reason;
    EXPECT_EQ(s.learner.settings.huber_delta, c.delta);
    EXPECT_EQ(s.track, c.track);
  }
  train_settings s;
  const parse_result r = parse({"--replay=64", "--huber", "-3", "C"}, s);
  EXPECT_EQ(r.outcome, parse_outcome::refused);
  EXPECT_EQ(r.reason, parse({"--replay=64", "--huber=-3", "C"}, s).reason);
}

}  // namespace

namespace {

// Every weight of the network set to v.
void fill_weights(neurons_TYPE_FLOAT *net, float v) {
  for (; net != nullptr; net = net->next)
    if (net->weight_in != nullptr)
      for (size_t i = 0; i < net->weight_in->dim->rank; ++i) net->weight_in->x[i] = v;
}

// The number k of a pair written with main's weights k and target's -k, read back from a file
// (0 when the file is not there).
float pair_number(const std::string &path, neurons_TYPE_FLOAT *into) {
  if (access(path.c_str(), F_OK) != 0) return 0;
  std::string reason;
  EXPECT_TRUE(drive::detail::read_network_weights_checked(path.c_str(), into, reason)) << reason;
  return into->next->weight_in->x[0];
}

int placed_count = 0;
int kill_at = 0;

// Killed (SIGKILL, no handler runs) after each file a run of pair saves places, the two names of
// a named pair show the two files of one pair, or nothing before the first pair: never the main
// file of one pair beside the target of another.
TEST(TrainOutputs, NamedPairsArePlacedAsPairs) {
  Agent a = seeded_agent(1, 'C', 1);
  neurons_TYPE_FLOAT *into = a->networks->best;
  for (kill_at = 1; kill_at <= 7; ++kill_at) {
    SCOPED_TRACE(kill_at);
    ScratchDir dir("pairs");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      placed_count = 0;
      neurons::detail::whole_file_step_hook = [](neurons::detail::whole_file_step step) {
        if (step == neurons::detail::whole_file_step::placed && ++placed_count == kill_at)
          raise(SIGKILL);
        return 0;
      };
      for (int k = 1; k <= 4; ++k) {
        fill_weights(a->networks->main, static_cast<float>(k));
        fill_weights(a->networks->target, static_cast<float>(-k));
        drive::write_named_pair(dir.path(), drive::kBestMainName, drive::kBestTargetName,
                                a->networks, k);
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const float main_k = pair_number(dir.file(drive::kBestMainName), into);
    const float target_k = pair_number(dir.file(drive::kBestTargetName), into);
    EXPECT_EQ(main_k, -target_k) << "best_main.txt of pair " << main_k
                                 << " beside best_target.txt of pair " << -target_k;
    // the next run's pair takes the names, and what the kill left goes
    fill_weights(a->networks->main, 9.0f);
    fill_weights(a->networks->target, -9.0f);
    drive::write_named_pair(dir.path(), drive::kBestMainName, drive::kBestTargetName, a->networks,
                            9);
    EXPECT_EQ(pair_number(dir.file(drive::kBestMainName), into), 9.0f);
    EXPECT_EQ(pair_number(dir.file(drive::kBestTargetName), into), -9.0f);
    size_t folders = 0;
    for (const auto &e : fs::directory_iterator(dir.path()))
      folders += e.is_directory() && !e.is_symlink() ? 1 : 0;
    EXPECT_EQ(folders, 1u) << "a pair folder of an earlier pair or of the kill stayed";
  }
}

// A regular file at a pair's name (an older run's) takes the pair's link; a device, a folder or
// a link of someone else's there is refused before the run and left as it is.
TEST(TrainOutputs, NamesOfThePairsThatCannotBeTakenAreRefused) {
  ScratchDir dir("pair_names");
  Agent a = seeded_agent(1, 'C', 1);
  std::ofstream(dir.file("best_main.txt")) << "an older run's file\n";
  std::string reason;
  const std::vector<const char *> names = {drive::kBestMainName, drive::kBestTargetName};
  EXPECT_TRUE(drive::named_pair_names_free(dir.path(), names, reason)) << reason;
  drive::write_named_pair(dir.path(), drive::kBestMainName, drive::kBestTargetName, a->networks, 1);
  EXPECT_TRUE(fs::is_symlink(dir.file("best_main.txt")));
  EXPECT_TRUE(drive::named_pair_names_free(dir.path(), names, reason)) << reason;
  fs::create_directory(dir.file("best_target.txt.d"));
  fs::remove(dir.file("best_target.txt"));
  fs::create_directory_symlink("elsewhere", dir.file("best_target.txt"));
  EXPECT_FALSE(drive::named_pair_names_free(dir.path(), names, reason));
  EXPECT_EQ(reason, "cannot write " + dir.file("best_target.txt") +
                        ": a symbolic link, not a regular file");
  fs::remove(dir.file("best_target.txt"));
  fs::create_directory(dir.file("best_target.txt"));
  EXPECT_FALSE(drive::named_pair_names_free(dir.path(), names, reason));
  EXPECT_EQ(reason,
            "cannot write " + dir.file("best_target.txt") + ": a folder, not a regular file");
}

}  // namespace
