#include "files/network_fatal.h"

#include <cstdio>
#include <cstdlib>

namespace drive::detail {

namespace {

// The cause on standard error, then the message on standard output, in that order on a terminal
// that shows both.
[[noreturn]] void fail_writing(const char *message, const char *path, const char *cause) {
  if (cause != nullptr && *cause != '\0') std::fprintf(stderr, "cannot write %s\n", cause);
  std::printf(message, path);
  std::fflush(stdout);
  std::exit(1);
}

}  // namespace

void network_fail_opening_for_writing(const char *path, const char *cause) {
  fail_writing("error while opening %s\n", path, cause);
}

void network_fail_writing(const char *path, const char *cause) {
  fail_writing("error while writing %s\n", path, cause);
}

void network_fail_opening_for_reading(const char *path) {
  std::fprintf(stderr, "Cannot open file: %s for reading\n", path);
  std::exit(-1);
}

void network_fail_reading(const char *path, const char *cause) {
  std::fprintf(stderr, "read_network_weights: %s: %s\n", path, cause);
  std::exit(-1);
}

}  // namespace drive::detail
