// Loading a network from a text file: the file is read in pieces and checked line by line into a
// plain description first, and the network is built only from a complete, consistent one, so a
// truncated or hostile file gives a reason and never a half-built network. Every count the file
// gives is checked against the bytes left in it before anything is allocated for it, a line or a
// number longer than any the writer makes is refused as soon as it passes that length, and the
// weights are kept as they are read: memory stays within the weights of the network the file
// describes, plus one piece of the file and one line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "neuron/detail/network_format.h"
#include "neurons/neuron/network_file.h"
#include "runtime/detail/c_boundary.h"
#include "runtime/detail/last_error.h"

namespace {

using neurons::detail::neuron_api;
using neurons::detail::tensor_of;
using neurons::detail::value_of;

// More worker threads than any machine runs are a hostile file, not a layout.
constexpr size_t max_threads_in_file = 4096;

// The longest line a network file may hold (the weights aside, which are read number by number):
// far more than the writer's longest, an axes line of a few thousand axes.
constexpr size_t max_line = 65536;
// The longest number: the writer's take at most 24 characters.
constexpr size_t max_number = 64;

// The file, read in pieces of 64 KiB. Opened without blocking, so a FIFO with no writer is refused
// at once instead of holding the caller in open; anything but a regular file is refused.
class file_source {
 public:
  ~file_source() {
    if (fd_ >= 0) close(fd_);
  }

  // False with the system's cause (`cause`) or with a refusal (`refusal`).
  bool open_file(const char *path, int &cause, const char *&refusal) {
    fd_ = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
      cause = errno;
      return false;
    }
    struct stat st;
    if (fstat(fd_, &st) != 0) {
      cause = errno;
      return false;
    }
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
      refusal = "a device, not a file";
    else if (S_ISDIR(st.st_mode))
      refusal = "a folder, not a file";
    else if (!S_ISREG(st.st_mode))
      refusal = "not a regular file (a FIFO or a socket)";
    if (refusal != nullptr) return false;
    const int flags = fcntl(fd_, F_GETFL);
    if (flags != -1) fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    size_ = static_cast<uint64_t>(st.st_size);
    return true;
  }

  // The next byte without taking it; -1 at the end of the file or on a read error.
  int peek() {
    if (at_ == end_ && !fill()) return -1;
    return static_cast<unsigned char>(piece_[at_]);
  }
  void take() {
    if (piece_[at_] == '\n') ++line_;
    ++at_;
    ++consumed_;
  }
  // The line the next byte is on, from 1.
  size_t line() const { return line_; }
  // Bytes the file's size leaves after what was taken (0 once a growing file passes its size).
  uint64_t left() const { return consumed_ < size_ ? size_ - consumed_ : 0; }
  // The system's cause of a failed read, 0 when the file simply ended.
  int read_error() const { return error_; }

 private:
  bool fill() {
    if (error_ != 0 || ended_) return false;
    for (;;) {
      const ssize_t got = ::read(fd_, piece_, sizeof piece_);
      if (got > 0) {
        at_ = 0;
        end_ = static_cast<size_t>(got);
        return true;
      }
      if (got == 0) {
        ended_ = true;
        return false;
      }
      if (errno != EINTR) {
        error_ = errno;
        return false;
      }
    }
  }

  int fd_ = -1;
  char piece_[65536];
  size_t at_ = 0, end_ = 0;
  uint64_t size_ = 0, consumed_ = 0;
  size_t line_ = 1;
  int error_ = 0;
  bool ended_ = false;
};

// One layer as the file describes it.
template <typename Layer>
struct layer_description {
  std::vector<size_t> axes;
  Layer fields{};  // only the fields visit_saved_fields walks are used
  std::vector<value_of<Layer>> weights;
};

bool is_separator(char c) { return c == ' ' || c == '\n' || c == '(' || c == ')' || c == ','; }

// Reads the file's lines in order, checking each against what the format expects there.
template <typename Layer>
class network_reader {
 public:
  using T = value_of<Layer>;

  explicit network_reader(file_source &file) : file_(file) {}

  // The reason of the first failure, with the line it happened on.
  const std::string &reason() const { return reason_; }

