// Reading a network file back into a network's weights. The file is read in chunks of at most
// 820 bytes without ever holding it whole; the run of characters at the end of a chunk that may
// still be part of a number is held back and read at the front of the next chunk, so a number
// cut by a chunk boundary is read whole.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "learn_to_drive.h"

namespace {

constexpr size_t kChunk = 820;
// At most this much is held back, below the chunk size, so the buffer never grows; a longer run
// without a separator is read as more than one number.
constexpr size_t kHeldMax = 256;

[[noreturn]] void fail_opening(const char *path) {
  std::fprintf(stderr, "Cannot open file: %s for reading\n", path);
  std::exit(-1);
}

// Weights that were not loaded must not be trained on as if they were: the reading ends the
// process, as for a file that cannot be opened.
[[noreturn]] void fail_reading(const char *path, const char *cause) {
  std::fprintf(stderr, "read_network_weights: %s: %s\n", path, cause);
  std::exit(-1);
}

// Characters that end a number in the file layout; every other one may continue a number (digits,
// signs, points, exponents, and the letters of "nan" and "inf").
bool is_separator(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0 || c == ',' || c == '(' || c == ')' ||
         c == '[' || c == ']';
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
  ~weight_reader() { free_list_perm_in_dim(chain_); }
  weight_reader(const weight_reader &) = delete;
  weight_reader &operator=(const weight_reader &) = delete;

  bool done() const { return layer_ == nullptr; }

  // Reads text[0, n); text[n] is a terminating zero.
  void read(char *text, size_t n) {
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
    if (mode_ == mode::header) fail_reading(path_, "malformed header: no \"]\"");
    if (!done())
      std::fprintf(stderr,
                   "read_network_weights: %s ends before every layer is full; the remaining "
                   "weights are kept\n",
                   path_);
  }

 private:
  enum class mode { seeking, header, values };

  void start_header() {
    free_list_perm_in_dim(chain_);
    chain_ = nullptr;
    extents_ = 0;
    mode_ = mode::header;
  }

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
    if (c == '-' || c == '+') fail_reading(path_, "malformed header: a signed extent");
    if (!is_digit(c)) return p + 1;
    size_t value = 0;
    for (; is_digit(text[p]); ++p) {
      const auto digit = static_cast<size_t>(text[p] - '0');
      if (value > (SIZE_MAX - digit) / 10)
        fail_reading(path_, "malformed header: an extent too large");
      value = value * 10 + digit;
    }
    append_in_list_perm(&chain_, value);
    ++extents_;
    return p;
  }

  // The header is complete: its element count must be the layer's.
  void end_header() {
    if (extents_ == 0) fail_reading(path_, "malformed header: no extents");
    bool overflow = false;
    size_t count = 1;
    for (const list_perm *c = chain_; c != nullptr; c = c->next) {
      if (c->value != 0 && count > SIZE_MAX / c->value) overflow = true;
      count *= c->value;
    }
    if (!overflow) {
      dimension *d = create_dim_from_list_perm(chain_);
      count = d->rank;
      free_dimension(d);
    }
    free_list_perm_in_dim(chain_);
    chain_ = nullptr;
    const size_t wanted = layer_->weight_in->dim->rank;
    if (overflow || count != wanted) {
      char cause[160];
      std::snprintf(cause, sizeof cause, "a tensor of %zu elements for a layer of %zu weights",
                    overflow ? SIZE_MAX : count, wanted);
      fail_reading(path_, cause);
    }
    mode_ = mode::values;
    filled_ = 0;
  }

  size_t read_value(char *text, size_t p) {
    if (text[p] == '[') {
      // a tensor with fewer values than its header: the rest of this layer keeps its weights
      next_layer();
      if (!done()) start_header();
      return p + 1;
    }
    char *end = nullptr;
    const float v = strto_TYPE_FLOAT(text + p, &end);
    if (end == text + p) return p + 1;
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
  list_perm *chain_ = nullptr;
  size_t extents_ = 0;
  size_t filled_ = 0;
};

// The length of the run at the end of text[0, n) that may continue in the next chunk.
size_t held_back_length(const char *text, size_t n) {
  size_t run = 0;
  while (run < n && run < kHeldMax && !is_separator(text[n - 1 - run])) ++run;
  return run;
}

// Reads text[0, n) with a terminating zero at n, so no conversion looks into the held part.
void read_region(weight_reader &reader, char *text, size_t n) {
  const char saved = text[n];
  text[n] = '\0';
  reader.read(text, n);
  text[n] = saved;
}

}  // namespace

extern "C" {

void read_network_weights(const char *path, neurons_TYPE_FLOAT *network) {
  std::FILE *f = std::fopen(path, "r");
  if (f == nullptr) fail_opening(path);
  weight_reader reader(path, network);
  char buffer[kHeldMax + kChunk + 1];
  size_t held = 0;
  while (!reader.done()) {
    const size_t got = std::fread(buffer + held, 1, kChunk, f);
    if (got == 0) {
      if (std::ferror(f) != 0) fail_reading(path, "a read error");
      break;
    }
    const size_t length = held + got;
    const size_t keep = held_back_length(buffer, length);
    read_region(reader, buffer, length - keep);
    std::memmove(buffer, buffer + length - keep, keep);
    held = keep;
  }
  // what was held back when the file ended is its last text
  if (!reader.done() && held > 0) read_region(reader, buffer, held);
  reader.finish();
  std::fclose(f);
}

}  // extern "C"
