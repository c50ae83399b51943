// Reading and checking the learner's options of drive_train.
#include "train/dqn_options.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "agent/learning_runs.h"

#include "train/option_values.h"
#include "train/options.h"

namespace drive {

namespace {

// Far beyond what a run of the small networks needs, and small enough that every memory slot
// can be drawn by xrand and the memory (37 bytes a transition) fits in a few hundred megabytes.
constexpr size_t kMaxReplay = 10000000;
// A batch within this limit can still be refused later, when check_dqn_options compares it with
// the size of the memory.
constexpr size_t kMaxBatch = 4096;

// A finite decimal number above low (or from low, when low_included) up to high.
bool read_real(const char *text, float low, bool low_included, float high, float &value) {
  // Without this an empty text would pass as 0: strtof converts nothing and leaves end on the
  // terminating zero, just as after a complete number.
  if (*text == '\0') return false;
  char *end = nullptr;
  // strtof sets errno on a range error but never clears it, so an older error would otherwise
  // refuse a good number.
  errno = 0;
  const float v = std::strtof(text, &end);
  // Trailing text as in 0.5x leaves end before the terminator, and 1e60 overflows a float and sets
  // errno. The words inf and nan are accepted by strtof, so isfinite has to refuse them.
  if (*end != '\0' || errno != 0 || !std::isfinite(v)) return false;
  // With low 0 excluded and high 1, the text 0 is refused and 1 is accepted.
  if (v > high || v < low || (v == low && !low_included)) return false;
  value = v;
  return true;
}

// Marks the learner as asked for (whether the value is good or not: a refused one ends the parse).
dqn_options &learner_of(train_settings &s) {
  s.learner.any = true;
  return s.learner;
}

// Marks a lever that acts on minibatches, by its option's name, for the check that --replay is
// given beside it.
dqn_options &lever_of(train_settings &s, const char *name) {
  dqn_options &o = learner_of(s);
  // Only the first lever is kept: --tau followed by --n-step, both without --replay, is reported
  // as --tau.
  if (o.needs_memory == nullptr) o.needs_memory = name;
  return o;
}

// anneal::none has no word of its own, since it stands for the option not being given. An unknown
// word leaves kind unchanged.
bool read_anneal(const char *v, anneal &kind) {
  if (std::strcmp(v, "linear") == 0) kind = anneal::linear;
  else if (std::strcmp(v, "cosine") == 0) kind = anneal::cosine;
  else return false;
  return true;
}

const char *anneal_name(anneal kind) {
  return kind == anneal::linear ? "linear" : kind == anneal::cosine ? "cosine" : "none";
}

// A finite number in double precision from 0 to below 1 (a decay), or above 0 (an epsilon).
bool read_double_value(const char *text, bool decay, double &value) {
  if (*text == '\0') return false;
  char *end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  if (*end != '\0' || errno != 0 || !std::isfinite(v)) return false;
  // The flag picks the range: as a decay 0 and 0.999 pass and 1 does not; as an epsilon 1e-8
  // passes and 0 does not.
  if (decay ? !(v >= 0 && v < 1) : !(v > 0)) return false;
  value = v;
  return true;
}

// The member pointer names which flag of dqn_options to set. needs_memory is left alone, because
// check_dqn_options ties these numbers to --optimizer, which in turn asks for --replay.
dqn_options &optimizer_number_of(train_settings &s, bool dqn_options::*given) {
  dqn_options &o = learner_of(s);
  o.*given = true;
  return o;
}

// One table serves both directions: read_optimizer goes from name to kind, optimizer_label from
// kind to name.
struct optimizer_name {
  const char *name;
  int kind;
};
constexpr optimizer_name kOptimizers[] = {{"sgd", NEURONS_OPTIMIZER_SGD},
                                          {"momentum", NEURONS_OPTIMIZER_MOMENTUM},
                                          {"rmsprop", NEURONS_OPTIMIZER_RMSPROP},
                                          {"adam", NEURONS_OPTIMIZER_ADAM}};

const char *optimizer_label(int kind) {
  for (const optimizer_name &o : kOptimizers)
    if (o.kind == kind) return o.name;
  // Reached for a kind outside the table, such as the negative value that means no optimizer was
  // chosen.
  return "none";
}

constexpr size_t kMostNStep = 100;
constexpr size_t kMostWidth = 1024;
constexpr size_t kMostMembers = 64;

}  // namespace

// lever_of runs while the arguments are evaluated, so the option is marked before its value is
// judged. The one-line readers below work the same way.
bool read_tau(const char *v, train_settings &s) {
  return read_real(v, 0.0f, false, 1.0f, lever_of(s, "--tau").settings.tau);
}

bool read_n_step(const char *v, train_settings &s) {
  return read_count(v, 1, kMostNStep, lever_of(s, "--n-step").settings.n_step);
}

bool read_reward_scale(const char *v, train_settings &s) {
  // INFINITY as the upper bound means no limit; read_real still refuses an infinite value itself.
  return read_real(v, 0.0f, false, INFINITY, lever_of(s, "--reward-scale").settings.reward_scale);
}

bool read_clip_norm(const char *v, train_settings &s) {
  return read_real(v, 0.0f, false, INFINITY, lever_of(s, "--clip-norm").settings.clip_norm);
}

bool read_rate_schedule(const char *v, train_settings &s) {
  return read_anneal(v, lever_of(s, "--rate-schedule").settings.rate_schedule);
}

bool read_rate_final(const char *v, train_settings &s) {
  dqn_options &o = lever_of(s, "--rate-final");
  // Remembers that the option was given, which the value cannot tell since 0 is allowed.
  // check_dqn_options uses it to demand a schedule.
  o.rate_final = true;
  return read_real(v, 0.0f, true, INFINITY, o.settings.rate_final);
}

bool read_epsilon_schedule(const char *v, train_settings &s) {
  return read_anneal(v, lever_of(s, "--epsilon-schedule").settings.epsilon_schedule);
}

bool read_epsilon_final(const char *v, train_settings &s) {
  dqn_options &o = lever_of(s, "--epsilon-final");
  o.epsilon_final = true;
  return read_real(v, 0.0f, true, 1.0f, o.settings.epsilon_final);
}

bool read_epsilon_until(const char *v, train_settings &s) {
  dqn_options &o = lever_of(s, "--epsilon-until");
  o.epsilon_until = true;
  return read_real(v, 0.0f, false, 1.0f, o.settings.epsilon_fraction);
}

bool read_optimizer(const char *v, train_settings &s) {
  dqn_options &o = lever_of(s, "--optimizer");
  // Names must match exactly, case included. An unknown one leaves the optimizer as it was.
  for (const optimizer_name &known : kOptimizers)
    if (std::strcmp(v, known.name) == 0) {
      o.settings.optimizer = known.kind;
      return true;
    }
  return false;
}

bool read_beta1(const char *v, train_settings &s) {
  return read_double_value(v, true, optimizer_number_of(s, &dqn_options::beta1).settings.beta1);
}

bool read_beta2(const char *v, train_settings &s) {
  return read_double_value(v, true, optimizer_number_of(s, &dqn_options::beta2).settings.beta2);
}

bool read_optimizer_epsilon(const char *v, train_settings &s) {
  return read_double_value(
      v, false, optimizer_number_of(s, &dqn_options::optimizer_epsilon).settings.optimizer_epsilon);
}

bool read_members(const char *v, train_settings &s) {
  // Does not go through learner_of, so this option alone does not mark the learner as asked for;
  // the same goes for read_hidden.
  return read_count(v, 1, kMostMembers, s.learner.members);
}

bool read_hidden(const char *v, train_settings &s) {
  std::vector<size_t> widths;
  const char *p = v;
  while (true) {
    const char *comma = std::strchr(p, ',');
    // read_count gets a terminated string, so each piece between commas is copied out first: 64,32
    // gives the words 64 and 32, in that order.
    const std::string word = comma != nullptr ? std::string(p, comma) : std::string(p);
    size_t width = 0;
    if (!read_count(word.c_str(), 1, kMostWidth, width)) return false;
    widths.push_back(width);
    if (comma == nullptr) break;
    p = comma + 1;
  }
  if (widths.size() > learning_settings::kMostHidden) return false;
  // Stored only once every width and their number have passed, so a refused list leaves the
  // earlier widths in place.
  s.learner.hidden = widths;
  return true;
}

bool read_replay(const char *v, train_settings &s) {
  dqn_options &o = learner_of(s);
  o.replay = true;
  return read_count(v, 1, kMaxReplay, o.settings.replay);
}

bool read_batch(const char *v, train_settings &s) {
  dqn_options &o = learner_of(s);
  o.batch = true;
  return read_count(v, 1, kMaxBatch, o.settings.batch);
}

bool read_learn_start(const char *v, train_settings &s) {
  dqn_options &o = learner_of(s);
  o.learn_start = true;
  // Unlike the other counts here, this one may be 0.
  return read_count(v, 0, SIZE_MAX, o.settings.learn_start);
}

bool read_train_every(const char *v, train_settings &s) {
  dqn_options &o = learner_of(s);
  o.train_every = true;
  return read_count(v, 1, SIZE_MAX, o.settings.train_every);
}

bool read_target_sync(const char *v, train_settings &s) {
  // Uses learner_of and sets no flag, so it is accepted without --replay, as are --huber and the
  // decay options below.
  return read_count(v, 1, SIZE_MAX, learner_of(s).settings.target_sync);
}

bool read_huber(const char *v, train_settings &s) {
  dqn_settings &d = learner_of(s).settings;
  // The bare option arrives as an empty text and keeps this 1; --huber=0.5 overwrites it with 0.5.
  d.huber_delta = 1.0f;
  return *v == '\0' || read_real(v, 0.0f, false, INFINITY, d.huber_delta);
}

bool read_double(const char *, train_settings &s) {
  // The single = is an assignment whose value is true, so this both sets the option and reports
  // success.
  return learner_of(s).settings.double_dqn = true;
}

bool read_epsilon_decay(const char *v, train_settings &s) {
  return read_real(v, 0.0f, false, 1.0f, learner_of(s).settings.epsilon_decay);
}

bool read_epsilon_min(const char *v, train_settings &s) {
  return read_real(v, 0.0f, true, 1.0f, learner_of(s).settings.epsilon_min);
}

bool read_rate_decay(const char *v, train_settings &s) {
  return read_real(v, 0.0f, false, 1.0f, learner_of(s).settings.rate_decay);
}

std::string check_dqn_options(const dqn_options &o) {
  // The order is fixed here and does not follow the command line: --double with --batch=8 and no
  // --replay is reported as --batch. Only the first problem found is returned, and an empty string
  // means there is none.
  const char *needs_memory = o.batch                 ? "--batch"
                             : o.learn_start         ? "--learn-start"
                             : o.train_every         ? "--train-every"
                             : o.settings.double_dqn ? "--double"
                                                     : nullptr;
  if (!o.replay && needs_memory != nullptr)
    return std::string(needs_memory) + " needs --replay: it acts on minibatches of the memory";
  if (!o.replay && o.needs_memory != nullptr)
    return std::string(o.needs_memory) + " needs --replay: it acts on minibatches of the memory";
  const int kind = o.settings.optimizer;
  // Which numbers each optimizer reads: momentum takes beta1, rmsprop takes beta2 and the epsilon,
  // adam takes all three and sgd none.
  const bool first = kind == NEURONS_OPTIMIZER_MOMENTUM || kind == NEURONS_OPTIMIZER_ADAM;
  const bool second = kind == NEURONS_OPTIMIZER_RMSPROP || kind == NEURONS_OPTIMIZER_ADAM;
  const struct {
    bool given, used;
    const char *name;
  } numbers[] = {{o.beta1, first, "--beta1"},
                 {o.beta2, second, "--beta2"},
                 {o.optimizer_epsilon, second, "--optimizer-epsilon"}};
  for (const auto &n : numbers) {
    if (!n.given || n.used) continue;
    // A negative kind means that no --optimizer was given. With --optimizer=sgd and --beta1=0.9
    // the line after this one answers instead, naming sgd.
    if (kind < 0) return std::string(n.name) + " needs --optimizer: it is one of its numbers";
    return std::string(n.name) + " is not a number of --optimizer=" + optimizer_label(kind);
  }
  if (o.rate_final && o.settings.rate_schedule == anneal::none)
    return "--rate-final needs --rate-schedule: it is where the schedule ends";
  if ((o.epsilon_final || o.epsilon_until) && o.settings.epsilon_schedule == anneal::none)
    return std::string(o.epsilon_final ? "--epsilon-final" : "--epsilon-until") +
           " needs --epsilon-schedule: it is where the schedule ends";
  // Equal sizes pass; --replay=16 with a batch of 32 does not. The batch may also be the default
  // the user never typed, so the wording depends on whether --batch was given.
  if (o.replay && o.settings.batch > o.settings.replay) {
    char text[160];
    std::snprintf(text, sizeof text,
                  o.batch ? "--batch=%zu is larger than the memory (--replay=%zu)"
                          : "the minibatch of %zu is larger than the memory (--replay=%zu): give a "
                            "smaller --batch",
                  o.settings.batch, o.settings.replay);
    return text;
  }
  return "";
}

std::string check_dqn_budget(const dqn_options &o, uint64_t max_steps) {
  // A schedule is spread over the run's steps, so a max_steps of 0 gives it no length to work
  // with. When both schedules are set, the message names the one for the rate.
  const bool scheduled = o.settings.rate_schedule != anneal::none ||
                         o.settings.epsilon_schedule != anneal::none;
  if (scheduled && max_steps == 0)
    return std::string(o.settings.rate_schedule != anneal::none ? "--rate-schedule"
                                                                : "--epsilon-schedule") +
           " needs --max-steps: the schedule runs over the run's steps";
  return "";
}

std::string describe_dqn_settings(const dqn_settings &given) {
  // The text shows the values after settings_in_force has worked on them, which need not be the
  // ones given.
  const dqn_settings s = settings_in_force(given);
  char text[512];
  int n = 0;
  auto add = [&](const char *format, auto... values) {
    // snprintf returns the length it wanted to write, so n can pass the end of text. At n = 500 a
    // piece of 30 characters gets 11 of them and the terminator in, n becomes 530, and later
    // pieces are skipped.
    if (n >= 0 && static_cast<size_t>(n) < sizeof text)
      n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), format, values...);
  };
  if (s.replay > 0)
    add("replay=%zu batch=%zu learn-start=%zu train-every=%zu", s.replay, s.batch, s.learn_start,
        s.train_every);
  else
    add("online");
  // From here a setting is mostly named only when it is switched on: 0 leaves out target-sync,
  // huber, tau and clip-norm, while n-step and reward-scale are left out at 1.
  if (s.target_sync > 0) add(" target-sync=%zu", s.target_sync);
  if (s.huber_delta > 0) add(" huber=%g", static_cast<double>(s.huber_delta));
  if (s.double_dqn) add(" double");
  add(" epsilon-decay=%g epsilon-min=%g rate-decay=%g", static_cast<double>(s.epsilon_decay),
      static_cast<double>(s.epsilon_min), static_cast<double>(s.rate_decay));
  if (s.tau > 0) add(" tau=%g", static_cast<double>(s.tau));
  if (s.n_step > 1) add(" n-step=%zu", s.n_step);
  if (s.reward_scale != 1.0f) add(" reward-scale=%g", static_cast<double>(s.reward_scale));
  if (s.clip_norm > 0) add(" clip-norm=%g", static_cast<double>(s.clip_norm));
  if (s.optimizer >= 0) {
    // The numbers are printed from what optimizer_settings_of returns, where beta1 goes by the
    // name momentum and beta2 by decay. The conditions below match the use table in
    // check_dqn_options.
    const neurons_optimizer_settings os = optimizer_settings_of(s, 0);
    add(" optimizer=%s", optimizer_label(s.optimizer));
    if (s.optimizer == NEURONS_OPTIMIZER_MOMENTUM || s.optimizer == NEURONS_OPTIMIZER_ADAM)
      add(" beta1=%g", os.momentum);
    if (s.optimizer == NEURONS_OPTIMIZER_RMSPROP || s.optimizer == NEURONS_OPTIMIZER_ADAM)
      add(" beta2=%g optimizer-epsilon=%g", os.decay, os.epsilon);
  }
  if (s.rate_schedule != anneal::none)
    add(" rate-schedule=%s rate-final=%g", anneal_name(s.rate_schedule),
        static_cast<double>(s.rate_final));
  if (s.epsilon_schedule != anneal::none)
    add(" epsilon-schedule=%s epsilon-final=%g epsilon-until=%g", anneal_name(s.epsilon_schedule),
        static_cast<double>(s.epsilon_final), static_cast<double>(s.epsilon_fraction));
  return text;
}

}  // namespace drive
