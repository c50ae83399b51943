// What drive_train reports while and after it trains: the progress line of a headless run, the
// per-episode CSV file and the end-of-run summary.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "train/line_log.h"
#include "train/run.h"

namespace neurons::detail {
class whole_file;
}

namespace drive {

// What a run is to do, for the progress line: its step bound (0: none) and its episodes (0: no
// count to show).
struct run_budget {
  uint64_t max_steps = 0;
  uint64_t episodes = 0;
  // a resumed run: the steps and seconds of its part before, so the rate and the time left count
  // from there
  uint64_t first_steps = 0;
  double earlier_seconds = 0;
};

// One line of progress at most once a second: the episode, the run's steps, steps per second,
// the best score, the laps so far and the exploration threshold; with a budget also the steps
// (or the episodes) done of it and the time left. On a terminal the line is redrawn in place (a
// carriage return, no escape sequence); elsewhere each is a line of its own.
class progress_line : public train_observer {
 public:
  progress_line(std::FILE *to, bool terminal, double interval_seconds = 1.0);
  ~progress_line() override;
  void stepped(const run_totals &t) override;
  // Prints the line now, whatever the time; finish() ends a line drawn in place.
  void print(const run_totals &t);
  void finish();
  // The budget of the run starting now (an empty one: none shown).
  void set_budget(const run_budget &b);

  // The text of the line for t, at rate steps per second.
  static std::string text(const run_totals &t, double rate);
  // The same with the budget b, elapsed seconds into the run.
  static std::string text(const run_totals &t, double rate, const run_budget &b, double elapsed);
  // The time left of a run elapsed seconds in: "12 s left", "3 min 05 s left", "2 h 10 min left";
  // empty when nothing tells it yet.
  static std::string time_left(const run_totals &t, const run_budget &b, double elapsed);

 private:
  std::FILE *to_;
  bool terminal_;
  std::chrono::steady_clock::duration interval_;
  std::chrono::steady_clock::time_point last_;
  std::chrono::steady_clock::time_point start_;
  run_budget budget_;
  uint64_t last_steps_ = 0;
  size_t drawn_width_ = 0;
  bool open_line_ = false;
};

// The learning curve as CSV, written line by line as each episode ends (a line_log). The first
// line is a comment with the whole command, the second the header.
class csv_log : public train_observer {
 public:
  // Creates the file at path (replacing a regular file there); false with reason when it cannot
  // be written.
  bool open(const std::string &path, const std::string &command_line, std::string &reason);
  // Goes on writing the file at path after its first length bytes (a resumed run), when they
  // hash to hash; false with reason otherwise.
  bool reopen(const std::string &path, uint64_t length, uint64_t hash, std::string &reason);
  uint64_t length() const { return log_.length(); }
  uint64_t hash() const { return log_.hash(); }
  bool is_open() const { return log_.is_open(); }
  csv_log();
  ~csv_log() override;
  void episode_ended(const episode_record &r) override;
  // false when a write has failed since the file was opened; the lines after it are not written
  bool good() const { return log_.good(); }
  // "<path>: <cause>" of the failed write
  const std::string &failure() const { return log_.failure(); }

  static const char *header();
  static std::string line(const episode_record &r);

 private:
  line_log log_;
};

// The end-of-run summary: episodes, steps, wall time, steps per second, best score, laps in
// training and the files written; a line of its own says when an interrupt ended the run.
struct summary_files {
  std::string csv;
  std::string plot;
};
std::string run_summary(const train_outcome &o, unsigned seed, const summary_files &files);

}  // namespace drive
