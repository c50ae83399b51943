#include "files/network_fatal.h"

#include <cstdio>
#include <cstdlib>

namespace drive::detail {

void network_fail_opening_for_writing(const char *path) {
  std::printf("error while opening %s\n", path);
  std::exit(1);
}

void network_fail_writing(const char *path) {
  std::printf("error while writing %s\n", path);
  std::exit(1);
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
