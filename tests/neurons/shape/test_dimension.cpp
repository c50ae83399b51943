// Shapes: construction, equality, the two linear orders, the extent chain, shape arithmetic,
// shape printing and the size_t array helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "neurons/dimension_t.h"
#include "testing/endian_guard.h"
#include "testing/shapes.h"

namespace {

using Extents = std::vector<size_t>;

// Restores the process-wide layout flag whatever a test sets it to.
class DimensionTest : public ::testing::Test {
 private:
  // Lives as long as the test's fixture object, which GoogleTest builds anew for each test, so the
  // flag is also put back when an ASSERT leaves the body early.
  neurons_testing::EndianGuard saved_endian_;
};

// Runs each of its tests under both layouts. The guard receives the parameter while the fixture is
// being built, so the flag is set before the test body starts, and the body uses GetParam to pick
// the matching expectation.
class EndianTest : public ::testing::TestWithParam<bool> {
 private:
  neurons_testing::EndianGuard saved_endian_{GetParam()};
};

// Turns the flag into the test name's suffix: true means that the last axis varies fastest.
// GoogleTest accepts only letters, digits and underscores here, and the two names must differ.
std::string endian_name(const ::testing::TestParamInfo<bool> &info) {
  return info.param ? "LastAxisFastest" : "FirstAxisFastest";
}

using neurons_testing::dim_of;
using neurons_testing::extents_of;

// Strides of the linear order, computed from the layout table rather than from the mapping code.
Extents strides_of(const Extents &e, bool last_axis_fastest) {
  // The fastest axis keeps stride 1. For {2, 3, 4} the result is {12, 4, 1} when the last axis is
  // fastest and {1, 2, 6} when the first is.
  Extents s(e.size(), 1);
  if (last_axis_fastest) {
    // Walks from the second-last axis down to 0; testing before the decrement keeps the unsigned k
    // from wrapping. The shape must have at least one axis, or size() - 1 would wrap instead.
    for (size_t k = e.size() - 1; k-- > 0;) s[k] = s[k + 1] * e[k + 1];
  } else {
    for (size_t k = 1; k < e.size(); ++k) s[k] = s[k - 1] * e[k - 1];
  }
  return s;
}

// The untyped argument lets one helper serve shapes and plain arrays; print_dim_tr and print_three
// cast it back, so each must be given the type it expects.
std::string capture_stdout_of(void (*print)(const void *), const void *arg) {
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  print(arg);
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// ---- steps and comparisons of the axis walks ----

TEST(AxisSteps, ComparisonsAndStepsAtTheirBoundaries) {
  // Values are signed, and the INT64_MIN row rules out comparing by subtraction, which would
  // overflow.
  struct Case {
    int64_t a, b;
  } const cases[] = {{-1, 0}, {0, 0}, {0, -1}, {INT64_MIN, INT64_MAX}, {5, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
    EXPECT_EQ(isLessEqThan(c.a, c.b), c.a <= c.b);
    EXPECT_EQ(isLessThan(c.a, c.b), c.a < c.b);
    EXPECT_EQ(isGreatEqThan(c.a, c.b), c.a >= c.b);
    EXPECT_EQ(isGreatThan(c.a, c.b), c.a > c.b);
  }
  // Steps cross zero in both directions, so a downward walk can end at -1.
  EXPECT_EQ(incr(-1), 0);
  EXPECT_EQ(decr(0), -1);
}

// ---- construction and rank ----

TEST_F(DimensionTest, RankIsTheProductOfTheExtents) {
  struct Case {
    Extents extents;
    size_t rank;
  } const cases[] = {{{2, 0, 3}, 0}, {{5}, 5}, {{2, 3, 4}, 24}, {{1, 1, 1}, 1}, {{7, 1}, 7}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.extents));
    dimension *d = create_dim(c.extents.size());
    ASSERT_NE(d, nullptr);
    // Writing perm directly leaves the cached rank as it was, so updateRankDim has to run before
    // rank is read.
    std::copy(c.extents.begin(), c.extents.end(), d->perm);
    d->rank = 12345;  // stale on purpose
    updateRankDim(d);
    EXPECT_EQ(d->rank, c.rank);
    EXPECT_EQ(d->size, c.extents.size());
    free_dimension(d);
  }
}

TEST_F(DimensionTest, ConstructorsGivenNoAxesYieldNull) {
  const size_t one = 1;
  EXPECT_EQ(create_dim(0), nullptr);
  // The axis count alone decides: a valid pointer with a count of 0 still gives null.
  EXPECT_EQ(init_copy_dim(&one, 0), nullptr);
  EXPECT_EQ(create_reverse_dim(0), nullptr);
  EXPECT_EQ(create_binary_dim(0), nullptr);
  EXPECT_EQ(create_dim_from_list_perm(nullptr), nullptr);
  free_dimension(nullptr);  // accepted
}

// Unlike the other constructors, init_dim accepts zero axes. The rank is then 1, the empty
// product, and the only position is 0, for which LineFromCoord needs no coordinates.
TEST_F(DimensionTest, InitDimWithoutAxesHasRankOne) {
  dimension *d = init_dim(nullptr, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->size, 0u);
  EXPECT_EQ(d->rank, 1u);
  EXPECT_EQ(LineFromCoord(nullptr, d), 0);
  free_dimension(d);
}

TEST_F(DimensionTest, InitDimAdoptsTheArrayAndCopiesDoNot) {
  // The array has to come from malloc because init_dim keeps the pointer and free_dimension later
  // releases it with the shape. After the call it must not be freed separately.
  auto *values = static_cast<size_t *>(std::malloc(2 * sizeof(size_t)));
  values[0] = 2;
  values[1] = 3;
  dimension *adopted = init_dim(values, 2);
  EXPECT_EQ(adopted->perm, values);
  EXPECT_EQ(adopted->rank, 6u);

  dimension *copy = init_copy_dim(values, 2);
  dimension *clone = clone_dim(adopted);
  EXPECT_NE(copy->perm, values);
  EXPECT_NE(clone->perm, values);
  values[0] = 9;  // writing the adopted array changes only the adopting dimension
  EXPECT_EQ(extents_of(copy), (Extents{2, 3}));
  EXPECT_EQ(extents_of(clone), (Extents{2, 3}));
  EXPECT_EQ(copy->rank, 6u);
  EXPECT_EQ(clone->rank, 6u);

  free_dimension(adopted);  // releases `values` as well
  free_dimension(copy);
  free_dimension(clone);
}

// The reverse shape holds the axis numbers in descending order, so it contains a 0 and its rank is
// 0. The binary shape has extent 2 on each axis, giving 2 * 2 * 2 = 8.
TEST_F(DimensionTest, ReverseAndBinaryShapes) {
  dimension *reverse = create_reverse_dim(3);
  EXPECT_EQ(extents_of(reverse), (Extents{2, 1, 0}));
  EXPECT_EQ(reverse->rank, 0u);
  dimension *binary = create_binary_dim(3);
  EXPECT_EQ(extents_of(binary), (Extents{2, 2, 2}));
  EXPECT_EQ(binary->rank, 8u);
  free_dimension(reverse);
  free_dimension(binary);
}

// The pairs are chosen so that no single field is enough: {2, 3} and {3, 2} share size and rank,
// {6} and {2, 3} share only the rank, and {2, 0} and {3, 0} agree in all but one extent. Each pair
// is compared in both directions.
TEST_F(DimensionTest, EqualityComparesSizeRankAndEveryExtent) {
  struct Case {
    Extents a, b;
    bool equal;
  } const cases[] = {
      {{2, 3}, {3, 2}, false},       {{6}, {2, 3}, false},    {{2, 3}, {2, 3}, true},
      {{2, 3, 4}, {2, 3, 5}, false}, {{2, 0}, {3, 0}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.a) + " vs " + ::testing::PrintToString(c.b));
    dimension *a = dim_of(c.a);
    dimension *b = dim_of(c.b);
    EXPECT_EQ(is_equal_dim(a, b), c.equal);
    EXPECT_EQ(is_equal_dim(b, a), c.equal);
    free_dimension(a);
    free_dimension(b);
  }
}

