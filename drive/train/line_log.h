// A text file that grows by whole lines: its head is written whole before it takes the name (an old
// regular file there is replaced only by it, never by a part), and each later line is one write
// that either lands whole or is taken back, so the file always ends with a whole line. Both CSV
// files of a run (the learning curve and the evaluations) are written this way. A log holds its
// file (flock) from before the file has its name until the writer ends, and never takes the name
// from a file another writer holds: two runs on one log would leave the first writing into a file
// nobody sees.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace neurons::detail {
class whole_file;
}

namespace drive {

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
  // Appends one line (its line break added); after a failed write no later line is written.
  void add(const std::string &line);
  bool is_open() const { return file_ != nullptr; }
  // false when a write has failed since the file was opened
  bool good() const { return good_; }
  // "<path>: <cause>" of the failed write
  const std::string &failure() const { return failure_; }

 private:
  std::unique_ptr<neurons::detail::whole_file> file_;
  off_t length_ = 0;  // the bytes of the whole lines written
  bool good_ = true;
  std::string failure_;
};

}  // namespace drive
