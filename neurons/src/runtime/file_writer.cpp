// Whole files: an unnamed file (or a registered random name) in the target's folder, written,
// flushed to the disk and then named; the list of unfinished names a signal handler removes.
#include "runtime/detail/file_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace neurons::detail {

int (*whole_file_step_hook)(whole_file_step step) = nullptr;
bool whole_file_named_temporaries = false;

// ---- the unfinished names ----

// A record is never freed: a handler may be reading it. A released record is taken again by a
// later name that fits its buffer, so the list only grows with the names saved at one time.
struct record {
  std::atomic<int> state{0};  // free, reserved (not ours yet), owned (removed by a signal)
  char *path = nullptr;
  size_t capacity = 0;
  record *next = nullptr;
};

namespace {

enum : int { kFree = 0, kReserved = 1, kOwned = 2 };

std::atomic<record *> records{nullptr};
std::mutex records_mutex;  // taken by reserve only, never by a handler
std::atomic<int> busy{0};  // threads inside with_ending_signals_held
std::atomic<bool> ending{false};

// Waits until no thread is inside with_ending_signals_held, for at most about 200 ms (a handler
// that interrupted a thread holding the count cannot wait for it).
void wait_until_idle() noexcept {
  for (int k = 0; k < 2000 && busy.load() != 0; ++k) {
    struct timespec pause = {0, 100000};
    nanosleep(&pause, nullptr);
  }
}

// A name nobody else uses, in folder: a dot, "nrn", twelve random letters and digits.
std::string random_name_in(const std::string &folder) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[12];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    static std::atomic<unsigned long> counter{0};
    unsigned long mix = static_cast<unsigned long>(getpid()) * 2654435761UL ^
                        static_cast<unsigned long>(time(nullptr)) ^ (counter++ << 20);
    for (unsigned char &b : bytes) {
      mix = mix * 6364136223846793005UL + 1442695040888963407UL;
      b = static_cast<unsigned char>(mix >> 56);
    }
  }
  std::string name = folder == "/" ? "/.nrn" : folder + "/.nrn";
  for (unsigned char b : bytes) name += kLetters[b % (sizeof kLetters - 1)];
  return name;
}

constexpr char kTemporaryPrefix[] = ".nrn";
constexpr size_t kTemporaryLetters = 12;

// Whether name (without its folder) is one random_name_in makes.
bool is_temporary_name(const char *name) {
  if (std::strncmp(name, kTemporaryPrefix, sizeof kTemporaryPrefix - 1) != 0) return false;
  const char *letters = name + sizeof kTemporaryPrefix - 1;
  size_t n = 0;
  for (; letters[n] != '\0'; ++n)
    if (!((letters[n] >= 'a' && letters[n] <= 'z') || (letters[n] >= '0' && letters[n] <= '9')))
      return false;
  return n == kTemporaryLetters;
}

// Holds the file open at fd for its writer: a sweep of the folder leaves a temporary alone while
// its writer holds it, and the lock goes with the writer however the writer ends.
void hold_for_writer(int fd) {
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

const char *kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "a special file";
}

}  // namespace

void unfinished_name::reserve(const std::string &path) {
  release();
  with_ending_signals_held([&] {
    std::lock_guard<std::mutex> lock(records_mutex);
    record *r = records.load();
    for (; r != nullptr; r = r->next) {
      int free_state = kFree;
      if (r->capacity > path.size() && r->state.compare_exchange_strong(free_state, kReserved))
        break;
    }
    if (r == nullptr) {
      r = new record;
      r->capacity = path.size() + 1 < 128 ? 128 : path.size() + 1;
      r->path = new char[r->capacity];
      r->state.store(kReserved);
      r->next = records.load();
      records.store(r);
    }
    std::memcpy(r->path, path.c_str(), path.size() + 1);
    record_ = r;
    return 0;
  });
}

void unfinished_name::own() {
  if (record_ != nullptr) record_->state.store(kOwned);
}

void unfinished_name::release() {
  if (record_ != nullptr) record_->state.store(kFree);
  record_ = nullptr;
}