TEST_F(DimensionTest, EqualityReadsTheCachedRank) {
  dimension *a = dim_of({2, 3});
  dimension *b = dim_of({2, 3});
  b->rank = 7;  // a stale cache makes otherwise equal shapes differ
  EXPECT_FALSE(is_equal_dim(a, b));
  // Recomputing the rank makes the shapes equal again; code that changes extents must do this
  // before it compares.
  updateRankDim(b);
  EXPECT_TRUE(is_equal_dim(a, b));
  free_dimension(a);
  free_dimension(b);
}

// ---- linear order ----

TEST_P(EndianTest, MappingIsABijectionWithTheLayoutStrides) {
  // Each position must give coordinates inside the extents that no earlier position gave. With as
  // many positions as there are tuples, every tuple is then reached exactly once.
  const Extents shapes[] = {{2, 3, 4}, {5}, {1, 1}, {3, 1, 2, 2}, {4, 3}};
  for (const Extents &e : shapes) {
    SCOPED_TRACE(::testing::PrintToString(e));
    dimension *d = dim_of(e);
    const Extents stride = strides_of(e, GetParam());
    std::set<Extents> seen;
    Extents coords(e.size());
    for (size_t lin = 0; lin < d->rank; ++lin) {
      vCoordFromLin(coords.data(), static_cast<int64_t>(lin), d);
      // The position is rebuilt from independent strides. For {2, 3, 4} with the last axis
      // fastest, coordinates {1, 1, 1} give 12 + 4 + 1 = 17.
      size_t expect_lin = 0;
      for (size_t k = 0; k < e.size(); ++k) {
        ASSERT_LT(coords[k], e[k]) << "axis " << k << " position " << lin;
        expect_lin += coords[k] * stride[k];
      }
      EXPECT_EQ(expect_lin, lin);
      EXPECT_EQ(LineFromCoord(coords.data(), d), static_cast<int64_t>(lin));
      EXPECT_TRUE(seen.insert(coords).second) << "position " << lin;
      // CoordFromLin returns a new array that the caller frees, while vCoordFromLin fills one
      // supplied by the caller; both must agree.
      size_t *fresh = CoordFromLin(static_cast<int64_t>(lin), d);
      EXPECT_EQ(0, std::memcmp(fresh, coords.data(), e.size() * sizeof(size_t)));
      std::free(fresh);
    }
    free_dimension(d);
  }
}

