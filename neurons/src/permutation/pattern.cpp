// Order patterns of typed permutations, and what follows from them: the set-theoretic and
// distinctness checks and the sign of the arrangement.
#include <cstdio>
#include <cstdlib>

#include "permutation/detail/order_pattern.h"
#include "neurons/permutation_t.h"

namespace {

using neurons::detail::order_pattern_of;

// True when the entries are exactly 0 .. n-1 in some order. Range and repeats are all that need
// testing: n in-range entries without a repeat must cover every value. {2, 0, 1} passes; {0, 2, 2}
// stops at its third entry.
template <typename Record>
bool is_set_theoric(const Record *q) {
  if (q == nullptr) return false;
  // An empty record passes; it still asks for one byte, because calloc of 0 may return null and
  // would read as a failed allocation.
  const std::size_t n = q->size;
  // the one allocation whose failure is reported rather than fatal: the check just says no
  auto *seen = static_cast<unsigned char *>(std::calloc(n == 0 ? 1 : n, 1));
  if (seen == nullptr) {
    std::printf("can't alloc count_array_i\n");
    return false;
  }
  bool every_value_once = true;
  for (std::size_t i = 0; i < n && every_value_once; ++i) {
    // widened, never narrowed, so a record longer than the entry type's range is judged right
    const auto value = static_cast<std::size_t>(q->perm[i]);
    // The range test comes first because it guards the index into `seen`; a negative entry widens
    // to a huge value and fails it too.
    if (value < n && seen[value] == 0)
      seen[value] = 1;
    else
      every_value_once = false;
  }
  std::free(seen);
  return every_value_once;
}

// Asks only that the entries be distinct under Compare, whatever their values: {30, 10, 20} has
// the pattern {2, 0, 1} and passes, {5, 5, 7} has {0, 0, 2} and fails on the repeated 0.
template <typename Record, auto Compare>
bool is_permutation(const Record *p) {
  if (p == nullptr) return false;
  permutation_TYPE_SIZE_T *q = order_pattern_of<Record, Compare>(p);
  const bool distinct = is_set_theoric(q);
  free_permut_TYPE_SIZE_T(q);
  return distinct;
}

// The parity of the inversions, found by visiting every pair, so the cost grows with the square of
// the size. {2, 0, 1} has two inversions and gives 1; {1, 0, 2} has one and gives -1. `p` must not
// be null, as its size is read at once.
template <typename Record, auto Compare>
int signature(const Record *p) {
  permutation_TYPE_SIZE_T *q = order_pattern_of<Record, Compare>(p);
  int s = 1;
  if (q != nullptr) {
    for (std::size_t i = 0; i < q->size; ++i)
      for (std::size_t j = i + 1; j < q->size; ++j)
        s *= sign(static_cast<int64_t>(q->perm[j]) - static_cast<int64_t>(q->perm[i]));
  }
  free_permut_TYPE_SIZE_T(q);
  return s;
}

}  // namespace

extern "C" {

// Zero counts as positive, so a pair of equal entries leaves the signature's product unchanged
// instead of making it 0.
int sign(int64_t a) { return a < 0 ? -1 : 1; }

#define DEFINE_PERMUTATION_PATTERN(S, C)                                                           \
  permutation_TYPE_SIZE_T *TRANSLATE_TO_SET_THEORIC_SIZE_T_TYPE_##S(                               \
      const permutation_TYPE_##S *p) {                                                             \
    return p == nullptr ? nullptr : order_pattern_of<permutation_TYPE_##S, COMPARE_N_TYPE_##S>(p); \
  }                                                                                                \
  bool IS_PERMUTATION_TYPE_##S(const permutation_TYPE_##S *p) {                                    \
    return is_permutation<permutation_TYPE_##S, COMPARE_N_TYPE_##S>(p);                            \
  }                                                                                                \
  int signature_TYPE_##S(const permutation_TYPE_##S *p) {                                          \
    return signature<permutation_TYPE_##S, COMPARE_N_TYPE_##S>(p);                                 \
  }
NEURONS_SCALAR_TYPES(DEFINE_PERMUTATION_PATTERN)
#undef DEFINE_PERMUTATION_PATTERN

#define DEFINE_SET_THEORIC(S, C)                                            \
  bool IS_PERMUTATION_SET_THEORIC_TYPE_##S(const permutation_TYPE_##S *q) { \
    return is_set_theoric(q);                                               \
  }
NEURONS_SET_THEORIC_TYPES(DEFINE_SET_THEORIC)
#undef DEFINE_SET_THEORIC

}  // extern "C"
