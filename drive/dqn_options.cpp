// Reading and checking the learner's options of drive_train.
#include "dqn_options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace drive {

namespace {

// Far beyond what a run of the small networks needs, and small enough that every memory slot
// can be drawn by xrand and the memory (37 bytes a transition) fits in a few hundred megabytes.
constexpr size_t kMaxReplay = 10000000;
// The refusal text for "batch" in read_dqn_option spells this limit out as 4096, so the two have
// to change together.
constexpr size_t kMaxBatch = 4096;

// A whole decimal number from low to high, nothing before or after it.
bool read_count(const char *text, size_t low, size_t high, size_t &value) {
  // strtoull would skip leading blanks and accept a sign, turning "-1" into the largest unsigned
  // value, so the first character has to be a digit. This test also refuses null and the empty
  // string.
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char *end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  // end stops at the first character that is no digit, so "12x" is refused at the x. errno is
  // cleared before the call because strtoull sets it on overflow but does not reset it on success.
  if (*end != '\0' || errno != 0 || v < low || v > high) return false;
  value = static_cast<size_t>(v);
  return true;
}

// A finite decimal number in (low, high] (or [low, high] when low_included).
bool read_real(const char *text, float low, bool low_included, float high, float &value) {
  if (text == nullptr || *text == '\0') return false;
  char *end = nullptr;
  errno = 0;
  const float v = std::strtof(text, &end);
  // strtof also reads "inf" and "nan". Both are refused here, so the range test below never meets
  // a NaN, for which each of its comparisons would be false.
  if (*end != '\0' || errno != 0 || !std::isfinite(v)) return false;
  if (v > high || v < low || (v == low && !low_included)) return false;
  value = v;
  return true;
}

std::string refuse(const char *name, const char *value, const char *wanted) {
  char text[256];
  // A null value must not reach %s, so a missing value gets a wording of its own. A text longer
  // than 255 characters is cut by snprintf.
  if (value == nullptr)
    std::snprintf(text, sizeof text, "--%s: a value is needed: %s", name, wanted);
  else
    std::snprintf(text, sizeof text, "--%s=%s: %s", name, value, wanted);
  return text;
}

}  // namespace

// Each name here has its branch in read_dqn_option; an entry added without one would show in the
// usage and still be refused as not an option.
const dqn_option_entry kDqnOptions[] = {
    {"replay", 1, "  --replay=N         learn from minibatches of a memory of the last N steps"},
    {"batch", 1, "  --batch=B          steps per minibatch (default 32; needs --replay)"},
    {"learn-start", 1,
     "  --learn-start=S    steps before the first minibatch (default B; needs --replay)"},
    {"train-every", 1,
     "  --train-every=K    one minibatch every K steps (default 1; needs --replay)"},
    {"target-sync", 1,
     "  --target-sync=C    copy main into target every C steps of the run (default: after\n"
     "                     every 21 steps of an episode)"},
    {"huber", 2, "  --huber[=D]        Huber loss: the error clipped to [-D, D] (default D 1)"},
    {"double", 0,
     "  --double           Double DQN: value the next state at main's pick (needs --replay)"},
    {"epsilon-decay", 1, "  --epsilon-decay=F  factor on epsilon after every step (default 0.995)"},
    {"epsilon-min", 1, "  --epsilon-min=F    epsilon decays while not below F (default 0.01)"},
    {"rate-decay", 1,
     "  --rate-decay=F     factor on the learning rate after every step (default\n"
     "                     0.995; 1 keeps it)"},
};
// The header declares the table without a size, so code outside this file needs this count to walk
// it.
const size_t kNbDqnOptions = sizeof kDqnOptions / sizeof kDqnOptions[0];

std::string dqn_options_usage() {
  std::string text;
  for (const dqn_option_entry &e : kDqnOptions) {
    text += e.usage;
    text += '\n';
  }
  return text;
}