TEST_P(EndianTest, PositionsBeyondTheRankOverflowIntoTheSlowestAxis) {
  dimension *d = dim_of({2, 3});
  size_t coords[2];
  // The shape has only 6 positions. The slowest axis is not reduced by its extent, so 7 becomes 2
  // * 3 + 1 with the last axis fastest and 1 + 3 * 2 with the first, and LineFromCoord still leads
  // back to 7. Callers must check the range themselves.
  vCoordFromLin(coords, 7, d);
  if (GetParam()) {
    EXPECT_EQ(coords[0], 2u);  // slowest axis past its extent of 2
    EXPECT_EQ(coords[1], 1u);
  } else {
    EXPECT_EQ(coords[0], 1u);
    EXPECT_EQ(coords[1], 3u);  // slowest axis past its extent of 3
  }
  EXPECT_EQ(LineFromCoord(coords, d), 7);
  free_dimension(d);

  dimension *line = dim_of({4});
  size_t one;
  vCoordFromLin(&one, 9, line);  // with one axis the coordinate is the position itself
  EXPECT_EQ(one, 9u);
  free_dimension(line);
}

TEST_P(EndianTest, ZeroExtentGivesNoDivisionByZero) {
  dimension *d = dim_of({2, 0, 3});
  // The 99s show that all three coordinates are written. The extent of 0 would be a divisor in a
  // plain remainder calculation, and it also makes the stride of any slower axis 0.
  size_t coords[3] = {99, 99, 99};
  vCoordFromLin(coords, 0, d);
  EXPECT_EQ(coords[0], 0u);
  EXPECT_EQ(coords[1], 0u);
  EXPECT_EQ(coords[2], 0u);
  free_dimension(d);
}

