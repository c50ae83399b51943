// Network files: their names (prefix, local date and time, score, suffix) and their text, each
// weight tensor of a network in the tensor file layout, written through a temporary file that is
// renamed onto the final name once it is complete.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "drive_alloc.h"
#include "learn_to_drive.h"
#include "network_fatal.h"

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

// A new file beside path that no other writer uses; its name starts like path's, so it stays
// hidden like the network files themselves.
int create_unique_beside(const std::string &path, std::string &temp) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = path + ".part." + std::to_string(getpid()) + "." +
           std::to_string(__atomic_fetch_add(&counter, 1u, __ATOMIC_RELAXED));
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool write_all(int fd, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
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
  std::string text;
  for (const neurons_TYPE_FLOAT *layer = network; layer != nullptr; layer = layer->next)
    if (layer->weight_in != nullptr) append_tensor_text(text, layer->weight_in);
  text += "\n";
  std::string temp;
  const int fd = create_unique_beside(path, temp);
  if (fd < 0) drive::detail::network_fail_opening_for_writing(path);
  const bool written = write_all(fd, text);
  const bool closed = close(fd) == 0;
  if (!written || !closed || std::rename(temp.c_str(), path) != 0) {
    unlink(temp.c_str());
    drive::detail::network_fail_writing(path);
  }
}

}  // extern "C"
