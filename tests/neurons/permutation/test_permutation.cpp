// Typed permutations: order patterns, the set-theoretic and distinctness checks, signatures, and
// rank numbers in both directions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "neurons/permutation_t.h"

// The counter-allocation failure is provoked with an impossible size; the sanitizer's allocator
// must then return null as the C library's does, instead of stopping the process.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using Pattern = std::vector<size_t>;

// Copies the entries into a vector of its own, so the result outlives the record and the record
// can be released right after. The record is read without a null check, so callers that may hold
// null assert first.
Pattern entries_of(const permutation_TYPE_SIZE_T *q) { return Pattern(q->perm, q->perm + q->size); }

// Exact up to n = 20: 20! is about 2.4e18 and fits in 64 bits, while 21! does not. Both 0 and 1
// give the empty product 1.
uint64_t factorial(size_t n) {
  uint64_t f = 1;
  for (size_t k = 2; k <= n; ++k) f *= k;
  return f;
}

// The rank number from its definition: c(v) = smaller values right of v's position, weighted by
// the mixed radix n! / (v + 1)!, for a pattern holding each of 0 .. n-1 once.
uint64_t rank_by_definition(const Pattern &q) {
  // Traced for {1, 2, 0}: value 1 has one smaller entry to its right and weighs 3!/2! = 3, value 2
  // has one and weighs 3!/3! = 1, and value 0 can have none, so the rank is 3 + 1 = 4.
  const size_t n = q.size();
  uint64_t r = 0;
  for (size_t v = 0; v < n; ++v) {
    const size_t at = static_cast<size_t>(std::find(q.begin(), q.end(), v) - q.begin());
    uint64_t c = 0;
    for (size_t k = at + 1; k < n; ++k) c += q[k] < v;
    uint64_t weight = 1;
    // Multiplying from v + 2 up to n gives n! / (v + 1)! without forming n! or dividing. For v = n
    // - 1 the loop is empty and the weight stays 1.
    for (size_t w = v + 2; w <= n; ++w) weight *= w;
    r += c * weight;
  }
  return r;
}

// Entry-wise equality (long double storage has padding bytes, so no memcmp here).
template <typename C>
bool same_entries(const C *entries, const std::vector<C> &expect) {
  // The length is taken from the expected vector alone, so entries must point to at least that
  // many values. For the text member this compares pointers, not characters, so equal texts at
  // other addresses would count as different.
  return std::equal(expect.begin(), expect.end(), entries);
}

// An independent reference for the signature: it counts all pairs that stand in the wrong order,
// in quadratic time. The comparison is strict, so a pair of equal entries adds nothing.
int inversion_parity_sign(const Pattern &q) {
  size_t inversions = 0;
  for (size_t i = 0; i < q.size(); ++i)
    for (size_t j = i + 1; j < q.size(); ++j) inversions += q[i] > q[j];
  return inversions % 2 == 0 ? 1 : -1;
}

// ---- one traits record per member, with strictly increasing sample values ----

char *letter(size_t k) {
  // Static storage keeps the returned pointers valid after the call and gives the same k the same
  // address each time, which the pointer comparison in same_entries relies on. k must stay below
  // 26; the tests here go up to 20.
  static char letters[26][3];
  letters[k][0] = 'm';
  letters[k][1] = static_cast<char>('A' + k);
  letters[k][2] = '\0';
  return letters[k];
}

// Binds the functions of one suffix to common names, so the typed tests can be written once. The
// struct must declare C before using the macro, because copy takes a vector of C. What copy
// returns has to go back through release of the same struct.
#define PERMUTATION_FAMILY(S)                                                 \
  using Record = permutation_TYPE_##S;                                        \
  static constexpr const char *kName = #S;                                    \
  static Record *copy(const std::vector<C> &v) {                              \
    return INIT_COPY_PERMUTATION_TYPE_##S(v.data(), v.size());                \
  }                                                                           \
  static constexpr auto release = free_permut_TYPE_##S;                       \
  static constexpr auto translate = TRANSLATE_TO_SET_THEORIC_SIZE_T_TYPE_##S; \
  static constexpr auto is_permutation = IS_PERMUTATION_TYPE_##S;             \
  static constexpr auto signature = signature_TYPE_##S;                       \
  static constexpr auto algo = TabToPlaceAlgo_TYPE_##S;                       \
  static constexpr auto opt1 = TabToPlaceOpt1_TYPE_##S;                       \
  static constexpr auto notab = TabToPlaceNotab_TYPE_##S;                     \
  static constexpr auto place = PlaceToTab_TYPE_##S;

