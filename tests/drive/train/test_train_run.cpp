// drive_train's training run: seeded runs repeat, the CSV records agree with the run, the run's
// step bound and the interrupt cut it between two steps, and the loop trains step for step as
// learn_to_drive does.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <tuple>

#include "testing/train_fixture.h"

namespace {

using namespace train_testing;
using neurons_testing::read_file;
using neurons_testing::ScratchDir;

drive::train_plan plan_of(size_t episodes, const std::string &out_dir, uint64_t max_steps = 0) {
  drive::train_plan plan;
  plan.episodes = episodes;
  plan.out_dir = out_dir;
  plan.max_steps = max_steps;
  return plan;
}

// A CSV line without its last field, the wall time.
std::string without_wall_time(const std::string &line) { return line.substr(0, line.rfind(',')); }

std::vector<std::string> csv_without_wall_time(const std::string &path) {
  std::vector<std::string> lines = lines_of(read_file(path));
  for (size_t k = 2; k < lines.size(); ++k) lines[k] = without_wall_time(lines[k]);
  return lines;
}

// The network files of a folder by their score and kind (main, target), as texts; the names'
// time stamps differ from run to run.
std::map<std::string, std::string> networks_by_score(const fs::path &dir) {
  std::map<std::string, std::string> texts;
  for (const char *prefix : {".ff_main_", ".ff_target_"})
    for (const fs::path &p : files_starting(dir, prefix)) {
      const std::string name = p.filename().string();
      texts[std::string(prefix) + name.substr(name.rfind('_') + 1)] = read_file(p);
    }
  return texts;
}

// The CSV lines of a run as records: the header and the comment are checked and left out.
std::vector<std::vector<std::string>> records_of(const std::string &path) {
  const std::vector<std::string> lines = lines_of(read_file(path));
  EXPECT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.at(0).rfind("# ", 0), 0u);
  EXPECT_EQ(lines.at(1), drive::csv_log::header());
  std::vector<std::vector<std::string>> records;
  for (size_t k = 2; k < lines.size(); ++k) records.push_back(fields_of(lines[k]));
  return records;
}

TEST(TrainRun, SeededRunsWriteTheSameCsvAndNetworkFiles) {
  ScratchDir dir("train_run");
  const std::string base = dir.path();
  const drive::train_outcome first =
      seeded_run(11, 'C', plan_of(300, base + "/first"), base + "/first.csv");
  const drive::train_outcome second =
      seeded_run(11, 'C', plan_of(300, base + "/second"), base + "/second.csv");
  const std::vector<std::string> a = csv_without_wall_time(base + "/first.csv");
  ASSERT_EQ(a.size(), 302u);
  EXPECT_EQ(a, csv_without_wall_time(base + "/second.csv"));
  EXPECT_EQ(first.total_steps, second.total_steps);
  EXPECT_EQ(first.best, second.best);
  const std::map<std::string, std::string> nets = networks_by_score(base + "/first");
  EXPECT_EQ(nets.size(), 2 * first.pairs_written);
  EXPECT_EQ(nets, networks_by_score(base + "/second"));
  // another seed is another run
  seeded_run(12, 'C', plan_of(300, base + "/other"), base + "/other.csv");
  EXPECT_NE(a, csv_without_wall_time(base + "/other.csv"));
}

TEST(TrainRun, CsvRecordsAgreeWithTheRun) {
  ScratchDir dir("train_run");
  const std::string csv = dir.path() + "/run.csv";
  const drive::train_outcome o = seeded_run(5, 'A', plan_of(200, dir.path()), csv);
  const auto records = records_of(csv);
  ASSERT_EQ(records.size(), 200u);
  EXPECT_EQ(o.episodes, 200u);
  uint64_t total = 0, laps = 0;
  int64_t best = -10000;
  float epsilon = 1.0f;
  const std::set<std::string> vehicle_ends = {"crash", "reverse", "stall"};
  for (size_t k = 0; k < records.size(); ++k) {
    const std::vector<std::string> &r = records[k];
    SCOPED_TRACE("episode " + std::to_string(k));
    ASSERT_EQ(r.size(), 11u);
    EXPECT_EQ(r[0], std::to_string(k));
    const uint64_t steps = std::stoull(r[1]);
    EXPECT_GE(steps, 1u);
    total += steps;
    EXPECT_EQ(std::stoull(r[2]), total);
    const int64_t score = std::stoll(r[3]);
    best = std::max(best, score);
    EXPECT_EQ(std::stoll(r[4]), best);
    // every block entered earned 100 (the start block's first entry too), the end -1000
    EXPECT_TRUE(vehicle_ends.count(r[5]) == 1) << r[5];
    const int64_t blocks = std::stoll(r[6]);
    if (blocks > 0)
      EXPECT_EQ(score, 100 * (blocks + 1) - 1000);
    else
      EXPECT_TRUE(score == -1000 || score == -900) << score;
    EXPECT_EQ(std::stoll(r[7]), blocks / 7);
    laps += std::stoull(r[7]);
    const float e = std::stof(r[8]);
    EXPECT_LE(e, epsilon);
    epsilon = e;
    EXPECT_GT(std::stof(r[9]), 0.0f);
    EXPECT_GE(std::stod(r[10]), 0.0);
  }
  EXPECT_EQ(o.total_steps, total);
  EXPECT_EQ(o.best, best);
  EXPECT_EQ(o.laps, laps);
  EXPECT_TRUE(o.has_best);
  EXPECT_FALSE(o.interrupted);
  // the best episode's pair is where the outcome says, named with its score
  EXPECT_TRUE(fs::exists(o.best_pair.main)) << o.best_pair.main;
  EXPECT_TRUE(fs::exists(o.best_pair.target)) << o.best_pair.target;
  std::string suffix(1, '_');  // built piecewise: GCC 12 warns wrongly on "_" + to_string
  suffix += std::to_string(best);
  suffix += ".txt";
  EXPECT_NE(o.best_pair.main.find(suffix), std::string::npos) << o.best_pair.main;
  EXPECT_EQ(files_starting(dir.path(), ".ff_main_").size(), o.pairs_written);
}

