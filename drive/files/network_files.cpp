// Network files: their names (prefix, local date and time, score, suffix) and their text, each
// weight tensor of a network in the tensor file layout, written whole (a file with no name that
// is named once it is complete and on the disk). A pair of files is placed whole or not at all,
// and never over an existing file; no temporary survives a failure, an interrupt or a
// termination. A killed save (SIGKILL) can leave a temporary, which the next file written into the
// folder removes (see remove_left_temporaries), or a main file placed the moment before its
// target.
#include "files/network_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "sim/drive_alloc.h"
#include "agent/learn_to_drive.h"
#include "files/network_fatal.h"
#include "runtime/detail/file_writer.h"

namespace {

constexpr size_t kNameSize = 256;

// The axes of a tensor from the one that varies fastest in linear order to the slowest.
struct axis_order {
  explicit axis_order(size_t axes) : n(axes) {}
  size_t axis(size_t k) const { return endian ? n - 1 - k : k; }
  size_t n;
};

// Appends the tensor file text of t: the header, every element between its group marks with a
// line break after each slice along the slowest axis but the last, and a final line break.
void append_tensor_text(std::string &out, const tensor_TYPE_FLOAT *t) {
  const dimension *d = t->dim;
  out += "[";
  for (size_t k = 0; k < d->size; ++k) {
    char extent[32];
    std::snprintf(extent, sizeof extent, " %ld,", static_cast<long>(d->perm[k]));
    out += extent;
  }
  out += "] \n";
  const axis_order order(d->size);
  std::vector<size_t> coords(d->size, 0);
  for (size_t i = 0; i < d->rank; ++i) {
    for (size_t k = 0; k < d->size && coords[order.axis(k)] == 0; ++k) out += "(";
    char *text = TYPE_FLOAT_TO_STR(t->x[i]);
    out += " ";
    out += text;
    out += ", ";
    std::free(text);
    size_t closed = 0;
    while (closed < d->size && coords[order.axis(closed)] + 1 == d->perm[order.axis(closed)]) {
      out += ")";
      ++closed;
    }
    if (closed > 0 && closed + 1 == d->size) out += "\n ";
    // the next coordinates in linear order: the fastest axis counts up, carrying
    for (size_t k = 0; k < d->size; ++k) {
      const size_t a = order.axis(k);
      if (++coords[a] < d->perm[a]) break;
      coords[a] = 0;
    }
  }
  out += "\n";
}

// ---- files a signal must not leave behind ----

void remove_unfinished_and_stop(int sig) {
  drive::detail::remove_unfinished_network_files();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Once per process: an interrupt or a termination during a save removes its unfinished files (a
// handler already installed, such as the training loop's, is left in place and does it itself),
// and an over-size write fails with EFBIG instead of ending the process with SIGXFSZ.
void prepare_signals() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const int sig : {SIGINT, SIGTERM}) {
      struct sigaction current {};
      if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction handler {};
      handler.sa_handler = remove_unfinished_and_stop;
      sigemptyset(&handler.sa_mask);
      sigaction(sig, &handler, nullptr);
    }
    struct sigaction current {};
    if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
      std::signal(SIGXFSZ, SIG_IGN);
  });
}

// name with "_k" before its ".txt" (or at its end without one); name itself for k = 0.
std::string numbered(const std::string &name, unsigned k) {
  if (k == 0) return name;
  const bool txt = name.size() >= 4 && name.compare(name.size() - 4, 4, ".txt") == 0;
  const size_t dot = txt ? name.size() - 4 : name.size();
  std::string out = name.substr(0, dot);
  out += '_';
  out += std::to_string(k);
  out.append(name, dot, std::string::npos);
  return out;
}

bool step_fails(drive::detail::network_pair_step step) {
  const auto hook = drive::detail::network_pair_step_hook;
  return hook != nullptr && hook(step) != 0;
}

std::string network_text(const neurons_TYPE_FLOAT *network) {
  std::string text;
  for (const neurons_TYPE_FLOAT *layer = network; layer != nullptr; layer = layer->next)
    if (layer->weight_in != nullptr) append_tensor_text(text, layer->weight_in);
  return text + "\n";
}

using neurons::detail::unfinished_name;
using neurons::detail::whole_file;
using neurons::detail::with_ending_signals_held;

// Moves the name of a placed main file from `from` to `to` unless `to` is taken: 0, EEXIST or
// another errno. The name stays on the unfinished list throughout (hold follows it).
int move_placed(const std::string &from, const std::string &to, unfinished_name &hold) {
  unfinished_name moved;
  moved.reserve(to);
  const int r = with_ending_signals_held([&] {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno != EINVAL && errno != ENOSYS) return errno;
      // no exclusive rename here: a second link, then the first name goes
      if (link(from.c_str(), to.c_str()) != 0) return errno;
      unlink(from.c_str());
    }
    moved.own();
    hold.release();
    return 0;
  });
  if (r == 0) hold.swap(moved);
  return r;
}

// Removes a main file placed without its target.
void remove_placed(const std::string &name, unfinished_name &hold) {
  with_ending_signals_held([&] {
    unlink(name.c_str());
    hold.release();
    return 0;
  });
}

