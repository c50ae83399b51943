// Loading a network from a text file: the whole file is read and checked line by line into a
// plain description first, and the network is built only from a complete, consistent one, so a
// truncated or hostile file gives a reason and never a half-built network. Every count the file
// gives is checked against what follows it before anything is allocated for it, so memory stays
// proportional to the file's size.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/detail/last_error.h"
#include "neuron/detail/network_format.h"
#include "neurons/neuron/network_file.h"

namespace {

using neurons::detail::neuron_api;
using neurons::detail::tensor_of;
using neurons::detail::value_of;

// More worker threads than any machine runs are a hostile file, not a layout.
constexpr size_t max_threads_in_file = 4096;

// The file's content, or false with the system's cause (or with `refusal` for a device, which
// could give text without end).
bool read_whole_file(const char *path, std::string &text, int &cause, const char *&refusal) {
  std::FILE *f = std::fopen(path, "rb");
  if (f == nullptr) {
    cause = errno;
    return false;
  }
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) {
    refusal = "a device, not a file";
    std::fclose(f);
    return false;
  }
  char piece[65536];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) text.append(piece, n);
  const bool failed = std::ferror(f) != 0;
  cause = failed ? (errno != 0 ? errno : EIO) : 0;
  std::fclose(f);
  return !failed;
}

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

  explicit network_reader(const std::string &text) : text_(text) {}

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
    if (n > text_.size() - pos_) return fail("%zu layers announced, the file is too short", n);
    for (size_t k = 0; k < n; ++k) {
      layer_description<Layer> layer;
      if (!read_layer(k, k == 0 ? nullptr : &layers.back(), layer)) return false;
      layers.push_back(std::move(layer));
    }
    if (!next_words(words) || words.size() != 1 || words[0] != "end")
      return fail("\"end\" expected after the last layer");
    if (pos_ != text_.size()) return fail("text after \"end\"");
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
    if (ok_)
      ok_ = word(key, w) && (parse_value(w, fields_->*field) || fail("%s: not a number", key));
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
    const size_t line =
        1 + static_cast<size_t>(std::count(text_.begin(), text_.begin() + where_, '\n'));
    reason_ = "line " + std::to_string(line) + ": " + cause;
    return false;
  }

  // The next line, without its line break; false at the end of the text.
  bool next_line(std::string_view &line) {
    where_ = pos_;
    if (pos_ >= text_.size()) return false;
    const size_t end = text_.find('\n', pos_);
    const size_t stop = end == std::string::npos ? text_.size() : end;
    line = std::string_view(text_.data() + pos_, stop - pos_);
    pos_ = end == std::string::npos ? text_.size() : end + 1;
    return true;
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

  // The whole word is one number of the element type.
  static bool parse_value(std::string_view w, T &x) {
    if (w.empty() || w.size() > 64) return false;
    char copy[65];
    std::memcpy(copy, w.data(), w.size());
    copy[w.size()] = '\0';
    char *end = nullptr;
    if constexpr (sizeof(T) == sizeof(float))
      x = std::strtof(copy, &end);
    else
      x = std::strtod(copy, &end);
    return end == copy + w.size();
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
    if (rank > (text_.size() - pos_) / 2)
      return fail("layer %zu: the file is too short for %zu weights", k, rank);
    while (weights.size() < rank) {
      while (pos_ < text_.size() && is_separator(text_[pos_])) ++pos_;
      where_ = pos_;
      if (pos_ >= text_.size())
        return fail("the file ends after %zu of the %zu weights of layer %zu", weights.size(), rank,
                    k);
      size_t end = pos_;
      while (end < text_.size() && !is_separator(text_[end])) ++end;
      T x;
      if (!parse_value(std::string_view(text_.data() + pos_, end - pos_), x))
        return fail("weight %zu of layer %zu is not a number", weights.size(), k);
      weights.push_back(x);
      pos_ = end;
    }
    // the closing marks, then the line break that ends the tensor
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == ',' || text_[pos_] == ')'))
      ++pos_;
    where_ = pos_;
    if (pos_ >= text_.size() || text_[pos_] != '\n')
      return fail("layer %zu: a line break expected after its %zu weights", k, rank);
    ++pos_;
    return true;
  }

  const std::string &text_;
  size_t pos_ = 0;    // where reading goes on
  size_t where_ = 0;  // start of the line or value being read, for the reason's line number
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
Layer *load_network(const char *path) {
  const std::string operation =
      std::string("load_network_neurons_TYPE_") + neuron_api<Layer>::suffix;
  if (path == nullptr) {
    neurons::detail::set_last_error("%s: no path given", operation.c_str());
    return nullptr;
  }
  std::string text;
  int cause = 0;
  const char *refusal = nullptr;
  if (!read_whole_file(path, text, cause, refusal)) {
    if (refusal != nullptr)
      neurons::detail::set_last_error("%s: %s: %s", operation.c_str(), path, refusal);
    else
      neurons::detail::set_last_error_errno(operation.c_str(), path, cause);
    return nullptr;
  }
  if (text.empty()) {
    neurons::detail::set_last_error("%s: %s: the file is empty", operation.c_str(), path);
    return nullptr;
  }
  network_reader<Layer> reader(text);
  std::vector<layer_description<Layer>> layers;
  if (!reader.read(layers)) {
    neurons::detail::set_last_error("%s: %s: %s", operation.c_str(), path, reader.reason().c_str());
    return nullptr;
  }
  const char *why = nullptr;
  Layer *network = build_network(layers, why);
  if (network == nullptr) {
    neurons::detail::set_last_error("%s: %s: %s", operation.c_str(), path, why);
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
        operation.c_str(), path, custom.c_str(), neuron_api<Layer>::suffix);
  return network;
}

}  // namespace

extern "C" {
#define DEFINE_NETWORK_LOAD(S, C)                                     \
  neurons_TYPE_##S *load_network_neurons_TYPE_##S(const char *path) { \
    return load_network<neurons_TYPE_##S>(path);                      \
  }
NEURONS_TENSOR_TYPES(DEFINE_NETWORK_LOAD)
#undef DEFINE_NETWORK_LOAD
}