TEST(TrainRun, StepBoundCutsTheEpisodeInProgress) {
  ScratchDir dir("train_run");
  const std::string csv = dir.path() + "/run.csv";
  const drive::train_outcome o = seeded_run(3, 'C', plan_of(100000, dir.path(), 1000), csv);
  EXPECT_EQ(o.total_steps, 1000u);
  const auto records = records_of(csv);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back()[2], "1000");
  EXPECT_EQ(o.episodes, records.size());
  // the cut episode, if one was cut, is no best: its networks are not written
  if (records.back()[5] == "cut" && records.size() > 1) {
    EXPECT_EQ(records.back()[4], records[records.size() - 2][4]);
  }
  EXPECT_FALSE(o.interrupted);
}

// Asks for the interrupt at a given step of the run, as Ctrl-C would.
class InterruptAt : public drive::train_observer {
 public:
  explicit InterruptAt(uint64_t step) : step_(step) {}
  void stepped(const drive::run_totals &t) override {
    if (t.total_steps == step_) drive::request_interrupt(true);
  }

 private:
  uint64_t step_;
};

TEST(TrainRun, InterruptEndsTheRunBetweenTwoSteps) {
  ScratchDir dir("train_run");
  const std::string csv = dir.path() + "/run.csv";
  InterruptAt at(150);
  const drive::train_outcome o = seeded_run(3, 'C', plan_of(1000, dir.path()), csv, &at);
  drive::request_interrupt(false);
  EXPECT_TRUE(o.interrupted);
  EXPECT_EQ(o.total_steps, 150u);
  const auto records = records_of(csv);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back()[2], "150");
  // a run asked to stop before it starts trains nothing
  drive::request_interrupt(true);
  const drive::train_outcome none = seeded_run(3, 'C', plan_of(10, dir.path() + "/none"), "");
  drive::request_interrupt(false);
  EXPECT_EQ(none.episodes, 0u);
  EXPECT_EQ(none.total_steps, 0u);
  EXPECT_TRUE(files_starting(dir.path() + "/none", ".ff_").empty());
}

std::vector<long> best_scores_of(const RL_agent *a) {
  std::vector<long> scores;
  for (const auto *cell = a->status->best_scores->begin; cell != nullptr; cell = cell->next)
    scores.push_back(cell->value);
  return scores;
}

// The same seed and settings give the same networks, step counts and best scores as
// learn_to_drive, whose display draws meanwhile (its output is caught and dropped).
TEST(TrainRun, TrainsStepForStepAsLearnToDrive) {
  ScratchDir dir("train_run");
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  Agent reference = seeded_agent(21, 'C', 40);
  neurons_testing::capture_fd(1, [&] { learn_to_drive(reference.get()); });
  fs::current_path(previous);
  fs::create_directories(dir.path() + "/ours");
  Agent ours = seeded_agent(21, 'C', 40);
  drive::train_observer none;
  const drive::train_outcome o =
      drive::train_agent(ours.get(), plan_of(40, dir.path() + "/ours"), none);
  EXPECT_EQ(o.episodes, 40u);
  EXPECT_EQ(ours->status->total_steps, reference->status->total_steps);
  EXPECT_EQ(best_scores_of(ours.get()), best_scores_of(reference.get()));
  const std::vector<float> w = all_weights(ours->networks->main);
  const std::vector<float> r = all_weights(reference->networks->main);
  ASSERT_EQ(w.size(), r.size());
  EXPECT_EQ(std::memcmp(w.data(), r.data(), w.size() * sizeof(float)), 0);
  EXPECT_EQ(all_weights(ours->networks->target), all_weights(reference->networks->target));
  EXPECT_EQ(ours->params->epsilon, reference->params->epsilon);
  // and the same network files, by score
  std::map<std::string, std::string> theirs = networks_by_score(dir.path());
  EXPECT_FALSE(theirs.empty());
  EXPECT_EQ(networks_by_score(dir.path() + "/ours"), theirs);
}

