// The scalar element family (text, comparison, copy, extrema, conversion from text) and the
// terminal and time helpers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "neurons/tools_t.h"
#include "testing/terminal_child.h"

namespace {

// Takes both elements by value so that literals can be passed to comparators that want pointers. C
// is deduced from the comparator and from both values and must agree, so the char, unsigned char
// and size_t rows below name it explicitly: a plain 100 would deduce int.
template <typename C>
int compare(int (*f)(C const *, C const *), C a, C b) {
  return f(&a, &b);
}

// Restores the precision factors a test changes.
class PrecisionTest : public ::testing::Test {
 protected:
  // The factors are process-wide variables that the comparators read. They are saved here and
  // written back in TearDown, which runs even when an assertion ends the test body early, so no
  // changed factor reaches a later test of the same process.
  void SetUp() override {
    saved_int_ = PRECISION_TYPE_INT;
    saved_double_ = PRECISION_TYPE_DOUBLE;
  }
  void TearDown() override {
    PRECISION_TYPE_INT = saved_int_;
    PRECISION_TYPE_DOUBLE = saved_double_;
  }

 private:
  size_t saved_int_ = 0;
  size_t saved_double_ = 0;
};

// Reads the factors as the process starts with them, so it relies on every test that writes one
// restoring it. A factor of 1 lets any whole-number difference count; float's 100000000 puts its
// threshold at a difference of about 1e-8.
TEST(ScalarTypes, PrecisionFactorsStartAtTheirTableValues) {
  EXPECT_EQ(PRECISION_TYPE_CHAR, 1u);
  EXPECT_EQ(PRECISION_TYPE_U_CHAR, 1u);
  EXPECT_EQ(PRECISION_TYPE_INT, 1u);
  EXPECT_EQ(PRECISION_TYPE_U_INT, 1u);
  EXPECT_EQ(PRECISION_TYPE_L_INT, 1u);
  EXPECT_EQ(PRECISION_TYPE_U_L_INT, 1u);
  EXPECT_EQ(PRECISION_TYPE_SIZE_T, 1u);
  EXPECT_EQ(PRECISION_TYPE_FLOAT, 100000000u);
  EXPECT_EQ(PRECISION_TYPE_DOUBLE, 100000000000u);
  EXPECT_EQ(PRECISION_TYPE_L_DOUBLE, 100000000000000u);
}

// A difference counts once its size times the type's factor reaches 1, and the result is then -1
// or 1. For float, 5e-9 times 1e8 is 0.5 and gives 0, while 2e-8 gives 2 and counts. The integer
// extremes are in the table because INT_MAX minus INT_MIN does not fit in an int.
TEST(ScalarTypes, ComparisonTable) {
  // A NaN on either side gives 0, so a comparator's 0 means "no difference that counts", not
  // equality.
  const float fnan = std::numeric_limits<float>::quiet_NaN();
  const double dnan = std::numeric_limits<double>::quiet_NaN();
  const long double lnan = std::numeric_limits<long double>::quiet_NaN();
  // Infinity minus infinity is NaN, yet equal infinities must give 0. Infinity minus FLT_MAX stays
  // infinite and must count.
  const float finf = std::numeric_limits<float>::infinity();
  const struct {
    const char *label;
    int got;
    int expected;
  } cases[] = {
      {"float 0 vs 5e-9: within the tolerance", compare(COMPARE_N_TYPE_FLOAT, 0.0f, 5e-9f), 0},
      {"float 0 vs 2e-8", compare(COMPARE_N_TYPE_FLOAT, 0.0f, 2e-8f), -1},
      {"float 2e-8 vs 0", compare(COMPARE_N_TYPE_FLOAT, 2e-8f, 0.0f), 1},
      {"float 1 vs 1.5", compare(COMPARE_N_TYPE_FLOAT, 1.0f, 1.5f), -1},
      {"float equal", compare(COMPARE_N_TYPE_FLOAT, 0.25f, 0.25f), 0},
      {"float -max vs max: the difference overflows to infinity and counts",
       compare(COMPARE_N_TYPE_FLOAT, -FLT_MAX, FLT_MAX), -1},
      {"float inf vs inf", compare(COMPARE_N_TYPE_FLOAT, finf, finf), 0},
      {"float inf vs max", compare(COMPARE_N_TYPE_FLOAT, finf, FLT_MAX), 1},
      {"double 0 vs 5e-12", compare(COMPARE_N_TYPE_DOUBLE, 0.0, 5e-12), 0},
      {"double 0 vs 2e-11", compare(COMPARE_N_TYPE_DOUBLE, 0.0, 2e-11), -1},
      {"double 2e-11 vs 0", compare(COMPARE_N_TYPE_DOUBLE, 2e-11, 0.0), 1},
      {"double 1e-9 apart near 1", compare(COMPARE_N_TYPE_DOUBLE, 1.0, 1.0 + 1e-9), -1},
      {"double -max vs max", compare(COMPARE_N_TYPE_DOUBLE, -DBL_MAX, DBL_MAX), -1},
      {"long double 0 vs 5e-15", compare(COMPARE_N_TYPE_L_DOUBLE, 0.0L, 5e-15L), 0},
      {"long double 0 vs 2e-14", compare(COMPARE_N_TYPE_L_DOUBLE, 0.0L, 2e-14L), -1},
      {"long double 2e-14 vs 0", compare(COMPARE_N_TYPE_L_DOUBLE, 2e-14L, 0.0L), 1},
      {"float NaN vs 0", compare(COMPARE_N_TYPE_FLOAT, fnan, 0.0f), 0},
      {"float 0 vs NaN", compare(COMPARE_N_TYPE_FLOAT, 0.0f, fnan), 0},
      {"float NaN vs inf", compare(COMPARE_N_TYPE_FLOAT, fnan, finf), 0},
      {"double NaN vs 1", compare(COMPARE_N_TYPE_DOUBLE, dnan, 1.0), 0},
      {"double 1 vs NaN", compare(COMPARE_N_TYPE_DOUBLE, 1.0, dnan), 0},
      {"double NaN vs NaN", compare(COMPARE_N_TYPE_DOUBLE, dnan, dnan), 0},
      {"long double NaN vs -1", compare(COMPARE_N_TYPE_L_DOUBLE, lnan, -1.0L), 0},
      {"long double -1 vs NaN", compare(COMPARE_N_TYPE_L_DOUBLE, -1.0L, lnan), 0},
      {"char 100 vs -100", compare<char>(COMPARE_N_TYPE_CHAR, 100, -100), 1},
      {"char -100 vs 100", compare<char>(COMPARE_N_TYPE_CHAR, -100, 100), -1},
      {"char equal", compare<char>(COMPARE_N_TYPE_CHAR, 'q', 'q'), 0},
      {"unsigned char 255 vs 0", compare<unsigned char>(COMPARE_N_TYPE_U_CHAR, 255, 0), 1},
      {"unsigned char 0 vs 255", compare<unsigned char>(COMPARE_N_TYPE_U_CHAR, 0, 255), -1},
      {"int min vs max", compare(COMPARE_N_TYPE_INT, INT_MIN, INT_MAX), -1},
      {"int max vs min", compare(COMPARE_N_TYPE_INT, INT_MAX, INT_MIN), 1},
      {"int neighbours", compare(COMPARE_N_TYPE_INT, -1, 0), -1},
      {"unsigned int 0 vs max", compare(COMPARE_N_TYPE_U_INT, 0u, UINT_MAX), -1},
      {"long min vs max", compare(COMPARE_N_TYPE_L_INT, LONG_MIN, LONG_MAX), -1},
      {"long max vs min", compare(COMPARE_N_TYPE_L_INT, LONG_MAX, LONG_MIN), 1},
      {"long equal extremes", compare(COMPARE_N_TYPE_L_INT, LONG_MIN, LONG_MIN), 0},
      {"unsigned long 0 vs max", compare(COMPARE_N_TYPE_U_L_INT, 0ul, ULONG_MAX), -1},
      {"unsigned long max vs 0", compare(COMPARE_N_TYPE_U_L_INT, ULONG_MAX, 0ul), 1},
      {"size_t max vs max-1", compare<size_t>(COMPARE_N_TYPE_SIZE_T, SIZE_MAX, SIZE_MAX - 1), 1},
  };
  for (const auto &c : cases) {
    // The label is added to a failure message, since the loop's assertion is the same line for
    // every row.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.got, c.expected);
  }
}

// The tolerance is applied in the element's own precision: these differences count (or not)
// only because the product is rounded to float (long double) and not to double.
TEST(ScalarTypes, ToleranceIsComputedInTheElementsOwnPrecision) {
  // The float nearest to 1e-8 lies slightly below it. Its product with 1e8 is about 0.999999994,
  // which stays under 1 in double but rounds to exactly 1 in float, so the float comparator must
  // report a difference.
  const float f = 1e-8f;
  // Checks that the input really separates the two precisions; without that, the comparisons after
  // it would prove nothing.
  ASSERT_LT(static_cast<double>(f) * 1e8, 1.0) << "in double the case would not count";
  EXPECT_EQ(compare(COMPARE_N_TYPE_FLOAT, 0.0f, f), -1);
  EXPECT_EQ(compare(COMPARE_N_TYPE_FLOAT, f, 0.0f), 1);

  // The opposite case: the largest long double below 1e-14. Its product stays under 1 at extended
  // precision, while rounding it to double first brings it back to 1e-14 and the product to 1.
  // This needs a long double wider than double.
  const long double l = std::nextafter(1e-14L, 0.0L);
  ASSERT_GE(static_cast<double>(l) * 1e14, 1.0) << "in double the case would count";
  EXPECT_EQ(compare(COMPARE_N_TYPE_L_DOUBLE, 0.0L, l), 0);
  EXPECT_EQ(compare(COMPARE_N_TYPE_L_DOUBLE, l, 0.0L), 0);
}

TEST_F(PrecisionTest, FactorIsReadAtEveryComparison) {
  // With factor 10 the difference 0.05 becomes 0.5 and is ignored, and 0.2 becomes 2 and counts.
  // Raising the factor to 100 turns the same 0.05 into 5, so a factor cached from an earlier call
  // would fail the third check.
  PRECISION_TYPE_DOUBLE = 10;
  EXPECT_EQ(compare(COMPARE_N_TYPE_DOUBLE, 0.0, 0.05), 0);
  EXPECT_EQ(compare(COMPARE_N_TYPE_DOUBLE, 0.0, 0.2), -1);
  PRECISION_TYPE_DOUBLE = 100;
  EXPECT_EQ(compare(COMPARE_N_TYPE_DOUBLE, 0.0, 0.05), -1);
  // For integers the difference times a factor of 0 never counts.
  PRECISION_TYPE_INT = 0;
  EXPECT_EQ(compare(COMPARE_N_TYPE_INT, INT_MIN, INT_MAX), 0);
  // The same pair is ordered again with factor 1, which shows that the 0 before came from the
  // factor and not from the values.
  PRECISION_TYPE_INT = 1;
  EXPECT_EQ(compare(COMPARE_N_TYPE_INT, INT_MIN, INT_MAX), -1);
}

// The result is strcmp's own value, not reduced to -1, 0 or 1, so callers may rely only on its
// sign. The expected number is taken from strcmp at run time because the standard does not fix its
// size.
TEST(ScalarTypes, StringComparisonIsTheLibraryOrderUnclamped) {
  const char *pairs[][2] = {{"abc", "abd"},   {"abd", "abc"}, {"ab", "abc"},
                            {"same", "same"}, {"a", "z"},     {"", "x"}};
  for (const auto &p : pairs) {
    SCOPED_TRACE(std::string(p[0]) + " / " + p[1]);
    // The element type is char *, so the comparator receives the address of a pointer. The cast
    // only matches that type; the literals must not be written.
    char *a = const_cast<char *>(p[0]);
    char *b = const_cast<char *>(p[1]);
    EXPECT_EQ(COMPARE_N_TYPE_STRING(&a, &b), std::strcmp(a, b));
  }
}

// Per-suffix entry points, so one typed suite covers every numeric member.
#define NUMERIC_FAMILY(S, C)                                \
  struct S##_family {                                       \
    using type = C;                                         \
    static constexpr const char *name = #S;                 \
    static constexpr auto compare = COMPARE_N_TYPE_##S;     \
    static constexpr auto copy = COPY_ARRAY_TYPE_##S;       \
    static constexpr auto max = MAX_ARRAY_TYPE_##S;         \
    static constexpr auto min = MIN_ARRAY_TYPE_##S;         \
    static constexpr auto arg_max = ARG_MAX_ARRAY_TYPE_##S; \
    static constexpr auto arg_min = ARG_MIN_ARRAY_TYPE_##S; \
  };