  bool read(std::vector<layer_description<Layer>> &layers) {
    size_t version = 0;
    std::vector<std::string_view> words;
    if (!next_words(words) || words.size() != 2 ||
        words[0] != neurons::detail::network_format_name || !parse_count(words[1], version))
      return fail("not a network file: it does not begin with \"%s <version>\"",
                  neurons::detail::network_format_name);
    if (version != neurons::detail::network_format_version)
      return fail("version %zu; this library reads version %lu", version,
                  neurons::detail::network_format_version);
    std::string_view type;
    if (!word("type", type)) return false;
    if (type != neuron_api<Layer>::suffix)
      return fail("the file holds a %.*s network, not a %s one", static_cast<int>(type.size()),
                  type.data(), neuron_api<Layer>::suffix);
    size_t order = 0;
    if (!count_line("endian", order)) return false;
    if (order != (endian ? 1u : 0u))
      return fail("the weights are laid out for endian %zu, the process has endian %d", order,
                  endian ? 1 : 0);
    size_t n = 0;
    if (!count_line("layers", n)) return false;
    if (n < 2) return fail("%zu layers: a network file holds at least 2", n);
    // Each layer takes at least one line, so a count beyond the lines left is refused at once.
    if (n > file_.left()) return fail("%zu layers announced, the file is too short", n);
    for (size_t k = 0; k < n; ++k) {
      layer_description<Layer> layer;
      if (!read_layer(k, k == 0 ? nullptr : &layers.back(), layer)) return false;
      layers.push_back(std::move(layer));
    }
    if (!next_words(words) || words.size() != 1 || words[0] != "end")
      return fail("\"end\" expected after the last layer");
    where_ = file_.line();
    if (file_.peek() != -1) return fail("text after \"end\"");
    if (file_.read_error() != 0) return fail("%s", std::strerror(file_.read_error()));
    return true;
  }

  // Visitor of visit_saved_fields: each reads one line into the description's record.
  void count(const char *key, size_t Layer::*field) {
    if (ok_) ok_ = count_line(key, fields_->*field);
    // A hostile thread count would make the first forward pass ask for that many worker records.
    if (ok_ && (field == &Layer::nb_prod_thread || field == &Layer::nb_calc_thread) &&
        fields_->*field > max_threads_in_file)
      ok_ = fail("%s: %zu is more than the %zu threads a network file may ask for", key,
                 fields_->*field, max_threads_in_file);
  }
  void value(const char *key, T Layer::*field) {
    std::string_view w;
    if (!ok_ || !(ok_ = word(key, w))) return;
    const number kind = parse_value(w, fields_->*field);
    if (kind != number::ok) ok_ = number_refused(kind, key);
  }
  template <typename F, size_t N>
  void function(const char *key, F Layer::*field,
                const neurons::detail::named_function<F> (&names)[N]) {
    std::string_view w;
    if (!ok_ || !(ok_ = word(key, w))) return;
    F &f = fields_->*field;
    f = nullptr;
    if (w == neurons::detail::null_function_name) return;
    if (w == neurons::detail::custom_function_name) {
      custom_ = true;
      return;
    }
    for (const auto &n : names)
      if (w == n.name) {
        f = n.function;
        return;
      }
    ok_ = fail("%s: unknown function name \"%.*s\"", key,
               static_cast<int>(std::min<size_t>(w.size(), 40)), w.data());
  }

  // The layers that had a function saved as custom, in layer order.
  const std::vector<size_t> &custom_layers() const { return custom_layers_; }