const char *unfinished_name::path() const { return record_ != nullptr ? record_->path : nullptr; }

int with_ending_signals_held(const std::function<int()> &make) {
  sigset_t ending_signals, previous;
  sigemptyset(&ending_signals);
  sigaddset(&ending_signals, SIGINT);
  sigaddset(&ending_signals, SIGTERM);
  sigaddset(&ending_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &ending_signals, &previous);
  busy.fetch_add(1);
  const int result = ending.load() ? ECANCELED : make();
  busy.fetch_sub(1);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

void remove_unfinished_files() noexcept {
  ending.store(true);
  wait_until_idle();
  for (record *r = records.load(); r != nullptr; r = r->next)
    if (r->state.load() == kOwned) unlink(r->path);
}

// ---- what killed writers left ----

size_t remove_left_temporaries(const std::string &folder) {
  DIR *dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return 0;
  const int at = dirfd(dir);
  size_t removed = 0;
  while (const dirent *e = readdir(dir)) {
    if (!is_temporary_name(e->d_name)) continue;
    const int fd = openat(at, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {
    }, named{};
    // a writer holds its temporary from before it has the name until it is gone: one that takes
    // no lock now has no writer left; the name must still be the file just locked
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(at, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == held.st_ino &&
        named.st_dev == held.st_dev && unlinkat(at, e->d_name, 0) == 0)
      ++removed;
    close(fd);
  }
  closedir(dir);
  return removed;
}

// ---- targets ----

int check_target(const std::string &path, std::string &reason) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return 0;
    const int cause = errno;
    reason = path + ": " + std::strerror(cause);
    return cause;
  }
  if (S_ISREG(status.st_mode)) return 0;
  reason = path + ": " + kind_of(status.st_mode) + ", not a regular file";
  return S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
}

std::string folder_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// ---- one whole file ----

bool whole_file::fail(int cause, const std::string &why) {
  cause_ = cause != 0 ? cause : EIO;
  reason_ = target_ + ": " + (why.empty() ? std::strerror(cause_) : why);
  return false;
}

bool whole_file::create(const std::string &target, bool must_be_regular) {
  discard();
  target_ = target;
  placed_ = false;
  std::string why;
  if (const int refused = must_be_regular ? check_target(target, why) : 0) {
    cause_ = refused;
    reason_ = why;
    return false;
  }
  const std::string folder = folder_of(target);
  // what writers killed in this folder left (a kill leaves a temporary no handler removes)
  remove_left_temporaries(folder);
  if (!whole_file_named_temporaries) {
    fd_ = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      hold_for_writer(fd_);  // before any name is given to it (place_replacing's step name)
      return true;
    }
    // EOPNOTSUPP: the file system has no unnamed files; EISDIR: the kernel does not know them
    if (errno != EOPNOTSUPP && errno != EISDIR) return fail(errno);
  }
  int made = EEXIST;
  for (int attempt = 0; attempt < 100 && made == EEXIST; ++attempt) {
    const std::string name = random_name_in(folder);
    named_.reserve(name);
    made = with_ending_signals_held([&] {
      fd_ = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd_ < 0) return errno;
      named_.own();
      return 0;
    });
    if (made != 0) {
      named_.release();
      continue;
    }
    // between the open and the lock a sweep may have taken the new file for a dead writer's:
    // once held, a file that lost its name is given up for another
    hold_for_writer(fd_);
    struct stat status {};
    if (fstat(fd_, &status) != 0 || status.st_nlink == 0) {
      close(fd_);
      fd_ = -1;
      named_.release();
      made = EEXIST;
    }
  }
  return made == 0 || fail(made);
}