// The list macro applies NUMERIC_FAMILY to its suffix and C type pairs and so defines the family
// structs. The typed suite runs only over the structs named by hand in NumericFamilies, so a type
// added to the macro's list must be added there too.
NEURONS_NUMERIC_TYPES(NUMERIC_FAMILY)
#undef NUMERIC_FAMILY

using NumericFamilies =
    ::testing::Types<CHAR_family, U_CHAR_family, INT_family, U_INT_family, L_INT_family,
                     U_L_INT_family, SIZE_T_family, FLOAT_family, DOUBLE_family, L_DOUBLE_family>;

// GoogleTest calls GetName for each type and uses the text in the suite name, so a test is
// selected as NumericFamily/FLOAT.* instead of by its index in the type list.
struct FamilyName {
  template <typename F>
  static std::string GetName(int) {
    return F::name;
  }
};

// Has no state: each test takes its element type and functions from TypeParam.
template <typename F>
class NumericFamily : public ::testing::Test {};
TYPED_TEST_SUITE(NumericFamily, NumericFamilies, FamilyName);

// Lets one list of int literals serve every element type. N is deduced from both arrays, so a list
// of the wrong length does not compile. Values should stay within 0 to 127, which every element
// type here can hold.
template <typename C, size_t N>
void fill(C (&out)[N], const int (&values)[N]) {
  for (size_t i = 0; i < N; ++i) out[i] = static_cast<C>(values[i]);
}