// Bool() supplies false and true, so every EndianTest case runs once per layout.
INSTANTIATE_TEST_SUITE_P(BothOrders, EndianTest, ::testing::Bool(), endian_name);

TEST_F(DimensionTest, WorkedExamplesOfBothOrders) {
  struct Case {
    bool endian;
    Extents extents;
    int64_t lin;
    Extents coords;
  } const cases[] = {
      {true, {2, 3, 4}, 17, {1, 1, 1}}, {false, {2, 3, 4}, 17, {1, 2, 2}},
      {true, {2, 3}, 0, {0, 0}},        {true, {2, 3}, 1, {0, 1}},
      {true, {2, 3}, 2, {0, 2}},        {false, {2, 3}, 0, {0, 0}},
      {false, {2, 3}, 1, {1, 0}},       {false, {2, 3}, 2, {0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE((c.endian ? "endian true, " : "endian false, ") + std::to_string(c.lin));
    // The layout flag is global and is read by the mapping calls, so it is set before them; the
    // fixture restores it. With the first axis fastest, position 17 in {2, 3, 4} is 1 + 2 * 2 + 2
    // * 6, hence {1, 2, 2}.
    endian = c.endian;
    dimension *d = dim_of(c.extents);
    Extents got(c.extents.size());
    vCoordFromLin(got.data(), c.lin, d);
    EXPECT_EQ(got, c.coords);
    EXPECT_EQ(LineFromCoord(c.coords.data(), d), c.lin);
    free_dimension(d);
  }
}

// ---- extent chain ----

TEST_F(DimensionTest, ChainCollectsExtentsInOrder) {
  // An empty chain is a null head. The append takes the head's address because the first cell has
  // to be stored there.
  list_perm *head = nullptr;
  for (size_t v : {3, 4, 5}) append_in_list_perm(&head, v);
  size_t expect_index = 0;
  for (const list_perm *cell = head; cell != nullptr; cell = cell->next, ++expect_index) {
    EXPECT_EQ(cell->index, expect_index);
    EXPECT_EQ(cell->value, expect_index + 3);
  }
  EXPECT_EQ(expect_index, 3u);

  // The shape gets its own copy of the values, so chain and shape are released separately.
  dimension *d = create_dim_from_list_perm(head);
  EXPECT_EQ(extents_of(d), (Extents{3, 4, 5}));
  EXPECT_EQ(d->rank, 60u);
  EXPECT_EQ(head->value, 3u);  // the chain is untouched
  free_dimension(d);
  free_list_perm_in_dim(head);
  free_list_perm_in_dim(nullptr);
}

// ---- cutting shapes ----

TEST_F(DimensionTest, CutsKeepTheRightAxesOrYieldNull) {
  using Cut = dimension *(*)(const dimension *, size_t);
  // For the plain names the argument a is the number of axes kept, for the minus names the number
  // removed. Keeping 2 of {2, 3, 4} at the head, or removing 1 from its tail end, both give {2,
  // 3}.
  struct Case {
    const char *name;
    Cut cut;
    bool view;
    size_t a;
    bool null;
    Extents expect;
    size_t offset;  // where a view's extents start in the source
  } const cases[] = {
      {"sub_copy_dim_head", sub_copy_dim_head, false, 2, false, {2, 3}, 0},
      {"sub_copy_dim_tail", sub_copy_dim_tail, false, 2, false, {3, 4}, 1},
      {"sub_copy_minus_dim_head", sub_copy_minus_dim_head, false, 1, false, {2, 3}, 0},
      {"sub_copy_minus_dim_tail", sub_copy_minus_dim_tail, false, 1, false, {3, 4}, 1},
      {"sub_copy_minus_dim_head", sub_copy_minus_dim_head, false, 0, false, {2, 3, 4}, 0},
      {"sub_copy_minus_dim_tail", sub_copy_minus_dim_tail, false, 0, false, {2, 3, 4}, 0},
      {"sub_dim_head", sub_dim_head, true, 1, false, {2}, 0},
      {"sub_dim_tail", sub_dim_tail, true, 1, false, {4}, 2},
      {"sub_minus_dim_head", sub_minus_dim_head, true, 2, false, {2}, 0},
      {"sub_minus_dim_tail", sub_minus_dim_tail, true, 2, false, {4}, 2},
      {"sub_minus_dim_tail", sub_minus_dim_tail, true, 0, false, {2, 3, 4}, 0},
      // keeping 0 axes, or cutting at or past the axis count, gives nothing
      {"sub_copy_dim_head", sub_copy_dim_head, false, 0, true, {}, 0},
      {"sub_copy_dim_tail", sub_copy_dim_tail, false, 0, true, {}, 0},
      {"sub_dim_head", sub_dim_head, true, 0, true, {}, 0},
      {"sub_dim_tail", sub_dim_tail, true, 0, true, {}, 0},
  };
  dimension *d = dim_of({2, 3, 4});
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " a=" + std::to_string(c.a));
    dimension *r = c.cut(d, c.a);
    if (c.null) {
      EXPECT_EQ(r, nullptr);
      continue;
    }
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(extents_of(r), c.expect);
    size_t rank = 1;
    for (size_t e : c.expect) rank *= e;
    EXPECT_EQ(r->rank, rank);
    if (c.view) {
      EXPECT_EQ(r->perm, d->perm + c.offset);
      // A view's perm points into the source's array, so only the struct is freed. Calling
      // free_dimension on it would also release memory that belongs to the source.
      std::free(r);
    } else {
      EXPECT_NE(r->perm, d->perm);
      free_dimension(r);
    }
  }
  const Cut all[] = {sub_copy_dim_head,       sub_copy_dim_tail, sub_copy_minus_dim_head,
                     sub_copy_minus_dim_tail, sub_dim_head,      sub_dim_tail,
                     sub_minus_dim_head,      sub_minus_dim_tail};
  for (size_t i = 0; i < std::size(all); ++i) {
    SCOPED_TRACE("cut " + std::to_string(i));
    // With a = 3, the axis count, even the functions that keep a axes return null instead of the
    // whole shape. A full copy comes from the minus variants with 0.
    EXPECT_EQ(all[i](d, 3), nullptr);
    EXPECT_EQ(all[i](d, 4), nullptr);
  }
  EXPECT_EQ(extents_of(d), (Extents{2, 3, 4}));
  free_dimension(d);
}

