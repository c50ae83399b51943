#include "train/line_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "runtime/detail/file_writer.h"

namespace drive {

namespace {

bool write_all(int fd, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  return true;
}

enum class placing { done, again, held, failed };

// One attempt to give file its target's name without taking it from a log that another writer
// holds. Every log keeps its file locked (flock) from before it has a name until its writer ends,
// so a locked file at the name is a running writer's: it is left alone. A file there that nobody
// holds (an earlier run's) is locked while it is replaced, and replaced only if it is still the
// one at the name, so two writers never both replace one file; where there is none, the name is
// taken only if it is still free.
std::string held_reason(const std::string &path) {
  return "another run is writing its lines into " + path +
         " (it holds the file): give each run a file of its own";
}

placing place_beside_writers(neurons::detail::whole_file &file) {
  const std::string &path = file.target();
  const int old = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (old < 0) {
    if (errno == ENOENT) {
      const int made = file.place_new(path);
      return made == 0 ? placing::done : made == EEXIST ? placing::again : placing::failed;
    }
    // a file this process cannot read cannot be locked: it is replaced as any file is, and
    // anything that is not a regular file is refused there
    return file.place_replacing() ? placing::done : placing::failed;
  }
  placing result = placing::failed;
  struct stat held {
  }, named{};
  if (flock(old, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
    result = placing::held;
  else if (fstat(old, &held) != 0 || lstat(path.c_str(), &named) != 0 ||
           held.st_ino != named.st_ino || held.st_dev != named.st_dev)
    result = placing::again;  // replaced meanwhile: the new file is looked at
  else                        // locked, or on a file system without locks
    result = file.place_replacing() ? placing::done : placing::failed;
  close(old);  // the old file's lock goes with it, once the new file holds the name
  return result;
}

}  // namespace

uint64_t line_hash(uint64_t h, const char *bytes, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    h ^= static_cast<unsigned char>(bytes[k]);
    h *= 1099511628211ULL;
  }
  return h;
}

bool log_held_by_writer(const std::string &path, std::string &reason) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  if (held) reason = held_reason(path);
  return held;
}

line_log::line_log() = default;
line_log::~line_log() {
  if (fd_ >= 0) close(fd_);
}

bool line_log::reopen(const std::string &path, uint64_t length, uint64_t hash,
                      std::string &reason) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    reason = "cannot go on writing " + path + ": " +
             (fd < 0 ? std::strerror(errno) : "not a regular file");
    if (fd >= 0) close(fd);
    return false;
  }
  uint64_t h = kLineHashStart;
  std::vector<char> buffer(1 << 16);
  uint64_t read_so_far = 0;
  while (read_so_far < length) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), length - read_so_far));
    const ssize_t got = ::read(fd, buffer.data(), want);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    h = line_hash(h, buffer.data(), static_cast<size_t>(got));
    read_so_far += static_cast<uint64_t>(got);
  }
  if (read_so_far != length || h != hash) {
    reason = "cannot go on writing " + path + ": " +
             (read_so_far != length ? "it is shorter than at the checkpoint"
                                    : "its lines differ from those at the checkpoint");
    close(fd);
    return false;
  }
  if (ftruncate(fd, static_cast<off_t>(length)) != 0 ||
      lseek(fd, static_cast<off_t>(length), SEEK_SET) < 0) {
    reason = "cannot go on writing " + path + ": " + std::strerror(errno);
    close(fd);
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    reason = held_reason(path);
    close(fd);
    return false;
  }
  file_.reset();
  fd_ = fd;
  path_ = path;
  length_ = static_cast<off_t>(length);
  hash_ = h;
  return true;
}

bool line_log::open(const std::string &path, const std::string &head, std::string &reason) {
  file_ = std::make_unique<neurons::detail::whole_file>();
  placing placed = placing::failed;
  if (file_->create(path) && file_->write(head)) {
    placed = placing::again;
    for (int attempt = 0; attempt < 100 && placed == placing::again; ++attempt)
      placed = place_beside_writers(*file_);
  }
  if (placed == placing::held) {
    reason = held_reason(path);
    file_.reset();
    return false;
  }
  if (placed != placing::done) {
    reason = "cannot write " +
             (placed == placing::again ? path + ": " + std::strerror(EBUSY) : file_->reason());
    file_.reset();
    return false;
  }
  length_ = static_cast<off_t>(head.size());
  hash_ = line_hash(kLineHashStart, head.data(), head.size());
  return true;
}

void line_log::add(const std::string &line) {
  if (!is_open() || !good_) return;
  const std::string text = line + "\n";
  if (fd_ >= 0 ? write_all(fd_, text) : file_->write(text)) {
    length_ += static_cast<off_t>(text.size());
    hash_ = line_hash(hash_, text.data(), text.size());
    return;
  }
  // a full disk may take part of the line: the file is cut back to the lines before it
  good_ = false;
  failure_ = fd_ >= 0 ? path_ + ": " + std::strerror(errno) : file_->reason();
  if (ftruncate(fd_ >= 0 ? fd_ : file_->fd(), length_) != 0)
    failure_ += " (and the part of a line stays)";
}

}  // namespace drive