// Samples run from -40 at k = 0 to 20 at k = 20 and change sign between k = 13 (-1) and k = 14
// (2). The order therefore counts on char being signed.
struct Char {
  using C = char;
  PERMUTATION_FAMILY(CHAR)
  static C value(size_t k) { return static_cast<C>(3 * static_cast<int>(k) - 40); }
};
// Samples cross 127 between k = 5 (125) and k = 6 (130), so reading them as signed bytes would
// break their order. The largest k that still fits is 31, giving 255.
struct UChar {
  using C = unsigned char;
  PERMUTATION_FAMILY(U_CHAR)
  static C value(size_t k) { return static_cast<C>(100 + 5 * k); }
};
struct Int {
  using C = int;
  PERMUTATION_FAMILY(INT)
  static C value(size_t k) { return 1000 * static_cast<int>(k) - 7000; }
};
// All samples lie above INT_MAX (2147483647) and still fit in 32 unsigned bits.
struct UInt {
  using C = unsigned int;
  PERMUTATION_FAMILY(U_INT)
  static C value(size_t k) { return 3000000000u + 7u * static_cast<unsigned>(k); }
};
// Neighbours differ by 1e11, more than an int holds, so a comparison that narrowed the difference
// to int could get the order wrong. The values need a 64-bit long.
struct LInt {
  using C = long;
  PERMUTATION_FAMILY(L_INT)
  static C value(size_t k) { return -5000000000000L + 100000000000L * static_cast<long>(k); }
};
struct ULInt {
  using C = unsigned long;
  PERMUTATION_FAMILY(U_L_INT)
  static C value(size_t k) { return 13UL * k + 1UL; }
};
struct SizeT {
  using C = size_t;
  PERMUTATION_FAMILY(SIZE_T)
  static C value(size_t k) { return 2 * k; }
};
// Multiples of 0.25 are exact in binary, and the step is far above the float tolerance of 1e-8, so
// distinct k never compare as equal.
struct Float {
  using C = float;
  PERMUTATION_FAMILY(FLOAT)
  static C value(size_t k) { return -1.5f + 0.25f * static_cast<float>(k); }
};
struct Double {
  using C = double;
  PERMUTATION_FAMILY(DOUBLE)
  static C value(size_t k) { return 1e-3 * static_cast<double>(k) - 0.01; }
};
struct LDouble {
  using C = long double;
  PERMUTATION_FAMILY(L_DOUBLE)
  static C value(size_t k) { return 0.5L * static_cast<long double>(k) - 3.0L; }
};
// The sample texts are "mA", "mB" and so on: they share their first character, so only a
// comparison that reads further can order them.
struct String {
  using C = char *;
  PERMUTATION_FAMILY(STRING)
  static C value(size_t k) { return letter(k); }
};
#undef PERMUTATION_FAMILY

// GoogleTest calls GetName for each type of the list to label its suite; the suffix replaces the
// default running index, which is why the argument is ignored.
class MemberNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    return T::kName;
  }
};

