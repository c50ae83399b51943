// The learner's settings in force, as the run's records describe them, and the options of the
// levers that make learning settle: what they set, and the one-line reasons bad ones get.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/options_fixture.h"
#include "train/dqn_options.h"
#include "train/options.h"

namespace {

using drive::dqn_settings;

// One row of the table below: what is the case's label and, with its spaces replaced, the end of
// its test name; settings builds the input and text is the description expected for it.
struct Described {
  const char *what;
  // A plain function pointer, so a row can hold a lambda only if it captures nothing. The settings
  // are built when the test body calls it, starting from the defaults.
  dqn_settings (*settings)();
  const char *text;
};

// GoogleTest finds this overload through the argument's namespace when it prints a parameter.
// Without it the struct would be shown as raw bytes, which here are mostly pointer values.
void PrintTo(const Described &c, std::ostream *os) { *os << c.what; }

// Empty because the fixture has no setup of its own; it only gives the test body GetParam().
class DescribeSettings : public ::testing::TestWithParam<Described> {};

// The whole text is compared, so the order of the words, the spacing and the way numbers are
// written are all part of what is expected. Changing any of them in the description means changing
// the rows below.
TEST_P(DescribeSettings, NamesWhatIsInForce) {
  EXPECT_EQ(drive::describe_dqn_settings(GetParam().settings()), GetParam().text);
}

// Each row becomes a test of its own, named by the lambda given as the last argument. Fields a row
// leaves alone keep the defaults of dqn_settings, so a changed default shows up in several rows at
// once.
INSTANTIATE_TEST_SUITE_P(
    Settings, DescribeSettings,
    ::testing::Values(
        Described{"defaults", [] { return dqn_settings{}; },
                  "online epsilon-decay=0.995 epsilon-min=0.01 rate-decay=0.995"},
        Described{"replay",
                  [] {
                    // A replay size alone turns the opening word from online to replay=1000 and
                    // brings in the batch, learn-start and train-every, which the online
                    // description above leaves out.
                    dqn_settings s;
                    s.replay = 1000;
                    return s;
                  },
                  "replay=1000 batch=32 learn-start=32 train-every=1 epsilon-decay=0.995 "
                  "epsilon-min=0.01 rate-decay=0.995"},
        Described{"everything",
                  [] {
                    // Numbers are written in short form: 0.9999f has no exact binary value, yet
                    // the text expected is 0.9999. Double learning appears as a bare word with no
                    // value, and a rate decay of 1 is still written out.
                    dqn_settings s;
                    s.replay = 50000;
                    s.batch = 64;
                    s.learn_start = 1000;
                    s.train_every = 4;
                    s.target_sync = 2000;
                    s.huber_delta = 10;
                    s.double_dqn = true;
                    s.epsilon_decay = 0.9999f;
                    s.epsilon_min = 0.02f;
                    s.rate_decay = 1;
                    return s;
                  },
                  "replay=50000 batch=64 learn-start=1000 train-every=4 target-sync=2000 huber=10 "
                  "double epsilon-decay=0.9999 epsilon-min=0.02 rate-decay=1"},
        Described{"learn start raised to the batch",
                  [] {
                    // A learn start of 3 is below the batch of 8, and the text says learn-start=8:
                    // the description gives the value in force, not the one that was set.
                    dqn_settings s;
                    s.replay = 100;
                    s.batch = 8;
                    s.learn_start = 3;
                    return s;
                  },
                  "replay=100 batch=8 learn-start=8 train-every=1 epsilon-decay=0.995 "
                  "epsilon-min=0.01 rate-decay=0.995"},
        Described{"online with its own sync and huber",
                  [] {
                    // Without replay, the target sync and the huber bound are still described,
                    // while batch, learn-start and train-every stay out. An epsilon minimum of 0
                    // is a real value here and is written as epsilon-min=0.
                    dqn_settings s;
                    s.target_sync = 500;
                    s.huber_delta = 0.5f;
                    s.epsilon_min = 0;
                    return s;
                  },
                  "online target-sync=500 huber=0.5 epsilon-decay=0.995 epsilon-min=0 "
                  "rate-decay=0.995"},
        Described{"the levers",
                  [] {
                    // The levers follow the basic words and replace none of them: epsilon-decay
                    // and rate-decay are still listed beside the two schedules. The final epsilon
                    // of 0 is written because its schedule is set, 1e-5f reads 1e-05, and
                    // epsilon_fraction appears under its option's name, epsilon-until.
                    dqn_settings s;
                    s.replay = 1000;
                    s.tau = 0.005f;
                    s.n_step = 3;
                    s.reward_scale = 0.01f;
                    s.clip_norm = 10;
                    s.rate_schedule = drive::anneal::cosine;
                    s.rate_final = 1e-5f;
                    s.epsilon_schedule = drive::anneal::linear;
                    s.epsilon_final = 0;
                    s.epsilon_fraction = 0.25f;
                    return s;
                  },
                  "replay=1000 batch=32 learn-start=32 train-every=1 epsilon-decay=0.995 "
                  "epsilon-min=0.01 rate-decay=0.995 tau=0.005 n-step=3 reward-scale=0.01 "
                  "clip-norm=10 rate-schedule=cosine rate-final=1e-05 epsilon-schedule=linear "
                  "epsilon-final=0 epsilon-until=0.25"},
        Described{"adam at its defaults",
                  [] {
                    // Only the kind is set, yet beta1, beta2 and the epsilon are described with
                    // numbers: those not given are filled in from the kind's defaults before they
                    // are written.
                    dqn_settings s;
                    s.replay = 1000;
                    s.optimizer = NEURONS_OPTIMIZER_ADAM;
                    return s;
                  },
                  "replay=1000 batch=32 learn-start=32 train-every=1 epsilon-decay=0.995 "
                  "epsilon-min=0.01 rate-decay=0.995 optimizer=adam beta1=0.9 beta2=0.999 "
                  "optimizer-epsilon=1e-08"},
        Described{"momentum and rmsprop with their numbers",
                  [] {
                    dqn_settings s;
                    s.replay = 1000;
                    s.optimizer = NEURONS_OPTIMIZER_MOMENTUM;
                    s.beta1 = 0.5;
                    s.beta2 = 0.25;  // not momentum's: not described
                    return s;
                  },
                  "replay=1000 batch=32 learn-start=32 train-every=1 epsilon-decay=0.995 "
                  "epsilon-min=0.01 rate-decay=0.995 optimizer=momentum beta1=0.5"}),
    [](const auto &info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter's name, and the
      // names must differ. Only spaces are replaced here, so a new label must avoid hyphens and
      // other punctuation. For example, "the levers" becomes the_levers.
      std::string name = info.param.what;
      for (char &ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

using options_testing::parse;
using options_testing::parse_outcome;
using options_testing::train_settings;

// Four parses, each into fresh settings: all the levers at once, the widths alone, replay with no
// lever, and a preset with levers beside it.
TEST(LeverOptions, SetTheLearnersLeversTheBudgetAndTheHiddenLayers) {
  train_settings s;
  const auto r = parse({"C", "--replay=1000", "--batch=8", "--tau=0.01", "--n-step=3",
                        "--reward-scale=0.01", "--clip-norm=10", "--rate-schedule=cosine",
                        "--rate-final=0.00001", "--epsilon-schedule=linear",
                        "--epsilon-final=0", "--epsilon-until=0.25", "--max-steps=5000",
                        "--hidden=64,32,16"},
                       s);
  // Stops here with the parser's own reason if the line is refused, since the settings checked
  // below would then mean nothing.
  ASSERT_EQ(r.outcome, parse_outcome::run) << r.reason;
  const dqn_settings &d = s.learner.settings;
  // Exact comparison of floats: it holds because the option's text must end up as the same float
  // as the literal. A parser that rounded differently would fail here.
  EXPECT_EQ(d.tau, 0.01f);
  EXPECT_EQ(d.n_step, 3u);
  EXPECT_EQ(d.reward_scale, 0.01f);
  EXPECT_EQ(d.clip_norm, 10.0f);
  EXPECT_EQ(d.rate_schedule, drive::anneal::cosine);
  EXPECT_EQ(d.rate_final, 0.00001f);
  EXPECT_EQ(d.epsilon_schedule, drive::anneal::linear);
  EXPECT_EQ(d.epsilon_final, 0.0f);
  EXPECT_EQ(d.epsilon_fraction, 0.25f);
  // The value of --max-steps must also reach the learner's settings, because the schedules run
  // over the run's steps; without --max-steps a schedule is refused.
  EXPECT_EQ(d.budget, 5000u);
  // The widths are kept in the order they were written.
  EXPECT_EQ(s.learner.hidden, (std::vector<size_t>{64, 32, 16}));
  // the widths alone change no learner: the run stays the agent's own online one
  train_settings wide;
  // Accepted without --replay, unlike the levers that act on minibatches.
  ASSERT_EQ(parse({"E", "--hidden=64,64"}, wide).outcome, parse_outcome::run);
  EXPECT_FALSE(wide.learner.any);
  EXPECT_EQ(wide.learner.hidden, (std::vector<size_t>{64, 64}));
  train_settings plain;
  ASSERT_EQ(parse({"E", "--replay=100"}, plain).outcome, parse_outcome::run);
  // With no lever given, each stays at a value that changes nothing or marks it as off. A tau of 0
  // cannot come from the command line, where it is refused, so it can only mean not given; one
  // step and a scale of 1 leave the rewards as they are.
  EXPECT_TRUE(plain.learner.hidden.empty());
  EXPECT_EQ(plain.learner.settings.tau, 0.0f);
  EXPECT_EQ(plain.learner.settings.n_step, 1u);
  EXPECT_EQ(plain.learner.settings.reward_scale, 1.0f);
  EXPECT_EQ(plain.learner.settings.rate_schedule, drive::anneal::none);
  // a preset takes the levers beside it
  train_settings preset;
  // There is no --replay on this line, though a lone --tau is refused for lack of it in the table
  // further down: the preset meets that need.
  ASSERT_EQ(parse({"E", "--preset=drive", "--tau=0.01", "--n-step=2"}, preset).outcome,
            parse_outcome::run);
  EXPECT_EQ(preset.learner.settings.tau, 0.01f);
  EXPECT_EQ(preset.learner.settings.n_step, 2u);
}

// Covers two stages: parsing records only what was given, with -1 for the rest, and
// optimizer_settings_of then fills the gaps from the library's defaults.
TEST(LeverOptions, TheOptimizerAndItsNumbersAreOffUnlessGiven) {
  train_settings plain;
  ASSERT_EQ(parse({"E", "--replay=100"}, plain).outcome, parse_outcome::run);
  EXPECT_EQ(plain.learner.settings.optimizer, -1);
  struct Given {
    std::vector<std::string> words;
    int kind;
    // Here -1 stands for a number not given. Zero could not serve, since --beta1=0 is a valid
    // choice, as the momentum row shows, while negative decays are refused on the command line.
    double beta1, beta2, epsilon;
  };
  // Each kind is given just the numbers it takes: none for sgd, beta1 for momentum, beta2 and the
  // epsilon for rmsprop, all three for adam. The refusals below try numbers that do not belong to
  // a kind.
  const Given cases[] = {
      {{"--optimizer=sgd"}, NEURONS_OPTIMIZER_SGD, -1, -1, -1},
      {{"--optimizer=momentum", "--beta1=0"}, NEURONS_OPTIMIZER_MOMENTUM, 0, -1, -1},
      {{"--optimizer=rmsprop", "--beta2=0.95", "--optimizer-epsilon=1e-6"},
       NEURONS_OPTIMIZER_RMSPROP, -1, 0.95, 1e-6},
      {{"--optimizer=adam", "--beta1=0.5", "--beta2=0.99", "--optimizer-epsilon=0.01"},
       NEURONS_OPTIMIZER_ADAM, 0.5, 0.99, 0.01},
  };
  for (const Given &c : cases) {
    SCOPED_TRACE(c.words[0]);
    // The optimizer is refused without --replay, so each case starts from a line that has it.
    std::vector<std::string> words = {"E", "--replay=100"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    train_settings s;
    const auto r = parse(words, s);
    ASSERT_EQ(r.outcome, parse_outcome::run) << r.reason;
    EXPECT_EQ(s.learner.settings.optimizer, c.kind);
    // These are compared as doubles. Passing 0.95 through a float on the way would give about
    // 0.94999999 and fail.
    EXPECT_EQ(s.learner.settings.beta1, c.beta1);
    EXPECT_EQ(s.learner.settings.beta2, c.beta2);
    EXPECT_EQ(s.learner.settings.optimizer_epsilon, c.epsilon);
  }
  // what the learner gives the library: the kind's defaults but for the numbers given, its
  // clipping, and main's rate
  dqn_settings d;
  // beta1 and the epsilon are left unset on purpose, so that both paths are seen: a number given
  // and a number defaulted.
  d.optimizer = NEURONS_OPTIMIZER_ADAM;
  d.beta2 = 0.9;
  d.clip_norm = 2.5f;
  // 0.125 and 2.5 are exact in binary, so the checks below hold after a float is widened to
  // double; 0.1f would not equal 0.1.
  const neurons_optimizer_settings o = drive::optimizer_settings_of(d, 0.125f);
  // The defaults are asked of the library instead of being written here, so this test follows if
  // they change.
  const neurons_optimizer_settings adam = neurons_optimizer_defaults(NEURONS_OPTIMIZER_ADAM);
  EXPECT_EQ(o.kind, NEURONS_OPTIMIZER_ADAM);
  EXPECT_EQ(o.learning_rate, 0.125);
  EXPECT_EQ(o.momentum, adam.momentum);
  // beta2 arrives under the library's name decay and replaces the default.
  EXPECT_EQ(o.decay, 0.9);
  EXPECT_EQ(o.epsilon, adam.epsilon);
  EXPECT_EQ(o.clip_norm, 2.5);
  EXPECT_EQ(o.weight_decay, 0.0);
}

// Each row is a whole command line that must be refused with exactly this one reason.
TEST(LeverOptions, BadValuesAndCombinationsAreRefusedWithAReason) {
  struct Refused {
    std::vector<std::string> words;
    // The offending value is quoted as it was typed, so an empty one, as in --rate-schedule=,
    // leaves the reason ending in a colon and a space.
    const char *reason;
  };
  // Rows with a bad value carry what the option otherwise needs, mostly --replay=100, so that a
  // missing companion is not what gets reported. Where a row breaks two rules, it also fixes which
  // one is named: --epsilon-final=1.5 has no --max-steps beside it, yet the value is reported. The
  // nan rows matter because comparisons with nan are false, so a check written as "below or above
  // the limits" would let it through.
  const Refused cases[] = {
      {{"C", "--replay=100", "--tau=0"}, "not an averaging step (above 0, at most 1): 0"},
      {{"C", "--replay=100", "--tau=1.5"}, "not an averaging step (above 0, at most 1): 1.5"},
      {{"C", "--replay=100", "--tau=nan"}, "not an averaging step (above 0, at most 1): nan"},
      {{"C", "--replay=100", "--n-step=0"}, "not a number of steps (1 to 100): 0"},
      {{"C", "--replay=100", "--n-step=101"}, "not a number of steps (1 to 100): 101"},
      {{"C", "--replay=100", "--n-step=2.5"}, "not a number of steps (1 to 100): 2.5"},
      {{"C", "--replay=100", "--reward-scale=0"}, "not a scale above 0: 0"},
      {{"C", "--replay=100", "--reward-scale=-1"}, "not a scale above 0: -1"},
      {{"C", "--replay=100", "--reward-scale=inf"}, "not a scale above 0: inf"},
      {{"C", "--replay=100", "--clip-norm=0"}, "not a norm above 0: 0"},
      {{"C", "--replay=100", "--clip-norm=x"}, "not a norm above 0: x"},
      {{"C", "--replay=100", "--rate-schedule=step"}, "not a schedule (linear or cosine): step"},
      {{"C", "--replay=100", "--rate-schedule="}, "not a schedule (linear or cosine): "},
      {{"C", "--replay=100", "--rate-schedule=linear", "--rate-final=-1", "--max-steps=9"},
       "not a learning rate: -1"},
      {{"C", "--replay=100", "--epsilon-schedule=cos"}, "not a schedule (linear or cosine): cos"},
      {{"C", "--replay=100", "--epsilon-schedule=linear", "--epsilon-final=1.5"},
       "not an exploration threshold: 1.5"},
      {{"C", "--replay=100", "--epsilon-schedule=linear", "--epsilon-until=0"},
       "not a fraction (above 0, at most 1): 0"},
      {{"C", "--hidden=0"}, "not hidden layer widths (1 to 4 of 1 to 1024, by commas): 0"},
      {{"C", "--hidden=64,"}, "not hidden layer widths (1 to 4 of 1 to 1024, by commas): 64,"},
      {{"C", "--hidden=,64"}, "not hidden layer widths (1 to 4 of 1 to 1024, by commas): ,64"},
      {{"C", "--hidden=1025"}, "not hidden layer widths (1 to 4 of 1 to 1024, by commas): 1025"},
      {{"C", "--hidden=8,8,8,8,8"},
       "not hidden layer widths (1 to 4 of 1 to 1024, by commas): 8,8,8,8,8"},
      {{"C", "--hidden=64 64"},
       "not hidden layer widths (1 to 4 of 1 to 1024, by commas): 64 64"},
      // the levers act on minibatches
      {{"C", "--tau=0.01"}, "--tau needs --replay: it acts on minibatches of the memory"},
      {{"C", "--n-step=3"}, "--n-step needs --replay: it acts on minibatches of the memory"},
      {{"C", "--clip-norm=5", "--tau=0.1"},
       "--clip-norm needs --replay: it acts on minibatches of the memory"},
      {{"C", "--reward-scale=2"},
       "--reward-scale needs --replay: it acts on minibatches of the memory"},
      {{"C", "--rate-schedule=linear", "--max-steps=10"},
       "--rate-schedule needs --replay: it acts on minibatches of the memory"},
      // a schedule's end needs the schedule, and the schedule a budget
      {{"C", "--replay=100", "--rate-final=0"},
       "--rate-final needs --rate-schedule: it is where the schedule ends"},
      {{"C", "--replay=100", "--epsilon-final=0"},
       "--epsilon-final needs --epsilon-schedule: it is where the schedule ends"},
      {{"C", "--replay=100", "--epsilon-until=0.5"},
       "--epsilon-until needs --epsilon-schedule: it is where the schedule ends"},
      {{"C", "--replay=100", "--rate-schedule=linear"},
       "--rate-schedule needs --max-steps: the schedule runs over the run's steps"},
      {{"C", "--replay=100", "--epsilon-schedule=cosine"},
       "--epsilon-schedule needs --max-steps: the schedule runs over the run's steps"},
      {{"C", "--replay=100", "--tau=0.1", "--tau=0.2"}, "--tau given twice"},
      {{"C", "--optimizer=adam"}, "--optimizer needs --replay: it acts on minibatches of the memory"},
      {{"C", "--replay=100", "--optimizer=Adam"},
       "not an optimizer (sgd, momentum, rmsprop or adam): Adam"},
      {{"C", "--replay=100", "--optimizer="}, "not an optimizer (sgd, momentum, rmsprop or adam): "},
      {{"C", "--replay=100", "--optimizer=adam", "--beta1=1"}, "not a decay (0 to below 1): 1"},
      {{"C", "--replay=100", "--optimizer=adam", "--beta1=-0.1"}, "not a decay (0 to below 1): -0.1"},
      {{"C", "--replay=100", "--optimizer=adam", "--beta2=nan"}, "not a decay (0 to below 1): nan"},
      {{"C", "--replay=100", "--optimizer=adam", "--beta2=0.9x"}, "not a decay (0 to below 1): 0.9x"},
      {{"C", "--replay=100", "--optimizer=adam", "--optimizer-epsilon=0"},
       "not an epsilon above 0: 0"},
      {{"C", "--replay=100", "--optimizer=adam", "--optimizer-epsilon=inf"},
       "not an epsilon above 0: inf"},
      {{"C", "--replay=100", "--beta1=0.5"}, "--beta1 needs --optimizer: it is one of its numbers"},
      {{"C", "--replay=100", "--optimizer-epsilon=1e-4"},
       "--optimizer-epsilon needs --optimizer: it is one of its numbers"},
      {{"C", "--replay=100", "--optimizer=sgd", "--beta1=0.5"},
       "--beta1 is not a number of --optimizer=sgd"},
      {{"C", "--replay=100", "--optimizer=momentum", "--beta1=0.5", "--beta2=0.5"},
       "--beta2 is not a number of --optimizer=momentum"},
      {{"C", "--replay=100", "--optimizer=rmsprop", "--beta1=0.5"},
       "--beta1 is not a number of --optimizer=rmsprop"},
      {{"C", "--replay=100", "--optimizer=momentum", "--optimizer-epsilon=1e-4"},
       "--optimizer-epsilon is not a number of --optimizer=momentum"},
      {{"C", "--members=0"}, "not a number of members (1 to 64): 0"},
      {{"C", "--members=65"}, "not a number of members (1 to 64): 65"},
      {{"C", "--members=2"},
       "--members needs --eval-every: the members' best-evaluation pairs are compared"},
      {{"C", "--members=2", "--watch=m,t"}, "--watch trains nothing: --members does not apply"},
  };
  // Settings are new for each row, so nothing parsed from one line can affect the next.
  for (const Refused &c : cases) {
    std::string line;
    for (const std::string &w : c.words) line += w + " ";
    // Shows the joined command line with a failure; otherwise the rows could not be told apart, as
    // they share one test.
    SCOPED_TRACE(line);
    train_settings s;
    const auto r = parse(c.words, s);
    // Not an ASSERT, so a failing row still has its reason compared and the rows after it still
    // run.
    EXPECT_EQ(r.outcome, parse_outcome::refused);
    EXPECT_EQ(r.reason, c.reason);
  }
}

}  // namespace
