// Files written whole. The bytes go into a file with no name in the target's folder (O_TMPFILE);
// where the file system has no such files, into one under a random name created with O_EXCL and
// registered for removal before it exists. A failure, an interrupt or a termination leaves no
// temporary; a kill (SIGKILL) can leave one named ".nrn" and twelve letters and digits (with
// O_TMPFILE only in the instant a file replacing another passes through such a name; without it,
// for the whole write), and the next file written into that folder removes it (see
// remove_left_temporaries). The file is written, checked and flushed to the disk,
// and only then given its name. A target that exists and is not a regular file (a device, a
// folder, a FIFO, a symbolic link) is refused: a write lands in a regular file of the chosen name
// and nowhere else. No name longer than the target's own is ever made, so any name the file
// system takes for the target is written.
//
// The same source builds into the library and into the programs, which write their own files and
// remove what a signal interrupts: see remove_unfinished_files.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

namespace neurons::detail {

// A name that a signal ending the process must remove: a temporary, or a file a save has placed
// while the save is not yet whole (the first file of a pair). Records are kept on a list that a
// signal handler can walk without allocating or locking; a path of any length fits.
class unfinished_name {
 public:
  unfinished_name() = default;
  ~unfinished_name() { release(); }
  unfinished_name(const unfinished_name &) = delete;
  unfinished_name &operator=(const unfinished_name &) = delete;

  // Takes a record for path; a signal does not remove it until own() (allocates, so it is called
  // before the name is made).
  void reserve(const std::string &path);
  // The name now exists and is ours: a signal removes it. Called inside with_ending_signals_held.
  void own();
  // Forgets the name (it was removed, or the file is finished).
  void release();
  const char *path() const;
  void swap(unfinished_name &other) noexcept { std::swap(record_, other.record_); }

 private:
  struct record *record_ = nullptr;
};

// Runs make (returns 0 or an errno value) with SIGINT, SIGTERM and SIGHUP held back on the calling
// thread and with remove_unfinished_files waiting for it on any other thread, so a name that make
// creates and registers (own()) is never seen by a signal half done. ECANCELED, without running
// make, once remove_unfinished_files has begun.
int with_ending_signals_held(const std::function<int()> &make);

// Removes every owned unfinished name and refuses every later with_ending_signals_held: what a
// handler of a signal that ends the process calls (async-signal-safe).
void remove_unfinished_files() noexcept;

// Removes from folder (empty: the working folder) every temporary a writer left when it was
// killed (SIGKILL, a crash, a power cut: nothing ran to remove it): the names ".nrn" followed by
// twelve letters and digits that random_name_in gives, whose writer no longer holds them. Every
// writer holds its temporary (flock) from before it has a name until it is gone, so the
// temporaries of writers still running, in this process or another, are left alone. Returns the
// number removed. whole_file::create calls it for the target's folder, so the next file written
// into a folder clears what a kill left there.
size_t remove_left_temporaries(const std::string &folder);

// Why path cannot be written as a target: 0 when it does not exist or is a regular file, else the
// errno value (ENOENT excepted) and, in reason, the kind of file that is there ("a character
// device, not a regular file") or the system's cause.
int check_target(const std::string &path, std::string &reason);

// The folder of path ("." for a bare name).
std::string folder_of(const std::string &path);

// The steps of writing a whole file, for the test seam below.
enum class whole_file_step { written, placed };

// Test seam: when set, called after each step; a nonzero result fails the write there as a
// failed write of the system's would (EIO).
extern int (*whole_file_step_hook)(whole_file_step step);
// Test seam: when true, files are made as on a file system without unnamed files.
extern bool whole_file_named_temporaries;

// One file written whole. Writes go into the unnamed file, and after it is placed into the placed
// file itself (a log that grows line by line after its header is placed). Destroying an unplaced
// file removes it.
class whole_file {
 public:
  whole_file() = default;
  ~whole_file() { discard(); }
  whole_file(const whole_file &) = delete;
  whole_file &operator=(const whole_file &) = delete;

  // Checks the target and creates the file in its folder; false with reason() when the target is
  // not a regular file or the file cannot be made. Without must_be_regular the target is not
  // checked (a file placed by place_new only, which never goes over anything).
  bool create(const std::string &target, bool must_be_regular = true);
  // Writes every byte (a short write is continued, EINTR retried); false with reason().
  bool write(const void *data, size_t n);
  bool write(const std::string &text) { return write(text.data(), text.size()); }
  // Flushes the file to the disk and gives it the target's name, replacing a regular file there;
  // false with reason() (the target is then as it was).
  bool place_replacing();
  // Flushes the file to the disk and gives it `name` (in the target's folder), never over an
  // existing file: 0, EEXIST when the name is taken, or another errno with reason(). With hold,
  // the name stays on the unfinished list (held by *hold) until the caller releases it; finished
  // is released in the same step as the name appears (the first file of a pair, which this one
  // completes).
  int place_new(const std::string &name, unfinished_name *hold = nullptr,
                unfinished_name *finished = nullptr);
  // Removes the file when it is not placed; closes it.
  void discard();

  int fd() const { return fd_; }
  bool placed() const { return placed_; }
  const std::string &target() const { return target_; }
  // "<target>: <cause>" of the last failure, and its errno value.
  const std::string &reason() const { return reason_; }
  int cause() const { return cause_; }

 private:
  bool fail(int cause, const std::string &why = "");
  bool flush_to_disk();
  int link_as(const std::string &name);

  std::string target_;
  int fd_ = -1;
  bool placed_ = false;
  unfinished_name named_;  // the temporary's name where the file system has no unnamed files
  std::string reason_;
  int cause_ = 0;
};

// Writes text to path whole, replacing a regular file there: 0, or the errno value with reason
// ("<path>: <cause>").
int write_whole_file(const std::string &path, const std::string &text, std::string &reason);

// Whether a file can be written whole into the folder: a probe file is made there and removed.
// 0, or the errno value with reason.
int probe_folder(const std::string &folder, std::string &reason);

}  // namespace neurons::detail
