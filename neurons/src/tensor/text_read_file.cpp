// Tensor text input: a data set from a file, read in short pieces without holding the file whole.
// One reader serves both forms: the fatal one ends the process on a failure, the _try one returns
// -1 with the reason in the calling thread's last error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "runtime/detail/alloc.h"
#include "runtime/detail/last_error.h"
#include "tensor/detail/tensor_traits.h"
#include "tensor/detail/text_dataset.h"
#include "tensor/detail/text_fatal.h"
#include "tensor/detail/text_read.h"
#include "neurons/tensor/text.h"
#include "neurons/tensor/text_try.h"

namespace {

using neurons::detail::element_of;
using neurons::detail::text_counted_dataset;
using neurons::detail::text_dataset_check;
using neurons::detail::text_dataset_layout;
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
// continue a number, however long the number is: a piece ends at a separator or at the end of the
// file, so every number is read whole. A zero byte or a read error ends the pieces with a cause.
class piece_reader {
 public:
  static constexpr size_t first_bytes = 8;

  explicit piece_reader(std::FILE *f) : f_(f) {}

  bool next() {
    if (cause_ != nullptr) return false;
    data_.resize(first_bytes);
    data_.resize(std::fread(data_.data(), 1, first_bytes, f_));
    while (!data_.empty() && may_continue()) {
      const int c = std::fgetc(f_);
      if (c == EOF) break;
      data_.push_back(static_cast<char>(c));
    }
    if (std::ferror(f_) != 0) cause_ = "the file cannot be read";
    // the zero byte that ends the string (data_[size()]) bounds every conversion inside the piece;
    // one inside the text would hide what follows it
    if (std::memchr(data_.data(), '\0', data_.size()) != nullptr)
      cause_ = "a zero byte in the text";
    return cause_ == nullptr && !data_.empty();
  }
  const char *begin() const { return data_.c_str(); }
  const char *end() const { return data_.c_str() + data_.size(); }
  // Why the pieces ended early; null when the file ended.
  const char *cause() const { return cause_; }

 private:
  bool may_continue() const {
    const size_t len = data_.size();
    const char last = data_[len - 1];
    if (!is_separator(last)) return true;
    // "nan(" opens the optional payload of a not-a-number word, which ends at its ")"
    return last == '(' && len >= 4 && is_letter(data_[len - 4], 'n') &&
           is_letter(data_[len - 3], 'a') && is_letter(data_[len - 2], 'n');
  }

