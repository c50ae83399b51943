// The strict network-file reader: the file is read whole (its size bounded by the network it must
// describe), then scanned token by token against the network's weight tensors.
#include "files/network_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace drive::detail {

namespace {

// Only these four bytes count as blank, whatever the locale; a vertical tab or form feed is not
// skipped between tokens.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text of a file at most `bound` bytes long; false with reason.
bool read_bounded(const char *path, size_t bound, std::string &text, std::string &reason) {
  // without blocking: a FIFO with no writer is refused here instead of holding the open
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = std::string(path) + ": " + std::strerror(errno);
    return false;
  }
  struct stat status {};
  // The open succeeds on a FIFO or a directory, so this is where they are turned away. Asking the
  // descriptor rather than the path means the file checked is the one read below.
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    reason = std::string(path) + ": not a regular file";
    return false;
  }
  // Checked before the buffer is allocated, so an oversized file costs neither memory nor reading
  // time.
  if (static_cast<unsigned long long>(status.st_size) > bound) {
    close(fd);
    reason = std::string(path) + ": " + std::to_string(status.st_size) +
             " bytes, more than a network file of this layout can hold";
    return false;
  }
  // The size is fixed here: bytes appended to the file after fstat are not read.
  text.assign(static_cast<size_t>(status.st_size), '\0');
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t got = read(fd, text.data() + done, text.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // The reason is built before close, which may overwrite errno.
      reason = std::string(path) + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (got == 0) break;  // the file shrank while it was read: what is there is checked
    done += static_cast<size_t>(got);
  }
  close(fd);
  // Without this cut, a file that shrank would keep zero bytes at its end and be refused for them
  // instead of for where its text stops.
  text.resize(done);
  return true;
}

// Scans the text of one file against the weight tensors, in order.
class strict_scan {
 public:
  // weights and into run in parallel: entry k of the first gives the extents wanted, entry k of
  // the second receives the values.
  strict_scan(const std::string &text, std::vector<const tensor_TYPE_FLOAT *> weights,
              std::vector<tensor_TYPE_FLOAT *> into)
      : text_(text), weights_(std::move(weights)), into_(std::move(into)) {}

  // Empty when the text is a whole file of these tensors, else what is wrong, and at_ its place.
  std::string scan() {
    // Each round takes one header and its values. header and values return an empty string on
    // success and leave at_ just past what they took; on failure at_ stays where the trouble is.
    // With no weight tensors, only a blank or empty text passes.
    for (size_t k = 0; k < weights_.size(); ++k) {
      skip_space();
      if (at_ == text_.size())
        return "the file ends before tensor " + std::to_string(k + 1) + " of " +
               std::to_string(weights_.size());
      if (text_[at_] != '[')
        return "a tensor's header (\"[\") expected, not " + shown(at_);
      std::string wrong = header(k);
      if (wrong.empty()) wrong = values(k);
      if (!wrong.empty()) return wrong;
    }
    skip_space();
    if (at_ != text_.size())
      return "text after the last tensor the network takes (" + std::to_string(weights_.size()) +
             " weight layers): " + shown(at_);
    return "";
  }

  size_t position() const { return at_; }

 private:
  void skip_space() {
    while (at_ < text_.size() && is_space(text_[at_])) ++at_;
  }

  // The character at p, quoted, or "the end of the file".
  std::string shown(size_t p) const {
    if (p >= text_.size()) return "the end of the file";
    // Quotes up to 16 bytes, stopping at a blank, so a message stays short even in a file without
    // spaces. When p is itself on a blank, that one byte is quoted.
    size_t n = 0;
    while (p + n < text_.size() && n < 16 && !is_space(text_[p + n])) ++n;
    std::string quoted = "\"";
    quoted.append(text_, p, n == 0 ? 1 : n);
    return quoted + "\"";
  }

  static std::string extents_text(const std::vector<size_t> &e) {
    std::string s = "[";
    for (size_t k = 0; k < e.size(); ++k) s += (k == 0 ? " " : ", ") + std::to_string(e[k]);
    return s + " ]";
  }