// The weights a network file holds, read into a network of the agent's layout.
std::vector<float> weights_in_file(const std::string &path) {
  Agent loaded = seeded_agent(1, 'C', 1);
  const std::string err = neurons_testing::capture_fd(
      2, [&] { read_network_weights(path.c_str(), loaded->networks->main); });
  EXPECT_EQ(err, "") << path;
  return all_weights(loaded->networks->main);
}

// Each weight as a file holds it: ten decimals, so within 1e-9 (the weights are below 10).
void expect_file_holds(const std::string &path, const std::vector<float> &weights) {
  const std::vector<float> read = weights_in_file(path);
  ASSERT_EQ(read.size(), weights.size()) << path;
  for (size_t k = 0; k < read.size(); ++k)
    EXPECT_NEAR(read[k], weights[k], 1e-9f) << path << " " << k;
}

// Holds the run at its first step until something reached standard output, so the display
// thread has drawn a frame whatever the machine's load (at most 20 s).
class AwaitFirstFrame : public drive::train_observer {
 public:
  void stepped(const drive::run_totals &t) override {
    if (t.total_steps != 1) return;
    for (int k = 0; k < 20000 && size_of_stdout() == 0; ++k) usleep(1000);
  }
  static off_t size_of_stdout() {
    struct stat st {};
    return fstat(STDOUT_FILENO, &st) == 0 ? st.st_size : 0;
  }
};

// The live display draws meanwhile (its output is caught): the run's records are those of the
// headless run; the ThreadSanitizer build checks what the display thread reads.
TEST(TrainRun, DisplayChangesNothing) {
  ScratchDir dir("train_run");
  const std::string base = dir.path();
  seeded_run(6, 'C', plan_of(30, base + "/headless"), base + "/headless.csv");
  drive::train_plan shown = plan_of(30, base + "/shown");
  shown.display = true;
  AwaitFirstFrame first;
  const std::string drawn = neurons_testing::capture_fd(
      1, [&] { seeded_run(6, 'C', shown, base + "/shown.csv", &first); });
  EXPECT_NE(drawn.find("ep: "), std::string::npos);
  EXPECT_EQ(csv_without_wall_time(base + "/headless.csv"),
            csv_without_wall_time(base + "/shown.csv"));
}

// The best-score network holds main's weights of the best episode; the last pair's files hold
// the networks at the end of the run.
TEST(TrainRun, BestNetworkAndLastPair) {
  ScratchDir dir("train_run");
  Agent a = seeded_agent(8, 'C', 60);
  drive::train_observer none;
  const drive::train_outcome o = drive::train_agent(a.get(), plan_of(60, dir.path()), none);
  ASSERT_TRUE(o.has_best);
  expect_file_holds(o.best_pair.main, all_weights(a->networks->best));
  EXPECT_EQ(o.last_pair.main, dir.path() + "/.ff_last_main.txt");
  EXPECT_EQ(o.last_pair.target, dir.path() + "/.ff_last_target.txt");
  expect_file_holds(o.last_pair.main, all_weights(a->networks->main));
  expect_file_holds(o.last_pair.target, all_weights(a->networks->target));
  EXPECT_NE(all_weights(a->networks->main), all_weights(a->networks->best));
  // the same pairs under visible names
  EXPECT_EQ(o.best_named.main, dir.path() + "/best_main.txt");
  EXPECT_EQ(o.last_named.target, dir.path() + "/last_target.txt");
  EXPECT_EQ(read_file(o.best_named.main), read_file(o.best_pair.main));
  EXPECT_EQ(read_file(o.best_named.target), read_file(o.best_pair.target));
  EXPECT_EQ(read_file(o.last_named.main), read_file(o.last_pair.main));
  EXPECT_EQ(read_file(o.last_named.target), read_file(o.last_pair.target));
}