// M is one of the traits structs above. Because its sample values rise strictly with k, an
// arrangement of samples has the same order pattern as the indices it was built from, and one
// expected pattern serves all element types.
template <typename M>
class PermutationMember : public ::testing::Test {
 protected:
  using C = typename M::C;
  // The sample values arranged by a pattern: entry i is value(pattern[i]).
  static std::vector<C> arranged(const Pattern &pattern) {
    // For example {1, 0, 2} with the int samples gives -6000, -7000, -5000.
    std::vector<C> v;
    for (size_t k : pattern) v.push_back(M::value(k));
    return v;
  }
  static Pattern pattern_of(const std::vector<C> &values) {
    // The entries are copied out before both records are released; the pattern is a record of its
    // own and needs its own release.
    auto *p = M::copy(values);
    permutation_TYPE_SIZE_T *q = M::translate(p);
    Pattern got = entries_of(q);
    free_permut_TYPE_SIZE_T(q);
    M::release(p);
    return got;
  }
};

using Members =
    ::testing::Types<Char, UChar, Int, UInt, LInt, ULInt, SizeT, Float, Double, LDouble, String>;
TYPED_TEST_SUITE(PermutationMember, Members, MemberNames);

TYPED_TEST(PermutationMember, PatternOfDistinctEntriesIsTheirArrangement) {
  const Pattern arrangements[] = {
      {0}, {1, 0, 2}, {3, 0, 2, 1}, {4, 3, 2, 1, 0}, {0, 1, 2, 3, 4, 5}};
  for (const Pattern &a : arrangements) {
    SCOPED_TRACE(::testing::PrintToString(a));
    auto values = TestFixture::arranged(a);
    auto *p = TypeParam::copy(values);
    permutation_TYPE_SIZE_T *q = TypeParam::translate(p);
    // Stops this test on null, since entries_of would read through it.
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(entries_of(q), a);
    // Translating must leave the source record as it was.
    EXPECT_TRUE(same_entries(p->perm, values));
    EXPECT_TRUE(TypeParam::is_permutation(p));
    free_permut_TYPE_SIZE_T(q);
    TypeParam::release(p);
  }
  // Null input is answered, not dereferenced: no pattern, and not a permutation.
  EXPECT_EQ(TypeParam::translate(nullptr), nullptr);
  EXPECT_FALSE(TypeParam::is_permutation(nullptr));
}

TYPED_TEST(PermutationMember, EqualEntriesShareTheirPatternValue) {
  using C = typename TypeParam::C;
  // Sorted, the entries are 2, 5, 5. An entry's pattern value is the first sorted position holding
  // its equal, so both fives get 1 and the two gets 0; position 2 goes unused.
  const std::vector<C> values = {TypeParam::value(5), TypeParam::value(5), TypeParam::value(2)};
  EXPECT_EQ(TestFixture::pattern_of(values), (Pattern{1, 1, 0}));
  auto *p = TypeParam::copy(values);
  EXPECT_FALSE(TypeParam::is_permutation(p));
  TypeParam::release(p);
}

TYPED_TEST(PermutationMember, SignatureIsTheParityOfInversions) {
  // Starting from the ascending order matters: next_permutation returns false only when it wraps
  // past the descending one, so the loop covers all 4! = 24 arrangements.
  Pattern a(4);
  std::iota(a.begin(), a.end(), 0);
  do {
    SCOPED_TRACE(::testing::PrintToString(a));
    auto *p = TypeParam::copy(TestFixture::arranged(a));
    EXPECT_EQ(TypeParam::signature(p), inversion_parity_sign(a));
    TypeParam::release(p);
  } while (std::next_permutation(a.begin(), a.end()));

  // equal entries make no inversion: 5 5 2 has two
  auto *dup = TypeParam::copy({TypeParam::value(5), TypeParam::value(5), TypeParam::value(2)});
  EXPECT_EQ(TypeParam::signature(dup), 1);
  TypeParam::release(dup);
}

