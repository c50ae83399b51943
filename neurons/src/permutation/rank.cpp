// Rank numbers of arrangements in the factorial number system, both ways: from an arrangement to
// its number (three ways of counting, one result) and from a number back to the arrangement.
//
// With q the order pattern, c(v) is the number of positions right of v's position holding a
// smaller value, and the rank number folds them as r := c(v) + r * (v + 1) for v = 0 .. n-1.
#include <cstdio>

#include "neurons/permutation_t.h"
#include "permutation/detail/order_pattern.h"
#include "runtime/detail/last_error.h"

namespace {

using neurons::detail::order_pattern;
using neurons::detail::permutation_entry;
using neurons::detail::scratch_array;
using neurons::detail::sort_copy;

// 20! is the largest factorial below 2^64: longer arrangements have rank numbers that overflow.
constexpr std::size_t kMaxRankEntries = 20;
constexpr uint64_t kNoRankNumber = UINT64_MAX;

bool refuse_long_record(std::size_t n, const char *operation) {
  if (n <= kMaxRankEntries) return false;
  neurons::detail::report_refusal("%s: %zu entries, a rank number fits 64 bits for at most %zu",
                                  operation, n, kMaxRankEntries);
  return true;
}

// The number of values below q[i] at positions i+1 .. n-1, counting in increasing position and
// stopping once the count reaches `stop`.
std::size_t smaller_to_the_right(const std::size_t *q, std::size_t n, std::size_t i,
                                 std::size_t stop) {
  std::size_t count = 0;
  for (std::size_t k = i + 1; k < n && count < stop; ++k)
    if (q[k] < q[i]) ++count;
  return count;
}

uint64_t fold_counts(const std::size_t *counts, std::size_t n) {
  uint64_t r = 0;
  for (std::size_t v = 0; v < n; ++v) r = counts[v] + r * (v + 1);
  return r;
}

// Runs `count` on the record's order pattern (q, n) unless the record is too long.
template <typename Record, auto Compare, typename Count>
uint64_t rank_number(const Record *p, const char *operation, Count count) {
  using T = permutation_entry<Record>;
  const std::size_t n = p->size;
  if (refuse_long_record(n, operation)) return kNoRankNumber;
  scratch_array<T> sorted(n);
  scratch_array<std::size_t> q(n);
  order_pattern<T, Compare>(p->perm, n, sorted.get(), q.get());
  return count(q.get(), n);
}

// A table of counts indexed by value, each counted with the early exit at q[i].
uint64_t counts_with_early_exit(const std::size_t *q, std::size_t n) {
  scratch_array<std::size_t> counts(n);
  for (std::size_t v = 0; v < n; ++v) counts[v] = 0;
  for (std::size_t i = n; i-- > 0;) counts[q[i]] = smaller_to_the_right(q, n, i, q[i]);
  return fold_counts(counts.get(), n);
}

// A table of counts, skipping the count for every value above all those to its right.
uint64_t counts_with_running_max(const std::size_t *q, std::size_t n) {
  scratch_array<std::size_t> counts(n);
  for (std::size_t v = 0; v < n; ++v) counts[v] = 0;
  std::size_t max_seen = q[n - 1];
  counts[q[n - 1]] = 0;
  for (std::size_t i = n - 1; i-- > 0;) {
    if (q[i] > max_seen) {
      counts[q[i]] = n - i - 1;  // every value to its right is smaller
      max_seen = q[i];
    } else {
      counts[q[i]] = smaller_to_the_right(q, n, i, n);
    }
  }
  return fold_counts(counts.get(), n);
}

// No table: each value's count is found and folded in at once. A value the pattern does not hold
// (only possible with equal entries) counts 0.
uint64_t counts_without_table(const std::size_t *q, std::size_t n) {
  uint64_t r = 0;
  for (std::size_t v = 0; v < n; ++v) {
    std::size_t i = 0;
    while (i < n && q[i] != v) ++i;
    const std::size_t c = i < n ? smaller_to_the_right(q, n, i, v) : 0;
    r = c + r * (v + 1);
  }
  return r;
}

template <typename Record, auto Compare>
uint64_t tab_to_place_algo(const Record *p, const char *operation) {
  return rank_number<Record, Compare>(p, operation, counts_with_early_exit);
}
template <typename Record, auto Compare>
uint64_t tab_to_place_opt1(const Record *p, const char *operation) {
  return rank_number<Record, Compare>(p, operation, counts_with_running_max);
}
template <typename Record, auto Compare>
uint64_t tab_to_place_notab(const Record *p, const char *operation) {
  return rank_number<Record, Compare>(p, operation, counts_without_table);
}

// Puts value v at the (d+1)-th free position counted from the right; free positions still hold
// 0, as every value placed so far is above v.
void place_value(std::size_t *q, std::size_t n, std::size_t v, std::size_t d) {
  std::size_t pos = n;
  std::size_t free_seen = 0;
  while (pos-- > 0) {
    if (q[pos] != 0) continue;
    if (free_seen == d) break;
    ++free_seen;
  }
  q[pos] = v;
}

// The entries come back from the exactly sorted copy, so equal entries never leave a slot unset.
template <typename Record>
permutation_TYPE_SIZE_T *place_to_tab(Record *p, uint64_t r, const char *operation) {
  using T = permutation_entry<Record>;
  const std::size_t n = p->size;
  if (refuse_long_record(n, operation)) return nullptr;
  permutation_TYPE_SIZE_T *q = CREATE_PERMUTATION_TYPE_SIZE_T(n);
  if (q == nullptr) return nullptr;
  scratch_array<T> sorted(n);
  sort_copy(p->perm, n, sorted.get());
  for (std::size_t i = 0; i < n; ++i) q->perm[i] = 0;
  for (std::size_t v = n; v-- > 0;) {
    const std::size_t d = r % (v + 1);
    r /= v + 1;
    place_value(q->perm, n, v, d);
  }
  for (std::size_t i = 0; i < n; ++i) p->perm[i] = sorted[q->perm[i]];
  return q;
}

}  // namespace

extern "C" {

#define DEFINE_PERMUTATION_RANK(S, C)                                                 \
  uint64_t TabToPlaceAlgo_TYPE_##S(const permutation_TYPE_##S *p) {                   \
    return tab_to_place_algo<permutation_TYPE_##S, COMPARE_N_TYPE_##S>(p, __func__);  \
  }                                                                                   \
  uint64_t TabToPlaceOpt1_TYPE_##S(const permutation_TYPE_##S *p) {                   \
    return tab_to_place_opt1<permutation_TYPE_##S, COMPARE_N_TYPE_##S>(p, __func__);  \
  }                                                                                   \
  uint64_t TabToPlaceNotab_TYPE_##S(const permutation_TYPE_##S *p) {                  \
    return tab_to_place_notab<permutation_TYPE_##S, COMPARE_N_TYPE_##S>(p, __func__); \
  }                                                                                   \
  permutation_TYPE_SIZE_T *PlaceToTab_TYPE_##S(permutation_TYPE_##S *p, uint64_t r) { \
    return place_to_tab(p, r, __func__);                                              \
  }
NEURONS_SCALAR_TYPES(DEFINE_PERMUTATION_RANK)
#undef DEFINE_PERMUTATION_RANK

}  // extern "C"
