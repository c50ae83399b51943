// drive_train's progress line, CSV log and summary.
#include "train/reports.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "runtime/detail/file_writer.h"

namespace drive {

namespace {

std::string formatted_best(const run_totals &t) {
  return t.has_best ? std::to_string(t.best) : std::string("-");
}

std::string quantity(double v, const char *format) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

}  // namespace

// ---- progress ----

progress_line::progress_line(std::FILE *to, bool terminal, double interval_seconds)
    : to_(to),
      terminal_(terminal),
      interval_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(interval_seconds))),
      last_(std::chrono::steady_clock::now()) {}

progress_line::~progress_line() { finish(); }

std::string progress_line::text(const run_totals &t, double rate) {
  return "episode " + std::to_string(t.episode) + "  steps " + std::to_string(t.total_steps) +
         "  " + quantity(rate, "%.0f") + " steps/s  best " + formatted_best(t) + "  laps " +
         std::to_string(t.laps) + "  epsilon " + quantity(t.epsilon, "%.4f");
}

void progress_line::stepped(const run_totals &t) {
  if (std::chrono::steady_clock::now() - last_ >= interval_) print(t);
}

void progress_line::print(const run_totals &t) {
  const auto now = std::chrono::steady_clock::now();
  const double elapsed = std::chrono::duration<double>(now - last_).count();
  // a count that went back belongs to another loop (an evaluation after the training)
  const uint64_t steps = t.total_steps >= last_steps_ ? t.total_steps - last_steps_ : t.total_steps;
  const double rate = elapsed > 0 ? static_cast<double>(steps) / elapsed : 0;
  last_ = now;
  last_steps_ = t.total_steps;
  std::string line = text(t, rate);
  if (terminal_) {
    // spaces cover what a longer line before left on the terminal's line
    const size_t width = line.size();
    if (width < drawn_width_) line.append(drawn_width_ - width, ' ');
    drawn_width_ = width;
    std::fprintf(to_, "\r%s", line.c_str());
    open_line_ = true;
  } else {
    std::fprintf(to_, "%s\n", line.c_str());
  }
  std::fflush(to_);
}

void progress_line::finish() {
  if (!open_line_) return;
  std::fputc('\n', to_);
  std::fflush(to_);
  open_line_ = false;
  drawn_width_ = 0;
}

// ---- CSV ----

csv_log::csv_log() = default;
csv_log::~csv_log() = default;

bool csv_log::open(const std::string &path, const std::string &command_line, std::string &reason) {
  return log_.open(path, "# " + command_line + "\n" + header() + "\n", reason);
}

const char *csv_log::header() {
  return "episode,steps,total_steps,score,best,end,blocks,laps,epsilon,learning_rate,wall_seconds";
}

std::string csv_log::line(const episode_record &r) {
  char text[320];
  std::snprintf(text, sizeof text,
                "%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRId64 ",%" PRId64 ",%s,%" PRIu64
                ",%" PRIu64 ",%.9g,%.9g,%.3f",
                r.episode, r.steps, r.total_steps, r.score, r.best, episode_end_name(r.end),
                r.blocks, r.laps, static_cast<double>(r.epsilon),
                static_cast<double>(r.learning_rate), r.seconds);
  return text;
}

void csv_log::episode_ended(const episode_record &r) { log_.add(line(r)); }

// ---- summary ----

std::string run_summary(const train_outcome &o, unsigned seed, const summary_files &files) {
  std::string s;
  if (o.interrupted) s += "interrupted: the run ended early\n";
  const double rate = o.seconds > 0 ? static_cast<double>(o.total_steps) / o.seconds : 0;
  s += "episodes     " + std::to_string(o.episodes) + "\n";
  s += "steps        " + std::to_string(o.total_steps) + "\n";
  s += "wall time    " + quantity(o.seconds, "%.1f") + " s (" + quantity(rate, "%.0f") +
       " steps/s)\n";
  s += "best score   " + (o.has_best ? std::to_string(o.best) : std::string("-")) + "\n";
  s += "laps         " + std::to_string(o.laps) + "\n";
  s += "seed         " + std::to_string(seed) + "\n";
  if (o.has_best) {
    s += "best pair    " + o.best_pair.main + "\n";
    s += "             " + o.best_pair.target + "\n";
    s += "             (" + std::to_string(o.pairs_written) +
         " best-episode pairs written in all)\n";
  } else {
    s += "best pair    none written\n";
  }
  if (!o.last_pair.main.empty()) {
    s += "last pair    " + o.last_pair.main + "\n";
    s += "             " + o.last_pair.target + "\n";
  }
  if (!files.csv.empty()) s += "csv          " + files.csv + "\n";
  if (!files.plot.empty()) s += "plot         " + files.plot + "\n";
  return s;
}

}  // namespace drive
