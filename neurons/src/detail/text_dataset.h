// Data sets in the tensor text format: the shapes a header gives, and the routing of the values,
// sample by sample, rank(I) inputs then rank(O) outputs. Shared by the string and file readers.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "detail/text_read.h"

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
  size_t outputs = 0;
  if (__builtin_mul_overflow(e[0], layout->output_block, &outputs) ||
      outputs > text_max_element_bytes / width)
    return "the element count is too large";
  return nullptr;
}

// Releases a tensor the readers made and did not hand over (a read that failed half way).
template <typename Tensor>
void text_free_tensor(Tensor *t) {
  if (t == nullptr) return;
  free_dimension(t->dim);
  std::free(t->x);
  std::free(t);
}

// Plain mode: the two tensors [N, I...] and [N, O...] are made at once and filled in order.
template <typename Tensor>
class text_plain_dataset {
 public:
  using T = element_of<Tensor>;

  explicit text_plain_dataset(const text_dataset_layout &l) : layout_(l) {
    const size_t d = l.axes;
    inputs_ = text_zeroed_tensor<Tensor>(init_copy_dim(l.extents, d - l.output_axes));
    dimension *out = create_dim(l.output_axes + 1);
    out->perm[0] = l.extents[0];
    for (size_t k = 0; k < l.output_axes; ++k) out->perm[k + 1] = l.extents[d - l.output_axes + k];
    updateRankDim(out);
    outputs_ = text_zeroed_tensor<Tensor>(out);
  }
  ~text_plain_dataset() {
    text_free_tensor(inputs_);
    text_free_tensor(outputs_);
  }
  text_plain_dataset(const text_plain_dataset &) = delete;
  text_plain_dataset &operator=(const text_plain_dataset &) = delete;

  bool wants_more() const { return out_pos_ < outputs_->dim->rank; }

  // The next value of the text; stored when `store` is set, echoed on standard output with `echo`.
  void take(T v, bool store, bool echo) {
    if (in_sample_ < layout_.input_block) {
      assert(in_pos_ < inputs_->dim->rank);
      ++in_sample_;
      if (store) {
        inputs_->x[in_pos_] = v;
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
      outputs_->x[out_pos_] = v;
      ++stored_;
      if (echo)
        std::printf("-----++ x: %f, i2:%ld , rknr: %ld\n", static_cast<double>(v),
                    static_cast<long>(out_sample_), static_cast<long>(layout_.output_block));
    }
    ++out_pos_;
    if (out_sample_ == layout_.output_block) in_sample_ = out_sample_ = 0;
  }

  // One warning line when the text held fewer values than its header announced.
  void warn_if_short(const char *operation, const char *source) const {
    const size_t announced = inputs_->dim->rank + outputs_->dim->rank;
    if (stored_ < announced)
      std::fprintf(stderr,
                   "%s: %s holds %zu of the %zu values its header announces; the others are 0\n",
                   operation, source, stored_, announced);
  }

  void deliver(Tensor **inputs, Tensor **outputs) {
    *inputs = inputs_;
    *outputs = outputs_;
    inputs_ = outputs_ = nullptr;
  }

 private:
  text_dataset_layout layout_;
  Tensor *inputs_;
  Tensor *outputs_;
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
      std::fprintf(stderr, "%s: %s holds %zu input and %zu output blocks; %zu samples kept\n",
                   operation, source, in_blocks, out_blocks, blocks);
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