TEST_F(DimensionTest, ViewReadsAndWritesTheSource) {
  dimension *d = dim_of({2, 3, 4});
  dimension *tail = sub_dim_tail(d, 1);
  EXPECT_EQ(tail->perm[0], 4u);
  // Source and view share the extents, so a write through either is seen by the other. Such a
  // write updates neither rank, and a view must not be read after its source is freed.
  d->perm[2] = 5;
  EXPECT_EQ(tail->perm[0], 5u);
  dimension *head = sub_minus_dim_head(d, 1);
  head->perm[0] = 7;
  EXPECT_EQ(d->perm[0], 7u);
  std::free(tail);
  std::free(head);
  free_dimension(d);
}

// ---- joining and combining ----

TEST_F(DimensionTest, AddJoinsExtentsAndLeavesOperands) {
  using Join = void (*)(dimension **, const dimension *, const dimension *);
  // Both functions must meet the same contract: a new shape holding the first operand's extents,
  // then the second's, with rank 6 * 4 = 24. The operands stay with the caller, who frees all
  // three.
  for (Join join : {add_dimension, add_copy_dimension}) {
    dimension *a = dim_of({2, 3});
    dimension *b = dim_of({4});
    dimension *out = nullptr;
    join(&out, a, b);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(extents_of(out), (Extents{2, 3, 4}));
    EXPECT_EQ(out->rank, 24u);
    EXPECT_EQ(extents_of(a), (Extents{2, 3}));
    EXPECT_EQ(extents_of(b), (Extents{4}));
    free_dimension(out);
    free_dimension(a);
    free_dimension(b);
  }
}

