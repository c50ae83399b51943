// Creation, wrapping, copying and release of typed permutation records.
#include "neurons/permutation_t.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "runtime/detail/alloc.h"

namespace {

using neurons::detail::alloc_array;
using neurons::detail::alloc_record;

// Deduces the entry type from the record's own perm field, so allocation and copy sizes follow
// that declaration.
template <typename Record>
using entry_of = std::remove_pointer_t<decltype(Record::perm)>;

// Leaves the entries uninitialised, so the caller must fill perm before reading it. A size of 0
// gives null instead of a record, so callers must expect null for an empty permutation.
template <typename Record>
Record *create_permutation(std::size_t n) {
  if (n == 0) return nullptr;
  auto *p = alloc_record<Record>();
  p->size = n;
  p->perm = alloc_array<entry_of<Record>>(n);
  return p;
}

// Stores the caller's pointer without copying. free_permutation later passes it to std::free, so
// values must come from malloc or a relative and must not be freed separately. With n == 0 nothing
// is stored, and the array stays the caller's to release.
template <typename Record>
Record *wrap_permutation(entry_of<Record> *values, std::size_t n) {
  if (n == 0) return nullptr;
  auto *p = alloc_record<Record>();
  p->size = n;
  p->perm = values;
  return p;
}

template <typename Record>
Record *copy_permutation(const entry_of<Record> *values, std::size_t n) {
  Record *p = create_permutation<Record>(n);
  // The null test covers n == 0, where there is no record to copy into and values is never read.
  if (p != nullptr) std::memcpy(p->perm, values, n * sizeof(entry_of<Record>));
  return p;
}

template <typename Record>
void free_permutation(Record *p) {
  if (p == nullptr) return;
  // The entries go first because their address is read from the record itself.
  std::free(p->perm);
  std::free(p);
}

}  // namespace

extern "C" {
// S is pasted into the type and function names; C must be the entry type of that record's perm, or
// the wrap and copy calls do not compile.
#define DEFINE_PERMUTATION_LIFETIME(S, C)                                                 \
  permutation_TYPE_##S *CREATE_PERMUTATION_TYPE_##S(size_t n) {                            \
    return create_permutation<permutation_TYPE_##S>(n);                                    \
  }                                                                                        \
  permutation_TYPE_##S *INIT_PERMUTATION_TYPE_##S(C *values, size_t n) {                   \
    return wrap_permutation<permutation_TYPE_##S>(values, n);                              \
  }                                                                                        \
  permutation_TYPE_##S *INIT_COPY_PERMUTATION_TYPE_##S(C const *values, size_t n) {        \
    return copy_permutation<permutation_TYPE_##S>(values, n);                              \
  }                                                                                        \
  void free_permut_TYPE_##S(permutation_TYPE_##S *p) { free_permutation(p); }
NEURONS_SCALAR_TYPES(DEFINE_PERMUTATION_LIFETIME)
#undef DEFINE_PERMUTATION_LIFETIME
}
