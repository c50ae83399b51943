// The whole-file writer: what it refuses to replace, what a failure or a kill leaves behind (no
// temporary, the old file intact), names as long as the file system takes, and the probe of a
// folder. Each behaviour runs with unnamed temporaries and with the named ones of file systems
// that have none.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/detail/file_writer.h"
#include "testing/files.h"

namespace {

using neurons::detail::whole_file_step;
using neurons_testing::file_kind;
using neurons_testing::read_file;
using neurons_testing::ScratchDir;

std::vector<std::string> entries(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs with unnamed temporaries (false) or with named ones (true), restoring the seams after.
class WholeFile : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { neurons::detail::whole_file_named_temporaries = GetParam(); }
  void TearDown() override {
    neurons::detail::whole_file_named_temporaries = false;
    neurons::detail::whole_file_step_hook = nullptr;
  }
  ScratchDir dir_{"whole_file"};
};

INSTANTIATE_TEST_SUITE_P(Temporaries, WholeFile, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Named" : "Unnamed"; });

TEST_P(WholeFile, ReplacesARegularFileAndLeavesNothingElse) {
  const std::string path = dir_.file("out.txt");
  std::string reason;
  ASSERT_EQ(neurons::detail::write_whole_file(path, "first\n", reason), 0) << reason;
  EXPECT_EQ(entries(dir_.path()), std::vector<std::string>{"out.txt"});
  ASSERT_EQ(neurons::detail::write_whole_file(path, "second\n", reason), 0) << reason;
  EXPECT_EQ(read_file(path), "second\n");
  EXPECT_EQ(entries(dir_.path()), std::vector<std::string>{"out.txt"});
}

// A device, a FIFO, a folder or a symbolic link at the target is refused with its kind, and is
// still there, unchanged, afterwards.
TEST_P(WholeFile, NeverReplacesWhatIsNotARegularFile) {
  const struct {
    const char *kind;
    const char *made;  // what file_kind says of it
    const char *reason;
  } cases[] = {
      {"device", "character device", "a character device, not a regular file"},
      {"FIFO", "FIFO", "a FIFO, not a regular file"},
      {"folder", "folder", "a folder, not a regular file"},
      {"link to a file", "symbolic link", "a symbolic link, not a regular file"},
      {"link to a device", "symbolic link", "a symbolic link, not a regular file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string path = dir_.file(std::string("target ") + c.kind);
    if (!neurons_testing::make_special_file(c.kind, path)) {
      std::printf("skipped %s: this system does not let the test make one (%s)\n", c.kind,
                  std::strerror(errno));
      continue;
    }
    std::string reason;
    EXPECT_NE(neurons::detail::write_whole_file(path, "text\n", reason), 0);
    EXPECT_EQ(reason, path + ": " + c.reason);
    EXPECT_EQ(file_kind(path), c.made);
    if (std::string(c.kind) == "link to a file") {
      EXPECT_EQ(read_file(path + ".pointed"), "the link's file\n");
    }
    if (std::string(c.kind) == "link to a device") {
      EXPECT_EQ(file_kind(path + ".pointed"), "character device");
    }
  }
  for (const std::string &name : entries(dir_.path()))
    EXPECT_EQ(name.rfind("target ", 0), 0u) << "left behind: " << name;
}

// A failure after the text is written, or a kill there, leaves the old file as it was and no
// temporary (a kill with named temporaries, which no handler can remove, excepted).
TEST_P(WholeFile, FailureOrKillBeforeNamingLeavesTheOldFile) {
  const std::string path = dir_.file("out.txt");
  std::string reason;
  ASSERT_EQ(neurons::detail::write_whole_file(path, "old\n", reason), 0) << reason;
  neurons::detail::whole_file_step_hook = [](whole_file_step s) {
    return s == whole_file_step::written ? 1 : 0;
  };
  EXPECT_EQ(neurons::detail::write_whole_file(path, "new\n", reason), EIO);
  EXPECT_EQ(reason, path + ": Input/output error");
  EXPECT_EQ(read_file(path), "old\n");
  EXPECT_EQ(entries(dir_.path()), std::vector<std::string>{"out.txt"});

  for (const int sig : {SIGKILL, SIGTERM}) {
    if (sig == SIGKILL && GetParam()) continue;
    SCOPED_TRACE(sig);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      static int killing;
      killing = sig;
      // a termination's handler removes what the writer has not finished, as the programs' do
      signal(SIGTERM, [](int s) {
        neurons::detail::remove_unfinished_files();
        signal(s, SIG_DFL);
        raise(s);
      });
      neurons::detail::whole_file_step_hook = [](whole_file_step s) {
        if (s == whole_file_step::written) raise(killing);
        return 0;
      };
      std::string why;
      neurons::detail::write_whole_file(path, std::string(100000, 'x'), why);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(read_file(path), "old\n");
    EXPECT_EQ(entries(dir_.path()), std::vector<std::string>{"out.txt"});
  }
}

// The writer adds nothing to the target's name, so the longest name the folder takes is written.
TEST_P(WholeFile, TheLongestNameIsWritten) {
  for (const size_t length : {size_t{250}, size_t{255}}) {
    SCOPED_TRACE(length);
    const std::string path = dir_.file(std::string(length - 4, 'n') + ".svg");
    std::string reason;
    for (const char *text : {"one\n", "two\n"}) {
      EXPECT_EQ(neurons::detail::write_whole_file(path, text, reason), 0) << reason;
      EXPECT_EQ(read_file(path), text);
    }
    std::filesystem::remove(path);
  }
  EXPECT_EQ(entries(dir_.path()), std::vector<std::string>{});
}

// A file kept open after its first part is placed takes the lines written after it.
TEST_P(WholeFile, PlacedFileTakesLaterWrites) {
  const std::string path = dir_.file("log.csv");
  std::string reason;
  ASSERT_EQ(neurons::detail::write_whole_file(path, "old run\n", reason), 0) << reason;
  neurons::detail::whole_file log;
  ASSERT_TRUE(log.create(path)) << log.reason();
  ASSERT_TRUE(log.write("header\n"));
  EXPECT_EQ(read_file(path), "old run\n");
  ASSERT_TRUE(log.place_replacing()) << log.reason();
  EXPECT_EQ(read_file(path), "header\n");
  ASSERT_TRUE(log.write("line\n"));
  EXPECT_EQ(read_file(path), "header\nline\n");
  log.discard();
  EXPECT_EQ(read_file(path), "header\nline\n");
  EXPECT_EQ(entries(dir_.path()), std::vector<std::string>{"log.csv"});
}

// The folder probe leaves nothing behind, and fails where no file can be made, root included:
// a folder under a regular file, a missing folder, /proc.
TEST_P(WholeFile, ProbeOfAFolder) {
  std::string reason;
  EXPECT_EQ(neurons::detail::probe_folder(dir_.path(), reason), 0) << reason;
  EXPECT_EQ(entries(dir_.path()), std::vector<std::string>{});
  std::ofstream(dir_.file("plain")) << "x";
  const struct {
    std::string folder;
    int cause;
  } refused[] = {
      {dir_.file("plain"), ENOTDIR},
      {dir_.file("plain/below"), ENOTDIR},
      {dir_.file("missing"), ENOENT},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(neurons::detail::probe_folder(c.folder, reason), c.cause);
    EXPECT_EQ(reason, c.folder + ": " + std::strerror(c.cause));
  }
  EXPECT_NE(neurons::detail::probe_folder("/proc", reason), 0);
  EXPECT_EQ(entries(dir_.path()), std::vector<std::string>{"plain"});
}

// The temporaries in a folder: the names a writer gives them.
std::vector<std::string> temporaries(const std::string &folder) {
  std::vector<std::string> found;
  for (const std::string &name : entries(folder))
    if (name.rfind(".nrn", 0) == 0) found.push_back(name);
  return found;
}

// Writers killed at random instants (SIGKILL: nothing of theirs runs) while they replace a file
// again and again: whatever temporaries they leave, the next file written into the folder removes
// them, with one no writer holds that carries the same kind of name; the file is always whole.
TEST_P(WholeFile, WhatKilledWritersLeftGoesWithTheNextWrite) {
  const std::string path = dir_.file("out.txt");
  const std::string text(300000, 'x');
  std::string reason;
  ASSERT_EQ(neurons::detail::write_whole_file(path, text, reason), 0) << reason;
  unsigned seed = 12345;
  size_t left_by_kills = 0;
  for (int k = 0; k < 30; ++k) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        std::string why;
        neurons::detail::write_whole_file(path, text, why);
      }
    }
    seed = seed * 1103515245u + 12345u;
    usleep(200 + (seed >> 8) % 3000);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    left_by_kills = std::max(left_by_kills, temporaries(dir_.path()).size());
    EXPECT_EQ(read_file(path), text) << "kill " << k;
  }
  // a temporary whose writer is gone, made by hand so that one is surely there
  const std::string dead = dir_.file(".nrn0123456789ab");
  ASSERT_EQ(neurons::detail::write_whole_file(dir_.file("helper"), "x", reason), 0);
  ASSERT_EQ(std::rename(dir_.file("helper").c_str(), dead.c_str()), 0);
  ASSERT_FALSE(temporaries(dir_.path()).empty());
  ASSERT_EQ(neurons::detail::write_whole_file(path, "new\n", reason), 0) << reason;
  EXPECT_EQ(temporaries(dir_.path()), std::vector<std::string>{})
      << left_by_kills << " at most after a kill";
  EXPECT_EQ(read_file(path), "new\n");
  // names of another form are not the writer's and stay
  ASSERT_EQ(neurons::detail::write_whole_file(dir_.file(".nrnshort"), "x", reason), 0);
  ASSERT_EQ(neurons::detail::write_whole_file(dir_.file(".nrn0123456789AB"), "x", reason), 0);
  ASSERT_EQ(neurons::detail::write_whole_file(path, "newer\n", reason), 0) << reason;
  EXPECT_EQ(temporaries(dir_.path()), (std::vector<std::string>{".nrn0123456789AB", ".nrnshort"}));
}