TEST_F(DimensionTest, AddWithAShapeWithoutAxes) {
  dimension *none = init_dim(nullptr, 0);
  dimension *b = dim_of({4, 5});
  for (bool none_first : {true, false}) {
    // Starts out non-null to show that the old pointer is overwritten without being freed; b is
    // still needed in the next round. The result is a new shape even when its extents equal b's.
    dimension *out = b;  // overwritten
    add_dimension(&out, none_first ? none : b, none_first ? b : none);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out, b);
    EXPECT_EQ(extents_of(out), (Extents{4, 5}));
    EXPECT_EQ(out->rank, 20u);
    free_dimension(out);
  }
  dimension *out = b;
  add_dimension(&out, none, none);  // no axes at all: no dimension, as for every constructor
  EXPECT_EQ(out, nullptr);
  free_dimension(none);
  free_dimension(b);
}

// The result has as many axes as the shorter operand. From {2, 5} and {3, 4, 7} come min(2, 3) = 2
// and min(5, 4) = 4, and the 7 is dropped.
TEST_F(DimensionTest, MinCopyTakesTheSmallerExtentOnCommonAxes) {
  struct Case {
    Extents a, b, expect;
  } const cases[] = {
      {{2, 5}, {3, 4, 7}, {2, 4}}, {{3, 4, 7}, {2, 5}, {2, 4}}, {{3, 3}, {3, 1}, {3, 1}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.a) + " vs " + ::testing::PrintToString(c.b));
    dimension *a = dim_of(c.a);
    dimension *b = dim_of(c.b);
    dimension *out = nullptr;
    min_copy_dimension(&out, a, b);
    ASSERT_NE(out, nullptr);
    EXPECT_NE(out, a);
    EXPECT_NE(out, b);
    EXPECT_EQ(extents_of(out), c.expect);
    size_t rank = 1;
    for (size_t e : c.expect) rank *= e;
    EXPECT_EQ(out->rank, rank);
    EXPECT_EQ(extents_of(a), c.a);
    free_dimension(out);
    free_dimension(a);
    free_dimension(b);
  }
}

// The result is one of the operands, not a new shape: the one with fewer axes, or a when the
// counts match. Only with equal counts are the smaller extents taken, and they are written into a,
// so {2, 5} becomes {2, 4}. With {2, 5} and {3} the answer is {3} as it stands, not 2.
TEST_F(DimensionTest, MinDimensionReturnsAnOperand) {
  struct Case {
    Extents a, b;
    bool takes_b;
    Extents expect;
  } const cases[] = {
      {{2, 5}, {3}, true, {3}},
      {{2, 5}, {3, 4}, false, {2, 4}},
      {{3}, {2, 5}, false, {3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.a) + " vs " + ::testing::PrintToString(c.b));
    dimension *a = dim_of(c.a);
    dimension *b = dim_of(c.b);
    a->rank = b->rank = 999;  // the chosen operand's rank is recomputed
    dimension *out = nullptr;
    min_dimension(&out, a, b);
    EXPECT_EQ(out, c.takes_b ? b : a);
    EXPECT_EQ(extents_of(out), c.expect);
    size_t rank = 1;
    for (size_t e : c.expect) rank *= e;
    EXPECT_EQ(out->rank, rank);
    EXPECT_EQ(extents_of(b), c.b);
    // Frees only the operands, since out points to one of them.
    free_dimension(a);
    free_dimension(b);
  }
}

// ---- splitting one axis ----

