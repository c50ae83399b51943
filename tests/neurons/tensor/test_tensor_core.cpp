// Tensor core: creation, re-creation on a change of shape, views, copies and random filling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "neurons/neurons.h"
#include "testing/shapes.h"

namespace {

using neurons_testing::dim_of;

// Declared without a body, so a test instantiated for an element type with no specialization below
// fails to compile.
template <typename T>
struct tensor_api;

// Binds the float functions to common names as compile-time function pointers, so one typed test
// body can call either element type's set. A name added here is needed in the double
// specialization too, because each test is built for both.
template <>
struct tensor_api<float> {
  using tensor = tensor_TYPE_FLOAT;
  static constexpr auto create = CREATE_TENSOR_TYPE_FLOAT;
  static constexpr auto recreate = _RECREATE_TENSOR_IF_NOT_THE_SAME_DIM_OR_NULL_TYPE_FLOAT;
  static constexpr auto head = init_tensor_head_TYPE_FLOAT;
  static constexpr auto tail = init_tensor_tail_TYPE_FLOAT;
  static constexpr auto copy_head = init_copy_tensor_head_TYPE_FLOAT;
  static constexpr auto copy_tail = init_copy_tensor_tail_TYPE_FLOAT;
  static constexpr auto from_copied_dim = CREATE_TENSOR_FROM_CPY_DIM_TYPE_FLOAT;
  static constexpr auto clone = CLONE_TENSOR_TYPE_FLOAT;
  static constexpr auto copy = copy_tensor_TYPE_FLOAT;
  static constexpr auto release = free_tensor_TYPE_FLOAT;
  static constexpr auto random = init_random_x_TYPE_FLOAT;
};

template <>
struct tensor_api<double> {
  using tensor = tensor_TYPE_DOUBLE;
  static constexpr auto create = CREATE_TENSOR_TYPE_DOUBLE;
  static constexpr auto recreate = _RECREATE_TENSOR_IF_NOT_THE_SAME_DIM_OR_NULL_TYPE_DOUBLE;
  static constexpr auto head = init_tensor_head_TYPE_DOUBLE;
  static constexpr auto tail = init_tensor_tail_TYPE_DOUBLE;
  static constexpr auto copy_head = init_copy_tensor_head_TYPE_DOUBLE;
  static constexpr auto copy_tail = init_copy_tensor_tail_TYPE_DOUBLE;
  static constexpr auto from_copied_dim = CREATE_TENSOR_FROM_CPY_DIM_TYPE_DOUBLE;
  static constexpr auto clone = CLONE_TENSOR_TYPE_DOUBLE;
  static constexpr auto copy = copy_tensor_TYPE_DOUBLE;
  static constexpr auto release = free_tensor_TYPE_DOUBLE;
  static constexpr auto random = init_random_x_TYPE_DOUBLE;
};

template <typename T>
class TensorCore : public ::testing::Test {
 protected:
  using api = tensor_api<T>;
  using tensor = typename api::tensor;

