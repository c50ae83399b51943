// Transpose and permute of tensors, under both linear orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "neurons/tensor/transpose.h"

namespace {

using Extents = std::vector<size_t>;

// Checks that transpose and permute move every element to the right place, for float and double
// and under both values of the global `endian`. The trait binds an element type to its C
// functions; the fixture builds tensors of known values, runs an operation with its standard
// output captured, and keeps what it creates or gets back for release at teardown. Most expected
// positions come from `position_of`, which reads `endian` at the time of the call, so a test sets
// `endian` first and keeps it until its comparisons are done.
template <typename C>
struct Member;
template <>
struct Member<float> {
  using Tensor = tensor_TYPE_FLOAT;
  static constexpr auto create = CREATE_TENSOR_TYPE_FLOAT;
  static constexpr auto release = free_tensor_TYPE_FLOAT;
  static constexpr auto transpose = transpose_notOpt_tensor_TYPE_FLOAT;
  static constexpr auto permute = permute_notOpt_tensor_TYPE_FLOAT;
};
template <>
struct Member<double> {
  using Tensor = tensor_TYPE_DOUBLE;
  static constexpr auto create = CREATE_TENSOR_TYPE_DOUBLE;
  static constexpr auto release = free_tensor_TYPE_DOUBLE;
  static constexpr auto transpose = transpose_notOpt_tensor_TYPE_DOUBLE;
  static constexpr auto permute = permute_notOpt_tensor_TYPE_DOUBLE;
};

// Linear position of a coordinate tuple, from the layout's strides (independent of the library's
// mapping): the last axis fastest when `endian` is true, the first otherwise.
size_t position_of(const Extents &coords, const Extents &extents) {
  size_t pos = 0, stride = 1;
  const size_t n = extents.size();
  for (size_t step = 0; step < n; ++step) {
    // For extents {2, 3} and coordinates {1, 0}, `endian` true takes axis 1 first, so axis 0 has
    // stride 3 and the position is 3; false takes axis 0 first and gives 1.
    const size_t k = endian ? n - 1 - step : step;
    pos += coords[k] * stride;
    stride *= extents[k];
  }
  return pos;
}

// Every coordinate tuple of a shape, in lexicographic order.
std::vector<Extents> all_coords(const Extents &extents) {
  std::vector<Extents> out;
  Extents c(extents.size(), 0);
  // Counts like an odometer: the last coordinate goes up, and one that reaches its extent returns
  // to 0 and carries to the left. A carry out of axis 0 ends the walk. Each extent must be at
  // least 1; an empty shape gives one empty tuple.
  for (;;) {
    out.push_back(c);
    size_t k = extents.size();
    while (k > 0 && ++c[k - 1] == extents[k - 1]) c[--k] = 0;
    if (k == 0) return out;
  }
}

template <typename C>
class TransposeTest : public ::testing::Test {
 protected:
  using M = Member<C>;
  using Tensor = typename M::Tensor;

  void SetUp() override { saved_endian_ = endian; }
  void TearDown() override {
    // Runs even when a fatal assertion ended the test early, so `endian` does not leak into the
    // next test and the tensors are still released.
    endian = saved_endian_;
    for (Tensor *t : owned_) M::release(t);
  }

  // A tensor whose element at linear position i holds i + 1.
  Tensor *counting(const Extents &extents) {
    Tensor *t = M::create(init_copy_dim(extents.data(), extents.size()));
    // Counting from 1 makes every element distinct and none zero, so an element left at zero
    // cannot pass for a moved one.
    for (size_t i = 0; i < t->dim->rank; ++i) t->x[i] = static_cast<C>(i + 1);
    owned_.push_back(t);
    return t;
  }
  Tensor *own(Tensor *t) {
    // A refused operation returns null, which is passed on to the test but not kept for release.
    if (t != nullptr) owned_.push_back(t);
    return t;
  }
  // Runs an operation with standard output captured; the text goes to *printed.
  template <typename Op>
  Tensor *quietly(Op op, std::string *printed = nullptr) {
    // Text still buffered from before must go out now, or it would be counted as the operation's
    // output.
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    Tensor *t = op();
    // The operation's own text must leave the C buffer before the capture is read and ended.
    std::fflush(stdout);
    const std::string text = ::testing::internal::GetCapturedStdout();
    if (printed != nullptr) *printed = text;
    return own(t);
  }
  // `order` is taken by value because the permutation record points into its storage, which has to
  // last through the call.
  Tensor *permuted(const Tensor *t, Extents order) {
    permutation_TYPE_SIZE_T p{order.size(), 0, order.data()};
    return quietly([&] { return M::permute(t, &p); });
  }
  Tensor *transposed(const Tensor *t) {
    return quietly([&] { return M::transpose(t); });
  }