TEST_F(DimensionTest, SplitDividesOneAxisOrWritesNothing) {
  struct Case {
    size_t axis, count;
    bool writes;
    Extents rest, part;
  } const cases[] = {
      {0, 1, true, {3, 3}, {1, 3}}, {0, 0, true, {4, 3}, {0, 3}}, {1, 2, true, {4, 1}, {4, 2}},
      {0, 4, false, {}, {}},        {0, 5, false, {}, {}},        {2, 1, false, {}, {}},
  };
  dimension *d = dim_of({4, 3});
  for (const Case &c : cases) {
    SCOPED_TRACE("axis " + std::to_string(c.axis) + " count " + std::to_string(c.count));
    // Pointing the outputs at local objects makes an untouched output recognisable, which
    // uninitialised pointers would not allow. These objects must not be passed to free_dimension.
    dimension sentinel1{}, sentinel2{};
    dimension *out1 = &sentinel1, *out2 = &sentinel2;
    split_dim_part(d, &out1, &out2, c.axis, c.count);
    if (!c.writes) {
      EXPECT_EQ(out1, &sentinel1);
      EXPECT_EQ(out2, &sentinel2);
      continue;
    }
    ASSERT_NE(out1, &sentinel1);
    ASSERT_NE(out2, &sentinel2);
    EXPECT_EQ(extents_of(out1), c.rest);
    EXPECT_EQ(extents_of(out2), c.part);
    EXPECT_EQ(out1->rank, c.rest[0] * c.rest[1]);
    EXPECT_EQ(out2->rank, c.part[0] * c.part[1]);
    free_dimension(out1);
    free_dimension(out2);
  }
  EXPECT_EQ(extents_of(d), (Extents{4, 3}));
  free_dimension(d);
}

// ---- growing the slowest axis ----

TEST_P(EndianTest, IncrementGrowsTheSlowestAxisWithoutTouchingRank) {
  dimension *d = dim_of({3, 2});
  // The slowest axis is the first one when the last is fastest, and the last one otherwise. The
  // rank stays 6 although the extents now multiply to 8 or 9, so the caller has to run
  // updateRankDim.
  increment_dim_var(d);
  EXPECT_EQ(extents_of(d), GetParam() ? (Extents{4, 2}) : (Extents{3, 3}));
  EXPECT_EQ(d->rank, 6u);
  decrement_dim_var(d);
  EXPECT_EQ(extents_of(d), (Extents{3, 2}));
  EXPECT_EQ(d->rank, 6u);
  free_dimension(d);
}

TEST_P(EndianTest, GrowingKeepsEveryElementAtItsPosition) {
  dimension *d = dim_of({3, 2, 2});
  dimension *grown = clone_dim(d);
  increment_dim_var(grown);
  updateRankDim(grown);
  // The rank of 12 grows by one slice of the slowest axis: 12 / 3 = 4 gives 16, or 12 / 2 = 6
  // gives 18.
  EXPECT_EQ(grown->rank, d->rank + d->rank / (GetParam() ? 3 : 2));
  Extents coords(3);
  for (size_t lin = 0; lin < d->rank; ++lin) {
    vCoordFromLin(coords.data(), static_cast<int64_t>(lin), d);
    // No stride depends on the slowest axis's own extent, so existing elements need not move when
    // the shape grows.
    EXPECT_EQ(LineFromCoord(coords.data(), grown), static_cast<int64_t>(lin));
  }
  free_dimension(d);
  free_dimension(grown);
}

TEST_F(DimensionTest, GrowingADimensionWithoutAxesChangesNothing) {
  dimension *d = init_dim(nullptr, 0);
  for (bool e : {true, false}) {
    // Which axis is slowest depends on the flag, so both settings are tried. With no axis to
    // change, each call reports its name on standard error and leaves size and rank alone.
    endian = e;
    ::testing::internal::CaptureStderr();
    increment_dim_var(d);
    decrement_dim_var(d);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("increment_dim_var"), std::string::npos);
    EXPECT_NE(err.find("decrement_dim_var"), std::string::npos);
    EXPECT_EQ(d->size, 0u);
    EXPECT_EQ(d->rank, 1u);
  }
  free_dimension(d);
}

// ---- printing ----

void print_dim_tr(const void *d) {
  printDebug_dimension(static_cast<const dimension *>(d), "dim_tr");
}