bool whole_file::write(const void *data, size_t n) {
  if (fd_ < 0) return fail(EBADF);
  const char *bytes = static_cast<const char *>(data);
  size_t done = 0;
  while (done < n) {
    const ssize_t wrote = ::write(fd_, bytes + done, n - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return fail(wrote < 0 ? errno : EIO);
    done += static_cast<size_t>(wrote);
  }
  return true;
}

bool whole_file::flush_to_disk() {
  if (fd_ < 0) return fail(EBADF);
  const auto hook = whole_file_step_hook;
  if (hook != nullptr && hook(whole_file_step::written) != 0) return fail(EIO);
  // a full disk often shows only when the data reach it
  if (fsync(fd_) != 0) return fail(errno);
  return true;
}

// Gives the file the name `name` too, never over an existing file: 0 or an errno value.
int whole_file::link_as(const std::string &name) {
  if (const char *temporary = named_.path()) {
    if (link(temporary, name.c_str()) == 0) return 0;
    if (errno != EPERM && errno != EOPNOTSUPP) return errno;
    // a file system without hard links: an exclusive rename moves the temporary's name instead
    if (renameat2(AT_FDCWD, temporary, AT_FDCWD, name.c_str(), RENAME_NOREPLACE) != 0) return errno;
    named_.release();
    return 0;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT) return errno;
  // no /proc: the descriptor itself, which needs the privilege to open files by handle
  return linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

int whole_file::place_new(const std::string &name, unfinished_name *hold,
                          unfinished_name *finished) {
  if (!flush_to_disk()) return cause_;
  if (hold != nullptr) hold->reserve(name);
  const int linked = with_ending_signals_held([&] {
    const int r = link_as(name);
    if (r == 0 && hold != nullptr) hold->own();
    if (r == 0 && finished != nullptr) finished->release();
    return r;
  });
  if (linked != 0) {
    if (hold != nullptr) hold->release();
    if (linked != EEXIST) fail(linked, name + ": " + std::strerror(linked));
    return linked;
  }
  if (const char *temporary = named_.path()) {
    unlink(temporary);
    named_.release();
  }
  placed_ = true;
  return 0;
}

bool whole_file::place_replacing() {
  if (!flush_to_disk()) return false;
  std::string why;
  if (const int refused = check_target(target_, why)) {
    cause_ = refused;
    reason_ = why;
    return false;
  }
  int r = 0;
  if (const char *temporary = named_.path()) {
    r = with_ending_signals_held([&] {
      if (rename(temporary, target_.c_str()) != 0) return errno;
      named_.release();
      return 0;
    });
  } else {
    r = with_ending_signals_held([&] { return link_as(target_); });
    if (r == EEXIST) {
      // an unnamed file cannot be renamed: it gets a random name first, then the target's
      unfinished_name step;
      const std::string name = random_name_in(folder_of(target_));
      step.reserve(name);
      r = with_ending_signals_held([&] {
        const int e = link_as(name);
        if (e == 0) step.own();
        return e;
      });
      if (r == 0)
        r = with_ending_signals_held([&] {
          if (rename(name.c_str(), target_.c_str()) == 0) {
            step.release();
            return 0;
          }
          const int e = errno;
          unlink(name.c_str());
          step.release();
          return e;
        });
    }
  }
  if (r != 0) return fail(r);
  placed_ = true;
  const auto hook = whole_file_step_hook;
  if (hook != nullptr && hook(whole_file_step::placed) != 0) return fail(EIO);
  return true;
}

void whole_file::discard() {
  // the temporary goes while it is still held, so no sweep meets it unheld
  if (const char *temporary = named_.path()) {
    if (!placed_) unlink(temporary);
    named_.release();
  }
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

int write_whole_file(const std::string &path, const std::string &text, std::string &reason) {
  whole_file file;
  if (!file.create(path) || !file.write(text) || !file.place_replacing()) {
    reason = file.reason();
    return file.cause();
  }
  file.discard();
  return 0;
}

int probe_folder(const std::string &folder, std::string &reason) {
  const std::string base = folder.empty() ? "." : folder;
  whole_file probe;
  const std::string name = random_name_in(base);
  unfinished_name held;
  int r = 0;
  if (!probe.create(name) || !probe.write("\n", 1)) {
    r = probe.cause();
  } else {
    r = probe.place_new(name, &held);
    if (r == EEXIST) r = 0;  // a name just taken by another: the folder takes files all the same
    if (r == 0 && probe.placed()) unlink(name.c_str());
  }
  held.release();
  if (r != 0) reason = base + ": " + std::strerror(r);
  return r;
}

}  // namespace neurons::detail
