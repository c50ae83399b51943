// Data sets: reading a data-set file into one input and one target tensor per sample, release and
// printout.
#include "neurons/neuron/dataset.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "runtime/detail/alloc.h"
#include "runtime/detail/last_error.h"

namespace {

using neurons::detail::alloc_record;

// The per-type library operations the templates below reach, keyed on the tensor record type.
#define DEFINE_TENSOR_FORWARDERS(S, C)                                                            \
  void parse_data_file(tensor_TYPE_##S **in, tensor_TYPE_##S **out, const char *name, size_t m) { \
    parse_file_InputOutput_withDim_to_tensors_TYPE_##S(in, out, name, m);                         \
  }                                                                                               \
  tensor_TYPE_##S **cut_by_sample(tensor_TYPE_##S *t) {                                           \
    return fromInput_to_array_tensor_TYPE_##S(t);                                                 \
  }                                                                                               \
  void free_tensor(tensor_TYPE_##S *t) { free_tensor_TYPE_##S(t); }                               \
  void print_tensor(const tensor_TYPE_##S *t, const char *msg) {                                  \
    print_tensor_msg_TYPE_##S(t, msg);                                                            \
  }
NEURONS_TENSOR_TYPES(DEFINE_TENSOR_FORWARDERS)
#undef DEFINE_TENSOR_FORWARDERS

// Number of samples a tensor of all samples holds: its first extent; none for a missing tensor
// (a counted file without values) or one without axes.
template <typename Tensor>
size_t samples_in(const Tensor *all) {
  if (all == nullptr || all->dim == nullptr || all->dim->size == 0) return 0;
  return all->dim->perm[0];
}

// One tensor per sample, or null when there is none.
template <typename Tensor>
Tensor **cut_samples(Tensor *all, size_t count) {
  if (count == 0) return nullptr;
  return cut_by_sample(all);
}

template <typename Tensor>
void free_tensors(Tensor **array, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) free_tensor(array[i]);
}

template <typename Set>
Set *fill_data_set(const char *name, size_t m, const char *operation) {
  using Tensor = std::remove_pointer_t<std::remove_pointer_t<decltype(Set::input)>>;
  auto *set = alloc_record<Set>();
  Tensor *inputs = nullptr;
  Tensor *targets = nullptr;
  parse_data_file(&inputs, &targets, name, m);
  const size_t nb_inputs = samples_in(inputs);
  const size_t nb_targets = samples_in(targets);
  set->input = cut_samples(inputs, nb_inputs);
  set->target = cut_samples(targets, nb_targets);
  // A counted file may end inside a sample, leaving one more complete input than target; a sample
  // without its other half cannot be learned from, so only complete pairs are kept.
  set->nb_data = std::min(nb_inputs, nb_targets);
  if (nb_inputs != nb_targets) {
    neurons::detail::report_refusal("%s: %s holds %zu inputs and %zu targets; %zu samples kept",
                                    operation, name, nb_inputs, nb_targets, set->nb_data);
    free_tensors(set->input, set->nb_data, nb_inputs);
    free_tensors(set->target, set->nb_data, nb_targets);
  }
  free_tensor(inputs);
  free_tensor(targets);
  return set;
}

template <typename Set>
void free_data_set(Set *set) {
  if (set == nullptr) return;
  free_tensors(set->input, 0, set->nb_data);
  free_tensors(set->target, 0, set->nb_data);
  std::free(set->input);
  std::free(set->target);
  std::free(set);
}

template <typename Set>
void print_data_set(const Set *set, const char *name) {
  std::printf("data_set : %s\n", name);
  // snprintf cuts a heading that does not fit its 255 characters
  char heading[256];
  for (size_t i = 0; i < set->nb_data; ++i) {
    std::snprintf(heading, sizeof heading, " (%s) - >input[%ld] ", name, static_cast<long>(i));
    print_tensor(set->input[i], heading);
  }
  for (size_t i = 0; i < set->nb_data; ++i) {
    std::snprintf(heading, sizeof heading, " (%s) - >target[%ld] ", name, static_cast<long>(i));
    print_tensor(set->target[i], heading);
  }
}

}  // namespace

extern "C" {
#define DEFINE_DATA_SET(S, C)                                                             \
  data_set_TYPE_##S *fill_data_set_from_file_TYPE_##S(const char *name, size_t m) {       \
    return fill_data_set<data_set_TYPE_##S>(name, m, "fill_data_set_from_file_TYPE_" #S); \
  }                                                                                       \
  void free_data_set_TYPE_##S(data_set_TYPE_##S *set) { free_data_set(set); }             \
  void print_data_set_msg_TYPE_##S(const data_set_TYPE_##S *set, const char *name) {      \
    print_data_set(set, name);                                                            \
  }
NEURONS_TENSOR_TYPES(DEFINE_DATA_SET)
#undef DEFINE_DATA_SET
}
