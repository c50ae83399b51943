// A benchmark's peer in a process of its own, talking over two pipes: the peer reads what `in`
// writes on its standard input and writes on its standard output what `out` reads.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace neurons_bench {

struct peer_process {
  pid_t pid = -1;
  FILE *in = nullptr;   // the peer's standard input
  FILE *out = nullptr;  // the peer's standard output
};

// Starts `program` with argv and env; `quiet` sends its standard error to /dev/null. On failure
// pid stays -1 and both streams null.
inline peer_process start_peer(const char *program, char *const argv[], char *const env[],
                               bool quiet) {
  peer_process p;
  int to[2], from[2];
  if (pipe(to) != 0) return p;
  if (pipe(from) != 0) {
    close(to[0]);
    close(to[1]);
    return p;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from[1], STDOUT_FILENO);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  for (int fd : {to[0], to[1], from[0], from[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, env);
  posix_spawn_file_actions_destroy(&actions);
  close(to[0]);
  close(from[1]);
  if (spawned != 0) {
    close(to[1]);
    close(from[0]);
    return p;
  }
  p.pid = pid;
  p.in = fdopen(to[1], "w");
  p.out = fdopen(from[0], "r");
  return p;
}

// Closes what is still open of the streams and waits for the peer; its exit status, or -1.
inline int finish_peer(peer_process &p) {
  if (p.in != nullptr) std::fclose(p.in);
  if (p.out != nullptr) std::fclose(p.out);
  p.in = p.out = nullptr;
  int status = 0;
  if (p.pid <= 0 || waitpid(p.pid, &status, 0) != p.pid) return -1;
  p.pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace neurons_bench
