// Data sets in the tensor text format: the shapes a header gives, and the routing of the values,
// sample by sample, rank(I) inputs then rank(O) outputs. Shared by the string and file readers.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "runtime/detail/last_error.h"
#include "tensor/detail/text_read.h"

namespace neurons::detail {

// What a data-set header describes. Plain: [N, I..., O...]; counted: [I..., O...], the mark
// standing for the sample count.
struct text_dataset_layout {
  const size_t *extents;
  size_t axes;          // extents in the header
  size_t output_axes;   // m
  size_t input_block;   // rank(I)
  size_t output_block;  // rank(O)
};

// Checks a header for a data set with m output axes; null when it is one, else the cause.
inline const char *text_dataset_check(const text_header_scan &header, size_t m, size_t width,
                                      text_dataset_layout *layout) {
  const size_t d = header.count();
  const size_t *e = header.extents();
  if (m == 0) return "a data set needs at least one output axis";
  *layout = {e, d, m, 0, 0};
  if (header.counted()) {
    if (d < m + 1) return "the header holds fewer extents than one input axis and the outputs";
    if (const char *cause = text_check_block(e, 0, d - m, &layout->input_block)) return cause;
    return text_check_block(e, d - m, d, &layout->output_block);
  }
  if (d < m + 2)
    return "the header holds fewer extents than a count, an input axis and the outputs";
  if (const char *cause = text_check_tensor_size(e, 0, d - m, width)) return cause;
  if (const char *cause = text_check_tensor_size(e, d - m, d, width)) return cause;
  text_extent_product(e, 1, d - m, &layout->input_block);
  text_extent_product(e, d - m, d, &layout->output_block);
  if (layout->input_block == 0 || layout->output_block == 0) return "a sample holds no elements";
  size_t outputs = 0;
  if (__builtin_mul_overflow(e[0], layout->output_block, &outputs) ||
      outputs > text_max_element_bytes / width)
    return "the element count is too large";
  return nullptr;
}

// Values stored by position into a block that grows as they come, up to `limit` positions, so a
// header announcing more samples than its text holds costs no memory for the missing ones.
template <typename T>
class text_growing_values {
 public:
  explicit text_growing_values(size_t limit) : limit_(limit) {}
  ~text_growing_values() { std::free(x_); }
  text_growing_values(const text_growing_values &) = delete;
  text_growing_values &operator=(const text_growing_values &) = delete;

  void put(size_t i, T v) {
    assert(i < limit_);
    if (i >= capacity_) grow(i + 1);
    x_[i] = v;
  }
  // A new zero-filled block of `count` elements holding the stored prefix.
  T *copy(size_t count) const {
    T *x = alloc_zeroed<T>(count);
    const size_t kept = count < capacity_ ? count : capacity_;
    for (size_t i = 0; i < kept; ++i) x[i] = x_[i];
    return x;
  }

 private:
  void grow(size_t needed) {
    size_t grown = capacity_ < 64 ? 64 : capacity_ * 2;
    if (grown < needed) grown = needed;
    if (grown > limit_) grown = limit_;
    x_ = static_cast<T *>(checked_realloc(x_, grown, sizeof(T)));
    for (size_t i = capacity_; i < grown; ++i) x_[i] = T{};
    capacity_ = grown;
  }

  T *x_ = nullptr;
  size_t capacity_ = 0;
  size_t limit_;
};

// Plain mode: the values are routed, in order, to the inputs [N, I...] and the outputs [N, O...].
// The tensors are made at the end, holding the samples the text reached (at most N): the header's
// count alone never sets how much memory the set takes.
template <typename Tensor>
class text_plain_dataset {
 public:
  using T = element_of<Tensor>;

  explicit text_plain_dataset(const text_dataset_layout &l)
      : layout_(l),
        samples_(l.extents[0]),
        inputs_(samples_ * l.input_block),
        outputs_(samples_ * l.output_block) {}

  bool wants_more() const { return out_pos_ < samples_ * layout_.output_block; }

  // The next value of the text; stored when `store` is set, echoed on standard output with `echo`.
  void take(T v, bool store, bool echo) {
    if (in_sample_ < layout_.input_block) {
      ++in_sample_;
      if (store) {
        inputs_.put(in_pos_, v);
        ++stored_;
        if (echo)
          std::printf("++ x: %f, i1:%ld , rkn1: %ld\n", static_cast<double>(v),
                      static_cast<long>(in_sample_), static_cast<long>(layout_.input_block));
      }
      ++in_pos_;
      return;
    }
    ++out_sample_;
    if (store) {
      outputs_.put(out_pos_, v);
      ++stored_;
      if (echo)
        std::printf("-----++ x: %f, i2:%ld , rknr: %ld\n", static_cast<double>(v),
                    static_cast<long>(out_sample_), static_cast<long>(layout_.output_block));
    }
    ++out_pos_;
    if (out_sample_ == layout_.output_block) in_sample_ = out_sample_ = 0;
  }