// The flag of an option is set even when its value is refused, and a refused number leaves the
// setting as it was. The caller therefore has to go by the returned bool and not by what o holds.
bool read_dqn_option(const char *name, const char *value, dqn_options &o, std::string &reason) {
  dqn_settings &s = o.settings;
  const std::string n = name;
  bool good = false;
  const char *wanted = "";
  if (n == "replay") {
    good = read_count(value, 1, kMaxReplay, s.replay);
    o.replay = true;
    wanted = "a number of steps from 1 to 10000000";
  } else if (n == "batch") {
    good = read_count(value, 1, kMaxBatch, s.batch);
    o.batch = true;
    wanted = "a number of steps from 1 to 4096";
  } else if (n == "learn-start") {
    good = read_count(value, 0, SIZE_MAX, s.learn_start);
    o.learn_start = true;
    wanted = "a number of steps";
  } else if (n == "train-every") {
    good = read_count(value, 1, SIZE_MAX, s.train_every);
    o.train_every = true;
    wanted = "a number of steps from 1 on";
  } else if (n == "target-sync") {
    good = read_count(value, 1, SIZE_MAX, s.target_sync);
    wanted = "a number of steps from 1 on";
  } else if (n == "huber") {
    s.huber_delta = 1.0f;
    // A bare --huber keeps the 1 set just above, while --huber=0.5 overwrites it. INFINITY as the
    // upper end means no limit, yet "inf" itself is still refused by read_real.
    good = value == nullptr || read_real(value, 0.0f, false, INFINITY, s.huber_delta);
    wanted = "a clipping bound above 0";
  } else if (n == "double") {
    good = value == nullptr;
    o.double_dqn = true;
    s.double_dqn = true;
    wanted = "no value";
  } else if (n == "epsilon-decay") {
    good = read_real(value, 0.0f, false, 1.0f, s.epsilon_decay);
    wanted = "a factor above 0, at most 1";
  } else if (n == "epsilon-min") {
    good = read_real(value, 0.0f, true, 1.0f, s.epsilon_min);
    wanted = "a threshold from 0 to 1";
  } else if (n == "rate-decay") {
    good = read_real(value, 0.0f, false, 1.0f, s.rate_decay);
    wanted = "a factor above 0, at most 1";
  } else {
    char text[160];
    std::snprintf(text, sizeof text, "--%s: not an option of the learner", name);
    reason = text;
    return false;
  }
  if (!good) reason = n == "double" ? "--double: takes no value" : refuse(name, value, wanted);
  return good;
}

std::string check_dqn_options(const dqn_options &o) {
  // Only the first option found in this order is named: --batch with --double and no --replay
  // reports --batch.
  const char *needs_memory = o.batch         ? "--batch"
                             : o.learn_start ? "--learn-start"
                             : o.train_every ? "--train-every"
                             : o.double_dqn  ? "--double"
                                             : nullptr;
  if (!o.replay && needs_memory != nullptr)
    return std::string(needs_memory) + " needs --replay: it acts on minibatches of the memory";
  // The batch compared may be the default one: --replay=16 alone is refused when the default batch
  // is 32. The flag then picks the wording that does not quote a --batch nobody gave. Both formats
  // take the same two numbers in the same order.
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

std::string describe_dqn_settings(const dqn_settings &given) {
  // The text shows what settings_in_force returns, which may differ from the settings passed in.
  const dqn_settings s = settings_in_force(given);
  char text[512];
  int n = 0;
  auto add = [&](const char *format, auto... values) {
    // snprintf returns the length the whole piece would have had, so n can pass the end of text
    // after a cut. The test then stops later pieces, which keeps the size subtraction from
    // wrapping around.
    if (n >= 0 && static_cast<size_t>(n) < sizeof text)
      n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), format, values...);
  };
  if (s.replay > 0)
    add("replay=%zu batch=%zu learn-start=%zu train-every=%zu", s.replay, s.batch, s.learn_start,
        s.train_every);
  else
    add("online");
  // A zero stands for "not asked for" here and in the Huber bound below, so such a setting is left
  // out, whereas the two epsilon settings and the rate decay are written in each case.
  if (s.target_sync > 0) add(" target-sync=%zu", s.target_sync);
  if (s.huber_delta > 0) add(" huber=%g", static_cast<double>(s.huber_delta));
  if (s.double_dqn) add(" double");
  add(" epsilon-decay=%g epsilon-min=%g rate-decay=%g", static_cast<double>(s.epsilon_decay),
      static_cast<double>(s.epsilon_min), static_cast<double>(s.rate_decay));
  return text;
}

}  // namespace drive