TYPED_TEST(PermutationMember, EveryRankNumberUpToSixEntriesRoundTrips) {
  // Covers 1 + 2 + 6 + 24 + 120 + 720 = 873 rank numbers for each element type.
  for (size_t n = 1; n <= 6; ++n) {
    for (uint64_t r = 0; r < factorial(n); ++r) {
      SCOPED_TRACE("n " + std::to_string(n) + " r " + std::to_string(r));
      Pattern ascending(n);
      std::iota(ascending.begin(), ascending.end(), 0);
      auto *p = TypeParam::copy(TestFixture::arranged(ascending));
      // Has two results: the returned pattern, and p itself, whose entries are rearranged in place
      // to match it.
      permutation_TYPE_SIZE_T *q = TypeParam::place(p, r);
      ASSERT_NE(q, nullptr);
      const Pattern placed = entries_of(q);
      // p now holds the sample values in the returned arrangement
      const auto expect = TestFixture::arranged(placed);
      EXPECT_TRUE(same_entries(p->perm, expect));
      // The pattern is ranked by the definition, independently of the library. The three library
      // ways then rank p, the rearranged values, so both results of the call are tied to the same
      // r.
      EXPECT_EQ(rank_by_definition(placed), r);
      EXPECT_EQ(TypeParam::algo(p), r);
      EXPECT_EQ(TypeParam::opt1(p), r);
      EXPECT_EQ(TypeParam::notab(p), r);
      free_permut_TYPE_SIZE_T(q);
      TypeParam::release(p);
    }
  }
}

TYPED_TEST(PermutationMember, MoreThanTwentyEntriesAreRefused) {
  using C = typename TypeParam::C;
  // Fills 21 samples in descending order, k = 20 down to 0. One entry more than 20 is the smallest
  // size whose rank numbers, up to 21! - 1, overflow 64 bits.
  std::vector<C> values;
  for (size_t k = 21; k-- > 0;) values.push_back(TypeParam::value(k));
  auto *p = TypeParam::copy(values);
  const struct {
    const char *name;
    uint64_t (*rank)(const typename TypeParam::Record *);
  } ways[] = {{"TabToPlaceAlgo_TYPE_", TypeParam::algo},
              {"TabToPlaceOpt1_TYPE_", TypeParam::opt1},
              {"TabToPlaceNotab_TYPE_", TypeParam::notab}};
  for (const auto &way : ways) {
    SCOPED_TRACE(way.name);
    ::testing::internal::CaptureStderr();
    // UINT64_MAX can stand for refusal because the largest real rank, 20! - 1, is far below it.
    EXPECT_EQ(way.rank(p), UINT64_MAX);
    // Ends the capture begun above; GoogleTest allows one stderr capture at a time, so each has to
    // be collected before the next begins.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string(way.name) + TypeParam::kName), std::string::npos) << err;
    // Exactly one newline means one message line per refusal.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  ::testing::internal::CaptureStderr();
  // Refused for the size of the record, although the number 3 itself would be in range.
  EXPECT_EQ(TypeParam::place(p, 3), nullptr);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(std::string("PlaceToTab_TYPE_") + TypeParam::kName), std::string::npos);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  // A refused call must not have moved any entry.
  EXPECT_TRUE(same_entries(p->perm, values));
  TypeParam::release(p);
}

// ---- the largest arrangements a rank number holds ----

TEST(RankNumbers, TwentyEntriesAgreeWithTheDefinitionAndRoundTrip) {
  // The fixed seed makes a failing trial repeatable with the same standard library.
  std::mt19937_64 gen(20240611);
  for (int trial = 0; trial < 200; ++trial) {
    Pattern a(20);
    std::iota(a.begin(), a.end(), 0);
    // Trial 0 keeps the ascending order and trial 1 takes the descending one, the two ends of the
    // rank range; the rest are random.
    if (trial == 1) std::reverse(a.begin(), a.end());
    if (trial > 1) std::shuffle(a.begin(), a.end(), gen);
    SCOPED_TRACE(::testing::PrintToString(a));
    std::vector<long> values(a.begin(), a.end());
    permutation_TYPE_L_INT *p = INIT_COPY_PERMUTATION_TYPE_L_INT(values.data(), values.size());
    const uint64_t r = rank_by_definition(a);
    if (trial == 0) {
      EXPECT_EQ(r, 0u);
    } else if (trial == 1) {
      // In descending order each v has all v smaller values to its right. Since v / (v + 1)! = 1 /
      // v! - 1 / (v + 1)!, the weighted sum telescopes to 20! - 1.
      EXPECT_EQ(r, factorial(20) - 1);
    }
    EXPECT_EQ(TabToPlaceAlgo_TYPE_L_INT(p), r);
    EXPECT_EQ(TabToPlaceOpt1_TYPE_L_INT(p), r);
    EXPECT_EQ(TabToPlaceNotab_TYPE_L_INT(p), r);

    // Sorting wipes the arrangement out of p, so the call below can recover it from the rank
    // number alone.
    std::sort(p->perm, p->perm + p->size);
    permutation_TYPE_SIZE_T *q = PlaceToTab_TYPE_L_INT(p, r);
    EXPECT_EQ(entries_of(q), a);
    free_permut_TYPE_SIZE_T(q);
    free_permut_TYPE_L_INT(p);
  }
}

