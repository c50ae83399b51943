// Tensor text input: one tensor from a string, value chains, and the per-sample split.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "neurons/tensor/text.h"
#include "runtime/detail/alloc.h"
#include "runtime/detail/last_error.h"
#include "tensor/detail/tensor_traits.h"
#include "tensor/detail/text_read.h"

namespace {

using neurons::detail::alloc_array;
using neurons::detail::alloc_record;
using neurons::detail::element_of;
using neurons::detail::text_chain_builder;
using neurons::detail::text_check_block;
using neurons::detail::text_check_tensor_size;
using neurons::detail::text_header_scan;
using neurons::detail::text_next_value;
using neurons::detail::text_scan_header;
using neurons::detail::text_tensor_from_chain;
using neurons::detail::text_zeroed_tensor;

template <typename Tensor>
using from_text = element_of<Tensor> (*)(const char *, char **);

// Returns a typed null so that a caller can report and leave in one statement.
template <typename Tensor>
Tensor *malformed(const char *operation, const char *cause) {
  neurons::detail::report_refusal("%s: malformed text: %s", operation, cause);
  return nullptr;
}

// A counted header gives the shape of one block, and the number of values decides how many blocks
// there are. A plain header gives the whole shape, so the tensor is allocated first and filled in
// place.
template <typename Tensor, typename Chain, from_text<Tensor> StrTo>
Tensor *parse_tensor(const char *text, const char *operation) {
  using T = element_of<Tensor>;
  if (text == nullptr) return malformed<Tensor>(operation, "no text");
  const char *end = text + std::strlen(text);
  text_header_scan header;
  const char *p = text_scan_header(header, text, end);
  if (header.error() != nullptr) return malformed<Tensor>(operation, header.error());
  if (!header.closed() && !header.counted())
    return malformed<Tensor>(operation, "no \"]\" ends the header");
  if (header.count() == 0) return malformed<Tensor>(operation, "the header holds no extent");

  if (header.counted()) {
    // Receives the number of elements in one block. The check refuses a block of no elements,
    // which keeps the division by `block` below defined.
    size_t block = 0;
    if (const char *cause = text_check_block(header.extents(), 0, header.count(), &block))
      return malformed<Tensor>(operation, cause);
    text_chain_builder<Chain> values;
    T v{};
    while (text_next_value<T, StrTo>(p, end, v)) values.append(v);
    // A counted header with no values after it yields null without a message.
    if (values.head() == nullptr) return nullptr;
    dimension *d = init_copy_dim(header.extents(), header.count());
    // Integer division counts whole blocks only: with extents 2 and 3, 14 values give 14 / 6 = 2.
    Tensor *t = text_tensor_from_chain<Tensor>(values.head(), d, values.count() / block);
    free_dimension(d);
    return t;
  }

  // Runs before the allocation, so extents that fail the check never reach it.
  if (const char *cause = text_check_tensor_size(header.extents(), 0, header.count(), sizeof(T)))
    return malformed<Tensor>(operation, cause);
  Tensor *t = text_zeroed_tensor<Tensor>(init_copy_dim(header.extents(), header.count()));
  T v{};
  // The bound is tested before the next conversion, so surplus values are left unread. Elements
  // that get no value keep the zero they were created with: "1,2,3" for three elements stores 1
  // and 2, and the last stays 0.
  for (size_t i = 0; i < t->dim->rank && text_next_value<T, StrTo>(p, end, v); ++i) {
    // a number that ends the text is not taken: at least one character must follow it
    if (p < end) t->x[i] = v;
  }
  return t;
}

// Adds a cell at the tail, walking the chain from its head on each call. Indexes run 0, 1, 2 and
// so on, and tensor_from_chain relies on that to learn the length.
template <typename Chain, typename T>
void append_chain(Chain **head, T value) {
  auto *cell = alloc_record<Chain>();
  cell->value = value;
  // The null link marks the tail; every walk over a chain stops on it.
  cell->next = nullptr;
  if (*head == nullptr) {
    cell->index = 0;
    *head = cell;
    return;
  }
  Chain *last = *head;
  while (last->next != nullptr) last = last->next;
  cell->index = last->index + 1;
  last->next = cell;
}

template <typename Chain>
void free_chain(Chain *head) {
  while (head != nullptr) {
    // The link is read before the cell is freed, as it cannot be read afterwards. A null head
    // frees nothing.
    Chain *next = head->next;
    std::free(head);
    head = next;
  }
}

// Only reads the chain and the dimension, so both remain the caller's to free.
template <typename Tensor, typename Chain>
Tensor *tensor_from_chain(const Chain *head, const dimension *d, const char *operation) {
  if (head == nullptr || d == nullptr) return nullptr;
  size_t block = 0;
  if (text_check_block(d->perm, 0, d->size, &block) != nullptr) {
    neurons::detail::report_refusal("%s: a block of no elements", operation);
    return nullptr;
  }
  const Chain *last = head;
  while (last->next != nullptr) last = last->next;
  // The last index plus one is the number of values: a last index of 11 with a block of 6 gives 12
  // / 6 = 2 blocks.
  return text_tensor_from_chain<Tensor>(head, d, (last->index + 1) / block);
}

// Sample i of t: its i-th block of rank(t) / e0 consecutive elements, shaped as t without its
// first axis; a one-axis t gives one-element tensors of shape [1].
template <typename Tensor>
Tensor **split_samples(const Tensor *t) {
  using T = element_of<Tensor>;
  if (t == nullptr) return nullptr;
  const size_t samples = t->dim->perm[0];
  const size_t one = 1;
  const bool flat = t->dim->size == 1;
  // Shape [4, 2, 3] gives 4 samples of shape [2, 3] with block 6, sample 2 starting at element 12.
  // Shape [5] has no axis left after the first, so it uses [1] and block 1.
  dimension *sample =
      flat ? init_copy_dim(&one, 1) : init_copy_dim(t->dim->perm + 1, t->dim->size - 1);
  const size_t block = sample->rank;
  // The array carries no length of its own; its count is the first extent of t.
  auto **parts = alloc_array<Tensor *>(samples);
  for (size_t i = 0; i < samples; ++i) {
    auto *part = alloc_record<Tensor>();
    // Each part gets its own dimension and its own elements, so it depends neither on t nor on the
    // other parts, and `sample` can be freed after the loop.
    part->dim = clone_dim(sample);
    part->x = alloc_array<T>(block);
    std::memcpy(part->x, t->x + i * block, block * sizeof(T));
    parts[i] = part;
  }
  free_dimension(sample);
  return parts;
}

}  // namespace

