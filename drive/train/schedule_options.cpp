// Reading and checking drive_train's options of the run's schedule, and its presets.
#include "train/schedule_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "train/option_values.h"
#include "train/options.h"

namespace drive {

namespace {

// Upper bound for both the evaluations during training and the held-out ones.
constexpr size_t kMostEvalEpisodes = 100000;
constexpr size_t kMostRepeat = 1000;

}  // namespace

// The count starts at 1 because check_schedule_options takes 0 to mean that the option was not
// given.
bool read_eval_every(const char *v, train_settings &s) {
  return read_count(v, 1, UINT64_MAX, s.schedule.eval_every);
}

// The extra flag records that the option was given, since check_schedule_options does not judge
// that from the count itself.
bool read_eval_episodes(const char *v, train_settings &s) {
  return read_count(v, 1, kMostEvalEpisodes, s.schedule.eval_episodes,
                    &s.schedule.eval_episodes_given);
}

bool read_held_out_episodes(const char *v, train_settings &s) {
  return read_count(v, 1, kMostEvalEpisodes, s.schedule.held_out_episodes);
}

bool read_eval_max_steps(const char *v, train_settings &s) {
  return read_count(v, 1, UINT64_MAX, s.schedule.eval_max_steps);
}

// As with eval_every, 0 is kept to mean "not given".
bool read_episode_steps(const char *v, train_settings &s) {
  return read_count(v, 1, UINT64_MAX, s.schedule.episode_steps);
}

bool read_gamma(const char *v, train_settings &s) {
  // On an empty string strtof converts nothing and leaves end at the closing NUL, so the test
  // below would accept it as 0.
  if (*v == '\0') return false;
  char *end = nullptr;
  // strtof sets errno on a range error but does not clear it, so an old error would reject a good
  // value.
  errno = 0;
  const float g = std::strtof(v, &end);
  // Text left over ("0.99x") and values out of float's range ("1e50") are refused. The range test
  // is negated as a whole so that NaN, which fails every comparison, is refused too.
  if (*end != '\0' || errno != 0 || !(g >= 0.0f && g <= 1.0f)) return false;
  s.schedule.gamma = g;
  // 0 is a valid gamma, so only a flag can tell a given 0 from none. Both fields are set after the
  // checks, and a refused value changes nothing.
  s.schedule.gamma_given = true;
  return true;
}

bool read_action_repeat(const char *v, train_settings &s) {
  return read_count(v, 1, kMostRepeat, s.schedule.action_repeat);
}

// Only the name is stored; the preset's options are not applied here. An unknown name leaves the
// settings as they were.
bool read_preset(const char *v, train_settings &s) {
  if (find_preset(v) == nullptr) return false;
  s.schedule.preset = v;
  return true;
}

// A null value marks an option that takes none, such as "double". Each preset allows more episodes
// than steps (10000000 against at most 3000000), and an episode takes at least one step, so
// max-steps is the bound reached first.
const std::vector<preset> &presets() {
  // Built at the first call and kept until the program ends, so the pointers find_preset returns
  // stay valid.
  static const std::vector<preset> list = {
      {"drive",
       "three members of 2M steps, 3-step returns, rate 0.0001 falling to 0",
       {{"replay", "200000"},
        {"batch", "32"},
        {"train-every", "2"},
        {"huber", "100"},
        {"double", nullptr},
        {"target-sync", "2000"},
        {"n-step", "3"},
        {"rate", "0.0001"},
        {"rate-decay", "1"},
        {"rate-schedule", "linear"},
        {"rate-final", "0"},
        {"epsilon-decay", "0.9999"},
        {"epsilon-min", "0.02"},
        {"gamma", "0.99"},
        {"episode-steps", "20000"},
        {"eval-every", "50000"},
        {"eval-episodes", "10"},
        {"eval-held-out", "50"},
        {"max-steps", "2000000"},
        {"episodes", "10000000"},
        {"members", "3"}}},
      {"drive2",
       "two members of 3M steps, 3-step returns, rate 0.00025 falling to 0",
       {{"replay", "200000"},
        {"batch", "32"},
        {"train-every", "2"},
        {"huber", "100"},
        {"double", nullptr},
        {"target-sync", "2000"},
        {"n-step", "3"},
        {"rate", "0.00025"},
        {"rate-decay", "1"},
        {"rate-schedule", "linear"},
        {"rate-final", "0"},
        {"epsilon-decay", "0.9999"},
        {"epsilon-min", "0.02"},
        {"gamma", "0.99"},
        {"episode-steps", "20000"},
        {"eval-every", "50000"},
        {"eval-episodes", "10"},
        {"max-steps", "3000000"},
        {"episodes", "10000000"},
        {"members", "2"}}},
      {"drive1",
       "the first preset: one run of 1M steps, the rate constant",
       {{"replay", "200000"},
        {"batch", "32"},
        {"train-every", "2"},
        {"huber", "100"},
        {"double", nullptr},
        {"target-sync", "2000"},
        {"rate", "0.00025"},
        {"rate-decay", "1"},
        {"epsilon-decay", "0.9999"},
        {"epsilon-min", "0.02"},
        {"gamma", "0.99"},
        {"episode-steps", "20000"},
        {"eval-every", "50000"},
        {"eval-episodes", "10"},
        {"eval-held-out", "50"},
        {"max-steps", "1000000"},
        {"episodes", "10000000"}}},
  };
  return list;
}

// The name must match exactly, case included; null means there is no such preset.
const preset *find_preset(const std::string &name) {
  for (const preset &p : presets())
    if (name == p.name) return &p;
  return nullptr;
}

// {"batch", "32"} gives "--batch=32" and {"double", nullptr} gives "--double".
std::string preset_word_text(const preset_word &w) {
  std::string text = "--";
  text += w.name;
  if (w.value != nullptr) {
    text += '=';
    text += w.value;
  }
  return text;
}

// The words keep their order in the list, so drive1 begins "--replay=200000 --batch=32". Nothing
// is quoted: a value with a space would be split by a shell.
std::string preset_command(const preset &p) {
  std::string line;
  for (const preset_word &w : p.words) {
    if (!line.empty()) line += ' ';
    line += preset_word_text(w);
  }
  return line;
}

// Returns an empty string when the options fit together, otherwise the message for the first
// conflict found. Watching returns before the training checks, which do not concern it.
std::string check_schedule_options(const schedule_options &o, bool watching) {
  if (watching) {
    // a preset names options of training: it is named first, as it is what was given
    const char *training = !o.preset.empty()          ? "--preset"
                           : o.eval_every != 0        ? "--eval-every"
                           : o.eval_episodes_given    ? "--eval-episodes"
                           : o.held_out_episodes != 0 ? "--eval-held-out"
                           : o.episode_steps != 0     ? "--episode-steps"
                           : o.gamma_given            ? "--gamma"
                                                      : nullptr;
    if (training != nullptr)
      return std::string("--watch trains nothing: ") + training + " does not apply";
    return "";
  }
  // --eval-episodes=10 alone is refused here; together with --eval-every=50000 it passes.
  if (o.eval_episodes_given && o.eval_every == 0)
    return "--eval-episodes needs --eval-every: it is the size of the evaluations during "
           "training (--eval=N sizes the one after it)";
  if (o.held_out_episodes != 0 && o.eval_every == 0)
    return "--eval-held-out needs --eval-every: it scores the best evaluation's pair";
  return "";
}

}  // namespace drive