// ---- the worked examples ----

TEST(OrderPattern, WorkedExamples) {
  // Sorted, these are -1, 3.5, 7, so 3.5 maps to 1, -1 to 0 and 7 to 2.
  const float f[] = {3.5f, -1.0f, 7.0f};
  permutation_TYPE_FLOAT *pf = INIT_COPY_PERMUTATION_TYPE_FLOAT(f, 3);
  permutation_TYPE_SIZE_T *qf = TRANSLATE_TO_SET_THEORIC_SIZE_T_TYPE_FLOAT(pf);
  EXPECT_EQ(entries_of(qf), (Pattern{1, 0, 2}));

  const int i[] = {5, 5, 2};
  permutation_TYPE_INT *pi = INIT_COPY_PERMUTATION_TYPE_INT(i, 3);
  permutation_TYPE_SIZE_T *qi = TRANSLATE_TO_SET_THEORIC_SIZE_T_TYPE_INT(pi);
  EXPECT_EQ(entries_of(qi), (Pattern{1, 1, 0}));
  EXPECT_FALSE(IS_PERMUTATION_TYPE_INT(pi));

  free_permut_TYPE_SIZE_T(qf);
  free_permut_TYPE_SIZE_T(qi);
  free_permut_TYPE_FLOAT(pf);
  free_permut_TYPE_INT(pi);
}

TEST(OrderPattern, TextsAreOrderedWithoutTouchingTheirCharacters) {
  // read-only texts: the pattern reads the pointers and compares the texts, it writes nothing
  const char *const literal[] = {"b", "a", "c"};
  char *texts[] = {const_cast<char *>(literal[0]), const_cast<char *>(literal[1]),
                   const_cast<char *>(literal[2])};
  permutation_TYPE_STRING *p = INIT_COPY_PERMUTATION_TYPE_STRING(texts, 3);
  permutation_TYPE_SIZE_T *q = TRANSLATE_TO_SET_THEORIC_SIZE_T_TYPE_STRING(p);
  EXPECT_EQ(entries_of(q), (Pattern{1, 0, 2}));
  // Compares addresses: the record still holds the caller's own pointers in their old places.
  EXPECT_EQ(p->perm[0], literal[0]);
  EXPECT_EQ(p->perm[1], literal[1]);
  EXPECT_EQ(p->perm[2], literal[2]);
  EXPECT_TRUE(IS_PERMUTATION_TYPE_STRING(p));
  // One inversion, "b" before "a", makes the sign negative.
  EXPECT_EQ(signature_TYPE_STRING(p), -1);
  free_permut_TYPE_SIZE_T(q);

  q = PlaceToTab_TYPE_STRING(p, 5);  // descending: c b a, the same three pointers
  EXPECT_STREQ(p->perm[0], "c");
  EXPECT_STREQ(p->perm[1], "b");
  EXPECT_STREQ(p->perm[2], "a");
  // The same address as the original "a" shows that pointers were moved and no text was copied.
  EXPECT_EQ(p->perm[2], literal[1]);
  free_permut_TYPE_SIZE_T(q);
  // The texts are literals and were never allocated, so releasing the record must not release
  // them.
  free_permut_TYPE_STRING(p);
}

