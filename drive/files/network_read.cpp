// Reading a network file back into a network's weights. The file is read in chunks of at most
// 820 bytes; the run of characters at the end of a chunk that may still be part of a number is
// held back and read at the front of the next chunk, however long the run is, so every number is
// read whole. Only the held-back run is kept between chunks, never the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "agent/learn_to_drive.h"
#include "files/network_fatal.h"

namespace {

using drive::detail::network_fail_opening_for_reading;
using drive::detail::network_fail_reading;

constexpr size_t kChunk = 820;

// Characters that end a number in the file layout; every other one may continue a number (digits,
// signs, points, exponents, and the letters of "nan" and "inf").
bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ',' ||
         c == '(' || c == ')' || c == '[' || c == ']';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

neurons_TYPE_FLOAT *next_weight_layer(neurons_TYPE_FLOAT *layer) {
  while (layer != nullptr && layer->weight_in == nullptr) layer = layer->next;
  return layer;
}

// Fills the weight tensors of a network, layer after layer, from the texts it is given in file
// order; a header or a tensor may span several texts.
class weight_reader {
 public:
  weight_reader(const char *path, neurons_TYPE_FLOAT *network)
      : path_(path), layer_(next_weight_layer(network)) {}

  bool done() const { return layer_ == nullptr; }

  // Reads text[0, n), which starts at byte `offset` of the file; text[n] is a terminating zero.
  void read(const char *text, size_t n, uint64_t offset) {
    offset_ = offset;
    size_t p = 0;
    while (p < n && !done()) {
      switch (mode_) {
        case mode::seeking:
          if (text[p] == '[') start_header();
          ++p;
          break;
        case mode::header:
          p = read_header(text, p);
          break;
        case mode::values:
          p = read_value(text, p);
          break;
      }
    }
  }

  // The file has ended.
  void finish() {
    if (mode_ == mode::header) network_fail_reading(path_, "malformed header: no \"]\" ends it");
    if (!done())
      std::fprintf(stderr,
                   "read_network_weights: %s ends before every layer is full; the remaining "
                   "weights are kept\n",
                   path_);
  }

 private:
  enum class mode { seeking, header, values };

  void start_header() {
    extents_ = 0;
    count_ = 1;
    overflow_ = signed_ = too_large_ = false;
    mode_ = mode::header;
  }

  // A sign or an oversized extent is reported when the header's "]" comes: a text without any
  // "]" is reported as that.
  size_t read_header(const char *text, size_t p) {
    const char c = text[p];
    if (c == '[') {
      start_header();
      return p + 1;
    }
    if (c == ']') {
      end_header();
      return p + 1;
    }
    if (c == '-' || c == '+') signed_ = true;
    if (!is_digit(c)) return p + 1;
    size_t value = 0;
    for (; is_digit(text[p]); ++p) {
      const auto digit = static_cast<size_t>(text[p] - '0');
      if (value > (SIZE_MAX - digit) / 10) too_large_ = true;
      value = value * 10 + digit;
    }
    ++extents_;
    if (value != 0 && count_ > SIZE_MAX / value) overflow_ = true;
    count_ *= value;
    return p;
  }

  // The header is complete: its element count must be the layer's.
  void end_header() {
    if (signed_) network_fail_reading(path_, "malformed header: a signed extent");
    if (too_large_) network_fail_reading(path_, "malformed header: an extent too large");
    if (extents_ == 0) network_fail_reading(path_, "malformed header: no extents");
    const size_t wanted = layer_->weight_in->dim->rank;
    if (overflow_ || count_ != wanted) {
      char cause[160];
      std::snprintf(cause, sizeof cause, "a tensor of %zu elements for a layer of %zu weights",
                    overflow_ ? SIZE_MAX : count_, wanted);
      network_fail_reading(path_, cause);
    }
    mode_ = mode::values;
    filled_ = 0;
  }

