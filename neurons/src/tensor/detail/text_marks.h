// The group marks of the tensor text layout. A walk over the elements in linear order keeps the
// current element's coordinates and tells how many "(" open before it and how many ")" close after
// it, both counted from the fastest axis towards the slowest.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "runtime/detail/alloc.h"
#include "shape/detail/axis_walk.h"
#include "neurons/dimension_t.h"

namespace neurons::detail {

class text_mark_walk {
 public:
  explicit text_mark_walk(const dimension *d)
      : d_(d), axes_(fastest_first_walk(d->size)), coords_(alloc_zeroed<size_t>(d->size)) {}
  ~text_mark_walk() { std::free(coords_); }
  text_mark_walk(const text_mark_walk &) = delete;
  text_mark_walk &operator=(const text_mark_walk &) = delete;

  // Number of "(" before the current element: the axes, fastest first, whose coordinate is 0.
  size_t opening() const {
    size_t n = 0;
    for (int64_t k = axes_.start; axes_.holds(k) && coords_[k] == 0; k = axes_.step(k)) ++n;
    return n;
  }
  // Number of ")" after the current element: the axes, fastest first, at their last coordinate.
  size_t closing() const {
    size_t n = 0;
    for (int64_t k = axes_.start; axes_.holds(k) && coords_[k] + 1 == d_->perm[k];
         k = axes_.step(k))
      ++n;
    return n;
  }
  // A slice along the slowest axis is complete (and is not the last one): a new line starts.
  bool line_break_after(size_t closed) const { return closed > 0 && closed + 1 == d_->size; }

  const size_t *coords() const { return coords_; }

  // Steps to the next element in linear order: the fastest axis counts up, carrying.
  void advance() {
    for (int64_t k = axes_.start; axes_.holds(k); k = axes_.step(k)) {
      if (++coords_[k] < d_->perm[k]) return;
      coords_[k] = 0;
    }
  }

 private:
  const dimension *d_;
  axis_walk axes_;
  size_t *coords_;
};

}  // namespace neurons::detail
