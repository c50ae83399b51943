// Reading the tensor text format: the header scanner, the value scanner and the shapes a header
// describes, shared by the string readers and the file reader. Everything here is bounded by the
// text it is given: no scan reads past its end, and every step consumes at least one character.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "runtime/detail/alloc.h"
#include "tensor/detail/tensor_traits.h"
#include "neurons/dimension_t.h"

namespace neurons::detail {

// A tensor read from text holds at most this many bytes of elements, so a header cannot ask for
// more memory than any text of this format sensibly describes. The fuzz build lowers it, so that
// headers asking for the most take little time; the checks around it stay the same.
#ifndef NEURONS_TEXT_MAX_ELEMENT_BYTES
#define NEURONS_TEXT_MAX_ELEMENT_BYTES (size_t{1} << 30)
#endif
constexpr size_t text_max_element_bytes = NEURONS_TEXT_MAX_ELEMENT_BYTES;

// White space as the C locale has it, without the locale and without sign-extension surprises.
inline bool text_is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool text_is_digit(char c) { return c >= '0' && c <= '9'; }

// Collects the extents of a header one character at a time, so the header may arrive in pieces.
// An extent is a run of decimal digits, optionally preceded by "+"; a "-" right before the
// digits or a value beyond the size range stops the scan with an error. A "*" or "_" selects
// counted mode; the first "]" ends the header; every other character is skipped.
class text_header_scan {
 public:
  text_header_scan() = default;
  ~text_header_scan() { std::free(extents_); }
  text_header_scan(const text_header_scan &) = delete;
  text_header_scan &operator=(const text_header_scan &) = delete;

  // Takes one character; false once the header has ended (the "]" is consumed) or failed.
  bool feed(char c) {
    switch (state_) {
      case state::number:
        if (text_is_digit(c)) return add_digit(c);
        push_extent();
        break;
      case state::plus:
        if (text_is_digit(c)) return start_number(c);
        break;
      case state::minus:
        if (text_is_digit(c)) return fail("an extent is negative");
        break;
      case state::idle:
        break;
    }
    state_ = state::idle;
    if (text_is_digit(c)) return start_number(c);
    if (c == '+') state_ = state::plus;
    if (c == '-') state_ = state::minus;
    if (c == '*' || c == '_') counted_ = true;
    if (c == ']') {
      closed_ = true;
      return false;
    }
    return true;
  }
  // The text ended before any "]": keeps an extent still being read.
  void finish() {
    if (state_ == state::number) push_extent();
    state_ = state::idle;
  }

  const char *error() const { return error_; }
  bool closed() const { return closed_; }
  bool counted() const { return counted_; }
  size_t count() const { return count_; }
  const size_t *extents() const { return extents_; }

 private:
  enum class state { idle, plus, minus, number };

  bool fail(const char *cause) {
    error_ = cause;
    return false;
  }
  bool start_number(char c) {
    state_ = state::number;
    value_ = static_cast<size_t>(c - '0');
    return true;
  }
  bool add_digit(char c) {
    if (__builtin_mul_overflow(value_, size_t{10}, &value_) ||
        __builtin_add_overflow(value_, static_cast<size_t>(c - '0'), &value_))
      return fail("an extent is out of range");
    return true;
  }
  void push_extent() {
    if (count_ == capacity_) {
      capacity_ = capacity_ == 0 ? 8 : capacity_ * 2;
      extents_ = static_cast<size_t *>(checked_realloc(extents_, capacity_, sizeof(size_t)));
    }
    extents_[count_++] = value_;
  }

