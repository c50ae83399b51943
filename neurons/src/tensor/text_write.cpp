// Tensor text output: the file layout, the console dump and the text buffer.
#include "tensor/detail/text_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "runtime/detail/alloc.h"
#include "runtime/detail/last_error.h"
#include "tensor/detail/tensor_traits.h"
#include "tensor/detail/text_buffer.h"
#include "tensor/detail/text_fatal.h"
#include "tensor/detail/text_marks.h"
#include "neurons/tensor/text.h"
#include "neurons/tensor/text_try.h"

namespace {

using neurons::detail::element_of;
using neurons::detail::text_buffer;
using neurons::detail::text_mark_walk;

// Converter that returns newly allocated text; the functions below release it with std::free after
// each element.
template <typename Tensor>
using to_text = char *(*)(element_of<Tensor>);

// Writes to a stream and remembers whether any write failed.
class stream_sink {
 public:
  // The stream is borrowed: whoever opened it closes it.
  explicit stream_sink(std::FILE *f) : f_(f) {}
  // The write stands left of ok_, so it is attempted even after an earlier failure, while a
  // failure once seen is kept.
  void put(const char *s) { ok_ = std::fputs(s, f_) >= 0 && ok_; }
  void put(char c) { ok_ = std::fputc(c, f_) != EOF && ok_; }
  // The stream's own error flag is checked too, which covers failures that did not come through
  // put.
  bool ok() const { return ok_ && !std::ferror(f_); }

 private:
  std::FILE *f_;
  bool ok_ = true;
};

// Out is a stream_sink or a text_buffer; only a put for characters and strings is needed of it.
template <typename Out>
void put_marks(Out &out, char mark, size_t n) {
  for (size_t i = 0; i < n; ++i) out.put(mark);
}

template <typename Out>
void put_decimal(Out &out, size_t value) {
  // A 64-bit size_t has at most 20 digits, so the terminating zero fits as well.
  char digits[24];
  std::snprintf(digits, sizeof digits, "%zu", value);
  out.put(digits);
}

// The closing marks of the walk's current element and, after a complete slowest-axis slice, the
// line break and the space that starts the next line.
template <typename Out>
void close_groups(Out &out, const text_mark_walk &walk) {
  // The count is kept because it decides both how many marks are written and whether a line break
  // follows.
  const size_t closed = walk.closing();
  for (size_t i = 0; i < closed; ++i) out.put(')');
  if (walk.line_break_after(closed)) out.put("\n ");
}

// Writes the extents, then the values with their group marks. A shape of [2, 3] gives the header
// "[ 2, 3,] " and a line break. Returns false if a write failed, and leaves f open.
template <typename Tensor, to_text<Tensor> ToText>
bool write_file_layout(std::FILE *f, const Tensor *t) {
  stream_sink out(f);
  out.put('[');
  for (size_t k = 0; k < t->dim->size; ++k) {
    out.put(' ');
    put_decimal(out, t->dim->perm[k]);
    out.put(',');
  }
  out.put("] \n");
  text_mark_walk walk(t->dim);
  // The walk moves in step with i, and only after the body, so the opening and closing marks
  // belong to the same element. A failed write ends the loop early.
  for (size_t i = 0; i < t->dim->rank && out.ok(); ++i, walk.advance()) {
    put_marks(out, '(', walk.opening());
    char *text = ToText(t->x[i]);
    out.put(' ');
    out.put(text);
    out.put(", ");
    std::free(text);
    close_groups(out, walk);
  }
  out.put('\n');
  return out.ok();
}

// How writing a tensor file went.
enum class write_outcome { written, not_opened, not_written };

// Replaces the file at path with t's text. The file is opened without blocking, so a FIFO nobody
// reads is refused at once instead of holding the caller in open; errno tells why on a failure.
template <typename Tensor, to_text<Tensor> ToText>
write_outcome write_file(const char *path, const Tensor *t) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return write_outcome::not_opened;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE *f = fdopen(fd, "w");
  if (f == nullptr) {
    const int cause = errno;
    close(fd);
    errno = cause;
    return write_outcome::not_opened;
  }
  const bool written = write_file_layout<Tensor, ToText>(f, t);
  const int cause = errno;
  // a full disk often shows only when the buffer is flushed at close
  const bool closed = std::fclose(f) == 0;
  if (written && closed) return write_outcome::written;
  if (!written) errno = cause;
  return write_outcome::not_written;
}

