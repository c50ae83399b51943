// drive_train's command line: the settings good command lines give, the reasons bad ones are
// refused with, and the usage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/options_fixture.h"
#include "train/options.h"

namespace {

using namespace options_testing;

// Joins with single spaces and no quoting, so {"C", "0.01"} gives "C 0.01". The accepted cases
// compare this text with the recorded command line, which holds only while none of their words
// needs shell quotes.
std::string joined(const std::vector<std::string> &words) {
  std::string line;
  for (const std::string &w : words) line += (line.empty() ? "" : " ") + w;
  return line;
}

// The settings as one text, so that a difference shows which field it is in.
std::string shown(const train_settings &s) {
  // A track of 0 prints as "-", since a zero char would put an unseen NUL byte into the text.
  // std::to_string writes six decimals, so two floats that differ only beyond the sixth compare as
  // equal here. The learner's settings appear only when learner.any is set; with it off they print
  // as "-" whatever they hold. command_line is not part of the text and is checked on its own.
  return std::string("track ") + (s.track != 0 ? std::string(1, s.track) : "-") + " rate " +
         std::to_string(s.learning_rate) + " epsilon " + std::to_string(s.epsilon) + " episodes " +
         std::to_string(s.episodes) + (s.episodes_given ? " (given)" : "") + " max-steps " +
         std::to_string(s.max_steps) + " seed " + std::to_string(s.seed) +
         (s.seed_given ? " (given)" : "") + " headless " + std::to_string(s.headless) +
         " display " + std::to_string(s.display) + " csv '" + s.csv_path + "' plot '" +
         s.plot_path + "' out '" + s.out_dir + "' eval " + std::to_string(s.eval_episodes) +
         " watch '" + s.watch_main + "','" + s.watch_target + "'" + " init '" + s.init_main +
         "','" + s.init_target + "'" + " learner " +
         (s.learner.any ? drive::describe_dqn_settings(s.learner.settings) : "-");
}

// A good command line and what it changes in the default settings.
struct Accepted {
  // The words stand without the program's name; the expected command line puts "drive_train " in
  // front of them.
  std::vector<std::string> words;
  // Edits a default-constructed train_settings, so a case states only the fields that its words
  // change and every other field has to match its default. A plain function pointer is enough
  // because the lambdas in the table capture nothing.
  void (*expect)(train_settings &);
};

TEST(TrainOptions, GoodCommandLines) {
  // Between them the cases give values as bare positional words, as --name=value and as --name
  // value, and put options before and after the track. Several values sit on the edge of what is
  // accepted: epsilon 0 and 1, a rate of 0, 0 episodes. The refused table holds values just past
  // some of these edges, such as 1.0001.
  const Accepted cases[] = {
      {{"C"}, [](train_settings &e) { e.track = 'C'; }},
      {{"E", "0.01", "0.5", "300"},
       [](train_settings &e) {
         e.track = 'E';
         e.learning_rate = 0.01f;
         e.epsilon = 0.5f;
         e.episodes = 300;
         // The flag is set beside the number because it tells a count that was asked for from the
         // default one; a positional count sets it just as --episodes does.
         e.episodes_given = true;
       }},
      {{"--track=A", "--rate=0", "--epsilon=1", "--episodes=0"},
       [](train_settings &e) {
         e.track = 'A';
         e.learning_rate = 0;
         e.epsilon = 1;
         e.episodes = 0;
         e.episodes_given = true;
       }},
      {{"--track", "B", "--rate", "0.5", "--epsilon", "0", "--episodes", "7"},
       [](train_settings &e) {
         e.track = 'B';
         e.learning_rate = 0.5f;
         e.epsilon = 0;
         e.episodes = 7;
         e.episodes_given = true;
       }},
      {{"--seed=0", "D"},
       [](train_settings &e) {
         e.track = 'D';
         // Only the flag is listed, although the words give a seed. The texts match only if the
         // default seed is 0 as well, which makes seed_given the one trace that --seed=0 leaves.
         e.seed_given = true;
       }},
      {{"--seed", "4294967295", "--max-steps=12", "C"},
       [](train_settings &e) {
         e.track = 'C';
         // 4294967295 is 2^32 - 1, the largest seed taken; the refused table has 4294967296, one
         // more, and -1.
         e.seed = 4294967295u;
         e.seed_given = true;
         e.max_steps = 12;
       }},
      {{"C", "--headless", "--csv=run.csv", "--plot", "run.svg", "--out=nets/x"},
       [](train_settings &e) {
         e.track = 'C';
         e.headless = true;
         e.csv_path = "run.csv";
         e.plot_path = "run.svg";
         e.out_dir = "nets/x";
       }},
      {{"--display", "--eval=10", "C", "0.002"},
       [](train_settings &e) {
         e.track = 'C';
         e.display = true;
         e.eval_episodes = 10;
         // The rate is the second positional word even with options in front of the track: "C" is
         // taken first, then "0.002".
         e.learning_rate = 0.002f;
       }},
      {{"--watch=m.txt,t.txt", "--track=C"},
       [](train_settings &e) {
         e.track = 'C';
         e.watch_main = "m.txt";
         e.watch_target = "t.txt";
       }},
      {{"--init=nets/best_main.txt,nets/best_target.txt", "E", "--max-steps=100"},
       [](train_settings &e) {
         e.track = 'E';
         e.init_main = "nets/best_main.txt";
         e.init_target = "nets/best_target.txt";
         e.max_steps = 100;
       }},
      // options after the positional words, and an unambiguous abbreviation
      {{"C", "0.003", "--head", "--episodes=5"},
       [](train_settings &e) {
         e.track = 'C';
         e.learning_rate = 0.003f;
         // "--head" is enough for --headless because no other option starts that way. A new option
         // beginning with "head" would make it ambiguous and break this case.
         e.headless = true;
         e.episodes = 5;
         e.episodes_given = true;
       }},
      // the learner's options
      {{"C", "--replay=50000", "--batch", "64", "--learn-start=1000", "--train-every=4",
        "--target-sync=2000", "--huber=10", "--double", "--epsilon-decay=0.9999",
        "--epsilon-min=0.02", "--rate-decay=1"},
       [](train_settings &e) {
         e.track = 'C';
         // These four options each leave a flag of their own beside any. Three of them, batch,
         // learn_start and train_every, are refused without --replay. --double is refused without
         // it too, but shows only in double_dqn below.
         e.learner.any = e.learner.replay = e.learner.batch = true;
         e.learner.learn_start = e.learner.train_every = true;
         drive::dqn_settings &d = e.learner.settings;
         d.replay = 50000;
         d.batch = 64;
         d.learn_start = 1000;
         d.train_every = 4;
         d.target_sync = 2000;
         d.huber_delta = 10;
         d.double_dqn = true;
         d.epsilon_decay = 0.9999f;
         d.epsilon_min = 0.02f;
         d.rate_decay = 1;
       }},
      {{"--replay=32", "--huber", "E"},
       [](train_settings &e) {
         e.track = 'E';
         e.learner.any = e.learner.replay = true;
         // A memory of 32 is the smallest that goes without --batch, since the default minibatch
         // is 32 and may not exceed the memory; the refused table shows --replay=8 failing for
         // that reason.
         e.learner.settings.replay = 32;
         // --huber with no value means a bound of 1, and the next word, "E", is still read as the
         // track.
         e.learner.settings.huber_delta = 1;
       }},
      // options of the learner that need no memory
      {{"--huber=0.5", "--target-sync=500", "--epsilon-min=0", "--epsilon-decay=1", "A"},
       [](train_settings &e) {
         e.track = 'A';
         // any is set without replay: these options are accepted with no memory, and any alone is
         // what makes their values appear in the compared text.
         e.learner.any = true;
         e.learner.settings.huber_delta = 0.5f;
         e.learner.settings.target_sync = 500;
         e.learner.settings.epsilon_min = 0;
         e.learner.settings.epsilon_decay = 1;
       }},
      {{"--rate-decay=0.995", "A"},
       [](train_settings &e) {
         e.track = 'A';
         // No rate_decay is set here, so the case passes only if the default settings are
         // described just as those with 0.995 are. Changing that default means adding the field to
         // this case.
         e.learner.any = true;
       }},
      // "--" ends the options
      {{"--seed=3", "--", "A", "0.1"},
       [](train_settings &e) {
         e.seed = 3;
         e.seed_given = true;
         // After "--" the words fill the positional places in their usual order, so "A" is the
         // track and "0.1" the rate.
         e.track = 'A';
         e.learning_rate = 0.1f;
       }},
  };
  for (const Accepted &c : cases) {
    SCOPED_TRACE(joined(c.words));
    // Fresh settings for each case, so nothing that an earlier command line set can carry over
    // into this comparison.
    train_settings s;
    const parse_result r = parse(c.words, s);
    // ASSERT leaves the whole test, not just this round: after a refused case the settings are not
    // worth comparing, and the cases behind it are not run.
    ASSERT_EQ(r.outcome, parse_outcome::run) << r.reason;
    EXPECT_EQ(r.reason, "");
    train_settings expected;
    c.expect(expected);
    EXPECT_EQ(shown(s), shown(expected));
    EXPECT_EQ(s.command_line, "drive_train " + joined(c.words));
  }
}

struct Refused {
  std::vector<std::string> words;
  // The whole reason is compared, not a part of it, so rewording a message in the parser means
  // changing it here too.
  const char *reason;
};

TEST(TrainOptions, BadCommandLinesAreRefusedWithTheirReason) {
  // Each case is built so that one particular rule refuses it. {"--seed", "C"} shows that an
  // option needing a value takes the next word, whatever it is, so the complaint is about the seed
  // and not about a missing track. --batch=4097 comes with a memory of 10000, so that the limit of
  // 4096 refuses it and not the memory's size. "--e=1" fails because --epsilon, --episodes and
  // --eval all begin with it.
  const Refused cases[] = {
      {{}, "no track given"},
      {{"--headless"}, "no track given"},
      {{"F"}, "no such track: F"},
      {{"c"}, "no such track: c"},
      {{"CC"}, "no such track: CC"},
      {{"--track="}, "no such track: "},
      {{"C", "x"}, "not a learning rate: x"},
      {{"C", "-0.1"}, "not a learning rate: -0.1"},
      {{"C", "nan"}, "not a learning rate: nan"},
      {{"C", "inf"}, "not a learning rate: inf"},
      {{"C", "1e39"}, "not a learning rate: 1e39"},
      {{"--rate=0.1x", "C"}, "not a learning rate: 0.1x"},
      {{"--rate", "-1", "C"}, "not a learning rate: -1"},
      {{"C", "0.001", "-1"}, "not an exploration threshold: -1"},
      {{"C", "0.001", "2"}, "not an exploration threshold: 2"},
      {{"--epsilon=1.0001", "C"}, "not an exploration threshold: 1.0001"},
      {{"C", "0.001", "0.5", "1e3"}, "not a number of episodes: 1e3"},
      {{"C", "0.001", "0.5", "-1"}, "not a number of episodes: -1"},
      {{"C", "0.001", "0.5", "99999999999999999999999"},
       "not a number of episodes: 99999999999999999999999"},
      {{"C", "0.001", "0.5", "1", "extra"}, "too many arguments: extra"},
      {{"--max-steps=0", "C"}, "not a step count: 0"},
      {{"--max-steps=ten", "C"}, "not a step count: ten"},
      {{"--seed=-1", "C"}, "not a seed: -1"},
      {{"--seed=4294967296", "C"}, "not a seed: 4294967296"},
      {{"--seed", "C"}, "not a seed: C"},
      {{"C", "--seed"}, "no value given to --seed"},
      {{"--eval=0", "C"}, "not a number of evaluation episodes: 0"},
      {{"--watch=main.txt", "C"}, "not two network files MAIN,TARGET: main.txt"},
      {{"--watch=,t", "C"}, "not two network files MAIN,TARGET: ,t"},
      {{"--watch=a,b,c", "C"}, "not two network files MAIN,TARGET: a,b,c"},
      {{"--init=main.txt", "C"}, "not two network files MAIN,TARGET: main.txt"},
      {{"--init=m,", "C"}, "not two network files MAIN,TARGET: m,"},
      {{"--init=m,t", "--watch=m,t", "C"}, "--watch trains nothing: --init does not apply"},
      {{"--init=m,t", "--init=m,t", "C"}, "--init given twice"},
      {{"--csv=", "C"}, "no file name: "},
      {{"--out=", "C"}, "no folder name: "},
      {{"C", "--track=E"}, "--track given twice"},
      {{"--rate=0.1", "C", "0.2"}, "the rate given twice"},
      {{"--seed=1", "--seed=2", "C"}, "--seed given twice"},
      {{"--headless", "--display", "C"}, "--headless and --display exclude each other"},
      {{"--watch=m,t", "--csv=a.csv", "C"},
       "--watch trains nothing: --csv, --plot and --out do not apply"},
      {{"--watch=m,t", "--out=nets", "C"},
       "--watch trains nothing: --csv, --plot and --out do not apply"},
      {{"--colour", "C"}, "unknown or ambiguous option: --colour"},
      {{"--e=1", "C"}, "unknown or ambiguous option: --e=1"},
      {{"-x", "C"}, "unknown or ambiguous option: -x"},
      {{"--headless=yes", "C"}, "unknown or ambiguous option: --headless=yes"},
      // the learner's options
      {{"--replay=0", "C"}, "not a memory size (1 to 10000000): 0"},
      {{"--replay=10000001", "C"}, "not a memory size (1 to 10000000): 10000001"},
      {{"--replay=1e3", "C"}, "not a memory size (1 to 10000000): 1e3"},
      {{"C", "--replay"}, "no value given to --replay"},
      {{"--replay=100", "--batch=0", "C"}, "not a minibatch size (1 to 4096): 0"},
      {{"--replay=10000", "--batch=4097", "C"}, "not a minibatch size (1 to 4096): 4097"},
      {{"--replay=100", "--learn-start=-1", "C"}, "not a step count: -1"},
      {{"--replay=100", "--train-every=0", "C"}, "not a step interval: 0"},
      {{"--target-sync=0", "C"}, "not a step interval: 0"},
      {{"--huber=0", "C"}, "not a clipping bound above 0: 0"},
      {{"--huber=-1", "C"}, "not a clipping bound above 0: -1"},
      {{"--huber=inf", "C"}, "not a clipping bound above 0: inf"},
      {{"--double=1", "C"}, "unknown or ambiguous option: --double=1"},
      {{"--epsilon-decay=0", "C"}, "not a decay factor (above 0, at most 1): 0"},
      {{"--epsilon-decay=1.01", "C"}, "not a decay factor (above 0, at most 1): 1.01"},
      {{"--epsilon-min=-0.1", "C"}, "not an exploration threshold: -0.1"},
      {{"--rate-decay=nan", "C"}, "not a decay factor (above 0, at most 1): nan"},
      {{"--rate-decay=0.9x", "C"}, "not a decay factor (above 0, at most 1): 0.9x"},
      {{"--replay=10", "--replay=20", "C"}, "--replay given twice"},
      {{"--batch=32", "C"}, "--batch needs --replay: it acts on minibatches of the memory"},
      {{"--double", "C"}, "--double needs --replay: it acts on minibatches of the memory"},
      {{"--learn-start=5", "C"},
       "--learn-start needs --replay: it acts on minibatches of the memory"},
      {{"--train-every=2", "C"},
       "--train-every needs --replay: it acts on minibatches of the memory"},
      {{"--replay=16", "--batch=17", "C"}, "--batch=17 is larger than the memory (--replay=16)"},
      {{"--replay=8", "C"},
       "the minibatch of 32 is larger than the memory (--replay=8): give a smaller --batch"},
  };
  for (const Refused &c : cases) {
    SCOPED_TRACE(joined(c.words));
    train_settings s;
    const parse_result r = parse(c.words, s);
    // EXPECT lets the loop go on, so one run reports every case whose outcome or reason is off.
    EXPECT_EQ(r.outcome, parse_outcome::refused);
    EXPECT_EQ(r.reason, c.reason);
  }
}

// -h and --version are answered as soon as they are read; what follows them is not looked at.
TEST(TrainOptions, HelpAndVersionEndTheParse) {
  // The first element spells out its type because the list's element type is deduced from it; the
  // bare braces after it give the compiler nothing to deduce from.
  for (const std::vector<std::string> &words :
       {std::vector<std::string>{"-h"}, {"--help"}, {"C", "--help", "--bogus"}, {"--hel"}}) {
    SCOPED_TRACE(joined(words));
    train_settings s;
    // "--bogus" behind --help must not turn the answer into a refusal, and "-h" alone must not
    // fail for want of a track.
    EXPECT_EQ(parse(words, s).outcome, parse_outcome::help);
  }
  train_settings s;
  EXPECT_EQ(parse({"--version"}, s).outcome, parse_outcome::version);
  // rfind with position 0 can match only at the very start, so this asks whether the text begins
  // with the program's name and a space.
  EXPECT_EQ(drive::train_version().rfind("drive_train ", 0), 0u);
}

TEST(TrainOptions, UsageNamesEveryOptionAndThePositionalForm) {
  const std::string usage = drive::train_usage();
  EXPECT_EQ(usage.rfind("usage: drive_train [options] [TRACK [RATE [EPSILON [EPISODES]]]]\n", 0),
            0u);
  // The names are searched for with their value placeholders, so renaming a placeholder in the
  // usage fails here as well. A new option has to be added by hand, since the list is not drawn
  // from the parser. NO_COLOR is an environment variable, not an option.
  for (const char *name : {"--track=T",           "--rate=R",           "--epsilon=E",
                           "--episodes=N",        "--max-steps=N",      "--seed=S",
                           "--headless",          "--display",          "--csv=FILE",
                           "--plot=FILE.svg",     "--out=DIR",          "--eval=N",
                           "--watch=MAIN,TARGET", "--init=MAIN,TARGET", "--replay=N",
                           "--batch=B",           "--learn-start=S",    "--train-every=K",
                           "--target-sync=C",     "--huber[=D]",        "--double",
                           "--epsilon-decay=F",   "--epsilon-min=F",    "--rate-decay=F",
                           "-h, --help",          "--version",          "NO_COLOR"})
    EXPECT_NE(usage.find(name), std::string::npos) << name;
  // every line fits a terminal of 100 columns
  size_t from = 0;
  // The step sets from to the character after the newline just found and searches on from there,
  // so at - from is the line's length without its newline. With newlines at 10 and 25, the lengths
  // are 10 - 0 = 10 and 25 - 11 = 14.
  for (size_t at = usage.find('\n'); at != std::string::npos; at = usage.find('\n', from = at + 1))
    EXPECT_LE(at - from, 100u) << usage.substr(from, at - from);
}

// A second parse in the same process starts afresh (getopt keeps its place in globals).
TEST(TrainOptions, ParsesAgainFromTheStart) {
  train_settings first;
  // The first parse has to end in a refusal, with the scan stopped partway through its words; that
  // is the state the second parse must not inherit.
  ASSERT_EQ(parse({"--seed=1", "C", "--bogus"}, first).outcome, parse_outcome::refused);
  train_settings again;
  const parse_result r = parse({"--seed=2", "E"}, again);
  ASSERT_EQ(r.outcome, parse_outcome::run) << r.reason;
  // A scan resumed where the first one stopped would skip "--seed=2"; both this seed and the track
  // below come out right only if reading begins at the first word.
  EXPECT_EQ(again.seed, 2u);
  EXPECT_EQ(again.track, 'E');
}

TEST(TrainOptions, CommandLineIsQuotedForTheShell) {
  const char *words[] = {"drive_train", "--csv=a b.csv", "it's", "C", ""};
  char *argv[5];
  // argv is an array of char * while literals are const, hence the cast. It holds good only as
  // long as the called function just reads the words, as writing to a literal is undefined
  // behaviour.
  for (int k = 0; k < 5; ++k) argv[k] = const_cast<char *>(words[k]);
  // A word with a space is quoted as a whole, option name included, and an empty word becomes ''
  // so that it is not lost. Inside single quotes the shell has no escape, so an apostrophe closes
  // the quote, stands as \' and opens it again: it's becomes 'it'\''s'. Plain words such as C stay
  // bare.
  EXPECT_EQ(drive::shell_command_line(5, argv), "drive_train '--csv=a b.csv' 'it'\\''s' C ''");
}

}  // namespace