TYPED_TEST(NumericFamily, ExtremaAndTheirFirstPositions) {
  using C = typename TypeParam::type;
  C a[4];
  // Holds 7 twice, at positions 1 and 2: an equal element must not replace the best found so far,
  // or arg_max would give 2.
  fill(a, {3, 7, 7, 1});
  EXPECT_EQ(TypeParam::max(a, 4), C(7));
  EXPECT_EQ(TypeParam::min(a, 4), C(1));
  EXPECT_EQ(TypeParam::arg_max(a, 4), 1u) << "the first of two equal maxima";
  EXPECT_EQ(TypeParam::arg_min(a, 4), 3u);
  C b[3];
  fill(b, {4, 2, 2});
  EXPECT_EQ(TypeParam::arg_min(b, 3), 1u) << "the first of two equal minima";
  EXPECT_EQ(TypeParam::arg_max(b, 3), 0u);
  EXPECT_EQ(TypeParam::max(b, 1), C(4)) << "only the first n elements count";
  // Over all three elements the answer would be 1, so 0 shows that elements past n are left out.
  EXPECT_EQ(TypeParam::arg_min(b, 1), 0u);
}

// Zero is returned as the value and as the position, so a caller cannot tell an empty array from
// one whose extreme is 0 or stands first; it has to check n and the pointer itself.
TYPED_TEST(NumericFamily, NullArrayOrNoElementsGiveZero) {
  using C = typename TypeParam::type;
  EXPECT_EQ(TypeParam::max(nullptr, 5), C(0));
  EXPECT_EQ(TypeParam::min(nullptr, 5), C(0));
  EXPECT_EQ(TypeParam::arg_max(nullptr, 5), 0u);
  EXPECT_EQ(TypeParam::arg_min(nullptr, 5), 0u);
  // With n = 0 the element present in memory must not be read.
  const C one[1] = {C(42)};
  EXPECT_EQ(TypeParam::max(one, 0), C(0));
  EXPECT_EQ(TypeParam::min(one, 0), C(0));
  EXPECT_EQ(TypeParam::arg_max(one, 0), 0u);
  EXPECT_EQ(TypeParam::arg_min(one, 0), 0u);
}

