// The checkpoint: the process-wide random sequence saved and put back, the replay memory and the
// agent as bytes and back, a training loop stopped at several steps and continued from its
// position giving the bits of one never stopped, and the file's framing with its refusals.
#include <cstring>
#include <fstream>

#include "agent/replay_memory.h"
#include "testing/train_fixture.h"
#include "train/checkpoint.h"
#include "train/private_random.h"
#include "train/replay_run.h"
#include "train/schedule_run.h"

namespace {

using namespace train_testing;
using neurons_testing::read_file;
using neurons_testing::ScratchDir;

std::vector<int> draws(size_t n) {
  std::vector<int> d;
  for (size_t k = 0; k < n; ++k) d.push_back(xrand());
  return d;
}

TEST(ProcessRandom, AdoptingKeepsTheSequenceAndSavedStatesComeBack) {
  neurons_seed(5);
  const std::vector<int> plain = draws(40);
  drive::adopt_process_random();
  neurons_seed(5);
  EXPECT_EQ(draws(40), plain);
  // a saved state gives the same draws again, from any point
  neurons_seed(9);
  draws(123);
  const std::string saved = drive::save_process_random();
  const std::vector<int> after = draws(300);
  draws(77);
  ASSERT_TRUE(drive::restore_process_random(saved));
  EXPECT_EQ(draws(300), after);
  // bytes that are no such state are refused and change nothing
  const std::string here = drive::save_process_random();
  const std::vector<int> next = draws(10);
  ASSERT_TRUE(drive::restore_process_random(here));
  EXPECT_FALSE(drive::restore_process_random(std::string(128, '\xff')));
  EXPECT_FALSE(drive::restore_process_random("short"));
  EXPECT_EQ(draws(10), next);
  // a private stream inside leaves the saved position alone
  const std::string before = drive::save_process_random();
  { drive::private_random_stream own; draws(5); }
  EXPECT_EQ(drive::save_process_random(), before);
}

TEST(ReplayMemoryBytes, RingComesBackWhole) {
  drive::replay_memory m(5, 3);
  for (int k = 0; k < 7; ++k) {
    const float before[3] = {k * 1.0f, k * 2.0f, k * 3.0f}, after[3] = {-1.0f * k, 0.5f, 0.25f};
    m.push(before, k % 3, k * 100 - 50, k % 2 == 0, after);
  }
  std::string bytes;
  m.save(bytes);
  drive::replay_memory back(5, 3);
  ASSERT_TRUE(back.load(bytes));
  EXPECT_EQ(back.size(), m.size());
  EXPECT_EQ(back.next_slot(), m.next_slot());
  for (size_t k = 0; k < m.size(); ++k) {
    EXPECT_EQ(std::memcmp(back.before(k), m.before(k), 3 * sizeof(float)), 0) << k;
    EXPECT_EQ(std::memcmp(back.after(k), m.after(k), 3 * sizeof(float)), 0) << k;
    EXPECT_EQ(back.action(k), m.action(k));
    EXPECT_EQ(back.reward(k), m.reward(k));
    EXPECT_EQ(back.ended(k), m.ended(k));
  }
  // another capacity or width, or cut bytes: refused, the memory as it was
  drive::replay_memory other(6, 3), narrow(5, 2);
  EXPECT_FALSE(other.load(bytes));
  EXPECT_FALSE(narrow.load(bytes));
  EXPECT_EQ(other.size(), 0u);
  drive::replay_memory cut(5, 3);
  EXPECT_FALSE(cut.load(bytes.substr(0, bytes.size() - 1)));
  EXPECT_EQ(cut.size(), 0u);
}

// What a stopped run keeps: its position, the agent, the learner and the random sequence.
struct stop_point {
  drive::train_position position;
  std::string agent, learner, random;
  bool found = false;
};

drive::dqn_options replay_options() {
  drive::dqn_options o;
  o.any = o.replay = true;
  o.settings.replay = 3000;
  o.settings.batch = 8;
  o.settings.train_every = 2;
  o.settings.target_sync = 300;
  o.settings.huber_delta = 100;
  o.settings.double_dqn = true;
  o.settings.rate_decay = 1;
  return o;
}

struct run_bits {
  std::vector<std::string> csv;  // without the wall time
  std::vector<float> main, target, best;
};

// A seeded run on track B of `steps` steps in all, with or without the replay learner; with
// stop_at, stopped there and continued in a new agent from what the checkpoint hook kept.
run_bits run_on_b(const std::string &dir, bool replay, uint64_t steps, uint64_t stop_at,
                  size_t repeat = 1) {
  fs::create_directories(dir);
  drive::adopt_process_random();
  auto log = std::make_unique<drive::csv_log>();
  std::string reason;
  EXPECT_TRUE(log->open(dir + "/run.csv", "drive_train", reason)) << reason;
  stop_point stop;
  for (int part = 0; part < (stop_at != 0 ? 2 : 1); ++part) {
    Agent a = seeded_agent(12, 'B', 1000000, 0.9f);
    drive::train_plan plan;
    plan.episodes = 1000000;
    plan.max_steps = stop_at != 0 && part == 0 ? stop_at : steps;
    plan.out_dir = dir;
    plan.episode_steps = 400;
    std::unique_ptr<drive::replay_learner> learner =
        drive::attach_learner(a.get(), replay ? replay_options() : drive::dqn_options{}, plan);
    drive::schedule_options held;
    held.action_repeat = repeat;
    drive::hold_actions(held, plan, learner.get());
    if (part == 1) {
      EXPECT_TRUE(drive::restore_agent_state(a.get(), stop.agent));
      if (learner) {
        EXPECT_TRUE(learner->load_state(stop.learner));
      }
      EXPECT_TRUE(drive::restore_process_random(stop.random));
      plan.resume = &stop.position;
    }
    drive::replay_learner *l = learner.get();
    plan.checkpoint = [&, l, agent = a.get()](const drive::train_position &p) {
      stop.position = p;
      stop.agent = drive::agent_state_bytes(agent);
      stop.learner.clear();
      if (l) l->save_state(stop.learner);
      stop.random = drive::save_process_random();
      stop.found = true;
    };
    drive::train_agent(a.get(), plan, *log);
    if (part == 0 && stop_at != 0) {
      EXPECT_TRUE(stop.found);
      // a decision under way when the bound is reached finishes
      EXPECT_GE(stop.position.totals.total_steps, stop_at);
      EXPECT_LT(stop.position.totals.total_steps, stop_at + repeat);
      // the cut episode's line goes: the continued run writes the episode whole
      log = std::make_unique<drive::csv_log>();
      const std::string kept = read_file(dir + "/run.csv");
      std::string head;
      size_t lines = 0, at = 0;
      while (lines < 2 + stop.position.so_far.episodes) {
        at = kept.find('\n', at) + 1;
        ++lines;
      }
      head = kept.substr(0, at);
      std::ofstream(dir + "/run.csv", std::ios::trunc) << head;
      EXPECT_TRUE(log->reopen(dir + "/run.csv", head.size(),
                             drive::line_hash(drive::kLineHashStart, head.data(), head.size()),
                             reason))
          << reason;
    }
    if (part + 1 == (stop_at != 0 ? 2 : 1)) {
      run_bits bits;
      learner.reset();
      for (const std::string &line : lines_of(read_file(dir + "/run.csv")))
        bits.csv.push_back(line.substr(0, line.rfind(',')));
      bits.main = all_weights(a->networks->main);
      bits.target = all_weights(a->networks->target);
      bits.best = all_weights(a->networks->best);
      return bits;
    }
  }
  return {};
}

bool same_bits(const std::vector<float> &a, const std::vector<float> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Stopped after its first step, in the middle of an episode or just as one is capped, and
// continued: the same CSV lines and networks, bit for bit, as the run never stopped; with the
// agent's own step, the replay learner, and the replay learner holding its actions 3 steps.
TEST(TrainingResume, ContinuedRunIsTheRunNeverStopped) {
  ScratchDir dir("checkpoint");
  const struct {
    bool replay;
    size_t repeat;
  } learners[] = {{false, 1}, {true, 1}, {true, 3}};
  for (const auto &l : learners) {
    const bool replay = l.replay;
    const run_bits whole = run_on_b(dir.path() + "/whole", replay, 6000, 0, l.repeat);
    ASSERT_GT(whole.csv.size(), 5u);
    for (uint64_t stop_at : {1u, 400u, 2345u, 5999u}) {
      SCOPED_TRACE(std::string(replay ? "replay" : "online") + " repeat " +
                   std::to_string(l.repeat) + ", stopped at " + std::to_string(stop_at));
      const run_bits parts = run_on_b(dir.path() + "/part" + std::to_string(stop_at), replay,
                                      6000, stop_at, l.repeat);
      EXPECT_EQ(parts.csv, whole.csv);
      EXPECT_TRUE(same_bits(parts.main, whole.main));
      EXPECT_TRUE(same_bits(parts.target, whole.target));
      EXPECT_TRUE(same_bits(parts.best, whole.best));
    }
  }
}

TEST(CheckpointFile, ReadsBackWhatWasWrittenAndRefusesOtherBytes) {
  ScratchDir dir("checkpoint");
  drive::run_checkpoint c;
  c.words = {"drive_train", "--seed=3", "B"};
  c.seed = 3;
  c.random = std::string(128, 'r');
  c.agent = "agent";
  c.has_learner = true;
  c.learner = std::string(1000, '\0');
  c.position.episode = 7;
  c.position.in_episode = true;
  c.position.steps = 55;
  c.position.so_far.best_pair.main = "nets/.ff_main_x.txt";
  c.position.totals.total_steps = 1234;
  c.plot_scores = {-900, 100};
  c.plot_steps = {10, 20};
  c.plot_evaluations = {{1, 20, -5, 0.5, 0.2, 0.8}};
  c.has_evaluation = true;
  drive::evaluation_row row;
  row.steps = 1000;
  row.result.episodes = 2;
  row.result.blocks = {3, 4};
  row.result.redrawn = 1;
  row.has_second = true;
  row.second.lapped = 1;
  row.best = true;
  c.rows = {row};
  c.kept_row = 0;
  c.next_evaluation = 2000;
  c.kept_network = "net";
  const std::string path = dir.path() + "/checkpoint.drive";
  std::string reason;
  ASSERT_TRUE(drive::write_checkpoint(path, c, reason)) << reason;
  drive::run_checkpoint back;
  ASSERT_TRUE(drive::read_checkpoint(path, back, reason)) << reason;
  EXPECT_EQ(back.words, c.words);
  EXPECT_EQ(back.seed, 3u);
  EXPECT_EQ(back.random, c.random);
  EXPECT_EQ(back.learner, c.learner);
  EXPECT_EQ(back.position.episode, 7u);
  EXPECT_TRUE(back.position.in_episode);
  EXPECT_EQ(back.position.steps, 55u);
  EXPECT_EQ(back.position.so_far.best_pair.main, "nets/.ff_main_x.txt");
  EXPECT_EQ(back.position.totals.total_steps, 1234u);
  EXPECT_EQ(back.plot_steps, c.plot_steps);
  ASSERT_EQ(back.plot_evaluations.size(), 1u);
  EXPECT_EQ(back.plot_evaluations[0].high, 0.8);
  ASSERT_EQ(back.rows.size(), 1u);
  EXPECT_EQ(back.rows[0].result.blocks, row.result.blocks);
  EXPECT_EQ(back.rows[0].result.redrawn, 1u);
  EXPECT_EQ(back.rows[0].second.lapped, 1u);
  EXPECT_TRUE(back.rows[0].best && back.rows[0].has_second);
  EXPECT_EQ(back.next_evaluation, 2000u);

  const std::string file = read_file(path);
  const auto refused = [&](const std::string &bytes, const std::string &why) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    drive::run_checkpoint none;
    std::string r;
    EXPECT_FALSE(drive::read_checkpoint(path, none, r));
    EXPECT_EQ(r, "cannot read the checkpoint " + path + ": " + why);
  };
  refused(file.substr(0, file.size() - 3), "the file is cut short or has bytes past its end");
  refused(file + "x", "the file is cut short or has bytes past its end");
  std::string changed = file;
  changed[file.size() / 2] ^= 1;
  refused(changed, "its bytes changed since it was written");
  std::string other = file;
  other[std::strlen("drive_train checkpoint\n")] = 9;
  refused(other, "written in format 9, this drive_train reads format 1");
  refused("drive_train checkpoint\n", "the file is cut short or has bytes past its end");
  refused("a network file\n", "not a checkpoint of drive_train");
  EXPECT_FALSE(drive::read_checkpoint(dir.path() + "/none", back, reason));
  EXPECT_EQ(reason, "cannot read the checkpoint " + dir.path() + "/none: No such file or directory");
}

// The agent's bytes put back into an agent built alike give its networks, status and vehicle;
// an agent of another track is refused.
TEST(AgentState, ComesBackIntoAnAgentBuiltAlike) {
  Agent a = seeded_agent(3, 'C', 10, 0.5f);
  drive::train_plan plan;
  plan.episodes = 3;
  ScratchDir dir("checkpoint");
  plan.out_dir = dir.path();
  drive::train_observer none;
  drive::train_agent(a.get(), plan, none);
  const std::string bytes = drive::agent_state_bytes(a.get());
  Agent b = seeded_agent(99, 'C', 10, 0.9f);
  ASSERT_TRUE(drive::restore_agent_state(b.get(), bytes));
  EXPECT_TRUE(same_bits(all_weights(b->networks->main), all_weights(a->networks->main)));
  EXPECT_TRUE(same_bits(all_weights(b->networks->target), all_weights(a->networks->target)));
  EXPECT_EQ(b->params->epsilon, a->params->epsilon);
  EXPECT_EQ(b->networks->main->learning_rate, a->networks->main->learning_rate);
  EXPECT_EQ(b->status->total_steps, a->status->total_steps);
  EXPECT_EQ(b->status->best_scores->size, a->status->best_scores->size);
  EXPECT_EQ(b->status->best_scores->end->value, a->status->best_scores->end->value);
  EXPECT_EQ(b->vehicle->position->x[0], a->vehicle->position->x[0]);
  EXPECT_EQ(b->vehicle->direction, a->vehicle->direction);
  EXPECT_EQ(drive::agent_state_bytes(b.get()), bytes);
  Agent d = seeded_agent(3, 'D', 10);  // another number of blocks
  ASSERT_NE(d->vehicle->blocks->nb_blocks, a->vehicle->blocks->nb_blocks);
  EXPECT_FALSE(drive::restore_agent_state(d.get(), bytes));
  EXPECT_FALSE(drive::restore_agent_state(b.get(), bytes.substr(0, bytes.size() - 1)));
}

}  // namespace
