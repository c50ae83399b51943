// Network files: their names (prefix, local date and time, score, suffix) and their text, each
// weight tensor of a network in the tensor file layout, written through temporary files that are
// moved into place once complete. A pair of files is placed whole or not at all, and never over
// an existing file; no temporary survives a failure, an interrupt or a termination.
#include "files/network_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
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

// Paths of unfinished files, kept in fixed slots so a signal handler can remove them without
// allocating or locking. A slot is filled under the mutex and published by its flag.
constexpr int kSlots = 16;
constexpr size_t kPathBytes = 640;
struct unfinished_slot {
  std::atomic<bool> used{false};
  char path[kPathBytes];
};
unfinished_slot unfinished[kSlots];
std::mutex unfinished_mutex;

// Holds path in a slot until release; -1 when every slot is taken or the path is too long (the
// file is then not removed on a signal, which only costs a stray file).
int hold_unfinished(const std::string &path) {
  if (path.size() >= kPathBytes) return -1;
  std::lock_guard<std::mutex> lock(unfinished_mutex);
  for (int k = 0; k < kSlots; ++k) {
    if (unfinished[k].used.load(std::memory_order_relaxed)) continue;
    std::memcpy(unfinished[k].path, path.c_str(), path.size() + 1);
    unfinished[k].used.store(true, std::memory_order_release);
    return k;
  }
  return -1;
}

void release_unfinished(int &slot) {
  if (slot >= 0) unfinished[slot].used.store(false, std::memory_order_release);
  slot = -1;
}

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

// ---- temporary files ----

// A file written beside its final name under a name no other writer uses (the process id and a
// counter), so it stays hidden like the network files themselves until it is moved into place.
class temporary_file {
 public:
  temporary_file() = default;
  ~temporary_file() { remove(); }
  temporary_file(const temporary_file &) = delete;
  temporary_file &operator=(const temporary_file &) = delete;

  // Creates the file beside path and writes text into it; false when it cannot be created
  // (opened() false) or written.
  bool write(const std::string &path, const std::string &text) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      path_ = path + ".part." + std::to_string(getpid()) + "." + std::to_string(counter++);
      slot_ = hold_unfinished(path_);
      fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0) release_unfinished(slot_);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) return false;
    const bool written = write_all(fd_, text);
    const bool closed = close(fd_) == 0;
    return written && closed;
  }
  bool opened() const { return fd_ >= 0; }
  const std::string &path() const { return path_; }

  void remove() {
    if (fd_ >= 0) unlink(path_.c_str());
    release_unfinished(slot_);
    fd_ = -1;
  }

 private:
  static bool write_all(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  std::string path_;
  int fd_ = -1;  // kept after close: it tells that the file exists
  int slot_ = -1;
};

// Gives the temporary file the name `name` unless that name is taken: 0, EEXIST when taken, or
// another errno. The temporary keeps its own name too (it is removed afterwards).
int place_without_replacing(const std::string &temporary, const std::string &name) {
  if (link(temporary.c_str(), name.c_str()) == 0) return 0;
  if (errno != EPERM && errno != EOPNOTSUPP) return errno;
  // a file system without hard links: an exclusive rename does the same
  if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  return errno;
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

// Moves both temporaries into place under the first free pair of numbered names. Returns the
// number used, or -1 with the name that could not be given in *failed; neither file is then
// placed.
int place_pair(const temporary_file &main, const temporary_file &target,
               const std::string &main_name, const std::string &target_name, std::string *failed) {
  for (unsigned k = 0; k < 1000; ++k) {
    const std::string m = numbered(main_name, k), t = numbered(target_name, k);
    int r = place_without_replacing(main.path(), m);
    if (r == EEXIST) continue;
    if (r != 0) {
      *failed = m;
      return -1;
    }
    // until the target is placed too, a signal removes the main file again
    int placed_main = hold_unfinished(m);
    if (step_fails(drive::detail::network_pair_step::main_placed)) r = EIO;
    if (r == 0) r = place_without_replacing(target.path(), t);
    if (r != 0) unlink(m.c_str());
    release_unfinished(placed_main);
    if (r == 0) return static_cast<int>(k);
    if (r != EEXIST) {
      *failed = t;
      return -1;
    }
  }
  *failed = main_name;
  return -1;
}

}  // namespace

extern "C" {

char *fileNameDateScore(const char *prefix, const char *suffix, int64_t score) {
  const time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char *name = drive::detail::alloc_zeroed<char>(kNameSize);
  std::snprintf(name, kNameSize, "%s%d%02d%02d_%02dh%02dm%02ds_%ld%s", prefix, local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<long>(score), suffix);
  return name;
}

void write_network_file(const char *path, const neurons_TYPE_FLOAT *network) {
  prepare_signals();
  temporary_file temp;
  const bool written = temp.write(path, network_text(network));
  if (!written || std::rename(temp.path().c_str(), path) != 0) {
    const bool opened = temp.opened();
    temp.remove();  // exit runs no destructor
    if (!opened) drive::detail::network_fail_opening_for_writing(path);
    drive::detail::network_fail_writing(path);
  }
  temp.remove();  // after the rename this only releases its slot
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
  temporary_file main_file, target_file;
  // every way out below removes both temporaries first: exit runs no destructor
  const auto fail = [&](bool opening, const char *path) {
    main_file.remove();
    target_file.remove();
    if (opening) drive::detail::network_fail_opening_for_writing(path);
    drive::detail::network_fail_writing(path);
  };
  if (!main_file.write(main_path, network_text(main))) fail(!main_file.opened(), main_path);
  if (step_fails(network_pair_step::main_written)) fail(false, target_path);
  if (!target_file.write(target_path, network_text(target)))
    fail(!target_file.opened(), target_path);
  if (step_fails(network_pair_step::target_written)) fail(false, target_path);
  std::string failed;
  const int k = place_pair(main_file, target_file, main_path, target_path, &failed);
  if (k < 0) fail(false, failed.c_str());
  main_file.remove();
  target_file.remove();
  if (k > 0)
    std::fprintf(stderr, "write_network_pair: %s is taken; the pair is saved as %s and %s\n",
                 main_path, numbered(main_path, static_cast<unsigned>(k)).c_str(),
                 numbered(target_path, static_cast<unsigned>(k)).c_str());
  return static_cast<unsigned>(k);
}

std::string numbered_network_name(const std::string &path, unsigned k) { return numbered(path, k); }

int (*network_pair_step_hook)(network_pair_step step) = nullptr;

void remove_unfinished_network_files() noexcept {
  for (unfinished_slot &slot : unfinished)
    if (slot.used.load(std::memory_order_acquire)) unlink(slot.path);
}

}  // namespace drive::detail
