// Tensor text input: a data set of inputs and outputs from a string.
#include <cstdio>
#include <cstring>

#include "neurons/tensor/text.h"
#include "runtime/detail/last_error.h"
#include "tensor/detail/tensor_traits.h"
#include "tensor/detail/text_dataset.h"
#include "tensor/detail/text_read.h"

namespace {

using neurons::detail::element_of;
using neurons::detail::text_counted_dataset;
using neurons::detail::text_dataset_check;
using neurons::detail::text_dataset_layout;
using neurons::detail::text_header_scan;
using neurons::detail::text_next_value;
using neurons::detail::text_plain_dataset;
using neurons::detail::text_scan_header;

// The shape of the strto family: returns the value and reports through the second argument where
// the conversion stopped. It is a template argument, so each element type gets its own parser.
template <typename Tensor>
using from_text = element_of<Tensor> (*)(const char *, char **);

// Null in both handles, with the cause on standard error.
template <typename Tensor>
void malformed(Tensor **inputs, Tensor **outputs, const char *operation, const char *cause) {
  neurons::detail::report_refusal("%s: malformed text: %s", operation, cause);
  *inputs = *outputs = nullptr;
}

// The header decides the route. A counted header collects every value up to the end of the text,
// while a plain one stops once the set is full.
template <typename Tensor, typename Chain, from_text<Tensor> StrTo>
void parse_dataset(Tensor **inputs, Tensor **outputs, const char *text, size_t m,
                   const char *operation) {
  using T = element_of<Tensor>;
  // Has to precede std::strlen, which needs a real string.
  if (text == nullptr) return malformed(inputs, outputs, operation, "no text");
  const char *end = text + std::strlen(text);
  text_header_scan header;
  const char *p = text_scan_header(header, text, end);
  if (header.error() != nullptr) return malformed(inputs, outputs, operation, header.error());
  // A header is usable when its "]" was found or when it is of the counted form; text with neither
  // is refused.
  if (!header.closed() && !header.counted())
    return malformed(inputs, outputs, operation, "no \"]\" ends the header");
  text_dataset_layout layout{};
  // A null cause means the layout is filled in; both set types below are built from it.
  if (const char *cause = text_dataset_check(header, m, sizeof(T), &layout))
    return malformed(inputs, outputs, operation, cause);

  T v{};
  if (header.counted()) {
    text_counted_dataset<Tensor, Chain> set(layout);
    while (text_next_value<T, StrTo>(p, end, v)) set.take(v);
    set.deliver(inputs, outputs, operation, "the text");
    return;
  }
  text_plain_dataset<Tensor> set(layout);
  // wants_more is asked first, so no number is converted once the set is full. In values "1 2 3"
  // the 3 leaves p equal to end and is passed with false.
  while (set.wants_more() && text_next_value<T, StrTo>(p, end, v)) {
    // as for one tensor, a number that ends the text is not taken
    set.take(v, p < end, true);
  }
  // A short set is still delivered, after the warning.
  set.warn_if_short(operation, "the text");
  set.deliver(inputs, outputs);
}

}  // namespace

extern "C" {
// S is the type suffix, which also picks the chain type and the converter.
#define DEFINE_TENSOR_TEXT_READ_DATASET(S, C)                                            \
  void parseInputOutput_withDim_to_tensors_TYPE_##S(                                     \
      tensor_TYPE_##S **inputs, tensor_TYPE_##S **outputs, const char *text, size_t m) { \
    parse_dataset<tensor_TYPE_##S, array_chainlist_TYPE_##S, strto_TYPE_##S>(            \
        inputs, outputs, text, m, "parseInputOutput_withDim_to_tensors_TYPE_" #S);       \
  }
NEURONS_TENSOR_TYPES(DEFINE_TENSOR_TEXT_READ_DATASET)
#undef DEFINE_TENSOR_TEXT_READ_DATASET
}