// The fatal form: the process ends with its line when the file cannot be opened or written.
template <typename Tensor, to_text<Tensor> ToText>
void write_file_or_end(const char *path, const Tensor *t) {
  switch (write_file<Tensor, ToText>(path, t)) {
    case write_outcome::written:
      return;
    case write_outcome::not_opened:
      neurons::detail::text_fail_opening_for_writing(path);
    case write_outcome::not_written:
      neurons::detail::text_fail_writing(path);
  }
}

// The returning form: 0, or -1 with the reason recorded.
template <typename Tensor, to_text<Tensor> ToText>
int write_file_or_fail(const char *path, const Tensor *t, const char *operation) {
  if (path == nullptr || t == nullptr) {
    neurons::detail::set_last_error("%s: %s", operation, path == nullptr ? "no path" : "no tensor");
    return -1;
  }
  switch (write_file<Tensor, ToText>(path, t)) {
    case write_outcome::written:
      return 0;
    case write_outcome::not_opened:
      neurons::detail::set_last_error("%s: cannot open %s for writing: %s", operation, path,
                                      std::strerror(errno));
      return -1;
    case write_outcome::not_written:
      break;
  }
  neurons::detail::set_last_error("%s: cannot write %s: %s", operation, path, std::strerror(errno));
  return -1;
}

// Waits for one character on standard input; at its end it returns at once.
void wait_for_one_character() {
  // Pushes out the buffered alert before the program blocks on input.
  std::fflush(stdout);
  char c;
  // Clears the end-of-file state, so that a later read from standard input is attempted afresh.
  if (std::scanf("%c", &c) != 1) std::clearerr(stdin);
}

// Mixes printf with a sink on the same stdout, which keeps the output in order. The sink's result
// is not consulted, so write failures go unreported here.
template <typename Tensor, to_text<Tensor> ToText>
void print_console(const Tensor *t, const char *msg) {
  std::printf("%s\n", msg);
  stream_sink out(stdout);
  text_mark_walk walk(t->dim);
  for (size_t i = 0; i < t->dim->rank; ++i, walk.advance()) {
    put_marks(out, '(', walk.opening());
    const auto v = t->x[i];
    char *text = ToText(v);
    std::printf(" |#%ld]: %s, ", static_cast<long>(i), text);
    std::free(text);
    // Only a not-a-number value differs from itself. Each one found stops the dump until a
    // character arrives or the input ends.
    if (v != v) {
      std::printf("\nALERT NAN\n");
      wait_for_one_character();
    }
    close_groups(out, walk);
  }
  std::printf("\n");
}

// " [{ c, c,}#j] ": every digit of a coordinate is preceded by a space.
void put_coordinates(text_buffer &out, const size_t *coords, size_t axes, size_t j) {
  out.put(" [{");
  for (size_t k = 0; k < axes; ++k) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%zu", coords[k]);
    // Coordinates 1 and 12 at position 5 come out as " [{ 1, 1 2,}#5] ".
    for (const char *c = digits; *c != '\0'; ++c) {
      out.put(' ');
      out.put(*c);
    }
    out.put(',');
  }
  out.put("}#");
  put_decimal(out, j);
  out.put("] ");
}

