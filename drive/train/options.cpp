// drive_train's options: one table row per option, read with getopt_long in the order given, the
// positional words among them.
#include "train/options.h"

#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <iterator>
#include <set>

#include "agent/learning_runs.h"
#include "train/option_values.h"

#ifndef NEURONS_VERSION_TEXT
// Used when the build does not define the macro itself; --version then prints "drive_train
// unknown".
#define NEURONS_VERSION_TEXT "unknown"
#endif

namespace drive {

namespace {

using reader = bool (*)(const char *value, train_settings &s);

// getopt_table turns these into no_argument, required_argument and optional_argument, and
// short_options into no colon, one colon or two.
enum class takes { nothing, value, optional_value };

// One row feeds the scan, the usage text and the refusals. A row's index in kOptions also gives
// its getopt code, worked out anew at each parse, so rows may be added or moved freely.
struct option_row {
  // Without the dashes. It is also the key under which parse_state remembers the option, and the
  // name that presets, kPositional and the --resume list use, so a renamed row must be renamed
  // there too.
  const char *name;
  char short_name;  // 0: long form only
  takes arg;
  const char *value_name;  // shown in the usage; null when the option takes no value
  const char *help;
  reader read;          // null for -h and --version
  // Null is allowed just for rows whose reader cannot return false, as refusal() builds a string
  // from it.
  const char *refusal;  // "<refusal>: <value>" when read returns false
};

// ---- values ----

// A whole finite decimal number, nothing before or after it.
bool read_finite(const char *text, double &value) {
  // strtod leaves end at text when it converts nothing, and sets errno on a range error without
  // clearing it on success, hence the reset first. "1e999" fails by errno, "0.5x" by the leftover
  // x, and "inf" or "nan", which strtod accepts, by isfinite. On failure value keeps what it held.
  char *end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno != 0 || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// The length test comes first, so "" and "AB" are refused before the track is looked up by its
// single letter.
bool read_track(const char *v, train_settings &s) {
  if (std::strlen(v) != 1 || find_learning_track(v[0]) == nullptr) return false;
  s.track = v[0];
  return true;
}

// The rate is tested again as a float, the type it is stored in: 1e39 is finite as a double but
// too large for a float, so it is refused instead of being stored as infinity.
bool read_rate(const char *v, train_settings &s) {
  double rate = 0;
  if (!read_finite(v, rate) || rate < 0 || !std::isfinite(static_cast<float>(rate))) return false;
  s.learning_rate = static_cast<float>(rate);
  return true;
}

// Both ends are allowed: 0 and 1 are valid thresholds. The range is tested on the double, before
// the value is narrowed.
bool read_epsilon(const char *v, train_settings &s) {
  double epsilon = 0;
  if (!read_finite(v, epsilon) || epsilon < 0 || epsilon > 1) return false;
  s.epsilon = static_cast<float>(epsilon);
  return true;
}

// 0 is accepted. The flag tells a typed 10000 from the default of the same value.
bool read_episodes(const char *v, train_settings &s) {
  return read_count(v, 0, SIZE_MAX, s.episodes, &s.episodes_given);
}

// The least is 1 because 0 in the field means no limit; a typed 0 is refused so that it cannot
// turn into an endless run.
bool read_max_steps(const char *v, train_settings &s) {
  return read_count(v, 1, UINT64_MAX, s.max_steps, &s.max_steps_given);
}

// The bound keeps the cast to unsigned exact: with 32-bit unsigned, 4294967296 is refused where it
// would otherwise wrap to 0. The flag is needed because 0 is a valid seed and also the field's
// default.
bool read_seed(const char *v, train_settings &s) {
  return read_count(v, 0, UINT_MAX, s.seed, &s.seed_given);
}

// The assignment is also the return value, so such a reader cannot refuse, which is why its row
// has no refusal text. The value is ignored; apply passes "" for it.
bool read_headless(const char *, train_settings &s) { return s.headless = true; }
bool read_display(const char *, train_settings &s) { return s.display = true; }

// An empty name, as from --csv=, is refused because the empty string in the settings stands for
// "not given", and the checks after the scan rely on that. Whether the file or folder exists is
// not looked at here.
bool read_name(const char *v, std::string &into) {
  if (*v == '\0') return false;
  into = v;
  return true;
}

bool read_csv(const char *v, train_settings &s) { return read_name(v, s.csv_path); }
bool read_plot(const char *v, train_settings &s) { return read_name(v, s.plot_path); }
bool read_out(const char *v, train_settings &s) { return read_name(v, s.out_dir); }

bool read_eval(const char *v, train_settings &s) {
  return read_count(v, 1, SIZE_MAX, s.eval_episodes);
}

// Two file names MAIN,TARGET, neither empty.
bool read_pair(const char *v, std::string &main, std::string &target) {
  // There must be exactly one comma with text on both sides: "a,b" passes, while ",b", "a," and
  // "a,b,c" are refused. A file name that holds a comma therefore cannot be given. Neither string
  // is touched on refusal.
  const char *comma = std::strchr(v, ',');
  if (comma == nullptr || comma == v || comma[1] == '\0' || std::strchr(comma + 1, ',') != nullptr)
    return false;
  // The range stops before the comma: "m.txt,t.txt" gives main "m.txt" and target "t.txt".
  main.assign(v, comma);
  target = comma + 1;
  return true;
}

// Both names end up non-empty or neither is set, so the later checks test watch_main alone to know
// that the run watches instead of training.
bool read_watch(const char *v, train_settings &s) {
  return read_pair(v, s.watch_main, s.watch_target);
}

bool read_init(const char *v, train_settings &s) {
  return read_pair(v, s.init_main, s.init_target);
}

bool read_keep_evals(const char *, train_settings &s) { return s.keep_evals = true; }

// A non-empty resume sends parse_train_options into its own branch, with other rules for what may
// be given beside it.
bool read_resume(const char *v, train_settings &s) { return read_name(v, s.resume); }

bool read_no_checkpoint(const char *, train_settings &s) { return s.no_checkpoint = true; }

// At least 1, so that a non-zero field means the option was given; the conflict test with
// --no-checkpoint depends on it.
bool read_checkpoint_every(const char *v, train_settings &s) {
  return read_count(v, 1, UINT64_MAX, s.checkpoint_every);
}

// ---- the table ----

const option_row kOptions[] = {
    {"track", 0, takes::value, "T", "the track: A, B, C, D or E (as TRACK)", read_track,
     "no such track"},
    {"rate", 0, takes::value, "R", "learning rate of the networks, >= 0 (default 0.000003)",
     read_rate, "not a learning rate"},
    {"epsilon", 0, takes::value, "E", "initial exploration threshold, 0 to 1 (default 0.99)",
     read_epsilon, "not an exploration threshold"},
    {"episodes", 0, takes::value, "N", "number of episodes (default 10000)", read_episodes,
     "not a number of episodes"},
    {"max-steps", 0, takes::value, "N",
     "end the run after N steps in all (an evaluation: each episode)", read_max_steps,
     "not a step count"},
    {"seed", 0, takes::value, "S",
     "seed of every random draw (default: taken from the clock, and printed)", read_seed,
     "not a seed"},
    {"headless", 0, takes::nothing, nullptr, "no display: a progress line on standard error",
     read_headless, nullptr},
    {"display", 0, takes::nothing, nullptr,
     "the live display also where standard output is not a terminal", read_display, nullptr},
    {"csv", 0, takes::value, "FILE", "one line per episode: the learning curve", read_csv,
     "no file name"},
    {"plot", 0, takes::value, "FILE.svg", "an SVG plot of the learning curve", read_plot,
     "no file name"},
    {"out", 0, takes::value, "DIR", "folder of the network files (default: the working folder)",
     read_out, "no folder name"},
    {"eval", 0, takes::value, "N",
     "N greedy episodes after training, of the last and the best pair", read_eval,
     "not a number of evaluation episodes"},
    {"init", 0, takes::value, "MAIN,TARGET",
     "train on from that pair of network files (best_main.txt,best_target.txt)", read_init,
     "not two network files MAIN,TARGET"},
    {"watch", 0, takes::value, "MAIN,TARGET",
     "drive that pair of network files greedily instead of training", read_watch,
     "not two network files MAIN,TARGET"},
    {"replay", 0, takes::value, "N", "learn from minibatches of a memory of the last N steps",
     read_replay, "not a memory size (1 to 10000000)"},
    {"batch", 0, takes::value, "B", "steps per minibatch (default 32; with --replay)", read_batch,
     "not a minibatch size (1 to 4096)"},
    {"learn-start", 0, takes::value, "S", "steps before the first minibatch (default B)",
     read_learn_start, "not a step count"},
    {"train-every", 0, takes::value, "K", "one minibatch every K steps (default 1)",
     read_train_every, "not a step interval"},
    {"target-sync", 0, takes::value, "C",
     "copy main into target every C steps (default: after 21 of an episode)", read_target_sync,
     "not a step interval"},
    {"huber", 0, takes::optional_value, "D",
     "Huber loss: the error clipped to [-D, D] (default D 1)", read_huber,
     "not a clipping bound above 0"},
    {"double", 0, takes::nothing, nullptr,
     "Double DQN: target's value of main's pick (with --replay)", read_double, nullptr},
    {"epsilon-decay", 0, takes::value, "F", "factor on epsilon after every step (default 0.995)",
     read_epsilon_decay, "not a decay factor (above 0, at most 1)"},
    {"epsilon-min", 0, takes::value, "F", "epsilon decays while not below F (default 0.01)",
     read_epsilon_min, "not an exploration threshold"},
    {"rate-decay", 0, takes::value, "F", "factor on the rate after every step (default 0.995)",
     read_rate_decay, "not a decay factor (above 0, at most 1)"},
    {"tau", 0, takes::value, "T",
     "after every minibatch target moves T of the way to main (with --replay)", read_tau,
     "not an averaging step (above 0, at most 1)"},
    {"n-step", 0, takes::value, "N", "learn N-step returns (default 1; with --replay)",
     read_n_step, "not a number of steps (1 to 100)"},
    {"reward-scale", 0, takes::value, "S", "rewards and the crash value times S (with --replay)",
     read_reward_scale, "not a scale above 0"},
    {"clip-norm", 0, takes::value, "C",
     "a minibatch's gradient scaled down to global norm C (with --replay)", read_clip_norm,
     "not a norm above 0"},
    {"optimizer", 0, takes::value, "KIND",
     "sgd, momentum, rmsprop or adam: the minibatch step (with --replay)",
     read_optimizer, "not an optimizer (sgd, momentum, rmsprop or adam)"},
    {"beta1", 0, takes::value, "B",
     "momentum's factor, Adam's first-moment decay (default 0.9)", read_beta1,
     "not a decay (0 to below 1)"},
    {"beta2", 0, takes::value, "B",
     "RMSProp's (default 0.99) and Adam's (0.999) second-moment decay", read_beta2,
     "not a decay (0 to below 1)"},
    {"optimizer-epsilon", 0, takes::value, "E",
     "RMSProp's and Adam's epsilon (default 1e-8)", read_optimizer_epsilon,
     "not an epsilon above 0"},
    {"rate-schedule", 0, takes::value, "KIND",
     "linear or cosine: the rate goes to --rate-final at --max-steps", read_rate_schedule,
     "not a schedule (linear or cosine)"},
    {"rate-final", 0, takes::value, "R", "the rate at the schedule's end (default 0)",
     read_rate_final, "not a learning rate"},
    {"epsilon-schedule", 0, takes::value, "KIND",
     "linear or cosine: epsilon goes to --epsilon-final", read_epsilon_schedule,
     "not a schedule (linear or cosine)"},
    {"epsilon-final", 0, takes::value, "F", "epsilon at the schedule's end (default 0)",
     read_epsilon_final, "not an exploration threshold"},
    {"epsilon-until", 0, takes::value, "F",
     "fraction of --max-steps where the epsilon schedule ends (default 1)", read_epsilon_until,
     "not a fraction (above 0, at most 1)"},
    {"hidden", 0, takes::value, "W,W",
     "widths of the hidden layers, 1 to 4 of them (default 24,24)", read_hidden,
     "not hidden layer widths (1 to 4 of 1 to 1024, by commas)"},
    {"members", 0, takes::value, "K",
     "K trainings side by side (processes), the best kept by evaluation", read_members,
     "not a number of members (1 to 64)"},
    {"eval-every", 0, takes::value, "STEPS",
     "greedy evaluations of main every STEPS steps; the best one's pair is kept", read_eval_every,
     "not a step interval"},
    {"eval-episodes", 0, takes::value, "K", "episodes of each evaluation (default 10)",
     read_eval_episodes, "not a number of evaluation episodes (1 to 100000)"},
    {"eval-held-out", 0, takes::value, "K",
     "episodes of the best pair's held-out score (default: --eval-episodes)",
     read_held_out_episodes, "not a number of evaluation episodes (1 to 100000)"},
    {"eval-max-steps", 0, takes::value, "N", "steps of an evaluation episode (default 20000)",
     read_eval_max_steps, "not a step count"},
    {"keep-evals", 0, takes::nothing, nullptr,
     "keep every evaluation's pair: DIR/evals/step-<N>_main.txt, _target.txt", read_keep_evals,
     nullptr},
    {"checkpoint-every", 0, takes::value, "N",
     "also write the checkpoint every N steps (always: at evaluations, the end)",
     read_checkpoint_every, "not a step interval"},
    {"no-checkpoint", 0, takes::nothing, nullptr,
     "write no checkpoint (a sweep's runs, say): the run cannot be resumed", read_no_checkpoint,
     nullptr},
    {"resume", 0, takes::value, "DIR",
     "go on with the run whose checkpoint is in DIR, as if it never stopped",
     read_resume, "no checkpoint named"},
    {"episode-steps", 0, takes::value, "N",
     "end a training episode after N steps (logged cap, not terminal)", read_episode_steps,
     "not a step count"},
    {"gamma", 0, takes::value, "G", "discount of the next state's value, 0 to 1 (default 0.95)",
     read_gamma, "not a discount (0 to 1)"},
    {"action-repeat", 0, takes::value, "K",
     "hold each action K steps, rewards summed, one learning step", read_action_repeat,
     "not an action repeat (1 to 1000)"},
    {"preset", 0, takes::value, "NAME",
     "a named option set (drive, drive2, drive1): options given override it", read_preset,
     "no such preset"},
    {"help", 'h', takes::nothing, nullptr, "this text", nullptr, nullptr},
    {"version", 0, takes::nothing, nullptr, "the version", nullptr, nullptr},
};

// Taken from the array itself, so it follows the table; the long-only codes lie from kLongOnly to
// kLongOnly + kRows - 1.
constexpr size_t kRows = sizeof kOptions / sizeof kOptions[0];
// The settings the positional words give, in their order: rows of the table.
constexpr const char *kPositional[] = {"track", "rate", "epsilon", "episodes"};
// The limit for positional words: the fifth one is refused as one too many.
constexpr size_t kNbPositional = sizeof kPositional / sizeof kPositional[0];
// getopt_long returns a row's index plus this for options without a short form.
constexpr int kLongOnly = 256;

// Matches the full name, with no abbreviations. Null when no row has it; the callers here
// dereference the result at once, so the names in kPositional and in the presets must be rows of
// the table.
const option_row *row_named(const char *name) {
  for (const option_row &r : kOptions)
    if (std::strcmp(r.name, name) == 0) return &r;
  return nullptr;
}

// Gives, for example, "not a seed: abc". The row must have a refusal text.
std::string refusal(const option_row &r, const char *value) {
  return std::string(r.refusal) + ": " + value;
}

// What one parse has seen so far.
struct parse_state {
  // Written while the words are being read, so after a refusal it holds whatever was read up to
  // then; the outcome tells whether the settings are complete.
  train_settings &s;
  // Row names, not the words as typed: a positional word, an abbreviation and the full option all
  // count as the same setting.
  std::set<std::string> given;
  // How many positional words were taken, which is also the index in kPositional of the next one.
  size_t positional = 0;
  // Keeps its default outcome, run, until refuse or apply decides the parse.
  parse_result result;

  // Returns false so that a caller can record the reason and stop the scan in one statement.
  bool refuse(std::string reason) {
    result = {parse_outcome::refused, std::move(reason)};
    return false;
  }

  // Applies row r with value v; false once the parse is decided (refused, help, version).
  bool apply(const option_row &r, const char *v, const char *shown_as) {
    // Help and version end the parse at this word: mistakes after it go unseen, while one before
    // it has already been refused. They are the two rows without a reader, so whatever is not help
    // is version.
    if (r.read == nullptr) {
      result.outcome =
          std::strcmp(r.name, "help") == 0 ? parse_outcome::help : parse_outcome::version;
      return false;
    }
    // insert reports false when the name is already there. With "A --track=B" the word A has
    // entered "track", so the option is refused with "--track given twice"; with the two swapped
    // the reason reads "the track given twice".
    if (!given.insert(r.name).second) return refuse(std::string(shown_as) + " given twice");
    // v is null when the option came without a value. The readers get "" then, so none of them has
    // to handle null, and the reader of an optional value must take "" as "none given".
    if (!r.read(v != nullptr ? v : "", s)) return refuse(refusal(r, v != nullptr ? v : ""));
    return true;
  }

  bool positional_word(const char *word) {
    // Tested before the index is used, so kPositional is not read past its end.
    if (positional >= kNbPositional) return refuse(std::string("too many arguments: ") + word);
    const option_row &r = *row_named(kPositional[positional++]);
    const std::string shown = std::string("the ") + r.name;
    return apply(r, word, shown.c_str());
  }
};

// Follows the same rule as the number readers: "-0.5" and "1e-3" count, "0.5x" does not.
bool looks_like_number(const char *word) {
  double ignored = 0;
  return read_finite(word, ignored);
}

// Builds getopt_long's table from kOptions, in the same order. The names are pointers into
// kOptions, which lives as long as the program.
std::vector<option> getopt_table() {
  std::vector<option> table;
  for (size_t k = 0; k < kRows; ++k) {
    const option_row &r = kOptions[k];
    const int has = r.arg == takes::nothing ? no_argument
                    : r.arg == takes::value ? required_argument
                                            : optional_argument;
    // With a null flag, getopt_long returns the last field as its code: "track", row 0, gives 256,
    // "rate" gives 257, and "help" gives 'h'. row_of turns the code back into the row.
    table.push_back({r.name, has, nullptr, r.short_name != 0 ? r.short_name : kLongOnly + int(k)});
  }
  // The row of zeros marks the end of the table; getopt_long gets no length and would read on
  // without it.
  table.push_back({nullptr, 0, nullptr, 0});
  return table;
}

// With 'h' as the one short option the result is "-:h". The two leading marks must stay in front,
// since getopt gives them their meaning by position.
std::string short_options() {
  // '-': the positional words come back in order among the options; ':': a missing value is told
  // apart from an unknown option
  std::string shorts = "-:";
  for (const option_row &r : kOptions)
    if (r.short_name != 0) {
      shorts += r.short_name;
      if (r.arg == takes::value) shorts += ':';
      if (r.arg == takes::optional_value) shorts += "::";
    }
  return shorts;
}

// The reverse of the codes set in getopt_table. Character codes lie below kLongOnly, so the two
// kinds cannot be confused. Null for a code that belongs to no row.
const option_row *row_of(int code) {
  if (code >= kLongOnly && code < kLongOnly + int(kRows)) return &kOptions[code - kLongOnly];
  for (const option_row &r : kOptions)
    if (r.short_name != 0 && r.short_name == code) return &r;
  return nullptr;
}

// The reason for a word getopt_long does not take; a negative number among the positional words
// is refused as the value it stands for, as the older command line did.
std::string unknown_word(parse_state &st, const char *word) {
  // getopt_long takes "-0.5" for a short option. After "A", with one positional word taken, the
  // next setting is the rate, so the reason becomes "not a learning rate: -0.5". With no
  // positional word before it, or with all four taken, it stays an unknown option.
  if (looks_like_number(word) && st.positional > 0 && st.positional < kNbPositional)
    return refusal(*row_named(kPositional[st.positional]), word);
  return std::string("unknown or ambiguous option: ") + word;
}

}  // namespace

// Works in stages: the scan applies options and positional words in order, then the words after
// "--", then the preset's remaining options, and last come the checks that involve several
// settings. Those must follow the preset, because it can supply or change what they test. The
// first refusal ends the parse, so one reason is reported at a time.
parse_result parse_train_options(int argc, char **argv, train_settings &s) {
  // The command line and the words are copied before the scan, so they keep the order given
  // whatever getopt_long does to argv.
  s.command_line = shell_command_line(argc, argv);
  s.words.assign(argv, argv + argc);
  parse_state st{s, {}, 0, {}};
  const std::vector<option> table = getopt_table();
  const std::string shorts = short_options();
  // Keeps getopt from printing messages of its own; the reason goes back to the caller instead.
  // opterr, optind and optarg are globals of the process, so two parses must not run at the same
  // time.
  opterr = 0;
  optind = 0;  // a full restart of getopt's scan, also when called again
  bool going = true;
  while (going) {
    // The word about to be scanned, noted before the call because getopt_long moves optind past
    // it; the refusals below quote it. After the restart optind is 0, while the first word to scan
    // is argv[1].
    const int at = optind < 1 ? 1 : optind;
    const int code = getopt_long(argc, argv, shorts.c_str(), table.data(), nullptr);
    // Reached at the end of the words or at "--"; in the second case optind points at the word
    // after it, where the loop below goes on.
    if (code == -1) break;
    const char *word = at < argc ? argv[at] : "";
    // The leading '-' of the short options makes getopt_long return 1 for a word that is no
    // option, with the word in optarg.
    if (code == 1) {
      going = st.positional_word(optarg);
    } else if (code == '?') {
      going = st.refuse(unknown_word(st, word));
    } else if (code == ':') {
      // This happens when the option is the last word. Otherwise getopt_long takes the next word
      // as the value whatever it looks like: "--csv --headless" names a file "--headless".
      going = st.refuse(std::string("no value given to ") + word);
    } else {
      // Not null here: -1, 1, '?' and ':' are dealt with above, and the other codes come from the
      // table's rows.
      const option_row *r = row_of(code);
      // The full name even when an abbreviation was typed: "--see=1 --see=2" is refused with
      // "--seed given twice".
      const std::string shown = std::string("--") + r->name;
      // For an optional value getopt_long fills optarg just for the form with "=". The step below
      // then looks at the next word and moves optind past it, so in "A --huber 100" the 100 is the
      // clipping bound and is not read again as the rate.
      const char *value = optarg;
      // an option whose value may be left out takes a number in the next word too: --huber 100
      if (r->arg == takes::optional_value && value == nullptr && optind < argc &&
          looks_like_number(argv[optind]))
        value = argv[optind++];
      going = st.apply(*r, value, shown.c_str());
    }
  }
  // the words after "--"
  for (int k = optind; going && k < argc; ++k) going = st.positional_word(argv[k]);
  // a preset fills in what the command line left out
  if (const preset *p = going ? find_preset(s.schedule.preset) : nullptr)
    for (const preset_word &w : p->words)
      if (going && st.given.count(w.name) == 0) {
        const std::string shown = std::string("--") + w.name + " of --preset=" + p->name;
        // A preset's value goes through the same reader and refusal as a typed one. Names already
        // in given are skipped, so --gamma=0.9 stays 0.9 beside a preset that sets gamma, wherever
        // the two stand on the command line.
        going = st.apply(*row_named(w.name), w.value, shown.c_str());
      }
  // Help, version and refusals leave before the checks below, so --help works without a track.
  if (!going) return st.result;
  // Stands before the --resume branch because both options are allowed there as well. A count of 0
  // means --checkpoint-every was not given.
  if (s.no_checkpoint && s.checkpoint_every != 0)
    return {parse_outcome::refused, "--no-checkpoint and --checkpoint-every exclude each other"};
  // This branch returns on its own, ahead of the "no track" test and the learner's checks, since
  // track and learner settings are not given on a resuming command line.
  if (!s.resume.empty()) {
    // the run's own settings come from its checkpoint; only what changes no bit of it may differ
    static const char *const kBeside[] = {"resume",   "max-steps", "episodes",
                                          "headless", "display",   "eval",
                                          "checkpoint-every",      "no-checkpoint"};
    // The set is walked in alphabetical order, so the reason names the first offender by name, not
    // by position: "--resume=DIR --seed=1 --gamma=0.9" is refused for --gamma.
    for (const std::string &name : st.given)
      if (std::find(std::begin(kBeside), std::end(kBeside), name) == std::end(kBeside))
        return {parse_outcome::refused,
                "--resume goes on with the run's own settings: --" + name + " does not apply"};
    if (st.positional > 0)
      return {parse_outcome::refused,
              "--resume goes on with the run's own settings: the positional words do not apply"};
    if (s.headless && s.display)
      return {parse_outcome::refused, "--headless and --display exclude each other"};
    // s.max_steps holds a newly given limit at this point, but it has not been copied into
    // learner.settings.budget, which happens further down for a run that is not resumed.
    return st.result;
  }
  if (s.headless && s.display)
    return {parse_outcome::refused, "--headless and --display exclude each other"};
  // read_track stores a known letter, so 0 means that neither --track, a positional word nor a
  // preset set it. Watching needs a track too.
  if (s.track == 0) return {parse_outcome::refused, "no track given"};
  if (!s.watch_main.empty() && (!s.csv_path.empty() || !s.plot_path.empty() || !s.out_dir.empty()))
    return {parse_outcome::refused, "--watch trains nothing: --csv, --plot and --out do not apply"};
  if (!s.watch_main.empty() && !s.init_main.empty())
    return {parse_outcome::refused, "--watch trains nothing: --init does not apply"};
  // eval_every may come from the preset as well as from the command line, as the preset has been
  // applied by now.
  if (s.keep_evals && s.schedule.eval_every == 0)
    return {parse_outcome::refused, "--keep-evals needs --eval-every: it keeps their pairs"};
  // The check functions return the reason for a refusal, or an empty string when they have no
  // objection.
  if (std::string why = check_dqn_options(s.learner); !why.empty())
    return {parse_outcome::refused, why};
  if (std::string why = check_dqn_budget(s.learner, s.max_steps); !why.empty())
    return {parse_outcome::refused, why};
  // Hands the run's step limit to the learner's settings, after check_dqn_budget has accepted it;
  // it is 0 when no limit was given.
  s.learner.settings.budget = s.max_steps;
  if (std::string why = check_schedule_options(s.schedule, !s.watch_main.empty()); !why.empty())
    return {parse_outcome::refused, why};
  // One member counts as no members at all, so --members=1 passes this test and the next.
  if (s.learner.members > 1 && !s.watch_main.empty())
    return {parse_outcome::refused, "--watch trains nothing: --members does not apply"};
  if (s.learner.members > 1 && s.schedule.eval_every == 0)
    return {parse_outcome::refused,
            "--members needs --eval-every: the members' best-evaluation pairs are compared"};
  // Still the default here, run with an empty reason, because anything that changes it also stops
  // the parse earlier.
  return st.result;
}

parse_result parse_train_options(const std::vector<std::string> &words, train_settings &s) {
  // getopt_long wants writable words, so it works on copies and the caller's words stay as they
  // are.
  std::vector<std::string> copies = words;
  std::vector<char *> argv;
  // Taken by reference from the finished vector: pointers into a loop copy, or into a vector still
  // growing, would dangle. The settings store strings of their own, so nothing points into these
  // copies after the return.
  for (std::string &w : copies) argv.push_back(w.data());
  // Ends the array as main's argv is ended; it is not counted in argc.
  argv.push_back(nullptr);
  return parse_train_options(static_cast<int>(copies.size()), argv.data(), s);
}

std::string train_usage() {
  std::string u =
      "usage: drive_train [options] [TRACK [RATE [EPSILON [EPISODES]]]]\n"
      "Trains the driving agent on a learning track and writes the network files of every new\n"
      "best episode; or, with --watch, drives a pair of network files.\n"
      "  TRACK     A, B, C, D or E: the track of learning tests 9-10, 8, 11, 12 or 13-14\n"
      "  RATE      learning rate of the networks (default 0.000003)\n"
      "  EPSILON   initial exploration threshold (default 0.99)\n"
      "  EPISODES  number of episodes (default 10000)\n"
      "options (--name=value or --name value):\n";
  // The option lines come from the table, so a new row shows up by itself; the positional words
  // above are written by hand.
  for (const option_row &r : kOptions) {
    // Both beginnings are 8 characters wide, so the long names line up with or without a short
    // form.
    std::string left = r.short_name != 0 ? std::string("  -") + r.short_name + ", --" : "      --";
    left += r.name;
    if (r.value_name != nullptr)
      left += r.arg == takes::optional_value ? std::string("[=") + r.value_name + "]"
                                             : std::string("=") + r.value_name;
    // Pads up to the help column: "      --track=T" has 15 characters and gets 11 spaces. The size
    // test matters because resize would also cut: "--optimizer-epsilon=E" takes 27 with its indent
    // and must stay whole, followed by a single space.
    if (left.size() < 26) left.resize(26, ' ');
    u += left + " " + r.help + "\n";
  }
  for (const preset &p : presets()) {
    u += std::string("--preset=") + p.name + ": " + p.help + "; the same as\n";
    // the preset's options, wrapped to the usage's width
    size_t width = 0;
    u += ' ';
    for (const preset_word &w : p.words) {
      const std::string word = preset_word_text(w);
      // width counts each word with the space before it, not the line's extra leading space. At
      // width 90 a word of 4 characters still fits (95) and one of 5 starts a new line. The test
      // for width above 0 keeps an overlong first word from leaving an empty line before it.
      if (width > 0 && width + 1 + word.size() > 95) {
        u += "\n ";
        width = 0;
      }
      u += ' ';
      u += word;
      width += 1 + word.size();
    }
    u += '\n';
  }
  u += "NO_COLOR set: the display draws without colours. Where standard output is not a terminal\n"
       "(or TERM is dumb), the run is headless unless --display is given.\n";
  return u;
}

std::string train_version() { return std::string("drive_train ") + NEURONS_VERSION_TEXT + "\n"; }

namespace {

// Whether a word holds a control byte or is not valid UTF-8.
bool needs_escapes(const std::string &w) {
  // Each pass moves k by a whole character, so the loop itself has no step.
  for (size_t k = 0; k < w.size();) {
    const auto c = static_cast<unsigned char>(w[k]);
    if (c < 0x20 || c == 0x7f) return true;
    if (c < 0x80) {
      ++k;
      continue;
    }
    // The first byte gives the length: 0xc2 to 0xdf start 2 bytes, 0xe0 to 0xef 3, 0xf0 to 0xf4 4.
    // A byte from 0x80 to 0xc1 cannot start a character and gives 0. Bytes from 0xf5 up fall into
    // the case of 3 here and are sorted out by the next test.
    const size_t length = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
    // Also catches a character cut off by the end of the word, before the loop below would read
    // past it.
    if (length == 0 || c >= 0xf5 || k + length > w.size()) return true;
    for (size_t j = 1; j < length; ++j)
      if ((static_cast<unsigned char>(w[k + j]) & 0xc0) != 0x80) return true;
    // For 0xc3 0xa9 the length is 2 and the second byte has the form 10xxxxxx, so k moves on by 2.
    k += length;
  }
  return false;
}

}  // namespace

// Writes each word in the simplest form that fits: bare, in $'...' with escapes, or in single
// quotes. Quotes go around the whole word, so --out=my runs becomes '--out=my runs'.
std::string shell_command_line(int argc, char *const *argv) {
  std::string line;
  for (int k = 0; k < argc; ++k) {
    const std::string w = argv[k];
    if (k > 0) line += ' ';
    // An empty word is not plain: written bare it would vanish from the line, so it ends up as ''.
    // Anything outside the listed characters, a space, * or $ for instance, leads to quoting.
    const bool plain = !w.empty() && w.find_first_not_of(
                                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN"
                                         "OPQRSTUVWXYZ0123456789_-+=.,/:@%") == std::string::npos;
    if (plain) {
      line += w;
      continue;
    }
    if (needs_escapes(w)) {
      // a control byte or a byte that is no UTF-8 text: written as an escape, so the line stays
      // one line of text that a shell reads back as the same words
      line += "$'";
      // Bytes are taken as unsigned so that 0xe9 prints as \xe9; a negative char would be widened
      // to more digits than two. The backslash and the quote are escaped as well, since both have
      // a meaning inside $'...'. In this form valid UTF-8 text is written byte by byte too.
      for (unsigned char c : w) {
        if (c >= 0x20 && c < 0x7f && c != '\\' && c != '\'') {
          line += static_cast<char>(c);
        } else {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\x%02x", c);
          line += escape;
        }
      }
      line += '\'';
      continue;
    }
    line += '\'';
    // Nothing can be escaped inside single quotes, so a quote closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'.
    for (char c : w) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

}  // namespace drive