  // result(c') = t(c) with c'_j = c_(order_j), for every element.
  void expect_axes_moved(const Tensor *t, const Tensor *result, const Extents &order) {
    const Extents from(t->dim->perm, t->dim->perm + t->dim->size);
    Extents to;
    // Result axis j has the length of source axis order[j]: {2, 3, 4} with order {2, 0, 1} gives
    // {4, 2, 3}.
    for (size_t axis : order) to.push_back(from[axis]);
    // A fatal assertion here leaves only this helper; the calling test goes on.
    ASSERT_EQ(Extents(result->dim->perm, result->dim->perm + result->dim->size), to);
    ASSERT_EQ(result->dim->rank, t->dim->rank);
    for (const Extents &c : all_coords(from)) {
      Extents moved;
      for (size_t axis : order) moved.push_back(c[axis]);
      ASSERT_EQ(result->x[position_of(moved, to)], t->x[position_of(c, from)])
          << ::testing::PrintToString(c);
    }
  }

 private:
  bool saved_endian_ = true;
  std::vector<Tensor *> owned_;
};

using Elements = ::testing::Types<float, double>;
TYPED_TEST_SUITE(TransposeTest, Elements);

TYPED_TEST(TransposeTest, MatrixTransposeAndItsPrintedShape) {
  endian = true;
  auto *t = this->counting({2, 3});
  std::string printed;
  auto *tr = this->quietly([&] { return TestFixture::M::transpose(t); }, &printed);
  EXPECT_EQ(printed, "(dim_tr)->size = 2 | (dim_tr)->rank = 6 \n[ 3, 2,] \n");
  ASSERT_NE(tr, nullptr);
  EXPECT_EQ(Extents(tr->dim->perm, tr->dim->perm + 2), (Extents{3, 2}));
  // The source rows are 1 2 3 and 4 5 6; reading them column by column gives the rows of the 3 by
  // 2 result.
  const std::vector<TypeParam> expect = {1, 4, 2, 5, 3, 6};  // 0 3 1 4 2 5, counted from 1
  EXPECT_EQ(0, std::memcmp(tr->x, expect.data(), expect.size() * sizeof(TypeParam)));
}

TYPED_TEST(TransposeTest, EveryAxisOrderUnderBothLayouts) {
  // The shapes include an axis of length one and repeated lengths, where a wrong order can still
  // give the right shape and only the elements tell.
  const Extents shapes[] = {{2, 3}, {2, 3, 4}, {3, 1, 2}, {2, 2, 3, 2}};
  for (bool e : {true, false}) {
    endian = e;
    for (const Extents &shape : shapes) {
      SCOPED_TRACE(std::string(e ? "endian true " : "endian false ") +
                   ::testing::PrintToString(shape));
      auto *t = this->counting(shape);
      Extents order(shape.size());
      // `next_permutation` reaches every order only from the sorted one; four axes give 24 orders.
      std::iota(order.begin(), order.end(), 0);
      do {
        SCOPED_TRACE(::testing::PrintToString(order));
        auto *r = this->permuted(t, order);
        ASSERT_NE(r, nullptr);
        this->expect_axes_moved(t, r, order);
      } while (std::next_permutation(order.begin(), order.end()));

      Extents reversed(shape.size());
      // Filling through reverse iterators gives {2, 1, 0} for three axes, so transpose is held to
      // the same rule as a permute by the reversed order.
      std::iota(reversed.rbegin(), reversed.rend(), 0);
      auto *tr = this->transposed(t);
      this->expect_axes_moved(t, tr, reversed);
    }
  }
}

TYPED_TEST(TransposeTest, TransposingTwiceAndTheIdentityGiveTheTensorBack) {
  for (bool e : {true, false}) {
    endian = e;
    SCOPED_TRACE(e);
    auto *t = this->counting({2, 3, 4});
    auto *back = this->transposed(this->transposed(t));
    ASSERT_TRUE(is_equal_dim(back->dim, t->dim));
    EXPECT_EQ(0, std::memcmp(back->x, t->x, t->dim->rank * sizeof(TypeParam)));
    auto *same = this->permuted(t, {0, 1, 2});
    ASSERT_TRUE(is_equal_dim(same->dim, t->dim));
    EXPECT_EQ(0, std::memcmp(same->x, t->x, t->dim->rank * sizeof(TypeParam)));
    // The identity order must also return an array of its own, not the source's.
    EXPECT_NE(same->x, t->x);
  }
}

TYPED_TEST(TransposeTest, PermuteByTwoZeroOne) {
  endian = true;
  auto *t = this->counting({2, 3, 4});
  auto *r = this->permuted(t, {2, 0, 1});
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Extents(r->dim->perm, r->dim->perm + 3), (Extents{4, 2, 3}));
  for (const Extents &c : all_coords({2, 3, 4})) {
    const Extents moved = {c[2], c[0], c[1]};
    // Here the library's own mapping gives the positions. The element at (1, 0, 2), position 14,
    // moves to (2, 1, 0), position 2*6 + 1*3 = 15.
    EXPECT_EQ(r->x[LineFromCoord(moved.data(), r->dim)], t->x[LineFromCoord(c.data(), t->dim)]);
  }
}

