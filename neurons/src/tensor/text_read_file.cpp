// Tensor text input: a data set from a file, read in short pieces without holding the file whole.
#include <cstdio>

#include "detail/tensor_traits.h"
#include "detail/text_dataset.h"
#include "detail/text_fatal.h"
#include "detail/text_read.h"
#include "neurons/tensor/text.h"

namespace {

using neurons::detail::element_of;
using neurons::detail::text_counted_dataset;
using neurons::detail::text_dataset_check;
using neurons::detail::text_dataset_layout;
using neurons::detail::text_fail_malformed_file;
using neurons::detail::text_fail_opening_for_reading;
using neurons::detail::text_header_scan;
using neurons::detail::text_is_space;
using neurons::detail::text_next_value;
using neurons::detail::text_plain_dataset;

template <typename Tensor>
using from_text = element_of<Tensor> (*)(const char *, char **);

// Characters at which a piece may end: no number of the format runs across them.
bool is_separator(char c) {
  return text_is_space(c) || c == ',' || c == '(' || c == ')' || c == '[' || c == ']';
}

bool is_letter(char c, char lower) { return c == lower || c == lower - 'a' + 'A'; }

// The file in pieces of 8 bytes, each extended one byte at a time while its last character may
// continue a number, up to 264 bytes. A longer run without a separator is cut there.
class piece_reader {
 public:
  static constexpr size_t first_bytes = 8;
  static constexpr size_t max_bytes = 264;

  explicit piece_reader(std::FILE *f) : f_(f) {}

  bool next() {
    len_ = std::fread(data_, 1, first_bytes, f_);
    while (len_ > 0 && len_ < max_bytes && may_continue()) {
      const int c = std::fgetc(f_);
      if (c == EOF) break;
      data_[len_++] = static_cast<char>(c);
    }
    data_[len_] = '\0';  // bounds every conversion inside the piece
    return len_ > 0;
  }
  const char *begin() const { return data_; }
  const char *end() const { return data_ + len_; }
  bool failed() const { return std::ferror(f_) != 0; }

 private:
  bool may_continue() const {
    const char last = data_[len_ - 1];
    if (!is_separator(last)) return true;
    // "nan(" opens the optional payload of a not-a-number word, which ends at its ")"
    return last == '(' && len_ >= 4 && is_letter(data_[len_ - 4], 'n') &&
           is_letter(data_[len_ - 3], 'a') && is_letter(data_[len_ - 2], 'n');
  }

  std::FILE *f_;
  char data_[max_bytes + 1];
  size_t len_ = 0;
};

template <typename Tensor, typename Chain, from_text<Tensor> StrTo>
class file_dataset_reader {
 public:
  using T = element_of<Tensor>;

  file_dataset_reader(const char *path, const char *operation)
      : path_(path != nullptr ? path : "(null)"),
        operation_(operation),
        f_(path != nullptr ? std::fopen(path, "r") : nullptr),
        pieces_(f_) {
    if (f_ == nullptr) text_fail_opening_for_reading(path_);
  }
  ~file_dataset_reader() { std::fclose(f_); }
  file_dataset_reader(const file_dataset_reader &) = delete;
  file_dataset_reader &operator=(const file_dataset_reader &) = delete;

  void read(Tensor **inputs, Tensor **outputs, size_t m) {
    text_header_scan header;
    read_header(header);
    if (header.error() != nullptr) fail(header.error());
    if (!header.closed() && !header.counted()) fail("no \"]\" ends the header");
    text_dataset_layout layout{};
    if (const char *cause = text_dataset_check(header, m, sizeof(T), &layout)) fail(cause);

    T v{};
    if (header.counted()) {
      text_counted_dataset<Tensor, Chain> set(layout);
      while (next_value(v)) set.take(v);
      check_read();
      set.deliver(inputs, outputs, operation_, path_);
      return;
    }
    text_plain_dataset<Tensor> set(layout);
    while (set.wants_more() && next_value(v)) set.take(v, true, false);
    check_read();
    set.warn_if_short(operation_, path_);
    set.deliver(inputs, outputs);
  }

 private:
  // The process ends here; the file is closed with every other stream on the way out.
  [[noreturn]] void fail(const char *cause) { text_fail_malformed_file(operation_, path_, cause); }
  void check_read() {
    if (pieces_.failed()) fail("the file cannot be read");
  }

  // Feeds the header scanner piece by piece; leaves p_ at the first value character.
  void read_header(text_header_scan &header) {
    while (pieces_.next()) {
      for (p_ = pieces_.begin(); p_ < pieces_.end();) {
        if (!header.feed(*p_++)) return;
      }
    }
    check_read();
    header.finish();
  }

  bool next_value(T &v) {
    for (;;) {
      if (p_ != nullptr && text_next_value<T, StrTo>(p_, pieces_.end(), v)) return true;
      if (!pieces_.next()) return false;
      p_ = pieces_.begin();
    }
  }

  const char *path_;
  const char *operation_;
  std::FILE *f_;
  piece_reader pieces_;
  const char *p_ = nullptr;
};

}  // namespace

extern "C" {
#define DEFINE_TENSOR_TEXT_READ_FILE(S, C)                                                 \
  void parse_file_InputOutput_withDim_to_tensors_TYPE_##S(                                 \
      tensor_TYPE_##S **inputs, tensor_TYPE_##S **outputs, const char *path, size_t m) {   \
    file_dataset_reader<tensor_TYPE_##S, array_chainlist_TYPE_##S, strto_TYPE_##S> reader( \
        path, "parse_file_InputOutput_withDim_to_tensors_TYPE_" #S);                       \
    reader.read(inputs, outputs, m);                                                       \
  }
NEURONS_TENSOR_TYPES(DEFINE_TENSOR_TEXT_READ_FILE)
#undef DEFINE_TENSOR_TEXT_READ_FILE
}