TYPED_TEST(NumericFamily, ExtremeValuesOfTheTypeCompareInOrder) {
  using C = typename TypeParam::type;
  // For floating types min() is the smallest positive normal value, so lowest() is needed to get
  // the most negative one. High minus low then overflows to infinity for those types and exceeds
  // the range of the signed integers, yet the order must hold.
  const C low = std::numeric_limits<C>::lowest();
  const C high = std::numeric_limits<C>::max();
  EXPECT_EQ(compare<C>(TypeParam::compare, low, high), -1);
  EXPECT_EQ(compare<C>(TypeParam::compare, high, low), 1);
  EXPECT_EQ(compare<C>(TypeParam::compare, high, high), 0);
  const C a[3] = {low, high, low};
  EXPECT_EQ(TypeParam::arg_max(a, 3), 1u);
  EXPECT_EQ(TypeParam::arg_min(a, 3), 0u);
}

TYPED_TEST(NumericFamily, CopyWritesExactlyTheFirstNElements) {
  using C = typename TypeParam::type;
  C src[4], dst[4];
  fill(src, {3, 7, 7, 1});
  // The nines mark what copy leaves alone. With n = 3 the last one must survive; copying one
  // element too many would put src[3], a 1, there.
  fill(dst, {9, 9, 9, 9});
  TypeParam::copy(dst, src, 3);
  // Compared by value: a long double's padding bytes are not part of the element.
  const std::vector<C> expected = {C(3), C(7), C(7), C(9)};
  EXPECT_EQ(std::vector<C>(dst, dst + 4), expected);
  // With n = 0 even dst[0] must stay 3; copying a single element would make it 1.
  TypeParam::copy(dst, src + 3, 0);
  EXPECT_EQ(std::vector<C>(dst, dst + 4), expected);
}

