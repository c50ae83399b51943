// The runner's command line: what it asks for, and how it is read.
#ifndef VERITRON_SRC_COMMAND_LINE_H
#define VERITRON_SRC_COMMAND_LINE_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace veritron {

constexpr size_t kMaxThreads = 256;
constexpr size_t kMaxTimeoutSeconds = 100000000;

struct run_options {
  bool help = false;
  bool list = false;
  std::vector<size_t> selected;  // test numbers in ascending order, each once
  size_t threads = 0;            // 0: run on the calling thread
  bool log_given = false;
  std::string log;
  bool log_parallel = false;
  size_t timeout_seconds = 0;    // 0: no time limit per test
};

// Reads argv[1..argc-1] for a program with test_count registered tests. On a wrong option or a
// number out of range returns false with a one-line reason in error.
bool parse_command_line(int argc, char **argv, size_t test_count, run_options &options,
                        std::string &error);

void print_usage(FILE *out, const char *program);

}  // namespace veritron

#endif  // VERITRON_SRC_COMMAND_LINE_H