// A rate at which the outputs overflow: the run stops at the first step whose action values are
// not all finite, long before its bound, with nothing recorded or written after the last ended
// episode; the same run bounded one step earlier is finite all along.
TEST(TrainRun, DivergedRunStopsAtItsFirstNonFiniteStep) {
  ScratchDir dir("train_run");
  const auto diverging_run = [&](const std::string &name, uint64_t max_steps) {
    neurons_seed(1);
    const drive::learning_track &t = *drive::find_learning_track('B');
    Agent a(drive::create_learning_agent(t, drive::training_settings_for(t, 0.01f, 0.99f, 1000)));
    drive::csv_log log;
    std::string reason;
    EXPECT_TRUE(log.open(dir.path() + "/" + name + ".csv", "drive_train", reason)) << reason;
    fs::create_directories(dir.path() + "/" + name);
    const drive::train_outcome o =
        drive::train_agent(a.get(), plan_of(1000, dir.path() + "/" + name, max_steps), log);
    const bool finite = drive::outputs_finite(drive::last_layer_of(a->networks->main));
    return std::make_tuple(o, finite, a->status->total_steps);
  };
  const auto [o, finite, steps] = diverging_run("diverged", 1000000);
  ASSERT_TRUE(o.diverged.found);
  EXPECT_FALSE(finite);
  EXPECT_EQ(o.diverged.step, steps);
  EXPECT_LT(o.diverged.step, 1000000u);
  EXPECT_EQ(o.diverged.episode, o.episodes) << "the episodes before it are recorded, not it";
  float rate = 0.01f;  // decayed once a step, as the step in force had it
  for (uint64_t k = 0; k < o.diverged.step; ++k) rate = rate * 0.995f;
  EXPECT_EQ(o.diverged.learning_rate, rate);
  EXPECT_EQ(records_of(dir.path() + "/diverged.csv").size(), o.episodes);
  EXPECT_TRUE(o.last_pair.main.empty());
  EXPECT_TRUE(o.last_named.main.empty());
  EXPECT_EQ(files_starting(dir.path() + "/diverged", ".ff_main_").size(), o.pairs_written);
  EXPECT_TRUE(files_starting(dir.path() + "/diverged", ".ff_last").empty());
  EXPECT_TRUE(files_starting(dir.path() + "/diverged", "last_").empty());

  const auto [before, finite_before, steps_before] = diverging_run("before", o.diverged.step - 1);
  EXPECT_FALSE(before.diverged.found);
  EXPECT_TRUE(finite_before);
  EXPECT_EQ(steps_before, o.diverged.step - 1);
}

// ---- how an episode ended ----

void write_log(game_status *s, const std::string &text, int start) {
  s->log_index = start;
  add_string_log(s, text.c_str());
}

TEST(EpisodeEnd, FromTheLogAndTheReward) {
  game_status s{};
  vehicle v{};
  v.status = &s;
  struct Case {
    const char *what;
    std::string log;
    int start;  // write position of the log before the text
    int64_t reward;
    bool ended;
    drive::episode_end want;
  };
  const std::string step = " dir:12 : LEFT, ";
  const Case cases[] = {
      {"crash", step, 0, -1000, true, drive::episode_end::crash},
      {"reverse", step + " 3,| reverse |", 0, -1000, true, drive::episode_end::reverse},
      {"stall", step + "| stall |", 10, -1000, true, drive::episode_end::stall},
      // the log is a ring of 128 bytes: an end marker split across its wrap still counts
      {"reverse across the wrap", step + "| reverse |", 120, -1000, true,
       drive::episode_end::reverse},
      {"stall across the wrap", "| stall |", 124, -1000, true, drive::episode_end::stall},
      {"score floor", step + " 4,", 0, 100, true, drive::episode_end::bound},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    s = game_status{};
    write_log(&s, c.log, c.start);
    s.reward = c.reward;
    s.ended = c.ended;
    EXPECT_STREQ(drive::episode_end_name(drive::ending_of(&v)), drive::episode_end_name(c.want));
  }
  EXPECT_STREQ(drive::episode_end_name(drive::episode_end::cut), "cut");
}

TEST(EpisodeEnd, LapsCountBlocksAfterTheStart) {
  game_status s{};
  vehicle v{};
  v.status = &s;
  drive::lap_count laps;
  EXPECT_EQ(laps.blocks(), 0u);
  const int64_t rewards[] = {100, 0, 0, 100, 100, 0, 100, 100, 100, 100, 100, -1000};
  uint64_t progress = 0;
  for (int64_t r : rewards) {
    s.reward = r;
    laps.step(&v);
    progress += r == 100 ? 1 : 0;
    EXPECT_EQ(laps.blocks(), progress - 1);
  }
  // eight entries: block 0 at the start, then seven blocks: one lap of seven
  EXPECT_EQ(laps.blocks(), 7u);
  EXPECT_EQ(laps.laps(7), 1u);
  EXPECT_EQ(laps.laps(8), 0u);
}

}  // namespace
