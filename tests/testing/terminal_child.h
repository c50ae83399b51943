// Runs a piece of code in a child process whose standard input and output are a raw
// pseudo-terminal of a given size, and collects what reached the terminal.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace neurons_testing {

// The child runs draw(), writes the end mark and stays until the parent has read everything (the
// parent answers with 'k'). After each read the parent calls on_read(output so far, terminal) so
// that it can answer the child's questions. Returns the output without the end mark; a child that
// writes more than limit bytes, goes quiet for 20 s or fails is reported as a test failure.
inline std::string output_on_terminal(
    unsigned short rows, unsigned short cols, char end_mark, size_t limit,
    const std::function<void()> &draw,
    const std::function<void(const std::string &, int)> &on_read = {}) {
  termios raw{};
  cfmakeraw(&raw);  // no newline translation: the bytes arrive as written
  winsize size{};
  size.ws_row = rows;
  size.ws_col = cols;
  std::fflush(stdout);  // the child must not inherit unwritten output
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, &raw, &size);
  if (pid < 0) {
    ADD_FAILURE() << "forkpty: " << std::strerror(errno);
    return {};
  }
  if (pid == 0) {
    draw();
    std::fputc(end_mark, stdout);
    std::fflush(stdout);
    char ack = 0;
    const ssize_t got = read(STDIN_FILENO, &ack, 1);
    _exit(got == 1 && ack == 'k' ? 0 : 3);
  }
  std::string out;
  char buffer[4096];
  while (out.find(end_mark) == std::string::npos && out.size() < limit) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
    if (on_read) on_read(out, master);
  }
  const bool finished = !out.empty() && out.back() == end_mark;
  if (finished) {
    out.pop_back();
    EXPECT_EQ(write(master, "k", 1), 1);
  } else {
    ADD_FAILURE() << "the child did not finish writing (" << out.size() << " bytes)";
    kill(pid, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  if (finished) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  return out;
}

}  // namespace neurons_testing