TEST(ScalarTypes, ExtremaWithinTheToleranceKeepTheEarliest) {
  // The second element exceeds the first by 5e-9, which is 0.5 after the factor, so position 0
  // keeps the maximum and its own value 0 is returned, although 5e-9 is larger.
  const float near_zero[] = {0.0f, 5e-9f, -1.0f};
  EXPECT_EQ(ARG_MAX_ARRAY_TYPE_FLOAT(near_zero, 3), 0u);
  EXPECT_EQ(MAX_ARRAY_TYPE_FLOAT(near_zero, 3), 0.0f);
  const float below[] = {0.0f, -5e-9f, 1.0f};
  EXPECT_EQ(ARG_MIN_ARRAY_TYPE_FLOAT(below, 3), 0u);
  // Each step is under the tolerance, so a best that moved with its neighbours would drift up
  // to the last element; against the current best only the third one counts.
  const double creeping[] = {0.0, 6e-12, 1.2e-11, 1.8e-11};
  // Against the first element, 6e-12 scales to 0.6 and is ignored, and 1.2e-11 scales to 1.2 and
  // becomes the best. The last is only 6e-12 above that new best, so position 2 stays.
  EXPECT_EQ(ARG_MAX_ARRAY_TYPE_DOUBLE(creeping, 4), 2u);
  EXPECT_EQ(MAX_ARRAY_TYPE_DOUBLE(creeping, 4), 1.2e-11);
}

// The checks compare addresses: the result is one of the array's own pointers, not a new text to
// be freed. "ab" is the minimum because a prefix sorts before the longer word.
TEST(ScalarTypes, StringExtremaReturnTheChosenPointer) {
  char abc[] = "abc", abd[] = "abd", ab[] = "ab";
  char *words[] = {abc, abd, ab};
  EXPECT_EQ(MAX_ARRAY_TYPE_STRING(words, 3), abd);
  EXPECT_EQ(MIN_ARRAY_TYPE_STRING(words, 3), ab);
  EXPECT_EQ(ARG_MAX_ARRAY_TYPE_STRING(words, 3), 1u);
  EXPECT_EQ(ARG_MIN_ARRAY_TYPE_STRING(words, 3), 2u);
  // Without elements the value is a null pointer, while the position is 0 as for the numeric
  // types.
  EXPECT_EQ(MAX_ARRAY_TYPE_STRING(nullptr, 3), nullptr);
  EXPECT_EQ(MIN_ARRAY_TYPE_STRING(words, 0), nullptr);
  EXPECT_EQ(ARG_MAX_ARRAY_TYPE_STRING(words, 0), 0u);
}