extern "C" {
// These wrappers give the templates C linkage, one set per element type.
#define DEFINE_TENSOR_TEXT_READ(S, C)                                                             \
  tensor_TYPE_##S *parseInput_withDim_to_tensor_TYPE_##S(const char *text) {                      \
    return parse_tensor<tensor_TYPE_##S, array_chainlist_TYPE_##S, strto_TYPE_##S>(               \
        text, "parseInput_withDim_to_tensor_TYPE_" #S);                                           \
  }                                                                                               \
  tensor_TYPE_##S **fromInput_to_array_tensor_TYPE_##S(const tensor_TYPE_##S *t) {                \
    return split_samples(t);                                                                      \
  }                                                                                               \
  void append_array_chainlist_TYPE_##S(array_chainlist_TYPE_##S **head, C value) {                \
    append_chain(head, value);                                                                    \
  }                                                                                               \
  tensor_TYPE_##S *create_tensor_from_list_array_TYPE_##S(const array_chainlist_TYPE_##S *head,   \
                                                          const dimension *d) {                   \
    return tensor_from_chain<tensor_TYPE_##S>(head, d, "create_tensor_from_list_array_TYPE_" #S); \
  }                                                                                               \
  void free_array_chainlist_TYPE_##S(array_chainlist_TYPE_##S *head) { free_chain(head); }
NEURONS_TENSOR_TYPES(DEFINE_TENSOR_TEXT_READ)
#undef DEFINE_TENSOR_TEXT_READ
}
