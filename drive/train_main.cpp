// drive_train: trains the agent on one of the learning tests' tracks with a rate, an exploration
// threshold and a number of episodes of the caller's choice, with the same live display and the
// same network files as the learning tests. scripts/make_network_pair.sh uses it to train the
// networks that tests 11 and 12 load on their own track.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "learning_runs.h"
#include "veritron/veritron.h"

namespace {

constexpr const char *kUsage =
    "usage: drive_train TRACK [RATE [EPSILON [EPISODES]]]\n"
    "  TRACK     A, B, C, D or E: the track of learning tests 9-10, 8, 11, 12 or 13-14\n"
    "  RATE      learning rate of the networks (default 0.001)\n"
    "  EPSILON   initial exploration threshold (default 0.99)\n"
    "  EPISODES  number of episodes (default 10000)\n"
    "Network files of every new best episode are written to the working folder.\n";

int usage_error(const char *program, const char *what, const char *value) {
  std::fprintf(stderr, "%s: %s: %s\n%s", program, what, value, kUsage);
  return 2;
}

// A whole finite, non-negative decimal number, nothing before or after it.
bool read_float(const char *text, float &value) {
  char *end = nullptr;
  errno = 0;
  const float v = std::strtof(text, &end);
  if (end == text || *end != '\0' || errno != 0 || !std::isfinite(v) || v < 0.0f) return false;
  value = v;
  return true;
}

bool read_count(const char *text, size_t &value) {
  if (*text < '0' || *text > '9') return false;
  char *end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (*end != '\0' || errno != 0) return false;
  value = static_cast<size_t>(v);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  veritron_open_standard_streams();
  const char *program = argv[0];
  if (argc < 2 || argc > 5 || std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, argc < 2 || argc > 5 ? stderr : stdout);
    return argc < 2 || argc > 5 ? 2 : 0;
  }
  const drive::learning_track *track =
      std::strlen(argv[1]) == 1 ? drive::find_learning_track(argv[1][0]) : nullptr;
  if (track == nullptr) return usage_error(program, "no such track", argv[1]);
  // the settings of learning test 8 (the large track: those of tests 13 and 14), but for what
  // the command line gives
  const bool large = track->name == 'E';
  drive::learning_settings s = {large ? 5000 : 500, 0.001f, large ? 100u : 500u, large ? 10u : 50u,
                                10000, 0.99f, track->step_x, track->step_y, false, false};
  if (argc > 2 && !read_float(argv[2], s.learning_rate))
    return usage_error(program, "not a learning rate", argv[2]);
  if (argc > 3 && !read_float(argv[3], s.epsilon))
    return usage_error(program, "not an exploration threshold", argv[3]);
  if (argc > 4 && !read_count(argv[4], s.nb_episodes))
    return usage_error(program, "not a number of episodes", argv[4]);
  drive::learn_to_drive_on(*track, s);
  return 0;
}