// The texts are written into the buffers that dst already points to, and the pointers themselves
// stay. Each buffer must therefore have room for its text and the terminator: "there" needs 6 of
// the 8 bytes.
TEST(ScalarTypes, StringCopyFillsTheExistingBuffers) {
  char one[8] = "xxxxxxx", two[8] = "xxxxxxx";
  char *dst[] = {one, two};
  char hi[] = "hi", there[] = "there";
  char *src[] = {hi, there};
  COPY_ARRAY_TYPE_STRING(dst, src, 2);
  EXPECT_EQ(dst[0], one);
  EXPECT_EQ(dst[1], two);
  EXPECT_STREQ(one, "hi");
  EXPECT_STREQ(two, "there");
  EXPECT_EQ(std::memcmp(one, "hi\0xxxx", 8), 0) << "only the text and its terminator are written";
}

// Owns a text returned by a conversion.
std::string take(char *text) {
  // Copies before freeing, since the conversion's text is the caller's to release. The text must
  // not be null, because std::string cannot be built from a null pointer.
  std::string s = text;
  std::free(text);
  return s;
}

// Floating values are printed in fixed notation, with 10 decimals for float and 30 for the wider
// types. The values 0.5 and 0.25 are exact in binary, so their remaining decimals are zeros. The
// integer limits assume a 32-bit int and a 64-bit long.
TEST(ScalarTypes, TextFormatsPerType) {
  const struct {
    const char *label;
    std::string got;
    std::string expected;
  } cases[] = {
      {"char", take(TYPE_CHAR_TO_STR('A')), "A"},
      {"unsigned char", take(TYPE_U_CHAR_TO_STR('z')), "z"},
      {"int", take(TYPE_INT_TO_STR(-7)), "-7"},
      {"int min", take(TYPE_INT_TO_STR(INT_MIN)), "-2147483648"},
      {"unsigned int max", take(TYPE_U_INT_TO_STR(UINT_MAX)), "4294967295"},
      {"long min", take(TYPE_L_INT_TO_STR(LONG_MIN)), "-9223372036854775808"},
      {"unsigned long max", take(TYPE_U_L_INT_TO_STR(ULONG_MAX)), "18446744073709551615"},
      {"size_t", take(TYPE_SIZE_T_TO_STR(42)), "42"},
      {"float: ten decimals", take(TYPE_FLOAT_TO_STR(0.5f)), "0.5000000000"},
      {"float widened to double", take(TYPE_FLOAT_TO_STR(0.1f)), "0.1000000015"},
      {"float max", take(TYPE_FLOAT_TO_STR(-FLT_MAX)),
       "-340282346638528859811704183484516925440.0000000000"},
      {"double: thirty decimals", take(TYPE_DOUBLE_TO_STR(0.5)), "0.5" + std::string(29, '0')},
      {"long double: thirty decimals", take(TYPE_L_DOUBLE_TO_STR(0.25L)),
       "0.25" + std::string(28, '0')},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.got, c.expected);
  }
}

TEST(ScalarTypes, HugeFloatingValuesConvertCompletely) {
  // The point and thirty zeros, 31 characters. Floating values this large are whole numbers, so
  // any other decimals would be wrong.
  const std::string decimals = "." + std::string(30, '0');
  struct Case {
    const char *label;
    std::string text;
    size_t integer_digits;
    bool negative;
  };
  const Case doubles[] = {
      {"1e300", take(TYPE_DOUBLE_TO_STR(1e300)), 301, false},
      {"DBL_MAX", take(TYPE_DOUBLE_TO_STR(DBL_MAX)), 309, false},
      {"-DBL_MAX", take(TYPE_DOUBLE_TO_STR(-DBL_MAX)), 309, true},
      {"LDBL_MAX", take(TYPE_L_DOUBLE_TO_STR(LDBL_MAX)), 4933, false},
  };
  for (const auto &c : doubles) {
    SCOPED_TRACE(c.label);
    // For -DBL_MAX this is 1 + 309 + 31 = 341 characters. A text cut off at a fixed buffer size
    // would come out shorter.
    EXPECT_EQ(c.text.size(), (c.negative ? 1 : 0) + c.integer_digits + decimals.size());
    // Stops here if the text is too short, because the subtraction in the next check is unsigned
    // and would wrap around.
    ASSERT_GE(c.text.size(), decimals.size());
    EXPECT_EQ(c.text.substr(c.text.size() - decimals.size()), decimals);
  }
  // Length and decimals say nothing about the leading digits, so each text is read back and must
  // give exactly the starting value. The indices follow the order of the rows above.
  EXPECT_EQ(std::strtod(doubles[0].text.c_str(), nullptr), 1e300);
  EXPECT_EQ(std::strtod(doubles[1].text.c_str(), nullptr), DBL_MAX);
  EXPECT_EQ(std::strtod(doubles[2].text.c_str(), nullptr), -DBL_MAX);
  EXPECT_EQ(std::strtold(doubles[3].text.c_str(), nullptr), LDBL_MAX);
}

