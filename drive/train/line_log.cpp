#include "train/line_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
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

}  // namespace

uint64_t line_hash(uint64_t h, const char *bytes, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    h ^= static_cast<unsigned char>(bytes[k]);
    h *= 1099511628211ULL;
  }
  return h;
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
  file_.reset();
  fd_ = fd;
  path_ = path;
  length_ = static_cast<off_t>(length);
  hash_ = h;
  return true;
}

bool line_log::open(const std::string &path, const std::string &head, std::string &reason) {
  file_ = std::make_unique<neurons::detail::whole_file>();
  if (!file_->create(path) || !file_->write(head) || !file_->place_replacing()) {
    reason = "cannot write " + file_->reason();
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