// A temporary whose writer still runs is left alone, whether the writer is this process or
// another: only once its writer is gone does the next write remove it.
TEST_P(WholeFile, TemporariesOfRunningWritersStay) {
  std::string reason;
  // a writer of this process, between its create and its place
  neurons::detail::whole_file own;
  ASSERT_TRUE(own.create(dir_.file("own.txt")));
  ASSERT_TRUE(own.write("own\n"));
  // a writer of another process, holding a temporary of its name form
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const std::string other = dir_.file(".nrnzzzzzzzzzzzz");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = open(other.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    const bool held = fd >= 0 && flock(fd, LOCK_EX) == 0;
    (void)!write(ready[1], held ? "y" : "n", 1);
    char c;
    (void)!read(done[0], &c, 1);
    _exit(0);
  }
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 'y');
  const std::vector<std::string> before = temporaries(dir_.path());
  ASSERT_EQ(neurons::detail::write_whole_file(dir_.file("b.txt"), "b\n", reason), 0) << reason;
  EXPECT_EQ(temporaries(dir_.path()), before);
  ASSERT_TRUE(own.place_replacing()) << own.reason();
  EXPECT_EQ(read_file(dir_.file("own.txt")), "own\n");
  (void)!write(done[1], "x", 1);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  ASSERT_EQ(neurons::detail::write_whole_file(dir_.file("b.txt"), "b\n", reason), 0) << reason;
  EXPECT_EQ(temporaries(dir_.path()), std::vector<std::string>{});
}

}  // namespace