// Replaces *buf with newly built text and returns its size with the terminating zero included.
// *buf must be null or a block that std::free accepts, since the old one is released first.
template <typename Tensor, to_text<Tensor> ToText>
size_t print_buffer(char **buf, const Tensor *t, bool with_coords) {
  std::free(*buf);
  *buf = nullptr;
  text_buffer out;
  // The first line states which index order the global endian flag selects, so the values can be
  // read without knowing the setting.
  out.put(endian ? "endian(=true): the bigest index varies first, e.g:  [x0,x1,x2,...,xn] xn is "
                   "the bigest index \n"
                 : "endian(=false): the lowest index varies first, e.g:  [x0,x1,x2,...,xn] x0 "
                   "is the lowest index \n");
  text_mark_walk walk(t->dim);
  for (size_t j = 0; j < t->dim->rank; ++j, walk.advance()) {
    put_marks(out, '(', walk.opening());
    if (with_coords) put_coordinates(out, walk.coords(), t->dim->size, j);
    char *text = ToText(t->x[j]);
    out.put(' ');
    out.put(text);
    out.put(',');
    std::free(text);
    close_groups(out, walk);
  }
  out.put('\n');
  // Taken before release(), which hands the text over to *buf.
  const size_t bytes = out.size() + 1;  // the zero byte release() adds
  *buf = out.release();
  return bytes;
}

// "%g" text with max_digits10 significant digits: strtof / strtod give back the same bits.
template <typename T>
char *exact_text(T value) {
  // The longest double at 17 digits takes 24 characters: sign, 17 digits, point, and an exponent
  // such as e-308.
  char digits[48];
  // The precision is 9 for float and 17 for double, so 0.1f is written as 0.100000001.
  const int n = std::snprintf(digits, sizeof digits, "%.*g", std::numeric_limits<T>::max_digits10,
                              static_cast<double>(value));
  // A negative result from snprintf means failure and becomes an empty text.
  const size_t length = n > 0 ? static_cast<size_t>(n) : 0;
  // The callers release this with std::free, so it must come from a matching allocator.
  char *text = neurons::detail::alloc_array<char>(length + 1);
  std::memcpy(text, digits, length);
  text[length] = '\0';
  return text;
}

}  // namespace

namespace neurons::detail {

// Same layout as text_write_tensor but with enough digits to restore each value. The caller keeps
// f and has to check the result, as well as its own close, to know the data was written.
bool text_write_tensor_exact(std::FILE *f, const tensor_TYPE_FLOAT *t) {
  return write_file_layout<tensor_TYPE_FLOAT, exact_text<float>>(f, t);
}
bool text_write_tensor_exact(std::FILE *f, const tensor_TYPE_DOUBLE *t) {
  return write_file_layout<tensor_TYPE_DOUBLE, exact_text<double>>(f, t);
}

// Uses the same converter as fprint_tensor, so the text matches that function's file, but reports
// failure by its result instead of ending the process.
bool text_write_tensor(std::FILE *f, const tensor_TYPE_FLOAT *t) {
  return write_file_layout<tensor_TYPE_FLOAT, TYPE_FLOAT_TO_STR>(f, t);
}
bool text_write_tensor(std::FILE *f, const tensor_TYPE_DOUBLE *t) {
  return write_file_layout<tensor_TYPE_DOUBLE, TYPE_DOUBLE_TO_STR>(f, t);
}

}  // namespace neurons::detail

extern "C" {
#define DEFINE_TENSOR_TEXT_WRITE(S, C)                                                           \
  void fprint_tensor_TYPE_##S(const char *path, const tensor_TYPE_##S *t) {                      \
    write_file_or_end<tensor_TYPE_##S, TYPE_##S##_TO_STR>(path, t);                              \
  }                                                                                              \
  int fprint_tensor_try_TYPE_##S(const char *path, const tensor_TYPE_##S *t) {                   \
    return write_file_or_fail<tensor_TYPE_##S, TYPE_##S##_TO_STR>(path, t,                       \
                                                                  "fprint_tensor_try_TYPE_" #S); \
  }                                                                                              \
  void print_tensor_msg_TYPE_##S(const tensor_TYPE_##S *t, const char *msg) {                    \
    print_console<tensor_TYPE_##S, TYPE_##S##_TO_STR>(t, msg);                                   \
  }                                                                                              \
  size_t sprint_tensor_TYPE_##S(char **buf, const tensor_TYPE_##S *t, bool with_coords) {        \
    return print_buffer<tensor_TYPE_##S, TYPE_##S##_TO_STR>(buf, t, with_coords);                \
  }
NEURONS_TENSOR_TYPES(DEFINE_TENSOR_TEXT_WRITE)
#undef DEFINE_TENSOR_TEXT_WRITE
}