// The given name appears in both labels, and each extent is followed by a comma, the last one too.
TEST_F(DimensionTest, PrintDebugDimensionText) {
  dimension *d = dim_of({2, 3});
  EXPECT_EQ(capture_stdout_of(print_dim_tr, d),
            "(dim_tr)->size = 2 | (dim_tr)->rank = 6 \n[ 2, 3,] \n");
  free_dimension(d);
}

TEST_F(DimensionTest, SprintDimensionReplacesTheBufferAndCountsTheZero) {
  struct Case {
    Extents extents;
    std::string text;
  } const cases[] = {
      {{2, 3}, "dim->size=2 / dim->rank=6 \n[ 2, 3,]\n"},
      {{SIZE_MAX}, "dim->size=1 / dim->rank=18446744073709551615 \n[ 18446744073709551615,]\n"},
      {{10, 0, 7}, "dim->size=3 / dim->rank=0 \n[ 10, 0, 7,]\n"},
  };
  char *buf = static_cast<char *>(std::malloc(4));  // released by the first call
  std::strcpy(buf, "old");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    dimension *d = dim_of(c.extents);
    // The old buffer is released and replaced, so buf must be null or come from malloc. The
    // returned count includes the terminating zero, hence size() + 1 below.
    const size_t bytes = sprint_dimension(&buf, d);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(bytes, c.text.size() + 1);
    EXPECT_EQ(std::string(buf), c.text);
    free_dimension(d);
  }
  std::free(buf);

  char *fresh = nullptr;
  dimension *d = dim_of({2, 3});
  // The text is 36 characters long, plus the zero. A null buffer is accepted as a starting value.
  EXPECT_EQ(sprint_dimension(&fresh, d), 37u);
  std::free(fresh);
  free_dimension(d);
}

// ---- size_t arrays ----

TEST(SizeArrays, SubArrayCopiesTheShiftedRange) {
  const size_t src[] = {10, 11, 12, 13, 14, 15};
  size_t dst[4] = {0, 0, 0, 0};
  // Writes dst[i] = src[i + shift] for i from the first bound up to, but not including, the
  // second: here src[3] and src[4] go to dst[0] and dst[1].
  subArray(dst, src, 0, 2, 3);  // cut out axes 3 and 4 of a tuple
  EXPECT_EQ((Extents(dst, dst + 4)), (Extents{13, 14, 0, 0}));
  subArray(dst, src, 2, 4, 1);
  EXPECT_EQ((Extents(dst, dst + 4)), (Extents{13, 14, 13, 14}));
  subArray(dst, src, 1, 1, 0);  // an empty range writes nothing
  EXPECT_EQ(dst[1], 14u);
}

TEST(SizeArrays, ConcatArrayJoinsTwoRanges) {
  const size_t a[] = {1, 2, 3};
  const size_t b[] = {7, 8, 9};
  size_t dst[6] = {0, 0, 0, 0, 0, 0};
  concatArray(dst, a, b, 0, 0, 3, 0, 2);
  EXPECT_EQ((Extents(dst, dst + 6)), (Extents{1, 2, 3, 7, 8, 0}));
  size_t dst2[6] = {0, 0, 0, 0, 0, 0};
  // The numbers are the start in dst, then the half-open ranges of a and b. Here a[1] and a[2] go
  // to dst[2] and dst[3], b[2] follows at dst[4], and the other elements keep their zeros.
  concatArray(dst2, a, b, 2, 1, 3, 2, 3);
  EXPECT_EQ((Extents(dst2, dst2 + 6)), (Extents{0, 0, 2, 3, 9, 0}));
}

// Fixes the length at 3, so it must be given an array of at least three elements.
void print_three(const void *values) {
  printArraySzt(static_cast<const size_t *>(values), 3, "coords");
}

TEST(SizeArrays, PrintArrayText) {
  const size_t values[] = {4, 0, 12};
  EXPECT_EQ(capture_stdout_of(print_three, values),
            "======== coords ======= size: 3\n[0 : 4 ] [1 : 0 ] [2 : 12 ] \n");
}

}  // namespace