  std::FILE *f_;
  std::string data_;
  const char *cause_ = nullptr;
};

// Why a read failed: the file could not be opened (errnum from the system), or its text is not a
// data set this reader takes (cause).
struct read_failure {
  int errnum = 0;
  const char *cause = nullptr;
};

// The file at path for reading, when it is a regular file. The descriptor is opened without
// blocking, so a FIFO without a writer is refused here instead of holding the caller in open.
std::FILE *open_regular_file(const char *path, read_failure &failure) {
  const int fd = path != nullptr ? open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (fd < 0) {
    failure.errnum = path != nullptr ? errno : EFAULT;
    return nullptr;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    failure.cause = "not a regular file";
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE *f = fdopen(fd, "r");
  if (f == nullptr) {
    failure.errnum = errno;
    close(fd);
  }
  return f;
}

template <typename Tensor, typename Chain, from_text<Tensor> StrTo>
class file_dataset_reader {
 public:
  using T = element_of<Tensor>;

  file_dataset_reader(std::FILE *f, const char *path, const char *operation)
      : path_(path), operation_(operation), pieces_(f) {}

  // The data set of the file into both handles; false with the cause when the text is not one
  // (the handles are then untouched).
  bool read(Tensor **inputs, Tensor **outputs, size_t m, read_failure &failure) {
    text_header_scan header;
    read_header(header);
    const char *cause = pieces_.cause() != nullptr ? pieces_.cause() : header.error();
    if (cause == nullptr && !header.closed() && !header.counted())
      cause = "no \"]\" ends the header";
    text_dataset_layout layout{};
    if (cause == nullptr) cause = text_dataset_check(header, m, sizeof(T), &layout);
    if (cause == nullptr)
      cause = header.counted() ? read_counted(layout, inputs, outputs)
                               : read_plain(layout, inputs, outputs);
    failure.cause = cause;
    return cause == nullptr;
  }

 private:
  const char *read_counted(const text_dataset_layout &layout, Tensor **inputs, Tensor **outputs) {
    text_counted_dataset<Tensor, Chain> set(layout);
    T v{};
    while (next_value(v)) set.take(v);
    if (pieces_.cause() != nullptr) return pieces_.cause();
    set.deliver(inputs, outputs, operation_, path_);
    return nullptr;
  }

  const char *read_plain(const text_dataset_layout &layout, Tensor **inputs, Tensor **outputs) {
    text_plain_dataset<Tensor> set(layout);
    T v{};
    while (set.wants_more() && next_value(v)) set.take(v, true, false);
    if (pieces_.cause() != nullptr) return pieces_.cause();
    set.warn_if_short(operation_, path_);
    set.deliver(inputs, outputs);
    return nullptr;
  }

  // Feeds the header scanner piece by piece; leaves p_ at the first value character.
  void read_header(text_header_scan &header) {
    while (pieces_.next()) {
      for (p_ = pieces_.begin(); p_ < pieces_.end();) {
        if (!header.feed(*p_++)) return;
      }
    }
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
  piece_reader pieces_;
  const char *p_ = nullptr;
};

// Reads the data set of the file at path; false with the failure when there is none.
template <typename Tensor, typename Chain, from_text<Tensor> StrTo>
bool read_dataset_file(Tensor **inputs, Tensor **outputs, const char *path, size_t m,
                       const char *operation, read_failure &failure) {
  std::FILE *f = open_regular_file(path, failure);
  if (f == nullptr) return false;
  file_dataset_reader<Tensor, Chain, StrTo> reader(f, path, operation);
  const bool read = reader.read(inputs, outputs, m, failure);
  std::fclose(f);
  return read;
}

const char *path_text(const char *path) { return path != nullptr ? path : "(null)"; }

// The fatal form: the process ends with the reader's line on a failure.
template <typename Tensor, typename Chain, from_text<Tensor> StrTo>
void read_or_end(Tensor **inputs, Tensor **outputs, const char *path, size_t m,
                 const char *operation) {
  read_failure failure;
  bool read = false;
  try {
    read = read_dataset_file<Tensor, Chain, StrTo>(inputs, outputs, path, m, operation, failure);
  } catch (const std::bad_alloc &) {
    neurons::detail::end_for_lack_of_memory(operation);  // as every other allocation does
  }
  if (read) return;
  if (failure.cause == nullptr) neurons::detail::text_fail_opening_for_reading(path_text(path));
  neurons::detail::text_fail_malformed_file(operation, path_text(path), failure.cause);
}

// The returning form: 0, or -1 with both handles null and the reason recorded.
template <typename Tensor, typename Chain, from_text<Tensor> StrTo>
int read_or_fail(Tensor **inputs, Tensor **outputs, const char *path, size_t m,
                 const char *operation) {
  read_failure failure;
  try {
    neurons::detail::recoverable_allocation scope;
    if (read_dataset_file<Tensor, Chain, StrTo>(inputs, outputs, path, m, operation, failure))
      return 0;
  } catch (const std::bad_alloc &) {
    *inputs = *outputs = nullptr;
    neurons::detail::set_last_error("%s: %s: out of memory", operation, path_text(path));
    return -1;
  }
  *inputs = *outputs = nullptr;
  if (failure.cause == nullptr)
    neurons::detail::set_last_error("%s: cannot open %s for reading: %s", operation,
                                    path_text(path), std::strerror(failure.errnum));
  else
    neurons::detail::set_last_error("%s: %s: %s", operation, path_text(path), failure.cause);
  return -1;
}

}  // namespace

extern "C" {
#define DEFINE_TENSOR_TEXT_READ_FILE(S, C)                                                   \
  void parse_file_InputOutput_withDim_to_tensors_TYPE_##S(                                   \
      tensor_TYPE_##S **inputs, tensor_TYPE_##S **outputs, const char *path, size_t m) {     \
    read_or_end<tensor_TYPE_##S, array_chainlist_TYPE_##S, strto_TYPE_##S>(                  \
        inputs, outputs, path, m, "parse_file_InputOutput_withDim_to_tensors_TYPE_" #S);     \
  }                                                                                          \
  int parse_file_InputOutput_withDim_to_tensors_try_TYPE_##S(                                \
      tensor_TYPE_##S **inputs, tensor_TYPE_##S **outputs, const char *path, size_t m) {     \
    return read_or_fail<tensor_TYPE_##S, array_chainlist_TYPE_##S, strto_TYPE_##S>(          \
        inputs, outputs, path, m, "parse_file_InputOutput_withDim_to_tensors_try_TYPE_" #S); \
  }
NEURONS_TENSOR_TYPES(DEFINE_TENSOR_TEXT_READ_FILE)
#undef DEFINE_TENSOR_TEXT_READ_FILE
}
