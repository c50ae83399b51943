/*
 * Each function prints one line naming the path, then ends the process through std::exit, which
 * does not unwind the stack, so destructors of the callers' locals do not run.
 */
#include "tensor/detail/text_fatal.h"

#include <cstdio>
#include <cstdlib>

namespace neurons::detail {

void text_fail_opening_for_writing(const char *path) {
  std::printf("error while opening %s\n", path);
  // std::exit flushes stdout, so the message still appears when output is buffered; _Exit or abort
  // could lose it.
  std::exit(1);
}

void text_fail_writing(const char *path) {
  std::printf("error while writing %s\n", path);
  std::exit(1);
}

void text_fail_opening_for_reading(const char *path) {
  std::fprintf(stderr, "Cannot open file: %s for reading\n", path);
  std::exit(-1);
}

void text_fail_malformed_file(const char *operation, const char *path, const char *cause) {
  std::fprintf(stderr, "%s: %s: %s\n", operation, path, cause);
  std::exit(-1);
}

}  // namespace neurons::detail
