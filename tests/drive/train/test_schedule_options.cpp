// drive_train's options of the run's schedule: the values they take, the ones refused with
// their reason, and the presets that fill in what the command line leaves out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/options_fixture.h"
#include "train/options.h"
#include "train/schedule_options.h"

namespace {

using namespace options_testing;

// Each option gets a value different from the others, so a value stored in the wrong field shows
// up. The second half pins what an empty schedule looks like, and the last part the inclusive ends
// of the ranges.
TEST(ScheduleOptions, ValuesReachTheSettings) {
  train_settings s;
  const parse_result r =
      parse({"--eval-every=5000", "--eval-episodes=7", "--eval-held-out=12", "--eval-max-steps=900",
             "--episode-steps=300", "--gamma=0.99", "--action-repeat=4", "E"},
            s);
  ASSERT_EQ(r.outcome, parse_outcome::run) << r.reason;
  EXPECT_EQ(s.schedule.eval_every, 5000u);
  EXPECT_EQ(s.schedule.eval_episodes, 7u);
  EXPECT_EQ(s.schedule.held_out_episodes, 12u);
  EXPECT_EQ(s.schedule.eval_max_steps, 900u);
  EXPECT_EQ(s.schedule.episode_steps, 300u);
  // Exact equality holds only if the text becomes the same float as the literal 0.99f.
  EXPECT_EQ(s.schedule.gamma, 0.99f);
  // The flag is kept apart from the value because 0 is itself a valid discount, so no number in
  // that range could mean "not given".
  EXPECT_TRUE(s.schedule.gamma_given);
  EXPECT_EQ(s.schedule.action_repeat, 4u);

  // none given: nothing of the run changes
  train_settings d;
  // Zero stands for "not asked for" in the step counts, while the action repeat rests at 1, the
  // lowest value the option accepts.
  ASSERT_EQ(parse({"E"}, d).outcome, parse_outcome::run);
  EXPECT_EQ(d.schedule.eval_every, 0u);
  EXPECT_EQ(d.schedule.episode_steps, 0u);
  EXPECT_FALSE(d.schedule.gamma_given);
  EXPECT_EQ(d.schedule.action_repeat, 1u);
  EXPECT_TRUE(d.schedule.preset.empty());

  // the ends of the ranges are taken
  train_settings e;
  // Both discounts, 0 and 1, are inside the range, as are the repeats 1 and 1000; the refusals
  // just beyond them, such as 1.01 and 1001, are in the next test.
  ASSERT_EQ(parse({"--gamma=0", "--action-repeat=1000", "B"}, e).outcome, parse_outcome::run);
  EXPECT_EQ(e.schedule.gamma, 0.0f);
  train_settings f;
  ASSERT_EQ(parse({"--gamma=1", "--action-repeat=1", "B"}, f).outcome, parse_outcome::run);
  EXPECT_EQ(f.schedule.gamma, 1.0f);
}

// The whole reason is compared, so a change of wording in the parser has to be made here too. The
// cases cover values out of range, text that is not wholly a number, an option given twice,
// options that need another one, and training options beside --watch.
TEST(ScheduleOptions, BadValuesAreRefusedWithTheirReason) {
  struct refused {
    std::vector<std::string> words;
    const char *reason;
  };
  // Where an option depends on --eval-every, the cases for its bad values give that one too, so
  // that the refusal comes from the value and not from the missing option.
  const refused cases[] = {
      {{"--eval-every=0", "E"}, "not a step interval: 0"},
      {{"--eval-every=1e4", "E"}, "not a step interval: 1e4"},
      {{"--eval-every=5000", "--eval-episodes=0", "E"},
       "not a number of evaluation episodes (1 to 100000): 0"},
      {{"--eval-every=5000", "--eval-episodes=100001", "E"},
       "not a number of evaluation episodes (1 to 100000): 100001"},
      {{"--eval-every=5000", "--eval-held-out=0", "E"},
       "not a number of evaluation episodes (1 to 100000): 0"},
      {{"--eval-held-out=10", "E"},
       "--eval-held-out needs --eval-every: it scores the best evaluation's pair"},
      {{"--eval-max-steps=0", "E"}, "not a step count: 0"},
      {{"--eval-max-steps=-5", "E"}, "not a step count: -5"},
      {{"--episode-steps=0", "E"}, "not a step count: 0"},
      {{"--episode-steps=many", "E"}, "not a step count: many"},
      {{"--gamma=1.01", "E"}, "not a discount (0 to 1): 1.01"},
      {{"--gamma=-0.1", "E"}, "not a discount (0 to 1): -0.1"},
      {{"--gamma=nan", "E"}, "not a discount (0 to 1): nan"},
      {{"--gamma=0.9x", "E"}, "not a discount (0 to 1): 0.9x"},
      {{"--gamma=", "E"}, "not a discount (0 to 1): "},
      {{"--action-repeat=0", "E"}, "not an action repeat (1 to 1000): 0"},
      {{"--action-repeat=1001", "E"}, "not an action repeat (1 to 1000): 1001"},
      {{"--preset=fast", "E"}, "no such preset: fast"},
      {{"--gamma=0.9", "--gamma=0.99", "E"}, "--gamma given twice"},
      {{"--eval-episodes=5", "E"},
       "--eval-episodes needs --eval-every: it is the size of the evaluations during training "
       "(--eval=N sizes the one after it)"},
      {{"--watch=m,t", "--eval-every=100", "E"},
       "--watch trains nothing: --eval-every does not apply"},
      {{"--watch=m,t", "--episode-steps=100", "E"},
       "--watch trains nothing: --episode-steps does not apply"},
      {{"--watch=m,t", "--gamma=0.9", "E"}, "--watch trains nothing: --gamma does not apply"},
      {{"--watch=m,t", "--preset=drive", "E"}, "--watch trains nothing: --preset does not apply"},
  };
  for (const refused &c : cases) {
    train_settings s;
    const parse_result r = parse(c.words, s);
    // The trace names only the first word, so cases that begin with the same option, such as
    // --watch=m,t, are told apart by the expected reason.
    SCOPED_TRACE(c.words.front());
    EXPECT_EQ(r.outcome, parse_outcome::refused);
    EXPECT_EQ(r.reason, c.reason);
  }
}

// Watching refuses the options that only shape training, but these two also govern how the
// evaluated network drives, so they must pass and reach the settings.
TEST(ScheduleOptions, WatchTakesTheEvaluationsStepBoundAndRepeat) {
  train_settings s;
  const parse_result r =
      parse({"--watch=m,t", "--eval=5", "--eval-max-steps=100", "--action-repeat=3", "E"}, s);
  ASSERT_EQ(r.outcome, parse_outcome::run) << r.reason;
  EXPECT_EQ(s.schedule.eval_max_steps, 100u);
  EXPECT_EQ(s.schedule.action_repeat, 3u);
}

// A preset sets every option it names as if given on the command line, except those the command
// line gives itself, wherever they stand.
TEST(ScheduleOptions, PresetFillsInWhatTheCommandLineLeavesOut) {
  // The expected settings are built from the preset's own word list, so changing a value in the
  // preset needs no change here.
  const drive::preset *p = drive::find_preset("drive");
  ASSERT_NE(p, nullptr);
  train_settings by_preset, by_words;
  ASSERT_EQ(parse({"--preset=drive", "E"}, by_preset).outcome, parse_outcome::run);
  // Each word is spelt out as on a command line and parsed without --preset; both routes must end
  // in the same settings.
  std::vector<std::string> words;
  for (const drive::preset_word &w : p->words) words.push_back(drive::preset_word_text(w));
  words.push_back("E");
  const parse_result spelt = parse(words, by_words);
  ASSERT_EQ(spelt.outcome, parse_outcome::run) << spelt.reason;
  by_preset.command_line = by_words.command_line = "";
  by_preset.schedule.preset.clear();
  // Comparing the descriptions covers every learner setting that the text prints in one go; the
  // fields outside it are compared one by one below.
  EXPECT_EQ(drive::describe_dqn_settings(by_preset.learner.settings),
            drive::describe_dqn_settings(by_words.learner.settings));
  EXPECT_EQ(by_preset.learning_rate, by_words.learning_rate);
  EXPECT_EQ(by_preset.epsilon, by_words.epsilon);
  EXPECT_EQ(by_preset.max_steps, by_words.max_steps);
  EXPECT_EQ(by_preset.episodes, by_words.episodes);
  EXPECT_EQ(by_preset.schedule.eval_every, by_words.schedule.eval_every);
  EXPECT_EQ(by_preset.schedule.gamma, by_words.schedule.gamma);
  EXPECT_EQ(by_preset.schedule.action_repeat, by_words.schedule.action_repeat);
  EXPECT_EQ(by_preset.schedule.episode_steps, by_words.schedule.episode_steps);
  // Two runs left at their defaults would agree as well, so this shows that the preset did set
  // something.
  EXPECT_NE(by_preset.schedule.eval_every, 0u);

  // given before or after the preset, an option keeps its own value; the positional form counts
  for (const std::vector<std::string> &w :
       {std::vector<std::string>{"--max-steps=1234", "--preset=drive", "E", "0.5"},
        std::vector<std::string>{"--preset=drive", "--max-steps=1234", "E", "0.5"}}) {
    // Fresh settings for each order keep the first parse from lending its values to the second.
    train_settings s;
    const parse_result r = parse(w, s);
    ASSERT_EQ(r.outcome, parse_outcome::run) << r.reason;
    EXPECT_EQ(s.max_steps, 1234u);
    // The 0.5 after the track letter is the learning rate given by position, and it must hold
    // against the preset just as a named option does.
    EXPECT_EQ(s.learning_rate, 0.5f);
    // Overriding two values leaves the rest of the preset in force.
    EXPECT_EQ(s.schedule.eval_every, by_words.schedule.eval_every);
  }

  // the preset's values meet the same checks: a memory smaller than its minibatch is refused
  train_settings small;
  // The command line's memory of 4 replaces the preset's while the preset's minibatch stays, so
  // the check has to run on the merged settings: neither source alone shows the conflict.
  const parse_result r = parse({"--preset=drive", "--replay=4", "E"}, small);
  EXPECT_EQ(r.outcome, parse_outcome::refused);
  // Only the part about the memory is matched, which leaves the preset free to change its
  // minibatch size.
  EXPECT_NE(r.reason.find("larger than the memory (--replay=4)"), std::string::npos) << r.reason;
}

// The usage text is checked against the preset table itself, so a preset added there is covered
// without touching this test.
TEST(ScheduleOptions, UsageListsThePresetsWithTheirOptions) {
  const std::string usage = drive::train_usage();
  for (const drive::preset &p : drive::presets()) {
    EXPECT_NE(usage.find(std::string("--preset=") + p.name + ": "), std::string::npos);
    for (const drive::preset_word &w : p.words)
      EXPECT_NE(usage.find(drive::preset_word_text(w)), std::string::npos) << w.name;
  }
  // These are the spellings with their placeholders, as the usage prints them, not words the
  // parser would accept as values.
  for (const char *name :
       {"--eval-every=STEPS", "--eval-episodes=K", "--eval-max-steps=N", "--eval-held-out=K",
        "--episode-steps=N", "--gamma=G", "--action-repeat=K", "--preset=NAME"})
    EXPECT_NE(usage.find(name), std::string::npos) << name;
}

}  // namespace