  // A tensor of the given extents holding 0, 1, 2, ... in linear order.
  tensor *counting(std::vector<size_t> extents) {
    // After creation dim->rank is the number of elements, not the number of axes. Each value
    // equals its own linear offset, so a test can read from a value where it came from.
    tensor *t = api::create(dim_of(extents));
    for (size_t i = 0; i < t->dim->rank; ++i) t->x[i] = static_cast<T>(i);
    return t;
  }
  // Views own their dimension and record only.
  static void release_view(tensor *v) {
    // x is left alone because it points into the source's array, which the source's own release
    // frees.
    free_dimension(v->dim);
    std::free(v);
  }
};

using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(TensorCore, ElementTypes);

TYPED_TEST(TensorCore, CreateAdoptsTheDimensionAndRecomputesItsRank) {
  // The test frees neither this array nor the dimension built on it; releasing the tensor is the
  // only cleanup.
  size_t *extents = static_cast<size_t *>(std::malloc(2 * sizeof(size_t)));
  extents[0] = 2;
  extents[1] = 3;
  dimension *d = init_dim(extents, 2);
  d->rank = 999;  // a stale cache must not size the array
  auto *t = TestFixture::api::create(d);
  EXPECT_EQ(t->dim, d);
  // 2 * 3 = 6 replaces the 999 planted above.
  EXPECT_EQ(t->dim->rank, 6u);
  TestFixture::api::release(t);
  EXPECT_EQ(TestFixture::api::create(nullptr), nullptr);
}

TYPED_TEST(TensorCore, RecreateKeepsAnEqualShapeAndReplacesAnyOther) {
  using api = typename TestFixture::api;
  // Starting from null covers the creating branch; the calls after it cover keeping and replacing.
  typename TestFixture::tensor *handle = nullptr;
  api::recreate(&handle, dim_of({2, 3}));
  ASSERT_NE(handle, nullptr);
  for (size_t i = 0; i < 6; ++i) handle->x[i] = static_cast<TypeParam>(i + 1);
  auto *kept = handle;

  api::recreate(&handle, dim_of({2, 3}));  // same shape: same record, same values
  EXPECT_EQ(handle, kept);
  EXPECT_EQ(handle->x[5], static_cast<TypeParam>(6));

  api::recreate(&handle, dim_of({3, 2}));  // same count, other shape: a new tensor
  // The extents are checked rather than the address, since a new record may land at the address of
  // a freed one.
  EXPECT_EQ(handle->dim->perm[0], 3u);
  EXPECT_EQ(handle->dim->perm[1], 2u);
  api::release(handle);
}

TYPED_TEST(TensorCore, ViewsShareTheSourceAndCopiesDoNot) {
  using api = typename TestFixture::api;
  auto *src = this->counting({2, 3});

  auto *tail = api::tail(src, dim_of({2}));
  ASSERT_NE(tail, nullptr);
  // A tail of 2 out of 6 elements starts at offset 6 - 2 = 4, and counting() stored 4 there.
  EXPECT_EQ(tail->x[0], 4);
  EXPECT_EQ(tail->x[1], 5);
  tail->x[1] = 50;
  EXPECT_EQ(src->x[5], 50);

  auto *head = api::head(src, dim_of({4}));
  EXPECT_EQ(head->x, src->x);

  auto *copy = api::copy_head(src, dim_of({4}));
  // The write through the tail hit element 5 only, so the first four still hold 0 to 3.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(copy->x[i], static_cast<TypeParam>(i));
  copy->x[0] = 42;
  EXPECT_EQ(src->x[0], 0);

  auto *copy_tail = api::copy_tail(src, dim_of({2}));
  EXPECT_EQ(copy_tail->x[0], 4);
  // The copied tail is taken after the write through the view, so it holds 50 and not the original
  // 5.
  EXPECT_EQ(copy_tail->x[1], 50);

  TestFixture::release_view(tail);
  TestFixture::release_view(head);
  api::release(copy);
  api::release(copy_tail);
  api::release(src);
}

TYPED_TEST(TensorCore, APartLargerThanItsSourceIsRefused) {
  using api = typename TestFixture::api;
  auto *src = this->counting({3});
  // One element more than the source's 3 is already too many. The head case below asks for 2 * 2 =
  // 4, so the extents' product counts, not a single extent.
  EXPECT_EQ(api::tail(src, dim_of({4})), nullptr);
  EXPECT_EQ(api::head(src, dim_of({2, 2})), nullptr);
  EXPECT_EQ(api::copy_tail(src, dim_of({4})), nullptr);
  EXPECT_EQ(api::copy_head(src, dim_of({5})), nullptr);
  api::release(src);
}

TYPED_TEST(TensorCore, CopyComparesRanksNotShapes) {
  using api = typename TestFixture::api;
  auto *src = this->counting({2, 3});
  auto *flat = api::create(dim_of({6}));
  auto *four = this->counting({4});
  auto *six = this->counting({6});
  // [2, 3] and [6] both hold 6 elements, so the copy goes ahead and returns 0.
  EXPECT_EQ(api::copy(flat, src), 0);
  EXPECT_EQ(std::memcmp(flat->x, src->x, 6 * sizeof(TypeParam)), 0);

  // 7 differs from the 0 that six starts with, so a partial copy in either direction would show in
  // the first element.
  four->x[0] = 7;
  // For these unequal sizes the result is the destination's count minus the source's: 6 - 4 = 2
  // here, 4 - 6 = -2 below.
  EXPECT_EQ(api::copy(six, four), 2);  // [4] into [6]: nothing copied
  EXPECT_EQ(six->x[0], 0);
  EXPECT_EQ(api::copy(four, six), -2);  // [6] into [4]
  EXPECT_EQ(four->x[0], 7);
  EXPECT_EQ(api::copy(nullptr, six), -1);
  EXPECT_EQ(api::copy(six, nullptr), -1);
  for (auto *t : {src, flat, four, six}) api::release(t);
}

TYPED_TEST(TensorCore, CloneAndCopiedDimensionAreIndependent) {
  using api = typename TestFixture::api;
  EXPECT_EQ(api::clone(nullptr), nullptr);
  auto *src = this->counting({2, 2});
  auto *clone = api::clone(src);
  EXPECT_NE(clone->dim, src->dim);
  EXPECT_TRUE(is_equal_dim(clone->dim, src->dim));
  EXPECT_EQ(std::memcmp(clone->x, src->x, 4 * sizeof(TypeParam)), 0);
  clone->x[0] = 9;
  EXPECT_EQ(src->x[0], 0);

  dimension *d = dim_of({3, 5});
  d->rank = 1;  // stale cache: the new array must still hold 15 elements
  auto *fresh = api::from_copied_dim(d);
  EXPECT_NE(fresh->dim, d);
  EXPECT_EQ(fresh->dim->rank, 15u);
  for (size_t i = 0; i < 15; ++i) fresh->x[i] = 0;  // ASan catches an undersized array
  free_dimension(d);
  for (auto *t : {src, clone, fresh}) api::release(t);
  // Releasing null must do nothing.
  api::release(nullptr);
}

TYPED_TEST(TensorCore, RandomFillLiesOnTheGrid) {
  using api = typename TestFixture::api;
  auto *t = api::create(dim_of({1000}));
  api::random(t, 0, 1, 5000);
  for (size_t i = 0; i < 1000; ++i) {
    const TypeParam v = t->x[i];
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 1);
    // Values are multiples of 1/5000, so scaling by 5000 must land near a whole number. Rounding
    // in a float just below 1, around 6e-8, grows to about 3e-4 here, well inside the tolerance of
    // 1e-2.
    const double k = static_cast<double>(v) * 5000.0;
    ASSERT_NEAR(k, std::round(k), 1e-2) << "element " << i;
  }
  // With a grid of one step the remainder is always 0, so every element is the lower bound.
  api::random(t, static_cast<TypeParam>(-0.5), static_cast<TypeParam>(0.5), 1);
  for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(t->x[i], static_cast<TypeParam>(-0.5));
  api::random(t, 0, 1, 0);  // refused: no division by zero, values kept
  EXPECT_EQ(t->x[0], static_cast<TypeParam>(-0.5));
  api::release(t);
}

TYPED_TEST(TensorCore, RandomFillFollowsTheSharedSequence) {
  using api = typename TestFixture::api;
  auto *t = api::create(dim_of({8}));
  std::srand(1234);
  std::vector<int> draws;
  for (int i = 0; i < 8; ++i) draws.push_back(std::rand());
  // Seeding has to come after the draws above, which advanced the generator; it restarts the
  // sequence so the fill sees the same eight numbers, one per element in linear order.
  neurons_seed(1234);
  api::random(t, 2, 4, 100);
  for (size_t i = 0; i < 8; ++i) {
    // A draw of 1237 leaves 37, giving 37 * 2 / 100 + 2 = 2.74. The comparison is exact, so the
    // expression must multiply before dividing, all in the element type; another order could round
    // differently.
    const TypeParam m = static_cast<TypeParam>(draws[i] % 100);
    EXPECT_EQ(t->x[i], m * (TypeParam(4) - TypeParam(2)) / TypeParam(100) + TypeParam(2));
  }
  api::release(t);
}

}  // namespace