  // "[ e1, e2, ...,] ": the extents must be the layer's own.
  std::string header(size_t k) {
    // Kept so that a mismatch of extents is reported at the "[" and not at the end of the header.
    const size_t start = at_;
    ++at_;  // "["
    std::vector<size_t> extents;
    for (;;) {
      skip_space();
      if (at_ < text_.size() && text_[at_] == ']') break;
      if (at_ == text_.size() || text_[at_] < '0' || text_[at_] > '9')
        return "an extent (a number) or \"]\" expected in the header, not " + shown(at_);
      size_t value = 0;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
        const auto digit = static_cast<size_t>(text_[at_] - '0');
        // True exactly when value * 10 + digit would pass SIZE_MAX, tested without overflowing.
        // With a maximum of 255 and digit 6, (255 - 6) / 10 is 24, so 25 is refused (256); with
        // digit 5 the limit is 25, and 255 is accepted.
        if (value > (SIZE_MAX - digit) / 10) return "an extent too large";
        value = value * 10 + digit;
        ++at_;
      }
      extents.push_back(value);
      skip_space();
      // The comma is required after the last extent too: "[ 3, 4,]" passes and "[ 3, 4 ]" does
      // not.
      if (at_ == text_.size() || text_[at_] != ',')
        return "\",\" expected after an extent, not " + shown(at_);
      ++at_;
    }
    const dimension *d = weights_[k]->dim;
    const std::vector<size_t> wanted(d->perm, d->perm + d->size);
    // The number of axes, their sizes and their order must all agree. This is settled before a
    // value of this tensor is stored.
    if (extents != wanted) {
      at_ = start;
      return "tensor " + std::to_string(k + 1) + " has the extents " + extents_text(extents) +
             ", the layer's weights " + extents_text(wanted);
    }
    ++at_;  // "]"
    return "";
  }

  // The values between their group marks: a number and its comma at the innermost depth only, as
  // many as the tensor holds, and the marks closed when the last one is read.
  std::string values(size_t k) {
    // For extents 2 and 3, "((1,2,3,)(4,5,6,))" takes depth to 2, back to 1, to 2 again and then
    // to 0, with read at 6. No comma may stand between groups, since at depth 1 it is neither a
    // mark nor in a place for a value.
    const tensor_TYPE_FLOAT *w = weights_[k];
    const size_t axes = w->dim->size, count = w->dim->rank;
    const std::string which = "tensor " + std::to_string(k + 1);
    size_t depth = 0, read = 0;
    bool opened = false;
    for (;;) {
      skip_space();
      if (at_ == text_.size())
        return "the file ends after " + std::to_string(read) + " of the " +
               std::to_string(count) + " values of " + which;
      const char c = text_[at_];
      if (c == '(') {
        if (depth == axes) return "more group marks \"(\" than the tensor has axes";
        ++depth;
        opened = true;
        ++at_;
        continue;
      }
      if (c == ')') {
        if (depth == 0) return "a \")\" that closes no group";
        --depth;
        ++at_;
        // Only the mark that brings depth back to 0 ends the tensor, and the count is judged
        // there.
        if (depth > 0) continue;
        if (read != count)
          return which + " ends after " + std::to_string(read) + " of its " +
                 std::to_string(count) + " values";
        return "";
      }
      // Tested ahead of the general check below so that a tensor cut short is named as such.
      if (c == '[')
        return "a new tensor begins after " + std::to_string(read) + " of the " +
               std::to_string(count) + " values of " + which;
      // With one axis or more, depth == axes already implies an opened group; opened matters for a
      // tensor of no axes, where both are 0 from the start.
      if (!opened || depth != axes)
        return "a value outside the innermost group, or a stray " + shown(at_);
      char *end = nullptr;
      // Cleared first because a successful conversion leaves errno alone, and an old ERANGE would
      // be taken for this number's.
      errno = 0;
      const float v = strto_TYPE_FLOAT(text_.c_str() + at_, &end);
      const size_t length = static_cast<size_t>(end - (text_.c_str() + at_));
      if (length == 0) return "not a number: " + shown(at_);
      if (errno == ERANGE) return "a number out of the float range: " + shown(at_);
      // Must come before the store: it keeps read below count, and so the write inside the tensor.
      if (read == count) return "more values than the " + std::to_string(count) + " of " + which;
      into_[k]->x[read++] = v;
      at_ += length;
      skip_space();
      if (at_ == text_.size())
        return "the file ends after " + std::to_string(read) + " of the " +
               std::to_string(count) + " values of " + which;
      // The last value of a group needs its comma as well.
      if (text_[at_] != ',')
        return "\",\" expected after a value, not " + shown(at_);
      ++at_;
    }
  }

  // A reference, so the text must outlive the scan and stay unchanged during it.
  const std::string &text_;
  std::vector<const tensor_TYPE_FLOAT *> weights_;
  std::vector<tensor_TYPE_FLOAT *> into_;
  size_t at_ = 0;
};

