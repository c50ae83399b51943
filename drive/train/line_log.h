// A text file that grows by whole lines: its head is written whole before it takes the name (an old
// regular file there is replaced only by it, never by a part), and each later line is one write
// that either lands whole or is taken back, so the file always ends with a whole line. Both CSV
// files of a run (the learning curve and the evaluations) are written this way. A log holds its
// file (flock) from before the file has its name until the writer ends, and never takes the name
// from a file another writer holds: two runs on one log would leave the first writing into a file
// nobody sees.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace neurons::detail {
class whole_file;
}

namespace drive {

// FNV-1a over bytes, going on from h (kLineHashStart for none): the hash of a file's lines that
// a resumed run checks before it goes on writing after them.
constexpr uint64_t kLineHashStart = 14695981039346656037ULL;
uint64_t line_hash(uint64_t h, const char *bytes, size_t n);
// Whether the file at path is a log that a running writer holds, with reason ("another run is
// writing its lines into <path> (it holds the file): …"): a check before a run makes anything;
// line_log::open refuses such a file in any case.
bool log_held_by_writer(const std::string &path, std::string &reason);

class line_log {
 public:
  line_log();
  ~line_log();
  line_log(const line_log &) = delete;
  line_log &operator=(const line_log &) = delete;

  // Creates the file at path with its head; false with reason ("cannot write <path>: <cause>", or
  // the reason of log_held_by_writer when a running writer holds the file there).
  bool open(const std::string &path, const std::string &head, std::string &reason);
  // Opens the existing file at path to go on after its first `length` bytes (what follows them
  // is cut off), when those bytes hash to `hash` (line_hash); false with reason otherwise (a
  // missing or shorter file, other bytes).
  bool reopen(const std::string &path, uint64_t length, uint64_t hash, std::string &reason);
  // Appends one line (its line break added); after a failed write no later line is written.
  void add(const std::string &line);
  bool is_open() const { return file_ != nullptr || fd_ >= 0; }
  // the bytes of the whole lines written (the head included), and their hash
  uint64_t length() const { return static_cast<uint64_t>(length_); }
  uint64_t hash() const { return hash_; }
  // false when a write has failed since the file was opened
  bool good() const { return good_; }
  // "<path>: <cause>" of the failed write
  const std::string &failure() const { return failure_; }

 private:
  std::unique_ptr<neurons::detail::whole_file> file_;
  int fd_ = -1;        // a reopened file (file_ is then null)
  std::string path_;  // its path
  off_t length_ = 0;  // the bytes of the whole lines written
  uint64_t hash_ = 0;
  bool good_ = true;
  std::string failure_;
};

}  // namespace drive