// The pattern's definition, applied literally: smallest j whose exactly sorted entry compares
// equal to the value.
template <typename T, int (*Compare)(const T *, const T *)>
Pattern brute_force_pattern(const std::vector<T> &values) {
  std::vector<T> sorted = values;
  // Puts NaN after all numbers and treats NaNs as equivalent. A bare a < b would not be a strict
  // weak ordering with NaN present, which std::sort requires.
  std::sort(sorted.begin(), sorted.end(), [](T a, T b) {
    if (std::isnan(a)) return false;
    return std::isnan(b) || a < b;
  });
  Pattern q;
  for (const T &v : values) {
    // Scans from the front because tolerant equality is not transitive, so the first match is not
    // something a binary search may assume. For 0, 5e-9, -1 the sorted copy is -1, 0, 5e-9; the
    // value 5e-9 already matches 0 at position 1 and gets 1. Without any match j ends at the size.
    size_t j = 0;
    while (j < sorted.size() && Compare(&sorted[j], &v) != 0) ++j;
    q.push_back(j);
  }
  return q;
}

TEST(OrderPattern, TolerantEqualityMatchesTheDefinitionOnCloseValues) {
  // steps of 3e-9 are below the float tolerance of 1e-8, so neighbours compare equal while
  // values four steps apart do not: closeness is not transitive
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> step(-6, 6);
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<float> values;
    // Lengths cycle through 1 to 12.
    const size_t n = 1 + static_cast<size_t>(trial % 12);
    for (size_t k = 0; k < n; ++k) values.push_back(3e-9f * static_cast<float>(step(gen)));
    // Every fifth trial replaces one entry with NaN, for example entry 5 of 6 in trial 5. Trial 0
    // is a lone NaN.
    if (trial % 5 == 0) values[static_cast<size_t>(trial) % n] = std::nanf("");
    SCOPED_TRACE(::testing::PrintToString(values));
    permutation_TYPE_FLOAT *p = INIT_COPY_PERMUTATION_TYPE_FLOAT(values.data(), values.size());
    permutation_TYPE_SIZE_T *q = TRANSLATE_TO_SET_THEORIC_SIZE_T_TYPE_FLOAT(p);
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ(entries_of(q), (brute_force_pattern<float, COMPARE_N_TYPE_FLOAT>(values)));
    free_permut_TYPE_SIZE_T(q);
    free_permut_TYPE_FLOAT(p);
  }
}

TEST(OrderPattern, ValuesWithinTheToleranceCountAsEqual) {
  // The first two are 5e-9 apart, inside the float tolerance, so they share position 1 after -1.
  const float close[] = {0.0f, 5e-9f, -1.0f};
  permutation_TYPE_FLOAT *p = INIT_COPY_PERMUTATION_TYPE_FLOAT(close, 3);
  permutation_TYPE_SIZE_T *q = TRANSLATE_TO_SET_THEORIC_SIZE_T_TYPE_FLOAT(p);
  EXPECT_EQ(entries_of(q), (Pattern{1, 1, 0}));
  EXPECT_FALSE(IS_PERMUTATION_TYPE_FLOAT(p));
  free_permut_TYPE_SIZE_T(q);
  free_permut_TYPE_FLOAT(p);

  // In double, a gap of 2e-11 already counts as distinct, though it would vanish in the float
  // tolerance.
  const double apart[] = {0.0, 2e-11, -1.0};
  permutation_TYPE_DOUBLE *d = INIT_COPY_PERMUTATION_TYPE_DOUBLE(apart, 3);
  EXPECT_TRUE(IS_PERMUTATION_TYPE_DOUBLE(d));
  free_permut_TYPE_DOUBLE(d);
}

// ---- the set-theoretic check ----

template <typename R, typename C>
bool set_theoric(bool (*check)(const R *), std::vector<C> v) {
  // The record borrows the vector's storage, which is why v is taken by value: it gives writable
  // memory that lives through the check. The record must not be released with the library's
  // function.
  R q{v.size(), 0, v.data()};
  return check(&q);
}