  // The samples the text reached: those that received at least one value.
  size_t samples_reached() const {
    const size_t per_sample = layout_.input_block + layout_.output_block;
    return (in_pos_ + out_pos_ + per_sample - 1) / per_sample;
  }

  // One line on standard error when the text held no sample, or fewer values than its header
  // announced.
  void warn_if_short(const char *operation, const char *source) const {
    const size_t kept = samples_reached();
    const size_t announced = samples_ * (layout_.input_block + layout_.output_block);
    if (kept == 0)
      neurons::detail::report_refusal("%s: %s holds no sample; the data set is empty", operation,
                                      source);
    else if (kept < samples_)
      neurons::detail::report_refusal(
          "%s: %s holds %zu of the %zu values its header announces; %zu of its %zu "
          "samples are kept, their missing values are 0",
          operation, source, stored_, announced, kept, samples_);
    else if (stored_ < announced)
      neurons::detail::report_refusal(
          "%s: %s holds %zu of the %zu values its header announces; the others are 0", operation,
          source, stored_, announced);
  }

  void deliver(Tensor **inputs, Tensor **outputs) const {
    const size_t kept = samples_reached();
    *inputs = make(inputs_, kept, layout_.extents + 1, layout_.axes - layout_.output_axes - 1,
                   layout_.input_block);
    *outputs = make(outputs_, kept, layout_.extents + (layout_.axes - layout_.output_axes),
                    layout_.output_axes, layout_.output_block);
  }

 private:
  // The tensor [samples, block axes...] of the stored values.
  static Tensor *make(const text_growing_values<T> &values, size_t samples, const size_t *block,
                      size_t axes, size_t block_rank) {
    dimension *d = create_dim(axes + 1);
    d->perm[0] = samples;
    for (size_t k = 0; k < axes; ++k) d->perm[k + 1] = block[k];
    updateRankDim(d);
    auto *t = alloc_record<Tensor>();
    t->dim = d;
    t->x = values.copy(samples * block_rank);
    return t;
  }

  text_dataset_layout layout_;
  size_t samples_;  // as the header announces them
  text_growing_values<T> inputs_;
  text_growing_values<T> outputs_;
  size_t in_pos_ = 0;
  size_t out_pos_ = 0;
  size_t in_sample_ = 0;
  size_t out_sample_ = 0;
  size_t stored_ = 0;
};

// Counted mode: the values go alternately to an input chain and an output chain; the sample
// count is found at the end from the complete blocks of each.
template <typename Tensor, typename Chain>
class text_counted_dataset {
 public:
  using T = element_of<Tensor>;

  explicit text_counted_dataset(const text_dataset_layout &l) : layout_(l) {}

  void take(T v) {
    if (in_sample_ < layout_.input_block) {
      inputs_.append(v);
      ++in_sample_;
      return;
    }
    outputs_.append(v);
    if (++out_sample_ == layout_.output_block) in_sample_ = out_sample_ = 0;
  }

  // Both tensors with the smaller of the two sample counts; both null when it is 0.
  void deliver(Tensor **inputs, Tensor **outputs, const char *operation, const char *source) {
    const size_t in_blocks = inputs_.count() / layout_.input_block;
    const size_t out_blocks = outputs_.count() / layout_.output_block;
    const size_t blocks = in_blocks < out_blocks ? in_blocks : out_blocks;
    if (in_blocks != out_blocks)
      neurons::detail::report_refusal(
          "%s: %s holds %zu input and %zu output blocks; %zu samples kept", operation, source,
          in_blocks, out_blocks, blocks);
    else if (blocks == 0)
      neurons::detail::report_refusal("%s: %s holds no sample; the data set is empty", operation,
                                      source);
    *inputs = *outputs = nullptr;
    if (blocks == 0) return;
    const size_t d = layout_.axes;
    const size_t m = layout_.output_axes;
    dimension *in_block = init_copy_dim(layout_.extents, d - m);
    dimension *out_block = init_copy_dim(layout_.extents + (d - m), m);
    *inputs = text_tensor_from_chain<Tensor>(inputs_.head(), in_block, blocks);
    *outputs = text_tensor_from_chain<Tensor>(outputs_.head(), out_block, blocks);
    free_dimension(in_block);
    free_dimension(out_block);
  }

 private:
  text_dataset_layout layout_;
  text_chain_builder<Chain> inputs_;
  text_chain_builder<Chain> outputs_;
  size_t in_sample_ = 0;
  size_t out_sample_ = 0;
};

}  // namespace neurons::detail
