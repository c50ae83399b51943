// What a piece of code writes to standard output or standard error, caught through a temporary
// file so that writes by other functions of the process (printf, fputs, write) are all seen.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace neurons_testing {

// Runs body with one standard stream (fd 1 or 2) sent to a temporary file; returns what it wrote.
inline std::string capture_fd(int fd, const std::function<void()> &body) {
  FILE *stream = fd == 1 ? stdout : stderr;
  std::fflush(stream);
  FILE *file = std::tmpfile();
  const int saved = dup(fd);
  dup2(fileno(file), fd);
  body();
  std::fflush(stream);
  dup2(saved, fd);
  close(saved);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

}  // namespace neurons_testing