TEST(SetTheoric, ExactlyZeroToNMinusOne) {
  // The rejected cases fail for different reasons: 3 and the lone 1 are out of range for their
  // sizes, while {0, 0, 1} repeats 0 and lacks 2.
  struct Case {
    std::vector<size_t> entries;
    bool expect;
  } const cases[] = {
      {{2, 0, 1}, true}, {{0, 3, 1}, false}, {{0, 0, 1}, false},
      {{0}, true},       {{1}, false},       {{4, 1, 3, 0, 2}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.entries));
    EXPECT_EQ(set_theoric(IS_PERMUTATION_SET_THEORIC_TYPE_SIZE_T, c.entries), c.expect);
    EXPECT_EQ(set_theoric(IS_PERMUTATION_SET_THEORIC_TYPE_U_L_INT,
                          std::vector<unsigned long>(c.entries.begin(), c.entries.end())),
              c.expect);
    EXPECT_EQ(set_theoric(IS_PERMUTATION_SET_THEORIC_TYPE_U_INT,
                          std::vector<unsigned>(c.entries.begin(), c.entries.end())),
              c.expect);
    EXPECT_EQ(set_theoric(IS_PERMUTATION_SET_THEORIC_TYPE_U_CHAR,
                          std::vector<unsigned char>(c.entries.begin(), c.entries.end())),
              c.expect);
  }
  EXPECT_FALSE(IS_PERMUTATION_SET_THEORIC_TYPE_SIZE_T(nullptr));
  EXPECT_FALSE(IS_PERMUTATION_SET_THEORIC_TYPE_U_CHAR(nullptr));
}

TEST(SetTheoric, ByteEntriesCoverAllTheirValues) {
  // 256 byte entries holding every byte once are a permutation of 0 .. 255
  std::vector<unsigned char> all(256);
  // Filled in descending order, so the check cannot pass merely by finding entry k at position k.
  for (size_t k = 0; k < all.size(); ++k) all[k] = static_cast<unsigned char>(255 - k);
  EXPECT_TRUE(set_theoric(IS_PERMUTATION_SET_THEORIC_TYPE_U_CHAR, all));
  // Entry 7 changes from 248 to 247, so 247 occurs twice and 248 is missing. No byte is out of
  // range for 256 entries, so only the repetition can give it away.
  all[7] = all[8];
  EXPECT_FALSE(set_theoric(IS_PERMUTATION_SET_THEORIC_TYPE_U_CHAR, all));
}

TEST(SetTheoric, UnallocatableCountersSayNo) {
  size_t entry = 0;
  // Claims the largest possible size over a single real entry: the check has to give up when its
  // counters cannot be allocated, before reading past that entry.
  permutation_TYPE_SIZE_T huge{std::numeric_limits<size_t>::max(), 0, &entry};
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(IS_PERMUTATION_SET_THEORIC_TYPE_SIZE_T(&huge));
  // This message goes to stdout, unlike the refusals of the rank functions, and is matched in
  // full.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "can't alloc count_array_i\n");
}

// ---- signatures and rank numbers of the examples ----

TEST(Signature, WorkedExamples) {
  // {3, 1, 2} has two inversions, 3 before 1 and 3 before 2, hence 1; {2, 1, 3} has one, hence -1;
  // a single entry has none.
  struct Case {
    std::vector<int> entries;
    int sign;
  } const cases[] = {{{1, 2, 3}, 1}, {{3, 1, 2}, 1}, {{2, 1, 3}, -1}, {{7}, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.entries));
    permutation_TYPE_INT *p = INIT_COPY_PERMUTATION_TYPE_INT(c.entries.data(), c.entries.size());
    EXPECT_EQ(signature_TYPE_INT(p), c.sign);
    free_permut_TYPE_INT(p);
  }
  EXPECT_EQ(sign(-1), -1);
  // Zero counts as positive, so the result here is 1 or -1 and not 0.
  EXPECT_EQ(sign(0), 1);
  EXPECT_EQ(sign(INT64_MIN), -1);
  EXPECT_EQ(sign(INT64_MAX), 1);
}