  state state_ = state::idle;
  size_t value_ = 0;
  size_t *extents_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
  bool closed_ = false;
  bool counted_ = false;
  const char *error_ = nullptr;
};

// Scans the header at the start of [text, end); returns where the values begin: after its "]",
// or at the end of the text.
inline const char *text_scan_header(text_header_scan &header, const char *text, const char *end) {
  const char *p = text;
  while (p < end) {
    if (!header.feed(*p++)) return p;
  }
  header.finish();
  return p;
}

// Finds the next number the element conversion accepts in [p, end) and steps p past it. Where no
// number starts, one character is skipped, so the scan always moves on. *end must be a zero byte
// (or any character that cannot continue a number), which bounds the conversion.
template <typename T, T (*StrTo)(const char *, char **)>
bool text_next_value(const char *&p, const char *end, T &value) {
  while (p < end) {
    // the conversion would skip white space itself; skipping it here keeps long runs linear
    if (text_is_space(*p)) {
      ++p;
      continue;
    }
    char *stop = nullptr;
    const T v = StrTo(p, &stop);
    if (stop != nullptr && stop > p && stop <= end) {
      value = v;
      p = stop;
      return true;
    }
    ++p;
  }
  return false;
}

// Product of extents [from, to) into *count; false on overflow.
inline bool text_extent_product(const size_t *extents, size_t from, size_t to, size_t *count) {
  size_t product = 1;
  for (size_t k = from; k < to; ++k) {
    if (extents[k] == 0) {
      *count = 0;
      return true;
    }
    if (__builtin_mul_overflow(product, extents[k], &product)) return false;
  }
  *count = product;
  return true;
}

// Null when the axes [from, to) describe a tensor of elements of `width` bytes that a text may
// ask for; otherwise the cause.
inline const char *text_check_tensor_size(const size_t *extents, size_t from, size_t to,
                                          size_t width) {
  size_t count = 0;
  if (!text_extent_product(extents, from, to, &count)) return "the element count overflows";
  if (count > text_max_element_bytes / width) return "the element count is too large";
  return nullptr;
}

// A counted block: at least one element and no overflow.
inline const char *text_check_block(const size_t *extents, size_t from, size_t to, size_t *count) {
  if (!text_extent_product(extents, from, to, count)) return "the element count overflows";
  if (*count == 0) return "a block holds no elements";
  return nullptr;
}

// A tensor whose elements start at zero, so an element that gets no value is never unset memory.
template <typename Tensor>
Tensor *text_zeroed_tensor(dimension *d) {
  auto *t = alloc_record<Tensor>();
  t->dim = d;
  t->x = alloc_zeroed<element_of<Tensor>>(d->rank);
  return t;
}

// The shape [blocks, block...] (`endian` true) or [block..., blocks] (false).
inline dimension *text_counted_shape(const size_t *block, size_t axes, size_t blocks) {
  dimension *d = create_dim(axes + 1);
  const size_t first = endian ? 1 : 0;
  for (size_t k = 0; k < axes; ++k) d->perm[first + k] = block[k];
  d->perm[endian ? 0 : axes] = blocks;
  updateRankDim(d);
  return d;
}

// Builds a chain of cells in order, keeping its last cell so each append is constant time.
template <typename Chain>
class text_chain_builder {
 public:
  text_chain_builder() = default;
  ~text_chain_builder() {
    while (head_ != nullptr) {
      Chain *next = head_->next;
      std::free(head_);
      head_ = next;
    }
  }
  text_chain_builder(const text_chain_builder &) = delete;
  text_chain_builder &operator=(const text_chain_builder &) = delete;

  template <typename T>
  void append(T value) {
    auto *cell = alloc_record<Chain>();
    cell->index = count_++;
    cell->value = value;
    cell->next = nullptr;
    if (tail_ == nullptr) {
      head_ = cell;
    } else {
      tail_->next = cell;
    }
    tail_ = cell;
  }
  const Chain *head() const { return head_; }
  size_t count() const { return count_; }

 private:
  Chain *head_ = nullptr;
  Chain *tail_ = nullptr;
  size_t count_ = 0;
};

// The tensor of `blocks` complete blocks of shape `block` whose element `index` is each cell's
// value; cells past the last complete block are ignored.
template <typename Tensor, typename Chain>
Tensor *text_tensor_from_chain(const Chain *head, const dimension *block, size_t blocks) {
  Tensor *t = text_zeroed_tensor<Tensor>(text_counted_shape(block->perm, block->size, blocks));
  const size_t filled = t->dim->rank;
  for (const Chain *c = head; c != nullptr; c = c->next) {
    if (c->index < filled) t->x[c->index] = c->value;
  }
  return t;
}

}  // namespace neurons::detail
