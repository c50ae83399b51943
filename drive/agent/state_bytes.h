// Values as bytes and back, for the state a run saves to go on from later (its checkpoint): a
// writer that appends plain values, arrays and texts to a string, and a reader that takes them in
// the same order and turns false at the first one the bytes do not hold. The bytes are those of
// the machine that wrote them (a checkpoint goes on on the machine that made it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace drive {

class byte_writer {
 public:
  explicit byte_writer(std::string &out) : out_(out) {}
  template <typename T>
  void put(T v) {
    static_assert(std::is_trivially_copyable_v<T>);
    out_.append(reinterpret_cast<const char *>(&v), sizeof v);
  }
  void put_bytes(const void *data, size_t n) {
    put<uint64_t>(n);
    out_.append(static_cast<const char *>(data), n);
  }
  template <typename T>
  void put_array(const T *values, size_t n) {
    static_assert(std::is_trivially_copyable_v<T>);
    put_bytes(values, n * sizeof(T));
  }
  template <typename T>
  void put_vector(const std::vector<T> &v) {
    put_array(v.data(), v.size());
  }
  void put_text(const std::string &s) { put_bytes(s.data(), s.size()); }

 private:
  std::string &out_;
};

class byte_reader {
 public:
  byte_reader(const char *data, size_t n) : p_(data), end_(data + n) {}
  bool ok() const { return ok_; }
  bool at_end() const { return p_ == end_; }
  // Marks the bytes as not matching (a count that disagrees with what the reader expects).
  void fail() { ok_ = false; }
  template <typename T>
  T get() {
    static_assert(std::is_trivially_copyable_v<T>);
    T v{};
    if (!take(&v, sizeof v)) return T{};
    return v;
  }
  // The bytes of one put_bytes, into `into`, which must take exactly n of them.
  bool get_exact(void *into, size_t n) {
    if (get<uint64_t>() != n) ok_ = false;
    return take(into, n);
  }
  template <typename T>
  bool get_array(T *values, size_t n) {
    return get_exact(values, n * sizeof(T));
  }
  template <typename T>
  std::vector<T> get_vector() {
    const uint64_t n = get<uint64_t>();
    std::vector<T> v;
    if (!ok_ || n % sizeof(T) != 0 || n > static_cast<uint64_t>(end_ - p_)) {
      ok_ = false;
      return v;
    }
    v.resize(n / sizeof(T));
    take(v.data(), n);
    return v;
  }
  std::string get_text() {
    const std::vector<char> c = get_vector<char>();
    return std::string(c.begin(), c.end());
  }

 private:
  bool take(void *into, size_t n) {
    if (!ok_ || n > static_cast<size_t>(end_ - p_)) {
      ok_ = false;
      return false;
    }
    if (n > 0) std::memcpy(into, p_, n);
    p_ += n;
    return true;
  }
  const char *p_;
  const char *end_;
  bool ok_ = true;
};

}  // namespace drive