TEST(RankNumbers, WorkedExamples) {
  // The numbering is not lexicographic: {2, 3, 1} would be number 3 in dictionary order but has 3
  // * 1 + 1 * 1 = 4 here, from 1 standing right of both 2 and 3.
  struct Case {
    std::vector<int> entries;
    uint64_t rank;
  } const cases[] = {{{1, 2, 3}, 0}, {{3, 2, 1}, 5}, {{2, 3, 1}, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.entries));
    permutation_TYPE_INT *p = INIT_COPY_PERMUTATION_TYPE_INT(c.entries.data(), c.entries.size());
    EXPECT_EQ(TabToPlaceAlgo_TYPE_INT(p), c.rank);
    EXPECT_EQ(TabToPlaceOpt1_TYPE_INT(p), c.rank);
    EXPECT_EQ(TabToPlaceNotab_TYPE_INT(p), c.rank);
    free_permut_TYPE_INT(p);
  }
}

TEST(PlaceToTab, ArrangementsOfTenTwentyThirty) {
  // For three entries the rank is 3 * a + b, where a is 1 if 20 stands before 10 and b counts the
  // entries right of 30. So 4 = 3 * 1 + 1 puts 20 before 10 and 30 in the middle.
  struct Case {
    uint64_t rank;
    std::vector<int> arrangement;
  } const cases[] = {{0, {10, 20, 30}}, {1, {10, 30, 20}}, {2, {30, 10, 20}},
                     {3, {20, 10, 30}}, {4, {20, 30, 10}}, {5, {30, 20, 10}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rank);
    const int start[] = {30, 10, 20};  // any starting order gives the same arrangement
    permutation_TYPE_INT *p = INIT_COPY_PERMUTATION_TYPE_INT(start, 3);
    permutation_TYPE_SIZE_T *q = PlaceToTab_TYPE_INT(p, c.rank);
    EXPECT_EQ(std::vector<int>(p->perm, p->perm + 3), c.arrangement);
    free_permut_TYPE_SIZE_T(q);
    free_permut_TYPE_INT(p);
  }

  const int ones[] = {1, 2, 3};
  permutation_TYPE_INT *p = INIT_COPY_PERMUTATION_TYPE_INT(ones, 3);
  permutation_TYPE_SIZE_T *q = PlaceToTab_TYPE_INT(p, 4);
  EXPECT_EQ(std::vector<int>(p->perm, p->perm + 3), (std::vector<int>{2, 3, 1}));
  EXPECT_EQ(entries_of(q), (Pattern{1, 2, 0}));
  free_permut_TYPE_SIZE_T(q);
  free_permut_TYPE_INT(p);
}

TEST(PlaceToTab, EqualEntriesAreKeptAndRankNumbersWrap) {
  // Runs past 3! = 6 on purpose: 6 and 7 have to act like 0 and 1.
  for (uint64_t r = 0; r < 8; ++r) {
    SCOPED_TRACE(r);
    const int start[] = {5, 5, 2};
    permutation_TYPE_INT *p = INIT_COPY_PERMUTATION_TYPE_INT(start, 3);
    permutation_TYPE_SIZE_T *q = PlaceToTab_TYPE_INT(p, r);
    // Only the sorted contents are compared: the test asks that no entry is lost or doubled and
    // leaves the order of the tied record open.
    std::vector<int> kept(p->perm, p->perm + 3);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<int>{2, 5, 5}));

    // numbers from 3! on give the arrangement of their remainder
    const int distinct[] = {1, 2, 3};
    permutation_TYPE_INT *a = INIT_COPY_PERMUTATION_TYPE_INT(distinct, 3);
    permutation_TYPE_SIZE_T *qa = PlaceToTab_TYPE_INT(a, r);
    EXPECT_EQ(TabToPlaceAlgo_TYPE_INT(a), r % 6);
    free_permut_TYPE_SIZE_T(qa);
    free_permut_TYPE_INT(a);
    free_permut_TYPE_SIZE_T(q);
    free_permut_TYPE_INT(p);
  }
}

}  // namespace