// No memory is allocated for a string: the argument's own address comes back. Passing such a
// result to take would free memory that did not come from malloc.
TEST(ScalarTypes, StringTextIsTheArgumentItself) {
  char word[] = "neuron";
  EXPECT_EQ(TYPE_STRING_TO_STR(word), word);
}

// Checks the value and how many characters were consumed, counted from the start of the text. C is
// deduced from the converter and from the expected value, so the size_t row names it instead of
// letting 42 deduce int.
template <typename C>
void expect_conversion(C (*convert)(const char *, char **), const char *text, C expected,
                       ptrdiff_t stop) {
  SCOPED_TRACE(text);
  char *end = nullptr;
  EXPECT_EQ(convert(text, &end), expected);
  EXPECT_EQ(end - text, stop);
}

TEST(ScalarTypes, ConversionFromTextAndItsStopPosition) {
  expect_conversion(strto_TYPE_INT, "12abc", 12, 2);
  expect_conversion(strto_TYPE_INT, "0x1A", 0, 1);  // base 10 only: stops at the x
  // Leading blanks are skipped and counted, two blanks and three characters making 5; the trailing
  // blank is not consumed.
  expect_conversion(strto_TYPE_INT, "  -42 ", -42, 5);
  // Nothing could be converted, and only the stop position 0 shows it. The "0x1A" row also returns
  // 0 but stops at 1, after a valid zero.
  expect_conversion(strto_TYPE_INT, "abc", 0, 0);
  expect_conversion(strto_TYPE_INT, "4294967297", 1, 10);  // the long result narrowed to 32 bits
  expect_conversion(strto_TYPE_U_INT, "4294967295", UINT_MAX, 10);
  // A leading zero does not switch to octal, which would give 15.
  expect_conversion(strto_TYPE_U_INT, "017", 17u, 3);
  expect_conversion(strto_TYPE_L_INT, "-9223372036854775808;", LONG_MIN, 20);
  expect_conversion(strto_TYPE_U_L_INT, "18446744073709551615", ULONG_MAX, 20);
  expect_conversion<size_t>(strto_TYPE_SIZE_T, "42 rows", 42, 2);
  expect_conversion(strto_TYPE_FLOAT, "0.5x", 0.5f, 3);
  expect_conversion(strto_TYPE_FLOAT, "0.1", 0.1f, 3);
  expect_conversion(strto_TYPE_DOUBLE, "1e-3;", 1e-3, 4);
  expect_conversion(strto_TYPE_DOUBLE, "-2.5e+2", -250.0, 7);
  // Converted at extended precision, not rounded through double.
  expect_conversion(strto_TYPE_L_DOUBLE, "0.1", 0.1L, 3);
  // The nearest long double to 0.1 differs from the nearest double widened, so equality here would
  // mean that digits were lost on the way.
  EXPECT_NE(strto_TYPE_L_DOUBLE("0.1", nullptr), static_cast<long double>(0.1));
  EXPECT_EQ(strto_TYPE_INT("5", nullptr), 5) << "a null end is allowed";
}

