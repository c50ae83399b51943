// Reading and checking the learner's options of drive_train.
#include "train/dqn_options.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "train/option_values.h"
#include "train/options.h"

namespace drive {

namespace {

// Far beyond what a run of the small networks needs, and small enough that every memory slot
// can be drawn by xrand and the memory (37 bytes a transition) fits in a few hundred megabytes.
constexpr size_t kMaxReplay = 10000000;
constexpr size_t kMaxBatch = 4096;

// A finite decimal number above low (or from low, when low_included) up to high.
bool read_real(const char *text, float low, bool low_included, float high, float &value) {
  if (*text == '\0') return false;
  char *end = nullptr;
  errno = 0;
  const float v = std::strtof(text, &end);
  if (*end != '\0' || errno != 0 || !std::isfinite(v)) return false;
  if (v > high || v < low || (v == low && !low_included)) return false;
  value = v;
  return true;
}

// Marks the learner as asked for (whether the value is good or not: a refused one ends the parse).
dqn_options &learner_of(train_settings &s) {
  s.learner.any = true;
  return s.learner;
}

}  // namespace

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
  return read_count(v, 0, SIZE_MAX, o.settings.learn_start);
}

bool read_train_every(const char *v, train_settings &s) {
  dqn_options &o = learner_of(s);
  o.train_every = true;
  return read_count(v, 1, SIZE_MAX, o.settings.train_every);
}

bool read_target_sync(const char *v, train_settings &s) {
  return read_count(v, 1, SIZE_MAX, learner_of(s).settings.target_sync);
}

bool read_huber(const char *v, train_settings &s) {
  dqn_settings &d = learner_of(s).settings;
  d.huber_delta = 1.0f;
  return *v == '\0' || read_real(v, 0.0f, false, INFINITY, d.huber_delta);
}

bool read_double(const char *, train_settings &s) {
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
  const char *needs_memory = o.batch                 ? "--batch"
                             : o.learn_start         ? "--learn-start"
                             : o.train_every         ? "--train-every"
                             : o.settings.double_dqn ? "--double"
                                                     : nullptr;
  if (!o.replay && needs_memory != nullptr)
    return std::string(needs_memory) + " needs --replay: it acts on minibatches of the memory";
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
  const dqn_settings s = settings_in_force(given);
  char text[512];
  int n = 0;
  auto add = [&](const char *format, auto... values) {
    if (n >= 0 && static_cast<size_t>(n) < sizeof text)
      n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), format, values...);
  };
  if (s.replay > 0)
    add("replay=%zu batch=%zu learn-start=%zu train-every=%zu", s.replay, s.batch, s.learn_start,
        s.train_every);
  else
    add("online");
  if (s.target_sync > 0) add(" target-sync=%zu", s.target_sync);
  if (s.huber_delta > 0) add(" huber=%g", static_cast<double>(s.huber_delta));
  if (s.double_dqn) add(" double");
  add(" epsilon-decay=%g epsilon-min=%g rate-decay=%g", static_cast<double>(s.epsilon_decay),
      static_cast<double>(s.epsilon_min), static_cast<double>(s.rate_decay));
  return text;
}

}  // namespace drive