// The 1-based line and column of byte p.
std::string place_of(const std::string &text, size_t p) {
  size_t line = 1, column = 1;
  for (size_t k = 0; k < p && k < text.size(); ++k) {
    if (text[k] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

// For 1000 weights this is 4096 + 64000 = 68096 bytes; a file of exactly that size is still read.
size_t network_file_byte_bound(size_t weights) { return 4096 + weights * 64; }

// Tensors are expected in the order of the layer list, and layers without weights take none.
// Values go straight into the network as they are scanned, so after a false return some weights
// may already be replaced.
bool read_network_weights_checked(const char *path, neurons_TYPE_FLOAT *network,
                                  std::string &reason) {
  std::vector<const tensor_TYPE_FLOAT *> weights;
  std::vector<tensor_TYPE_FLOAT *> into;
  size_t total = 0;
  for (neurons_TYPE_FLOAT *layer = network; layer != nullptr; layer = layer->next)
    if (layer->weight_in != nullptr) {
      weights.push_back(layer->weight_in);
      into.push_back(layer->weight_in);
      total += layer->weight_in->dim->rank;
    }
  std::string text;
  if (!read_bounded(path, network_file_byte_bound(total), text, reason)) return false;
  // The number conversion works on a C string and would take a zero byte for the end of the text,
  // so such a file is refused before the scan.
  if (text.find('\0') != std::string::npos) {
    const size_t zero = text.find('\0');
    reason = std::string(path) + ": " + place_of(text, zero) + ": a zero byte in the text";
    return false;
  }
  strict_scan scan(text, weights, into);
  const std::string wrong = scan.scan();
  if (wrong.empty()) return true;
  reason = std::string(path) + ": " + place_of(text, scan.position()) + ": " + wrong;
  return false;
}

bool network_weights_finite(const neurons_TYPE_FLOAT *network, const char *path,
                            std::string &reason) {
  // Counts only layers with weights, so the tensor number in the reason matches the one the reader
  // uses.
  size_t k = 0;
  for (const neurons_TYPE_FLOAT *layer = network; layer != nullptr; layer = layer->next) {
    if (layer->weight_in == nullptr) continue;
    ++k;
    const tensor_TYPE_FLOAT *w = layer->weight_in;
    for (size_t i = 0; i < w->dim->rank; ++i) {
      const float v = w->x[i];
      if (std::isfinite(v)) continue;
      const char *word = std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf";
      reason = std::string(path) + ": value " + std::to_string(i + 1) + " of tensor " +
               std::to_string(k) + " is " + word +
               ": a pair whose weights are not all finite cannot be trained or driven";
      return false;
    }
  }
  return true;
}

// Both files are read before either is checked for finite values, and the target file is not
// opened when the main one fails. The strict reader's reason already starts with the path, so only
// a prefix is added. On false, either network may hold values from its file.
bool read_pair_checked(const char *main_path, const char *target_path, neurons_TYPE_FLOAT *main,
                       neurons_TYPE_FLOAT *target, std::string &reason) {
  std::string why;
  if (!read_network_weights_checked(main_path, main, why) ||
      !read_network_weights_checked(target_path, target, why)) {
    reason = "cannot read " + why;
    return false;
  }
  return network_weights_finite(main, main_path, reason) &&
         network_weights_finite(target, target_path, reason);
}

}  // namespace drive::detail