TEST(ScalarTypes, ConversionRangeErrorsShowInErrno) {
  // Successful library calls do not reset errno, so it is cleared before each conversion;
  // otherwise the ERANGE of the first would satisfy the check of the second. The value saturates,
  // and the whole number is still consumed.
  errno = 0;
  expect_conversion(strto_TYPE_L_INT, "99999999999999999999", LONG_MAX, 20);
  EXPECT_EQ(errno, ERANGE);
  errno = 0;
  expect_conversion(strto_TYPE_DOUBLE, "1e999", HUGE_VAL, 5);
  EXPECT_EQ(errno, ERANGE);
}

std::string captured_stdout(void (*write)()) {
  // Sends text already buffered to the real output, so that it does not land in the capture. The
  // flush after write moves its text from the stdio buffer into the capture before that is read.
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  write();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// The arguments are column, then row, but the escape sequence has the row first: gotoxy(5, 3)
// writes 3;5. Position 1, 1 takes six characters, so no line end or terminator is written with it.
TEST(Terminal, GotoxyWritesRowThenColumn) {
  EXPECT_EQ(captured_stdout([] { gotoxy(5, 3); }), "\x1b[3;5f");
  EXPECT_EQ(captured_stdout([] { gotoxy(120, 40); }), "\x1b[40;120f");
  EXPECT_EQ(captured_stdout([] { gotoxy(1, 1); }).size(), 6u);
}

TEST(Terminal, ClearScreenWritesNothingWhenNotATerminal) {
  // Captured output goes to a file: the window-size query fails there.
  EXPECT_EQ(captured_stdout(clear_screen), "");
}

// Runs clear_screen in a child whose standard output is a pseudo-terminal of the given size and
// returns what reached the terminal.
std::string clear_screen_on_terminal(unsigned short rows, unsigned short cols) {
  return neurons_testing::output_on_terminal(rows, cols, '#', size_t{1} << 20, [] { clear_screen(); });
}

// The count is the rows minus 5, held at 0 for terminals of five rows or fewer. Each line is a
// full width of blanks and a newline, so 24 by 80 gives 19 lines of 81 characters, 1539 in all.
TEST(Terminal, ClearScreenScrollsRowsMinusFiveBlankLines) {
  const struct {
    unsigned short rows, cols;
    int lines;
  } cases[] = {{24, 80, 19}, {6, 3, 1}, {5, 80, 0}, {1, 80, 0}, {0, 0, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols));
    std::string expected;
    for (int k = 0; k < c.lines; ++k) expected += std::string(c.cols, ' ') + "\n";
    EXPECT_EQ(clear_screen_on_terminal(c.rows, c.cols), expected);
  }
}

// The difference is t1 minus t0 and is negative when t1 is earlier. The row 10.25 - 3.75 needs a
// borrow, as its nanosecond parts alone differ by -500000000: 7 seconds minus half a second is
// 6.5.
TEST(TimeDifferences, SecondsMillisecondsNanoseconds) {
  const struct {
    timespec t1, t0;
    double seconds, milliseconds;
    int64_t nanoseconds;
  } cases[] = {
      {{2, 0}, {1, 500000000}, 0.5, 500.0, 500000000},
      {{1, 500000000}, {2, 0}, -0.5, -500.0, -500000000},
      {{10, 250000000}, {3, 750000000}, 6.5, 6500.0, 6500000000},
      {{7, 1}, {7, 0}, 1e-9, 1e-6, 1},
      {{5, 5}, {5, 5}, 0.0, 0.0, 0},
      // In double, 10^17 + 1 ns rounds to 10^17.
      {{100000000, 1}, {0, 0}, 100000000.000000001, 100000000000.000001, 100000000000000000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.t1.tv_sec) + "." + std::to_string(c.t1.tv_nsec) + " - " +
                 std::to_string(c.t0.tv_sec) + "." + std::to_string(c.t0.tv_nsec));
    EXPECT_DOUBLE_EQ(diff_timespec_seconds(c.t1, c.t0), c.seconds);
    EXPECT_DOUBLE_EQ(diff_timespec_milliseconds(c.t1, c.t0), c.milliseconds);
    EXPECT_EQ(diff_timespec_nanoseconds(c.t1, c.t0), c.nanoseconds);
  }
}

}  // namespace
