// The driving environment: its steps are drive_train's vehicle bit for bit (stepped side by side
// with the vehicle's own reset and step, and against recorded greedy runs of drive_train), its
// stream is its own, its flags and ends, its refusals, its picture, and a vector environment that
// is its tracks stepped one by one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "drive/env.h"
#include "neurons/runtime/seed.h"
#include "sim/track_blocks.h"
#include "testing/capture_fd.h"
#include "testing/train_fixture.h"
#include "train/eval.h"
#include "train/periodic_eval.h"
#include "train/vehicle_state.h"

namespace {

using train_testing::Agent;

// Names stay one letter long because reference_vehicle looks a track up by its first character,
// and that character's code also goes into the seeds of the bit-for-bit test.
const char *const kTracks[] = {"A", "B", "C", "D", "E"};

// unique_ptr calls its deleter for non-null pointers only, so an environment whose creation was
// refused needs no special case.
struct EnvFree {
  void operator()(neurons_drive_env *e) const { neurons_drive_env_free(e); }
};
using Env = std::unique_ptr<neurons_drive_env, EnvFree>;
struct VecFree {
  void operator()(neurons_drive_vec_env *v) const { neurons_drive_vec_env_free(v); }
};
using Vec = std::unique_ptr<neurons_drive_vec_env, VecFree>;

// Expects rather than asserts, since an ASSERT macro cannot return from a function that has a
// value: a refused creation is reported with its reason and the caller goes on with a null Env.
// With max_steps left at 0 no step limit applies, which the bit-for-bit test relies on when it
// asserts that truncated stays 0.
Env make_env(const char *track, unsigned seed, uint64_t max_steps = 0) {
  Env e(neurons_drive_env_create(track, seed, max_steps));
  EXPECT_NE(e, nullptr) << neurons_drive_last_error();
  return e;
}

struct VehicleFree {
  void operator()(vehicle *v) const { free_vehicle(v); }
};

// drive_train's vehicle on a track, placed by its own reset after neurons_seed(seed).
std::unique_ptr<vehicle, VehicleFree> reference_vehicle(const char *track, unsigned seed) {
  // Only the first letter of track is looked up and the result is dereferenced at once, so track
  // must name a learning track.
  std::unique_ptr<vehicle, VehicleFree> v(
      create_vehicle(drive::track_blocks(*drive::find_learning_track(track[0]))));
  // The seed has to come right before the reset, which draws the start from the library's
  // process-wide stream. The environments under test draw from streams of their own, so this does
  // not disturb them.
  neurons_seed(seed);
  reset(v.get());
  return v;
}

// Compares bytes, not values: two equal NaN patterns match, while 0.0f and -0.0f differ. n counts
// floats, not bytes.
bool same_bits(const float *a, const float *b, size_t n) {
  return std::memcmp(a, b, n * sizeof(float)) == 0;
}

// The end of the vehicle's episode in the environment's terms, from drive_train's own reading.
int32_t ending_by_drive_train(const vehicle *v) {
  // Anything other than the three named ends becomes the score floor, so the answer has a meaning
  // only once the vehicle's episode has ended.
  switch (drive::ending_of(v)) {
    case drive::episode_end::crash: return NEURONS_DRIVE_CRASH;
    case drive::episode_end::reverse: return NEURONS_DRIVE_REVERSE;
    case drive::episode_end::stall: return NEURONS_DRIVE_STALL;
    default: return NEURONS_DRIVE_SCORE_FLOOR;
  }
}

// Policies that reach every end: random turns (crashes), a constant turn (circles in a wide block
// until the stall), mostly straight with rare turns, and a U-turn once a second block is entered
// (back into the block before: a reverse, or a crash on the way).
int32_t policy_action(int policy, std::mt19937 &g, uint64_t step, uint64_t &turning,
                      uint64_t progress) {
  // Policies 0 and 2 draw from g, policy 2 only at steps 0, 40, 80 and so on. The default policy
  // needs turning to start at 0 in each episode: it counts the steps spent turning, and after 60
  // of them the vehicle goes straight on with action 1.
  switch (policy) {
    case 0: return static_cast<int32_t>(g() % 3);
    case 1: return 2;
    case 2: return step % 40 == 0 ? static_cast<int32_t>(g() % 3) : 1;
    default:
      if (progress >= 2 && turning < 60) {
        ++turning;
        return 0;
      }
      return 1;
  }
}

// Plays six episodes for each pair of track and policy, giving the same action to the environment
// and to a reference vehicle, and compares them after every step. One environment serves all six
// episodes, so state left over from an ended episode would show up as a difference in the next.
TEST(DriveEnv, StepsAreTheVehiclesBitForBitOnEveryTrack) {
  std::map<int32_t, int> ends_seen;
  for (const char *track : kTracks) {
    for (int policy = 0; policy < 4; ++policy) {
      // A fixed seed keeps a failure repeatable: policy 2 on track A gives 2 * 31 + 65 = 127. The
      // generator lives through the six episodes, so they do not repeat the same turns.
      std::mt19937 g(static_cast<unsigned>(policy * 31 + track[0]));
      Env e = make_env(track, 1);
      for (unsigned episode = 0; episode < 6; ++episode) {
        // Distinct for every track, policy and episode, since episode stays below 10 and 10 *
        // policy below 1000: track A ('A' is 65), policy 3, episode 5 gives 65035.
        const unsigned seed = 1000u * static_cast<unsigned>(track[0]) + 10u * policy + episode;
        auto v = reference_vehicle(track, seed);
        float obs[3];
        neurons_drive_info info{};
        ASSERT_EQ(neurons_drive_env_reset(e.get(), seed, obs, &info), 0);
        ASSERT_TRUE(same_bits(obs, v->sensors->x, 3)) << track << " seed " << seed;
        EXPECT_EQ(info.steps, 0u);
        EXPECT_EQ(info.block, 0);
        drive::lap_count laps;
        uint64_t turning = 0;
        const size_t nb_blocks = v->blocks->nb_blocks;
        for (uint64_t step = 0;; ++step) {
          ASSERT_LT(step, 100000u) << "an episode that never ends";
          // laps.entered is read before this step is taken, so the policy decides on the blocks
          // entered up to the previous step.
          const int32_t a = policy_action(policy, g, step, turning, laps.entered);
          float reward = 0;
          // 2 is neither of the values a step may report, so a flag the environment forgot to
          // write fails the comparisons below.
          unsigned char terminated = 2;
          unsigned char truncated = 2;
          ASSERT_EQ(neurons_drive_env_step(e.get(), a, obs, &reward, &terminated, &truncated, &info),
                    0)
              << neurons_drive_last_error();
          step_vehicle(v.get(), a);
          // The lap counter reads the vehicle, so it must follow step_vehicle; called earlier it
          // would lag one step behind info.blocks and info.laps.
          laps.step(v.get());
          ASSERT_TRUE(same_bits(obs, v->sensors->x, 3)) << track << " seed " << seed << " step " << step;
          // The vehicle's reward is narrowed to float first, so that both sides are compared in
          // the precision the environment hands out.
          ASSERT_EQ(reward, static_cast<float>(v->status->reward));
          ASSERT_EQ(terminated, v->status->ended ? 1 : 0);
          ASSERT_EQ(truncated, 0);
          ASSERT_EQ(info.steps, step + 1);
          ASSERT_EQ(info.score, v->status->score);
          ASSERT_EQ(info.blocks, laps.blocks());
          ASSERT_EQ(info.laps, laps.laps(nb_blocks));
          if (terminated) {
            EXPECT_EQ(info.ending, ending_by_drive_train(v.get()));
            ends_seen[info.ending] += 1;
            break;
          }
          ASSERT_EQ(info.ending, NEURONS_DRIVE_RUNNING);
        }
      }
    }
  }
  // the policies took the comparison through every end the vehicle gives
  EXPECT_GT(ends_seen[NEURONS_DRIVE_CRASH], 0);
  EXPECT_GT(ends_seen[NEURONS_DRIVE_REVERSE], 0);
  EXPECT_GT(ends_seen[NEURONS_DRIVE_STALL], 0);
}

// A recorded greedy run of drive_train: the summary table of
//   drive_train --headless --watch=MAIN,TARGET --eval=30 --seed=S TRACK
// with the shipped pair, read back as name -> value text.
std::map<std::string, std::string> recorded_summary(const std::string &track) {
  std::ifstream in(std::string(NEURONS_GOLDEN_DIR) + "/drive_env_watch_" + track + ".txt");
  // A missing recording fails here and yields an empty map; the callers' rows.at then throws
  // instead of comparing against nothing.
  EXPECT_TRUE(in.good());
  std::map<std::string, std::string> rows;
  std::string line;
  while (std::getline(in, line)) {
    // A row is a name, at least three spaces, then the value. The name ends at the first such gap
    // and the value is what follows the last space, so "blocks, mean" followed by spaces and
    // "12.3" gives that pair. Lines without a gap, or starting with one, are skipped.
    const size_t gap = line.find("   ");
    const size_t value = line.find_last_of(' ');
    if (gap == std::string::npos || gap == 0 || value == std::string::npos) continue;
    std::string v = line.substr(value + 1);
    // This row's value has spaces in it, such as "12 of 30", and the last word alone would give
    // "30". The name is 19 characters long, so the value starts at the first non-space from
    // position 19.
    if (line.compare(0, 19, "episodes with a lap") == 0) v = line.substr(line.find_first_not_of(' ', 19));
    rows[line.substr(0, gap)] = v;
  }
  return rows;
}

// Rounds to one decimal in the form the recorded table uses, so that means and spreads can be
// compared as text without a tolerance.
std::string one_decimal(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", x);
  return text;
}

// Replays the 30 episodes of each recording: the environment supplies starts, steps and counts,
// the agent with the shipped main network supplies the greedy actions. The summary figures are
// then rebuilt from the infos and compared with the recorded rows as text.
TEST(DriveEnv, GreedyEpisodesMatchRecordedDriveTrainRuns) {
  const char *const kShippedMain = NEURONS_RUN_DIR "/.ff_main_20250508_17h50m56s_26300.txt";
  const struct {
    const char *track;
    unsigned seed;
  } runs[] = {{"C", 7}, {"A", 3}, {"D", 11}};
  for (const auto &run : runs) {
    const auto rows = recorded_summary(run.track);
    ASSERT_EQ(rows.at("episodes"), "30");
    Agent a = train_testing::seeded_agent(1, run.track[0], 0, 0.0f);
    // read_network_weights keeps the old weights and prints a warning on standard error when a
    // file ends early. Requiring empty output therefore rules out a run with partly loaded
    // weights.
    const std::string err =
        neurons_testing::capture_fd(2, [&] { read_network_weights(kShippedMain, a->networks->main); });
    ASSERT_EQ(err, "");
    // The creation seed 0 plays no part, because each episode is placed by reset_start with the
    // run's own seed. The step limit is what can produce the ends counted under "ended: bound".
    Env e = make_env(run.track, 0, drive::kEvalStepsDefault);
    std::vector<uint64_t> blocks;
    uint64_t laps = 0;
    size_t lapped = 0;
    size_t redrawn = 0;
    std::map<int32_t, size_t> ends;
    for (size_t episode = 0; episode < 30; ++episode) {
      float obs[3];
      // The return value is the number of starts rejected before a drivable one was found, or -1
      // on a refusal; the sum is checked against "starts redrawn".
      const int64_t again = neurons_drive_env_reset_start(
          e.get(), run.seed, NEURONS_DRIVE_STARTS_EVAL, episode, obs, nullptr);
      ASSERT_GE(again, 0) << neurons_drive_last_error();
      redrawn += static_cast<size_t>(again);
      neurons_drive_info info{};
      unsigned char terminated = 0, truncated = 0;
      while (!terminated && !truncated) {
        // The agent's own vehicle is not stepped here; its sensor array just carries the
        // environment's observation to greedy_action. The copy must come before each choice, or
        // the action would answer an older observation.
        std::memcpy(a->vehicle->sensors->x, obs, sizeof obs);
        float reward = 0;
        ASSERT_EQ(neurons_drive_env_step(e.get(), drive::greedy_action(a.get()), obs, &reward,
                                         &terminated, &truncated, &info),
                  0);
      }
      blocks.push_back(info.blocks);
      laps += info.laps;
      lapped += info.laps > 0 ? 1 : 0;
      ends[info.ending] += 1;
    }
    double mean = 0;
    for (uint64_t b : blocks) mean += static_cast<double>(b);
    mean /= static_cast<double>(blocks.size());
    double squares = 0;
    for (uint64_t b : blocks) squares += (static_cast<double>(b) - mean) * (static_cast<double>(b) - mean);
    // The spread divides by the number of episodes, not by one less: block counts 1 and 3 have
    // mean 2 and squares 2, which gives 1.0 and not 1.4.
    const double sd = std::sqrt(squares / static_cast<double>(blocks.size()));
    const auto [fewest, most] = std::minmax_element(blocks.begin(), blocks.end());
    EXPECT_EQ(rows.at("laps"), std::to_string(laps)) << run.track;
    EXPECT_EQ(rows.at("episodes with a lap"), std::to_string(lapped) + " of 30") << run.track;
    EXPECT_EQ(rows.at("blocks, mean"), one_decimal(mean)) << run.track;
    EXPECT_EQ(rows.at("blocks, spread (sd)"), one_decimal(sd)) << run.track;
    EXPECT_EQ(rows.at("blocks, fewest-most"), std::to_string(*fewest) + "-" + std::to_string(*most))
        << run.track;
    // An end that never occurred has no entry yet; operator[] creates it as 0, which prints as "0"
    // like any other count.
    EXPECT_EQ(rows.at("ended: crash"), std::to_string(ends[NEURONS_DRIVE_CRASH])) << run.track;
    EXPECT_EQ(rows.at("ended: reverse"), std::to_string(ends[NEURONS_DRIVE_REVERSE])) << run.track;
    EXPECT_EQ(rows.at("ended: stall"), std::to_string(ends[NEURONS_DRIVE_STALL])) << run.track;
    EXPECT_EQ(rows.at("ended: bound"), std::to_string(ends[NEURONS_DRIVE_STEP_LIMIT])) << run.track;
    EXPECT_EQ(rows.at("starts redrawn"), std::to_string(redrawn)) << run.track;
  }
}

TEST(DriveEnv, StartsComeFromTheEnvironmentsOwnStream) {
  // created with seed s, a reset without a seed is the reset with s; the next goes on from there
  float first[3], again[3], next[3], reseeded[3];
  Env e = make_env("B", 42);
  // A seed of -1 means none: the start is drawn from wherever the environment's stream stands.
  ASSERT_EQ(neurons_drive_env_reset(e.get(), -1, first, nullptr), 0);
  ASSERT_EQ(neurons_drive_env_reset(e.get(), -1, next, nullptr), 0);
  ASSERT_EQ(neurons_drive_env_reset(e.get(), 42, again, nullptr), 0);
  EXPECT_TRUE(same_bits(first, again, 3));
  // a stream reseeded with 42 goes on as the fresh one did
  ASSERT_EQ(neurons_drive_env_reset(e.get(), -1, reseeded, nullptr), 0);
  EXPECT_TRUE(same_bits(next, reseeded, 3));
  // the library's process-wide stream does not move
  neurons_seed(9);
  const int before = xrand();
  // Seeding again rewinds the process-wide stream, so the next xrand gives the same number as
  // before unless something has drawn from it in between. The ten resets, a creation and a reset
  // of a second environment run in that gap.
  neurons_seed(9);
  for (int k = 0; k < 10; ++k) neurons_drive_env_reset(e.get(), -1, next, nullptr);
  Env other = make_env("E", 3);
  neurons_drive_env_reset(other.get(), -1, next, nullptr);
  EXPECT_EQ(xrand(), before);
  // seeds apart give starts apart (on the wide block 0 of track E, almost surely)
  std::vector<std::vector<float>> starts;
  for (int64_t s = 1; s <= 8; ++s) {
    float o[3];
    neurons_drive_env_reset(other.get(), s, o, nullptr);
    starts.emplace_back(o, o + 3);
  }
  for (size_t i = 0; i < starts.size(); ++i)
    for (size_t j = i + 1; j < starts.size(); ++j) EXPECT_NE(starts[i], starts[j]) << i << " " << j;
}

TEST(DriveEnv, StepLimitTruncatesAndAnEndedEpisodeIsRefused) {
  // straight ahead on track E's first block from its start: no crash within 5 steps
  Env e = make_env("E", 1, 5);
  float obs[3], reward;
  unsigned char terminated, truncated;
  neurons_drive_info info{};
  ASSERT_EQ(neurons_drive_env_reset(e.get(), 5, obs, &info), 0);
  for (int k = 1; k <= 5; ++k) {
    ASSERT_EQ(neurons_drive_env_step(e.get(), 1, obs, &reward, &terminated, &truncated, &info), 0);
    EXPECT_EQ(terminated, 0);
    EXPECT_EQ(truncated, k == 5 ? 1 : 0) << k;
    EXPECT_EQ(info.ending, k == 5 ? NEURONS_DRIVE_STEP_LIMIT : NEURONS_DRIVE_RUNNING);
  }
  // The refused step below is handed the same obs buffer, so the values to compare with have to be
  // copied first.
  const float kept[3] = {obs[0], obs[1], obs[2]};
  EXPECT_EQ(neurons_drive_env_step(e.get(), 1, obs, &reward, &terminated, &truncated, &info), -1);
  EXPECT_STREQ(neurons_drive_last_error(), "step: the episode has ended: reset the environment first");
  EXPECT_TRUE(same_bits(obs, kept, 3));  // refused: nothing written
  neurons_drive_info now{};
  ASSERT_EQ(neurons_drive_env_info(e.get(), &now), 0);
  EXPECT_EQ(now.steps, 5u);
  // a crash on the limit's step terminates and does not truncate
  Env c = make_env("A", 1);
  ASSERT_EQ(neurons_drive_env_reset(c.get(), 5, obs, nullptr), 0);
  // Measures how many steps the unlimited environment takes to end with action 0 from seed 5. A
  // second environment gets exactly that number as its limit and repeats the run, so the end and
  // the limit fall on the same step.
  uint64_t steps = 0;
  do {
    ASSERT_EQ(neurons_drive_env_step(c.get(), 0, obs, &reward, &terminated, &truncated, &info), 0);
    ++steps;
  } while (!terminated);
  Env d = make_env("A", 1, steps);
  ASSERT_EQ(neurons_drive_env_reset(d.get(), 5, obs, nullptr), 0);
  for (uint64_t k = 0; k < steps; ++k)
    ASSERT_EQ(neurons_drive_env_step(d.get(), 0, obs, &reward, &terminated, &truncated, &info), 0);
  EXPECT_EQ(terminated, 1);
  EXPECT_EQ(truncated, 0);
  EXPECT_NE(info.ending, NEURONS_DRIVE_STEP_LIMIT);
}

TEST(DriveEnv, BadInputsAreRefusedWithTheirReasons) {
  const struct {
    const char *track;
    const char *reason;
  } tracks[] = {
      {nullptr, "no track name (null)"},
      {"", "unknown track \"\": the tracks are A, B, C, D and E"},
      {"F", "unknown track \"F\": the tracks are A, B, C, D and E"},
      {"a", "unknown track \"a\": the tracks are A, B, C, D and E"},
      {"AB", "unknown track \"AB\": the tracks are A, B, C, D and E"},
  };
  for (const auto &t : tracks) {
    EXPECT_EQ(neurons_drive_env_create(t.track, 1, 0), nullptr);
    EXPECT_STREQ(neurons_drive_last_error(), t.reason);
    // The other arguments are valid ones, so the track name alone causes the refusal, and the
    // reason must read the same as for a single environment.
    EXPECT_EQ(neurons_drive_vec_env_create(t.track, 4, 1, 0, 1), nullptr);
    EXPECT_STREQ(neurons_drive_last_error(), t.reason);
    EXPECT_EQ(neurons_drive_track_blocks(t.track), -1);
  }
  EXPECT_EQ(neurons_drive_track_blocks("D"), 10);
  Env e = make_env("B", 1);
  float obs[3], reward;
  unsigned char terminated, truncated;
  EXPECT_EQ(neurons_drive_env_step(e.get(), 1, obs, &reward, &terminated, &truncated, nullptr), -1);
  EXPECT_STREQ(neurons_drive_last_error(), "step: the environment was never reset: reset it first");
  EXPECT_EQ(neurons_drive_env_reset(e.get(), -2, obs, nullptr), -1);
  EXPECT_STREQ(neurons_drive_last_error(), "seed -2 is out of range: -1 (none) or 0 to 4294967295");
  // 4294967296 is 2^32, one past the largest seed, and must not wrap to 0; the largest seed itself
  // is accepted on the next line.
  EXPECT_EQ(neurons_drive_env_reset(e.get(), 4294967296, obs, nullptr), -1);
  EXPECT_EQ(neurons_drive_env_reset(e.get(), 4294967295, obs, nullptr), 0);
  EXPECT_EQ(neurons_drive_env_reset(e.get(), 3, nullptr, nullptr), -1);
  EXPECT_EQ(neurons_drive_env_reset(nullptr, 3, obs, nullptr), -1);
  // a refused action changes nothing: the environment steps on as its twin does
  Env twin = make_env("B", 1);
  float twin_obs[3];
  // Both environments start again from seed 8, which leaves the earlier resets of e out of the
  // comparison. After that, e alone receives the refused calls.
  ASSERT_EQ(neurons_drive_env_reset(e.get(), 8, obs, nullptr), 0);
  ASSERT_EQ(neurons_drive_env_reset(twin.get(), 8, twin_obs, nullptr), 0);
  for (int32_t bad : {-1, 3, 1000}) {
    EXPECT_EQ(neurons_drive_env_step(e.get(), bad, obs, &reward, &terminated, &truncated, nullptr), -1);
    EXPECT_EQ(std::string(neurons_drive_last_error()),
              "step: action " + std::to_string(bad) + " is not 0, 1 or 2");
  }
  EXPECT_EQ(neurons_drive_env_step(e.get(), 1, nullptr, &reward, &terminated, &truncated, nullptr), -1);
  EXPECT_EQ(neurons_drive_env_step(e.get(), 1, obs, &reward, nullptr, &truncated, nullptr), -1);
  neurons_drive_info a{}, b{};
  for (int k = 0; k < 20; ++k) {
    ASSERT_EQ(neurons_drive_env_step(e.get(), 2, obs, &reward, &terminated, &truncated, &a), 0);
    ASSERT_EQ(neurons_drive_env_step(twin.get(), 2, twin_obs, &reward, &terminated, &truncated, &b), 0);
    ASSERT_TRUE(same_bits(obs, twin_obs, 3));
    if (terminated) break;
  }
  // Both infos come from the last step taken, and comparing their bytes covers the fields without
  // naming them.
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  // the vector environment's own refusals
  EXPECT_EQ(neurons_drive_vec_env_create("A", 0, 1, 0, 0), nullptr);
  EXPECT_STREQ(neurons_drive_last_error(), "a vector environment of 0 tracks: 1 to 1048576 are possible");
  EXPECT_EQ(neurons_drive_vec_env_create("A", 4, 1, 0, 257), nullptr);
  EXPECT_STREQ(neurons_drive_last_error(), "257 threads: at most 256 (0 chooses)");
  Vec v(neurons_drive_vec_env_create("A", 4, 1, 0, 2));
  ASSERT_NE(v, nullptr);
  int32_t actions[4] = {0, 1, 2, 1};
  float vobs[12], rewards[4];
  unsigned char vterm[4], vtrunc[4];
  EXPECT_EQ(neurons_drive_vec_env_step(v.get(), actions, vobs, rewards, vterm, vtrunc, nullptr, nullptr), -1);
  EXPECT_STREQ(neurons_drive_last_error(), "step: the vector environment was never reset: reset it first");
  ASSERT_EQ(neurons_drive_vec_env_reset(v.get(), 5, vobs, nullptr), 0);
  const std::vector<float> start(vobs, vobs + 12);
  // The bad action sits on the last track on purpose. Had the tracks been stepped while their
  // actions were still being checked, tracks 0 to 2 would already have written new observations
  // into vobs.
  actions[3] = 7;
  EXPECT_EQ(neurons_drive_vec_env_step(v.get(), actions, vobs, rewards, vterm, vtrunc, nullptr, nullptr), -1);
  EXPECT_STREQ(neurons_drive_last_error(), "step: action 7 of track 3 is not 0, 1 or 2");
  EXPECT_EQ(std::vector<float>(vobs, vobs + 12), start);
  EXPECT_EQ(neurons_drive_vec_env_render(v.get(), 4, nullptr, 0), -1);
  EXPECT_STREQ(neurons_drive_last_error(), "render: track 4 of 4");
}

TEST(DriveEnv, PictureShowsTheTrackTheVehicleAndTheState) {
  Env e = make_env("B", 1);
  // A null buffer of size 0 asks for the length alone. It does not count the terminator, so the
  // buffer is made one byte larger and cut back after the call.
  const int64_t before = neurons_drive_env_render(e.get(), nullptr, 0);
  ASSERT_GT(before, 0);
  std::string text(static_cast<size_t>(before) + 1, '\0');
  ASSERT_EQ(neurons_drive_env_render(e.get(), text.data(), text.size()), before);
  text.resize(static_cast<size_t>(before));
  EXPECT_EQ(text.find('@'), std::string::npos);  // never reset: no vehicle
  // rfind with position 0 can match only at the very start, so this tests that the picture begins
  // with the status line.
  EXPECT_EQ(text.rfind("track B  step 0  score 0  blocks 0  laps 0  not reset\n", 0), 0u) << text;
  float obs[3];
  ASSERT_EQ(neurons_drive_env_reset(e.get(), 3, obs, nullptr), 0);
  float reward;
  unsigned char terminated, truncated;
  for (int k = 0; k < 4; ++k)
    ASSERT_EQ(neurons_drive_env_step(e.get(), 1, obs, &reward, &terminated, &truncated, nullptr), 0);
  const int64_t n = neurons_drive_env_render(e.get(), nullptr, 0);
  std::string full(static_cast<size_t>(n) + 1, '\0');
  ASSERT_EQ(neurons_drive_env_render(e.get(), full.data(), full.size()), n);
  full.resize(static_cast<size_t>(n));
  EXPECT_EQ(full.rfind("track B  step 4  score 100  blocks 0  laps 0  running\n", 0), 0u) << full;
  char sensors[96];
  std::snprintf(sensors, sizeof sensors, "sensors %.4f %.4f %.4f", static_cast<double>(obs[0]),
                static_cast<double>(obs[1]), static_cast<double>(obs[2]));
  EXPECT_NE(full.find(sensors), std::string::npos) << full;
  // one vehicle cell, on the track's rows: track B is 760 x 360 units in cells of 12 x 12
  size_t at = 0, lines = 0;
  for (char c : full) {
    at += c == '@' ? 1 : 0;
    lines += c == '\n' ? 1 : 0;
  }
  EXPECT_EQ(at, 1u);
  // 360 units in cells of 12 make 30 rows; the status line and the sensors line are the other two.
  EXPECT_EQ(lines, 2u + 30u);
  EXPECT_EQ(full.back(), '\n');
  EXPECT_NE(full.find('.'), std::string::npos);
  // a short buffer gets the start of the picture and its terminator; the length is the whole's
  char small[10];
  // Ten bytes take nine characters and the terminator. Returning the full length lets a caller see
  // that the picture was cut.
  EXPECT_EQ(neurons_drive_env_render(e.get(), small, sizeof small), n);
  EXPECT_EQ(std::string(small), full.substr(0, 9));
  EXPECT_EQ(neurons_drive_env_render(e.get(), nullptr, 4), -1);
}

// Runs a vector environment and separate environments side by side with the same actions.
void expect_vector_is_its_tracks(const char *track, size_t n, size_t threads, uint64_t max_steps,
                                 int steps) {
  const unsigned seed = 4294967290u;  // the seeds of the later tracks wrap
  Vec v(neurons_drive_vec_env_create(track, n, seed, max_steps, threads));
  ASSERT_NE(v, nullptr) << neurons_drive_last_error();
  EXPECT_EQ(neurons_drive_vec_env_size(v.get()), n);
  std::vector<Env> single;
  // Track i has the creation seed plus i in unsigned arithmetic: with 4294967290, track 5 gets
  // 4294967295 and track 6 gets 0.
  for (size_t i = 0; i < n; ++i) single.push_back(make_env(track, seed + static_cast<unsigned>(i), max_steps));
  std::vector<float> obs(3 * n), final_obs(3 * n), rewards(n);
  std::vector<unsigned char> term(n), trunc(n);
  std::vector<neurons_drive_info> infos(n);
  ASSERT_EQ(neurons_drive_vec_env_reset(v.get(), -1, obs.data(), infos.data()), 0);
  for (size_t i = 0; i < n; ++i) {
    float o[3];
    ASSERT_EQ(neurons_drive_env_reset(single[i].get(), -1, o, nullptr), 0);
    ASSERT_TRUE(same_bits(o, &obs[3 * i], 3));
  }
  std::mt19937 g(static_cast<unsigned>(n * 7 + threads));
  std::vector<int32_t> actions(n);
  size_t resets = 0;
  for (int step = 0; step < steps; ++step) {
    // One draw in four picks an action at random and the others go straight, so about 5 in 6
    // actions are 1.
    for (auto &a : actions) a = g() % 4 == 0 ? static_cast<int32_t>(g() % 3) : 1;
    // The vector step resets an ended track by itself. For such a track final_obs, rewards, flags
    // and infos still describe the step that ended the episode, while obs already holds the next
    // start. For a running track obs and final_obs agree.
    ASSERT_EQ(neurons_drive_vec_env_step(v.get(), actions.data(), obs.data(), rewards.data(),
                                         term.data(), trunc.data(), infos.data(), final_obs.data()),
              0);
    for (size_t i = 0; i < n; ++i) {
      float o[3], r;
      unsigned char te, tr;
      neurons_drive_info info{};
      ASSERT_EQ(neurons_drive_env_step(single[i].get(), actions[i], o, &r, &te, &tr, &info), 0);
      ASSERT_TRUE(same_bits(o, &final_obs[3 * i], 3)) << "track " << i << " step " << step;
      ASSERT_EQ(r, rewards[i]);
      ASSERT_EQ(te, term[i]);
      ASSERT_EQ(tr, trunc[i]);
      ASSERT_EQ(std::memcmp(&info, &infos[i], sizeof info), 0) << "track " << i << " step " << step;
      if (te || tr) {
        ++resets;
        // A separate environment does not reset itself, so the test does it here. Without a seed
        // its stream runs on, as the track's does, and o now holds the new start to compare with
        // obs.
        ASSERT_EQ(neurons_drive_env_reset(single[i].get(), -1, o, nullptr), 0);
      }
      ASSERT_TRUE(same_bits(o, &obs[3 * i], 3)) << "track " << i << " step " << step;
    }
  }
  EXPECT_GT(resets, n);  // every track went through several episodes on average
  // a seeded reset reseeds track i with seed + i
  ASSERT_EQ(neurons_drive_vec_env_reset(v.get(), 77, obs.data(), nullptr), 0);
  for (size_t i = 0; i < n; ++i) {
    float o[3];
    ASSERT_EQ(neurons_drive_env_reset(single[i].get(), 77 + static_cast<int64_t>(i), o, nullptr), 0);
    ASSERT_TRUE(same_bits(o, &obs[3 * i], 3));
  }
}

TEST(DriveVecEnv, TracksAreSeparateEnvironmentsOnAnyNumberOfThreads) {
  // thread counts that share the tracks unevenly, more threads than the machine may have, and
  // the chosen count; a step limit makes truncations among the ends
  expect_vector_is_its_tracks("B", 37, 1, 0, 1500);
  expect_vector_is_its_tracks("B", 37, 3, 0, 1500);
  // With a limit of 300 each track ends at least five times in 1500 steps, so at least 320 resets
  // come from 64 tracks, whatever the driving does.
  expect_vector_is_its_tracks("E", 64, 0, 300, 1500);
  expect_vector_is_its_tracks("D", 5, 5, 0, 800);
}

TEST(DriveVecEnv, ThreadCountIsChosenByTheTrackCount) {
  // 0 leaves the number of threads to the library, which takes a single one for 31 tracks.
  Vec one(neurons_drive_vec_env_create("A", 31, 1, 0, 0));
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(neurons_drive_vec_env_threads(one.get()), 1u);
  Vec few(neurons_drive_vec_env_create("A", 3, 1, 0, 8));
  ASSERT_NE(few, nullptr);
  EXPECT_EQ(neurons_drive_vec_env_threads(few.get()), 3u);  // never more threads than tracks
  EXPECT_EQ(neurons_drive_vec_env_threads(nullptr), 0u);
  EXPECT_EQ(neurons_drive_vec_env_size(nullptr), 0u);
}

TEST(DriveEnv, StartSeedsAreDriveTrainsOwn) {
  // This array and the next are matched by index, so both must keep the same order of purposes.
  const drive::start_purpose purposes[] = {
      drive::start_purpose::evaluation, drive::start_purpose::second,
      drive::start_purpose::held_out, drive::start_purpose::eval};
  const uint32_t ours[] = {NEURONS_DRIVE_STARTS_EVALUATION, NEURONS_DRIVE_STARTS_SECOND,
                           NEURONS_DRIVE_STARTS_HELD_OUT, NEURONS_DRIVE_STARTS_EVAL};
  for (size_t p = 0; p < 4; ++p)
    for (unsigned seed : {0u, 1u, 7u, 4294967295u})
      for (uint64_t episode : {uint64_t{0}, uint64_t{1}, uint64_t{5000}, ~uint64_t{0}})
        for (uint64_t attempt : {uint64_t{0}, uint64_t{3}})
          EXPECT_EQ(neurons_drive_start_seed(seed, ours[p], episode, attempt),
                    drive::start_seed(seed, purposes[p], episode, attempt));
  EXPECT_EQ(NEURONS_DRIVE_MOST_START_DRAWS, drive::kMostStartDraws);
}

TEST(DriveEnv, ResetStartMeetsDriveTrainsDrivableStartsAndCountsTheRedrawn) {
  // drive_train's draw of episode k: reseed, reset, try the three actions on a copy, again while
  // none survives; the environment must land on the same start after as many redraws
  for (const char *track : kTracks) {
    // v keeps the drawn start while start_is_drivable tries the actions on probe, so v can still
    // be compared with the environment afterwards. The seed 1 has no effect on the comparisons,
    // since v is reseeded and reset for each draw.
    std::unique_ptr<vehicle, VehicleFree> v = reference_vehicle(track, 1);
    std::unique_ptr<vehicle, VehicleFree> probe(drive::copy_of_vehicle(v.get()));
    Env e = make_env(track, 99);
    size_t redrawn_total = 0;
    for (uint32_t purpose : {NEURONS_DRIVE_STARTS_HELD_OUT, NEURONS_DRIVE_STARTS_EVAL}) {
      for (uint64_t episode = 0; episode < 60; ++episode) {
        // Declared outside the loop because its final value is the result: with draws 0 and 1
        // rejected and draw 2 accepted it is 2, which reset_start must return.
        uint64_t attempt = 0;
        for (;; ++attempt) {
          neurons_seed(neurons_drive_start_seed(5, purpose, episode, attempt));
          reset(v.get());
          if (drive::start_is_drivable(v.get(), probe.get())) break;
        }
        float obs[3];
        neurons_drive_info info{};
        ASSERT_EQ(neurons_drive_env_reset_start(e.get(), 5, purpose, episode, obs, &info),
                  static_cast<int64_t>(attempt))
            << track << " episode " << episode;
        EXPECT_TRUE(same_bits(obs, v->sensors->x, 3)) << track << " episode " << episode;
        EXPECT_EQ(info.steps, 0u);
        EXPECT_EQ(info.ending, NEURONS_DRIVE_RUNNING);
        const unsigned taken = neurons_drive_start_seed(5, purpose, episode, attempt);
        EXPECT_EQ(neurons_drive_start_drivable(track, taken), 1);
        // A redraw is justified only if the first draw was undrivable, so its seed must answer 0.
        if (attempt > 0)
          EXPECT_EQ(neurons_drive_start_drivable(track, neurons_drive_start_seed(5, purpose, episode, 0)), 0);
        redrawn_total += attempt;
        // the stream stands where a reset with the taken seed leaves it
        Env same = make_env(track, 0);
        float a[3], b[3];
        ASSERT_EQ(neurons_drive_env_reset(same.get(), taken, a, nullptr), 0);
        // Overwrites the first start on purpose: what counts is the second one, drawn without a
        // seed. It matches e's next start only if rejected draws and the trial of actions left
        // nothing behind in e's stream.
        ASSERT_EQ(neurons_drive_env_reset(same.get(), -1, a, nullptr), 0);
        ASSERT_EQ(neurons_drive_env_reset(e.get(), -1, b, nullptr), 0);
        EXPECT_TRUE(same_bits(a, b, 3)) << track << " episode " << episode;
      }
    }
    // B and D have many undrivable starts: 120 episodes meet some
    if (track[0] == 'B' || track[0] == 'D') EXPECT_GT(redrawn_total, 0u) << track;
  }
  float obs[3];
  EXPECT_EQ(neurons_drive_env_reset_start(nullptr, 1, 3, 0, obs, nullptr), -1);
  Env e = make_env("A", 1);
  EXPECT_EQ(neurons_drive_env_reset_start(e.get(), 1, 3, 0, nullptr, nullptr), -1);
  EXPECT_NE(std::string(neurons_drive_last_error()).find("null"), std::string::npos);
  // -1 marks a refused question here, apart from 0 for an undrivable start and 1 for a drivable
  // one.
  EXPECT_EQ(neurons_drive_start_drivable("F", 1), -1);
  EXPECT_EQ(neurons_drive_start_drivable(nullptr, 1), -1);
}

}  // namespace