TYPED_TEST(TransposeTest, OneAxisIsCopiedUnchanged) {
  auto *t = this->counting({5});
  for (auto *r : {this->transposed(t), this->permuted(t, {0})}) {
    ASSERT_TRUE(is_equal_dim(r->dim, t->dim));
    EXPECT_EQ(0, std::memcmp(r->x, t->x, 5 * sizeof(TypeParam)));
  }
}

TYPED_TEST(TransposeTest, NoAxisTensorIsCopied) {
  // With no axes the rank is the empty product, 1, so there is exactly one element to set and
  // copy.
  auto *t = this->own(TestFixture::M::create(init_dim(nullptr, 0)));
  t->x[0] = static_cast<TypeParam>(7.5);
  std::string printed;
  auto *r = this->quietly([&] { return TestFixture::M::transpose(t); }, &printed);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->dim->size, 0u);
  EXPECT_EQ(r->dim->rank, 1u);
  EXPECT_EQ(r->x[0], static_cast<TypeParam>(7.5));
  EXPECT_EQ(printed, "(dim_tr)->size = 0 | (dim_tr)->rank = 1 \n[] \n");
}

TYPED_TEST(TransposeTest, BadAxisOrdersAreRefused) {
  auto *t = this->counting({2, 3, 4});
  // Each order breaks a rule for three axes: exactly three entries, no repeats, each below 3.
  struct Case {
    const char *why;
    Extents order;
  } const cases[] = {
      {"too short", {1, 0}},
      {"too long", {0, 1, 2, 3}},
      {"repeated axis", {0, 0, 1}},
      {"axis out of range", {0, 3, 1}},
      {"far out of range", {0, 1, 1000000}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    Extents order = c.order;
    permutation_TYPE_SIZE_T p{order.size(), 0, order.data()};
    std::string printed;
    ::testing::internal::CaptureStderr();
    auto *r = this->quietly([&] { return TestFixture::M::permute(t, &p); }, &printed);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, nullptr);
    // A refusal prints nothing to standard output, and its one line on standard error names the
    // function.
    EXPECT_EQ(printed, "");
    EXPECT_NE(err.find("permute_notOpt_tensor_TYPE_"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  ::testing::internal::CaptureStderr();
  auto *r = this->quietly([&] { return TestFixture::M::permute(t, nullptr); });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
