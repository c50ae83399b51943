// A growing text in a malloc'd block, so a finished text can be handed to a caller who frees it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "runtime/detail/alloc.h"

namespace neurons::detail {

class text_buffer {
 public:
  text_buffer() = default;
  ~text_buffer() { std::free(data_); }
  text_buffer(const text_buffer &) = delete;
  text_buffer &operator=(const text_buffer &) = delete;

  void put(const char *s) { put(s, std::strlen(s)); }
  void put(const char *s, size_t n) {
    reserve(n);
    std::memcpy(data_ + size_, s, n);
    size_ += n;
  }
  void put(char c) {
    reserve(1);
    data_[size_++] = c;
  }
  size_t size() const { return size_; }

  // Ends the text with its zero byte and gives up the block; the caller frees it.
  char *release() {
    put('\0');
    char *block = data_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    return block;
  }

 private:
  void reserve(size_t n) {
    if (capacity_ - size_ >= n) return;
    size_t grown = capacity_ < 64 ? 64 : capacity_;
    while (grown - size_ < n) grown *= 2;
    data_ = static_cast<char *>(checked_realloc(data_, grown, 1));
    capacity_ = grown;
  }

  char *data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace neurons::detail