  size_t read_value(const char *text, size_t p) {
    if (text[p] == '[') {
      // a tensor with fewer values than its header: the rest of this layer keeps its weights
      next_layer();
      if (!done()) start_header();
      return p + 1;
    }
    // no number starts at a separator; skipping white space here keeps the position exact
    if (is_separator(text[p])) return p + 1;
    char *end = nullptr;
    errno = 0;
    const float v = strto_TYPE_FLOAT(text + p, &end);
    if (end == text + p) return p + 1;
    if (errno == ERANGE) {
      char cause[96];
      std::snprintf(cause, sizeof cause, "a number out of the float range at byte %llu",
                    static_cast<unsigned long long>(offset_ + p));
      network_fail_reading(path_, cause);
    }
    tensor_TYPE_FLOAT *w = layer_->weight_in;
    w->x[filled_++] = v;
    if (filled_ == w->dim->rank) next_layer();
    return static_cast<size_t>(end - text);
  }

  void next_layer() {
    layer_ = next_weight_layer(layer_->next);
    mode_ = mode::seeking;
  }

  const char *path_;
  neurons_TYPE_FLOAT *layer_;
  mode mode_ = mode::seeking;
  uint64_t offset_ = 0;
  size_t extents_ = 0;
  size_t count_ = 1;
  bool overflow_ = false;
  bool signed_ = false;
  bool too_large_ = false;
  size_t filled_ = 0;
};

// The path opened for reading when it is a regular file. The descriptor is opened without
// blocking, so a FIFO without a writer is refused here instead of holding the caller in open.
int open_regular_file(const char *path) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) network_fail_opening_for_reading(path);
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    network_fail_reading(path, "not a regular file");
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Closes the file however the reading ends (the fuzz build turns the fatal errors into exceptions).
struct file_closer {
  int fd;
  ~file_closer() { close(fd); }
};

ssize_t read_some(int fd, char *into, size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd, into, n);
    if (got >= 0 || errno != EINTR) return got;
  }
}

}  // namespace

extern "C" {

void read_network_weights(const char *path, neurons_TYPE_FLOAT *network) {
  const int fd = open_regular_file(path);
  const file_closer closer{fd};
  weight_reader reader(path, network);
  std::string text;      // the held-back run, then the chunk just read
  uint64_t text_at = 0;  // the file offset of text[0]
  size_t held_scan = 0;  // text[0, held_scan) holds no separator
  char chunk[kChunk];
  while (!reader.done()) {
    const ssize_t got = read_some(fd, chunk, kChunk);
    if (got < 0) network_fail_reading(path, "a read error");
    if (got == 0) break;
    if (const void *zero = std::memchr(chunk, '\0', static_cast<size_t>(got))) {
      char cause[96];
      std::snprintf(cause, sizeof cause, "a zero byte in the text at byte %llu",
                    static_cast<unsigned long long>(text_at + text.size() +
                                                    (static_cast<const char *>(zero) - chunk)));
      network_fail_reading(path, cause);
    }
    text.append(chunk, static_cast<size_t>(got));
    // the run that may continue in the next chunk: scanned back over the new bytes only
    size_t keep = 0;
    while (keep < text.size() - held_scan && !is_separator(text[text.size() - 1 - keep])) ++keep;
    if (keep == text.size() - held_scan) {
      held_scan = text.size();  // no separator yet: the whole text is still one run
      continue;
    }
    const size_t ready = text.size() - keep;
    // a zero byte after the region bounds every conversion inside it
    const char saved = text[ready];
    text[ready] = '\0';
    reader.read(text.c_str(), ready, text_at);
    text[ready] = saved;
    text.erase(0, ready);
    text_at += ready;
    held_scan = text.size();
  }
  // what was held back when the file ended is its last text
  if (!reader.done() && !text.empty()) reader.read(text.c_str(), text.size(), text_at);
  reader.finish();
}

}  // extern "C"