// Gives both written files the first free pair of numbered names. Returns the number used, or -1
// with the name that could not be given in *failed and the cause in *cause; neither file is then
// placed.
int place_pair(whole_file &main, whole_file &target, const std::string &main_name,
               const std::string &target_name, std::string *failed, std::string *cause) {
  unfinished_name main_held;  // until the target is placed too, a signal removes the main file
  std::string placed;         // the main file's name once it has one
  for (unsigned k = 0; k < 1000; ++k) {
    const std::string m = numbered(main_name, k), t = numbered(target_name, k);
    int r = placed.empty() ? main.place_new(m, &main_held) : move_placed(placed, m, main_held);
    if (r == EEXIST) continue;
    if (r != 0) {
      if (!placed.empty()) remove_placed(placed, main_held);
      *failed = m;
      *cause = main.reason().empty() ? m + ": " + std::strerror(r) : main.reason();
      return -1;
    }
    placed = m;
    if (step_fails(drive::detail::network_pair_step::main_placed)) r = EIO;
    if (r == 0) r = target.place_new(t, nullptr, &main_held);
    if (r == 0) return static_cast<int>(k);
    if (r != EEXIST) {
      remove_placed(placed, main_held);
      *failed = t;
      *cause = target.reason().empty() ? t + ": " + std::strerror(r) : target.reason();
      return -1;
    }
  }
  if (!placed.empty()) remove_placed(placed, main_held);
  *failed = main_name;
  *cause = main_name + ": every numbered name is taken";
  return -1;
}

time_t clock_now() {
  const auto clock = drive::detail::network_name_clock;
  return clock != nullptr ? clock() : std::time(nullptr);
}

// The dated name of a network file at time `when`, into name[kNameSize].
void format_dated_name(char *name, const char *prefix, const char *suffix, int64_t score,
                       time_t when) {
  struct tm local {};
  localtime_r(&when, &local);
  std::snprintf(name, kNameSize, "%s%d%02d%02d_%02dh%02dm%02ds_%ld%s", prefix, local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<long>(score), suffix);
}

}  // namespace

extern "C" {

char *fileNameDateScore(const char *prefix, const char *suffix, int64_t score) {
  char *name = drive::detail::alloc_zeroed<char>(kNameSize);
  format_dated_name(name, prefix, suffix, score, clock_now());
  return name;
}

void write_network_file(const char *path, const neurons_TYPE_FLOAT *network) {
  prepare_signals();
  whole_file file;
  if (!file.create(path)) {
    file.discard();  // exit runs no destructor
    drive::detail::network_fail_opening_for_writing(path, file.reason().c_str());
  }
  if (!file.write(network_text(network)) || !file.place_replacing()) {
    file.discard();
    drive::detail::network_fail_writing(path, file.reason().c_str());
  }
}

void write_network_pair(const char *main_path, const char *target_path,
                        const neurons_TYPE_FLOAT *main, const neurons_TYPE_FLOAT *target) {
  drive::detail::save_network_pair(main_path, target_path, main, target);
}

}  // extern "C"

namespace drive::detail {

unsigned save_network_pair(const char *main_path, const char *target_path,
                           const neurons_TYPE_FLOAT *main, const neurons_TYPE_FLOAT *target) {
  prepare_signals();
  whole_file main_file, target_file;
  // every way out below removes both files first: exit runs no destructor
  const auto fail = [&](bool opening, const char *path, const std::string &cause) {
    main_file.discard();
    target_file.discard();
    if (opening) drive::detail::network_fail_opening_for_writing(path, cause.c_str());
    drive::detail::network_fail_writing(path, cause.c_str());
  };
  // taken names, whatever they are, are never written: the pair goes to numbered names instead
  if (!main_file.create(main_path, false)) fail(true, main_path, main_file.reason());
  if (!main_file.write(network_text(main))) fail(false, main_path, main_file.reason());
  if (step_fails(network_pair_step::main_written))
    fail(false, target_path, std::string(target_path) + ": " + std::strerror(EIO));
  if (!target_file.create(target_path, false)) fail(true, target_path, target_file.reason());
  if (!target_file.write(network_text(target))) fail(false, target_path, target_file.reason());
  if (step_fails(network_pair_step::target_written))
    fail(false, target_path, std::string(target_path) + ": " + std::strerror(EIO));
  std::string failed, cause;
  const int k = place_pair(main_file, target_file, main_path, target_path, &failed, &cause);
  if (k < 0) fail(false, failed.c_str(), cause);
  if (k > 0)
    std::fprintf(stderr, "write_network_pair: %s is taken; the pair is saved as %s and %s\n",
                 main_path, numbered(main_path, static_cast<unsigned>(k)).c_str(),
                 numbered(target_path, static_cast<unsigned>(k)).c_str());
  return static_cast<unsigned>(k);
}

time_t (*network_name_clock)() = nullptr;

void dated_pair_names(const char *main_prefix, const char *target_prefix, const char *suffix,
                      int64_t score, std::string &main_name, std::string &target_name) {
  const time_t now = clock_now();
  char name[kNameSize];
  format_dated_name(name, main_prefix, suffix, score, now);
  main_name = name;
  format_dated_name(name, target_prefix, suffix, score, now);
  target_name = name;
}

std::string numbered_network_name(const std::string &path, unsigned k) { return numbered(path, k); }

int (*network_pair_step_hook)(network_pair_step step) = nullptr;

void remove_unfinished_files_on_ending_signals() { prepare_signals(); }

void remove_unfinished_network_files() noexcept { neurons::detail::remove_unfinished_files(); }

}  // namespace drive::detail
