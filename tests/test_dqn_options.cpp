// The learner's options: good and bad values of each, the combinations refused, and the settings
// they describe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dqn_options.h"

namespace {

using drive::check_dqn_options;
using drive::dqn_options;
using drive::read_dqn_option;

// Drives the learner's option reader through a table of command lines and compares the outcome
// with exact text. Each row lists options in the order they are read; the test reads them one by
// one into a fresh options object, then checks the combination, and the resulting reason must
// equal the row's. A row with an empty reason must also match the description of its settings word
// for word. A refusal while reading ends the row before the combination check, so a row tests one
// stage or the other. A separate test walks the option table and looks for each name in the usage
// text.
struct Given {
  const char *name;
  const char *value;  // null: none given
};

// One row of the table. The position of the entries in given matters, since reading stops at the
// first one refused. For a refused row described is left empty and is not compared.
struct OptionsCase {
  const char *what;
  std::vector<Given> given;
  std::string reason;     // empty: accepted, combination included
  std::string described;  // the settings in force when accepted
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter, so a
// failure shows the row's words and not a dump of the struct's bytes.
void PrintTo(const OptionsCase &c, std::ostream *os) { *os << c.what; }

class DqnOptions : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(DqnOptions, AreReadCheckedAndDescribed) {
  const OptionsCase c = GetParam();
  // A new object for each row, so options that the row doesn't give keep their defaults and
  // nothing carries over from another row.
  dqn_options o;
  std::string reason;
  bool read = true;
  // Stops at the first refusal, which leaves that option's message in reason; reading on could
  // replace it.
  for (const Given &g : c.given)
    if (!read_dqn_option(g.name, g.value, o, reason)) {
      read = false;
      break;
    }
  // The combination is checked only when every option was read, because the assignment would
  // overwrite the reader's message. In "batch of none", replay is 10 and batch is 0: the expected
  // text is the range message for --batch, not one about the memory's size.
  if (read) reason = check_dqn_options(o);
  EXPECT_EQ(reason, c.reason);
  // Settings are compared only for rows meant to be accepted; a refused row has no settings in
  // force to describe.
  if (c.reason.empty()) {
    EXPECT_EQ(drive::describe_dqn_settings(o.settings), c.described);
  }
}

// The tail of the description when no decay option is given. The leading space joins it to what
// comes before, as in "online epsilon-decay=0.995 ...". Rows that set a decay spell out the whole
// line instead, and a changed default must be changed here and in those rows.
const char *const kDecays = " epsilon-decay=0.995 epsilon-min=0.01 rate-decay=0.995";

// Several rows sit on either side of a limit: with replay=16, batch=16 is accepted and 17 refused.
// Others show derived values: batch=8 with learn-start=0 is described as learn-start=8, and
// replay=1000 alone gives batch=32 and learn-start=32.
INSTANTIATE_TEST_SUITE_P(
    Lines, DqnOptions,
    ::testing::Values(
        OptionsCase{"none", {}, "", std::string("online") + kDecays},
        OptionsCase{"replay alone",
                    {{"replay", "1000"}},
                    "",
                    std::string("replay=1000 batch=32 learn-start=32 train-every=1") + kDecays},
        OptionsCase{"all of them",
                    {{"replay", "50000"},
                     {"batch", "64"},
                     {"learn-start", "1000"},
                     {"train-every", "4"},
                     {"target-sync", "2000"},
                     {"huber", "10"},
                     {"double", nullptr},
                     {"epsilon-decay", "0.9999"},
                     {"epsilon-min", "0.02"},
                     {"rate-decay", "1"}},
                    "",
                    "replay=50000 batch=64 learn-start=1000 train-every=4 target-sync=2000 "
                    "huber=10 double epsilon-decay=0.9999 epsilon-min=0.02 rate-decay=1"},
        OptionsCase{"learn start below the batch",
                    {{"replay", "100"}, {"batch", "8"}, {"learn-start", "0"}},
                    "",
                    std::string("replay=100 batch=8 learn-start=8 train-every=1") + kDecays},
        OptionsCase{"huber without a bound",
                    {{"huber", nullptr}},
                    "",
                    std::string("online huber=1") + kDecays},
        OptionsCase{"online with its own sync",
                    {{"target-sync", "500"}, {"epsilon-min", "0"}},
                    "",
                    "online target-sync=500 epsilon-decay=0.995 epsilon-min=0 rate-decay=0.995"},
        OptionsCase{"batch equal to the memory",
                    {{"replay", "16"}, {"batch", "16"}},
                    "",
                    std::string("replay=16 batch=16 learn-start=16 train-every=1") + kDecays},
        OptionsCase{"batch larger than the memory",
                    {{"replay", "16"}, {"batch", "17"}},
                    "--batch=17 is larger than the memory (--replay=16)",
                    ""},
        OptionsCase{"default batch larger than the memory",
                    {{"replay", "8"}},
                    "the minibatch of 32 is larger than the memory (--replay=8): give a smaller "
                    "--batch",
                    ""},
        OptionsCase{"batch without replay",
                    {{"batch", "32"}},
                    "--batch needs --replay: it acts on minibatches of the memory",
                    ""},
        OptionsCase{"double without replay",
                    {{"double", nullptr}},
                    "--double needs --replay: it acts on minibatches of the memory",
                    ""},
        OptionsCase{"learn start without replay",
                    {{"learn-start", "10"}},
                    "--learn-start needs --replay: it acts on minibatches of the memory",
                    ""},
        OptionsCase{"train every without replay",
                    {{"train-every", "2"}},
                    "--train-every needs --replay: it acts on minibatches of the memory",
                    ""},
        OptionsCase{"replay of none",
                    {{"replay", "0"}},
                    "--replay=0: a number of steps from 1 to 10000000",
                    ""},
        OptionsCase{"replay too large",
                    {{"replay", "10000001"}},
                    "--replay=10000001: a number of steps from 1 to 10000000",
                    ""},
        OptionsCase{"replay not a number",
                    {{"replay", "1e3"}},
                    "--replay=1e3: a number of steps from 1 to 10000000",
                    ""},
        OptionsCase{"replay negative",
                    {{"replay", "-5"}},
                    "--replay=-5: a number of steps from 1 to 10000000",
                    ""},
        OptionsCase{"replay without value",
                    {{"replay", nullptr}},
                    "--replay: a value is needed: a number of steps from 1 to 10000000",
                    ""},
        OptionsCase{"batch of none",
                    {{"replay", "10"}, {"batch", "0"}},
                    "--batch=0: a number of steps from 1 to 4096",
                    ""},
        OptionsCase{"train every zero",
                    {{"replay", "10"}, {"train-every", "0"}},
                    "--train-every=0: a number of steps from 1 on",
                    ""},
        OptionsCase{"target sync zero",
                    {{"target-sync", "0"}},
                    "--target-sync=0: a number of steps from 1 on",
                    ""},
        OptionsCase{"huber zero", {{"huber", "0"}}, "--huber=0: a clipping bound above 0", ""},
        OptionsCase{
            "huber not finite", {{"huber", "inf"}}, "--huber=inf: a clipping bound above 0", ""},
        OptionsCase{"double with a value", {{"double", "1"}}, "--double: takes no value", ""},
        OptionsCase{"epsilon decay above 1",
                    {{"epsilon-decay", "1.5"}},
                    "--epsilon-decay=1.5: a factor above 0, at most 1",
                    ""},
        OptionsCase{"epsilon decay zero",
                    {{"epsilon-decay", "0"}},
                    "--epsilon-decay=0: a factor above 0, at most 1",
                    ""},
        OptionsCase{"epsilon min negative",
                    {{"epsilon-min", "-0.1"}},
                    "--epsilon-min=-0.1: a threshold from 0 to 1",
                    ""},
        OptionsCase{"rate decay trailing text",
                    {{"rate-decay", "0.9x"}},
                    "--rate-decay=0.9x: a factor above 0, at most 1",
                    ""},
        OptionsCase{"rate decay nan",
                    {{"rate-decay", "nan"}},
                    "--rate-decay=nan: a factor above 0, at most 1",
                    ""},
        OptionsCase{
            "not an option", {{"replays", "10"}}, "--replays: not an option of the learner", ""}),
    [](const auto &info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter's name, and each
      // name must be unique within the suite. Spaces are the only characters converted, so "huber
      // zero" becomes "huber_zero", and a new row's words must hold no hyphen or other
      // punctuation.
      std::string name = info.param.what;
      for (char &ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

// The table's rows run under the suite name Lines/DqnOptions, so this plain test can use
// DqnOptions without a clash.
TEST(DqnOptions, EveryOptionHasAUsageLine) {
  const std::string usage = drive::dqn_options_usage();
  for (size_t i = 0; i < drive::kNbDqnOptions; ++i) {
    // Adds the option's name to any failure in this pass of the loop, as the expectation itself
    // would show only positions in the text.
    SCOPED_TRACE(drive::kDqnOptions[i].name);
    // A substring search over the whole usage text, so its layout and wording can change freely as
    // long as the name appears with its two dashes. A failed expectation doesn't stop the loop, so
    // one run reports every missing name.
    EXPECT_NE(usage.find(std::string("--") + drive::kDqnOptions[i].name), std::string::npos);
  }
}

}  // namespace