 private:
  bool fail(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    if (!reason_.empty()) return false;
    char cause[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(cause, sizeof cause, format, args);
    va_end(args);
    reason_ = "line " + std::to_string(where_) + ": " + cause;
    return false;
  }

  // The next line, without its line break; false at the end of the text, on a read error or on a
  // line longer than max_line (each with its reason).
  bool next_line(std::string_view &line) {
    where_ = file_.line();
    line_.clear();
    int c = file_.peek();
    if (c == -1) return read_failed();
    for (; c != -1 && c != '\n'; c = file_.peek()) {
      if (line_.size() == max_line) return fail("a line longer than %zu bytes", max_line);
      line_.push_back(static_cast<char>(c));
      file_.take();
    }
    if (c == '\n') file_.take();
    if (file_.read_error() != 0) return read_failed();
    line = line_;
    return true;
  }

  // At the end of what could be read: false, with the read error as the reason when there was one.
  bool read_failed() {
    if (file_.read_error() != 0) fail("%s", std::strerror(file_.read_error()));
    return false;
  }

  // The next line, split at single spaces; false at the end of the text.
  bool next_words(std::vector<std::string_view> &words) {
    words.clear();
    std::string_view line;
    if (!next_line(line)) return false;
    for (size_t start = 0;;) {
      const size_t space = line.find(' ', start);
      words.push_back(line.substr(start, space == std::string_view::npos ? space : space - start));
      if (space == std::string_view::npos) break;
      start = space + 1;
    }
    return true;
  }

  // A line "key w": its word.
  bool word(const char *key, std::string_view &w) {
    std::vector<std::string_view> words;
    if (!next_words(words)) return fail("the file ends where \"%s\" was expected", key);
    if (words.size() != 2 || words[0] != key || words[1].empty())
      return fail("\"%s <value>\" expected", key);
    w = words[1];
    return true;
  }

  bool count_line(const char *key, size_t &n) {
    std::string_view w;
    return word(key, w) && (parse_count(w, n) || fail("%s: not a count", key));
  }

  // Decimal digits only, without overflow.
  static bool parse_count(std::string_view w, size_t &n) {
    if (w.empty()) return false;
    n = 0;
    for (char c : w) {
      if (c < '0' || c > '9') return false;
      if (__builtin_mul_overflow(n, size_t{10}, &n) ||
          __builtin_add_overflow(n, static_cast<size_t>(c - '0'), &n))
        return false;
    }
    return true;
  }

  // The whole word is one number of the element type: not_a_number when it is not one,
  // out_of_range when it is a finite number the type cannot hold (beyond its largest, or so small
  // that it would read as 0). Subnormal values are kept: the writer writes them, and they read
  // back to the same bits.
  enum class number { ok, not_a_number, out_of_range };
  static number parse_value(std::string_view w, T &x) {
    if (w.empty() || w.size() > max_number) return number::not_a_number;
    char copy[max_number + 1];
    std::memcpy(copy, w.data(), w.size());
    copy[w.size()] = '\0';
    char *end = nullptr;
    errno = 0;
    if constexpr (sizeof(T) == sizeof(float))
      x = std::strtof(copy, &end);
    else
      x = std::strtod(copy, &end);
    if (end != copy + w.size()) return number::not_a_number;
    if (errno == ERANGE && (x == 0 || std::isinf(x))) return number::out_of_range;
    return number::ok;
  }

  // A rate or a weight that is no number of the type: its reason.
  bool number_refused(number kind, const char *what) {
    if (kind == number::out_of_range)
      return fail("%s: a number out of the %s range", what, neuron_api<Layer>::suffix);
    return fail("%s: not a number", what);
  }

  bool read_layer(size_t k, const layer_description<Layer> *previous,
                  layer_description<Layer> &layer) {
    size_t index = 0;
    if (!count_line("layer", index)) return false;
    if (index != k) return fail("layer %zu expected, the file gives layer %zu", k, index);
    if (!read_axes(layer.axes)) return false;
    custom_ = false;
    fields_ = &layer.fields;
    neurons::detail::visit_saved_fields<Layer>(*this);
    if (!ok_) return false;
    if (custom_) custom_layers_.push_back(k);
    if (previous == nullptr) return true;
    std::vector<size_t> shape;
    if (!neurons::detail::weight_shape_of(previous->axes, layer.axes, endian, shape))
      return fail("layer %zu: the weight shape overflows", k);
    return read_weights(k, shape, layer.weights);
  }

  bool read_axes(std::vector<size_t> &axes) {
    std::vector<std::string_view> words;
    size_t n = 0;
    if (!next_words(words)) return fail("the file ends where \"axes\" was expected");
    if (words.size() < 2 || words[0] != "axes" || !parse_count(words[1], n))
      return fail("\"axes <count> <extent>...\" expected");
    if (n == 0) return fail("a layer has at least one axis");
    if (words.size() != n + 2) return fail("%zu axes announced, %zu given", n, words.size() - 2);
    for (size_t a = 0; a < n; ++a) {
      size_t e = 0;
      if (!parse_count(words[a + 2], e)) return fail("axis %zu: not a count", a);
      if (e == 0) return fail("axis %zu: an extent is at least 1", a);
      axes.push_back(e);
    }
    return true;
  }

  // "[ e1, e2, ...,] " as the tensor writer puts it.
  bool read_tensor_header(std::vector<size_t> &extents) {
    std::string_view line;
    if (!next_line(line)) return fail("the file ends where the weights' shape was expected");
    size_t i = 0;
    if (line.empty() || line[i++] != '[') return fail("\"[\" expected");
    while (i < line.size() && line[i] != ']') {
      if (line[i++] != ' ') return fail("\" <extent>,\" expected in the weights' shape");
      size_t j = i;
      while (j < line.size() && line[j] >= '0' && line[j] <= '9') ++j;
      size_t e = 0;
      if (!parse_count(line.substr(i, j - i), e) || j >= line.size() || line[j] != ',')
        return fail("\" <extent>,\" expected in the weights' shape");
      extents.push_back(e);
      i = j + 1;
    }
    if (i >= line.size()) return fail("\"]\" expected after the weights' shape");
    for (++i; i < line.size(); ++i)
      if (line[i] != ' ') return fail("text after the weights' shape");
    return true;
  }

  bool read_weights(size_t k, const std::vector<size_t> &shape, std::vector<T> &weights) {
    std::vector<std::string_view> words;
    if (!next_words(words) || words.size() != 1 || words[0] != "weight_in")
      return fail("\"weight_in\" expected");
    std::vector<size_t> extents;
    if (!read_tensor_header(extents)) return false;
    if (extents != shape)
      return fail("layer %zu: the weights' shape is not the one its layout gives", k);
    size_t rank = 0;
    if (!neurons::detail::element_count_of(shape, rank))
      return fail("layer %zu: the weights' element count overflows", k);
    // every value takes at least two characters: a digit and a separator
    if (rank > file_.left() / 2)
      return fail("layer %zu: the file is too short for %zu weights", k, rank);
    // The weights are kept as they are read (not reserved for the count announced), so memory
    // follows the numbers the file really holds.
    char number_text[max_number + 1];
    while (weights.size() < rank) {
      int c = file_.peek();
      while (c != -1 && is_separator(static_cast<char>(c))) {
        file_.take();
        c = file_.peek();
      }
      where_ = file_.line();
      if (c == -1) {
        if (file_.read_error() != 0) return read_failed();
        return fail("the file ends after %zu of the %zu weights of layer %zu", weights.size(), rank,
                    k);
      }
      size_t length = 0;
      for (; c != -1 && !is_separator(static_cast<char>(c)); c = file_.peek()) {
        if (length == max_number) break;  // longer than any number: refused below
        number_text[length++] = static_cast<char>(c);
        file_.take();
      }
      if (file_.read_error() != 0) return read_failed();
      T x;
      const bool too_long = length == max_number && c != -1 && !is_separator(static_cast<char>(c));
      const number kind =
          too_long ? number::not_a_number : parse_value(std::string_view(number_text, length), x);
      if (kind != number::ok) {
        char what[96];
        std::snprintf(what, sizeof what, "weight %zu of layer %zu", weights.size(), k);
        return kind == number::out_of_range ? number_refused(kind, what)
                                            : fail("%s is not a number", what);
      }
      weights.push_back(x);
    }
    // the closing marks, then the line break that ends the tensor
    int c = file_.peek();
    while (c == ' ' || c == ',' || c == ')') {
      file_.take();
      c = file_.peek();
    }
    where_ = file_.line();
    if (c != '\n') {
      if (file_.read_error() != 0) return read_failed();
      return fail("layer %zu: a line break expected after its %zu weights", k, rank);
    }
    file_.take();
    return true;
  }

  file_source &file_;
  std::string line_;  // the line being read
  size_t where_ = 1;  // the line of the line or value being read, for the reason
  bool ok_ = true;
  Layer *fields_ = nullptr;  // the record visit_saved_fields fills
  bool custom_ = false;
  std::vector<size_t> custom_layers_;
  std::string reason_;
};

// Copies the saved fields of a description's record onto a built layer (visitor of
// visit_saved_fields).
template <typename Layer>
struct field_copy {
  Layer &to;
  const Layer &from;
  template <typename M>
  void count(const char *, M Layer::*field) {
    to.*field = from.*field;
  }
  template <typename M>
  void value(const char *, M Layer::*field) {
    to.*field = from.*field;
  }
  template <typename F, typename Names>
  void function(const char *, F Layer::*field, const Names &) {
    to.*field = from.*field;
  }
};

// The network the description gives, or null (with `why`) when the built weights do not match.
template <typename Layer>
Layer *build_network(const std::vector<layer_description<Layer>> &layers, const char *&why) {
  std::vector<size_t> sizes;
  std::vector<size_t *> perms;
  for (const auto &l : layers) {
    sizes.push_back(l.axes.size());
    perms.push_back(const_cast<size_t *>(l.axes.data()));
  }
  config_layers *layout = create_config_layers(layers.size(), sizes.data(), perms.data());
  Layer *network = nullptr;
  neuron_api<Layer>::build_config(&network, layout, false, 0, 0, 5000);
  free_config_layers(layout);
  size_t k = 0;
  for (Layer *l = network; l != nullptr; l = l->next, ++k) {
    const auto &d = layers[k];
    field_copy<Layer> copy{*l, d.fields};
    neurons::detail::visit_saved_fields<Layer>(copy);
    if (k == 0) continue;
    if (l->weight_in == nullptr || l->weight_in->dim->rank != d.weights.size()) {
      why = "the built weights do not match the file's";
      neuron_api<Layer>::free_chain(network);
      return nullptr;
    }
    std::memcpy(l->weight_in->x, d.weights.data(), d.weights.size() * sizeof(value_of<Layer>));
  }
  return network;
}

template <typename Layer>
Layer *load_network(const char *operation, const char *path) {
  if (path == nullptr) {
    neurons::detail::set_last_error("%s: no path given", operation);
    return nullptr;
  }
  file_source file;
  int cause = 0;
  const char *refusal = nullptr;
  if (!file.open_file(path, cause, refusal)) {
    if (refusal != nullptr)
      neurons::detail::set_last_error("%s: %s: %s", operation, path, refusal);
    else
      neurons::detail::set_last_error_errno(operation, path, cause);
    return nullptr;
  }
  if (file.peek() == -1) {
    if (file.read_error() != 0)
      neurons::detail::set_last_error_errno(operation, path, file.read_error());
    else
      neurons::detail::set_last_error("%s: %s: the file is empty", operation, path);
    return nullptr;
  }
  network_reader<Layer> reader(file);
  std::vector<layer_description<Layer>> layers;
  if (!reader.read(layers)) {
    neurons::detail::set_last_error("%s: %s: %s", operation, path, reader.reason().c_str());
    return nullptr;
  }
  const char *why = nullptr;
  Layer *network = build_network(layers, why);
  if (network == nullptr) {
    neurons::detail::set_last_error("%s: %s: %s", operation, path, why);
    return nullptr;
  }
  std::string custom;
  for (size_t k : reader.custom_layers()) {
    custom += ' ';
    custom += std::to_string(k);
  }
  if (!custom.empty())
    neurons::detail::set_last_error(
        "%s: %s: functions saved as custom are null in layer(s)%s; set them with "
        "setup_all_layers_functions_TYPE_%s",
        operation, path, custom.c_str(), neuron_api<Layer>::suffix);
  return network;
}

}  // namespace

extern "C" {
#define DEFINE_NETWORK_LOAD(S, C)                                                             \
  neurons_TYPE_##S *load_network_neurons_TYPE_##S(const char *path) {                         \
    static const char operation[] = "load_network_neurons_TYPE_" #S;                          \
    return neurons::detail::guard_c_boundary<neurons_TYPE_##S *>(                             \
        operation, nullptr, [&] { return load_network<neurons_TYPE_##S>(operation, path); }); \
  }
NEURONS_TENSOR_TYPES(DEFINE_NETWORK_LOAD)
#undef DEFINE_NETWORK_LOAD
}
