// Tensor views: sub-tensors checked against coordinates, and splits writing through to the source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "neurons/neurons.h"
#include "testing/endian_guard.h"

namespace {

// Checks the sub-tensor and split functions for float and double, under both values of the global
// `endian` where the layout matters. The trait binds an element type to its C functions, and a
// table in the fixture lets one loop drive all the sub-tensor variants. Source tensors hold their
// own linear positions, so a value read from a result tells where in the source it came from.
// Results differ in what they own, so each kind has its own way of being released, and views are
// released before the tensor they point into.
template <typename T>
struct views_api;

template <>
struct views_api<float> {
  using tensor = tensor_TYPE_FLOAT;
  static constexpr auto create = CREATE_TENSOR_TYPE_FLOAT;
  static constexpr auto release = free_tensor_TYPE_FLOAT;
  static constexpr auto head = sub_tensor_head_TYPE_FLOAT;
  static constexpr auto tail = sub_tensor_tail_TYPE_FLOAT;
  static constexpr auto minus_head = sub_minus_tensor_head_TYPE_FLOAT;
  static constexpr auto minus_tail = sub_minus_tensor_tail_TYPE_FLOAT;
  static constexpr auto copy_head = sub_copy_tensor_head_TYPE_FLOAT;
  static constexpr auto copy_tail = sub_copy_tensor_tail_TYPE_FLOAT;
  static constexpr auto copy_minus_head = sub_copy_minus_tensor_head_TYPE_FLOAT;
  static constexpr auto copy_minus_tail = sub_copy_minus_tensor_tail_TYPE_FLOAT;
  static constexpr auto split = split_tensor_TYPE_FLOAT;
  static constexpr auto split_copy = split_copy_tensor_TYPE_FLOAT;
};

template <>
struct views_api<double> {
  using tensor = tensor_TYPE_DOUBLE;
  static constexpr auto create = CREATE_TENSOR_TYPE_DOUBLE;
  static constexpr auto release = free_tensor_TYPE_DOUBLE;
  static constexpr auto head = sub_tensor_head_TYPE_DOUBLE;
  static constexpr auto tail = sub_tensor_tail_TYPE_DOUBLE;
  static constexpr auto minus_head = sub_minus_tensor_head_TYPE_DOUBLE;
  static constexpr auto minus_tail = sub_minus_tensor_tail_TYPE_DOUBLE;
  static constexpr auto copy_head = sub_copy_tensor_head_TYPE_DOUBLE;
  static constexpr auto copy_tail = sub_copy_tensor_tail_TYPE_DOUBLE;
  static constexpr auto copy_minus_head = sub_copy_minus_tensor_head_TYPE_DOUBLE;
  static constexpr auto copy_minus_tail = sub_copy_minus_tensor_tail_TYPE_DOUBLE;
  static constexpr auto split = split_tensor_TYPE_DOUBLE;
  static constexpr auto split_copy = split_copy_tensor_TYPE_DOUBLE;
};

template <typename T>
class TensorViews : public ::testing::Test {
 protected:
  using api = views_api<T>;
  using tensor = typename api::tensor;
  using sub_fn = tensor *(*)(const tensor *, size_t, size_t);

  // A tensor of the given extents holding 0, 1, 2, ... in linear order.
  static tensor *counting(std::vector<size_t> extents) {
    tensor *t = api::create(init_copy_dim(extents.data(), extents.size()));
    for (size_t i = 0; i < t->dim->rank; ++i) t->x[i] = static_cast<T>(i);
    return t;
  }
  // A sub-tensor with a shape view: its own elements, its own record, a record for the shape.
  static void release_shape_view(tensor *r) {
    // `perm` is left alone because it points into the source's extents, which the source still
    // uses.
    std::free(r->x);
    std::free(r->dim);
    std::free(r);
  }
  // The reverse of a shape view: the shape belongs to the view but `x` points into the source's
  // elements, so `x` must not be freed here.
  static void release_split_view(tensor *v) {
    free_dimension(v->dim);
    std::free(v);
  }
  // Copies the elements in linear order, so what a test expects depends on `endian`.
  static std::vector<T> elements(const tensor *t) { return {t->x, t->x + t->dim->rank}; }

  // The eight sub-tensors: whether the kept axes lead, whether a counts the fixed axes, whether
  // the result's shape is a view of the source's extents.
  struct variant {
    const char *name;
    // All the variants share this signature: the source, an axis count a, and the linear index b
    // of the fixed part.
    sub_fn fn;
    bool kept_leads;
    // On three axes, a = 1 keeps one axis when this is false and two when it is true.
    bool minus;
    bool shape_view;
  };
  static std::vector<variant> variants() {
    return {{"head", api::head, true, false, true},
            {"tail", api::tail, false, false, true},
            {"minus_head", api::minus_head, true, true, true},
            {"minus_tail", api::minus_tail, false, true, true},
            {"copy_head", api::copy_head, true, false, false},
            {"copy_tail", api::copy_tail, false, false, false},
            {"copy_minus_head", api::copy_minus_head, true, true, false},
            {"copy_minus_tail", api::copy_minus_tail, false, true, false}};
  }
  // The release must match what the variant allocated: a copy owns its shape as well, a shape view
  // only the record for it.
  static void release(const variant &v, tensor *r) {
    if (v.shape_view)
      release_shape_view(r);
    else
      api::release(r);
  }

 private:
  neurons_testing::EndianGuard saved_endian_;
};

using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(TensorViews, ElementTypes);

TYPED_TEST(TensorViews, RowsAndColumnsOfATwoByThreeUnderBothOrders) {
  using api = typename TestFixture::api;
  struct row {
    bool order;
    std::vector<TypeParam> column2;  // copy_head(t, 1, 2)
    std::vector<TypeParam> row1;     // copy_tail(t, 1, 1)
  };
  // With `endian` true the rows are 0 1 2 and 3 4 5, so column 2 is {2, 5}. With false, element
  // (i, j) is i + 2j, so column 2 is {4, 5} and row 1 is {1, 3, 5}.
  const row rows[] = {{true, {2, 5}, {3, 4, 5}}, {false, {4, 5}, {1, 3, 5}}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.order ? "endian true" : "endian false");
    endian = r.order;
    auto *t = TestFixture::counting({2, 3});
    // Keeps the first axis and fixes the other at index 2, which leaves one axis of length 2.
    auto *column = api::copy_head(t, 1, 2);
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->dim->size, 1u);
    EXPECT_EQ(column->dim->perm[0], 2u);
    EXPECT_EQ(TestFixture::elements(column), r.column2);
    auto *row1 = api::copy_tail(t, 1, 1);
    ASSERT_NE(row1, nullptr);
    EXPECT_EQ(row1->dim->perm[0], 3u);
    EXPECT_EQ(TestFixture::elements(row1), r.row1);
    // on two axes, fixing the last one is the same cut whichever count names it
    auto *minus = api::copy_minus_head(t, 1, 2);
    EXPECT_EQ(TestFixture::elements(minus), r.column2);
    EXPECT_EQ(api::copy_head(t, 1, 3), nullptr);  // column 3 does not exist
    for (auto *x : {column, row1, minus}) api::release(x);
    api::release(t);
  }
}

// Every sub-tensor element against the source element at the coordinates it stands for: the kept
// part's coordinates of j joined with the fixed part's coordinates of b.
TYPED_TEST(TensorViews, EveryVariantPicksTheElementAtItsCoordinates) {
  const std::vector<size_t> extents = {2, 3, 4};
  const size_t s = extents.size();
  for (bool order : {true, false}) {
    endian = order;
    auto *t = TestFixture::counting(extents);
    for (const auto &v : TestFixture::variants()) {
      // Stops short of 0 and s, so both the kept and the fixed part have at least one axis.
      for (size_t a = 1; a < s; ++a) {
        // For minus_tail with a = 1 on {2, 3, 4}, two axes are kept, starting at axis 1: the kept
        // part is {3, 4} and the fixed part {2}.
        const size_t kept = v.minus ? s - a : a;
        const size_t kept_from = v.kept_leads ? 0 : s - kept;
        const size_t fixed_from = v.kept_leads ? kept : 0;
        const size_t fixed_axes = s - kept;
        dimension *kept_dim = init_copy_dim(extents.data() + kept_from, kept);
        dimension *fixed_dim = init_copy_dim(extents.data() + fixed_from, fixed_axes);
        // Goes one past the last index of the fixed part on purpose: that b must give null, and
        // there is then nothing to release.
        for (size_t b = 0; b <= fixed_dim->rank; ++b) {
          SCOPED_TRACE(testing::Message()
                       << v.name << " endian=" << order << " a=" << a << " b=" << b);
          auto *r = v.fn(t, a, b);
          if (b == fixed_dim->rank) {
            EXPECT_EQ(r, nullptr);
            continue;
          }
          ASSERT_NE(r, nullptr);
          ASSERT_TRUE(is_equal_dim(r->dim, kept_dim));
          if (v.shape_view) {
            // Compares addresses, not lengths: the view's shape must be the source's own extents,
            // starting at the first kept axis.
            EXPECT_EQ(r->dim->perm, t->dim->perm + kept_from);
          }
          std::vector<size_t> coords(s), kc(kept), fc(fixed_axes);
          // b stays the same for the whole result, so its coordinates are worked out once, outside
          // the loop over j.
          vCoordFromLin(fc.data(), static_cast<int64_t>(b), fixed_dim);
          for (size_t j = 0; j < kept_dim->rank; ++j) {
            vCoordFromLin(kc.data(), static_cast<int64_t>(j), kept_dim);
            for (size_t k = 0; k < kept; ++k) coords[kept_from + k] = kc[k];
            for (size_t k = 0; k < fixed_axes; ++k) coords[fixed_from + k] = fc[k];
            // For tail with a = 1, b = 4 and j = 2 under `endian` true, the fixed part is (1, 1)
            // and the kept part (2), so the source position is 12 + 4 + 2 = 18.
            EXPECT_EQ(r->x[j], t->x[LineFromCoord(coords.data(), t->dim)]) << "j=" << j;
          }
          // the result owns its elements: none of them lies in the source's array
          EXPECT_TRUE(r->x + kept_dim->rank <= t->x || r->x >= t->x + t->dim->rank);
          TestFixture::release(v, r);
        }
        free_dimension(kept_dim);
        free_dimension(fixed_dim);
      }
    }
    // Comes after every result is released, since the shape views point into this tensor's
    // extents.
    TestFixture::api::release(t);
  }
}

TYPED_TEST(TensorViews, AxisCountsThatLeaveAPartEmptyGiveNull) {
  auto *t = TestFixture::counting({2, 3, 4});
  auto *line = TestFixture::counting({5});
  for (const auto &v : TestFixture::variants()) {
    SCOPED_TRACE(v.name);
    // A count of 0 leaves one part without axes, a count of 3 the other; which one is kept depends
    // on the variant. A count of 7 is more than the tensor has.
    EXPECT_EQ(v.fn(t, 0, 0), nullptr);
    EXPECT_EQ(v.fn(t, 3, 0), nullptr);
    EXPECT_EQ(v.fn(t, 7, 0), nullptr);
    EXPECT_EQ(v.fn(line, 1, 0), nullptr);  // one axis cannot be divided
  }
  TestFixture::api::release(t);
  TestFixture::api::release(line);
}

TYPED_TEST(TensorViews, SplitViewsWriteThroughToTheSource) {
  using api = typename TestFixture::api;
  endian = true;
  auto *t = TestFixture::counting({3, 2});
  typename TestFixture::tensor *out1 = nullptr, *out2 = nullptr;
  // The last a = 1 entries of axis 0 go to the second part and the first 3 - 1 = 2 to the first.
  // Axis 0 is the slowest here, so each part is one unbroken run of the source.
  api::split(t, &out1, &out2, 0, 1);
  ASSERT_NE(out1, nullptr);
  ASSERT_NE(out2, nullptr);
  EXPECT_EQ(out1->dim->perm[0], 2u);
  EXPECT_EQ(out1->dim->perm[1], 2u);
  EXPECT_EQ(out2->dim->perm[0], 1u);
  EXPECT_EQ(out2->dim->perm[1], 2u);
  EXPECT_EQ(TestFixture::elements(out1), (std::vector<TypeParam>{0, 1, 2, 3}));
  EXPECT_EQ(TestFixture::elements(out2), (std::vector<TypeParam>{4, 5}));
  out1->x[3] = 30;
  // The first part covers 2 * 2 = 4 elements, so the second begins at source position 4.
  out2->x[0] = 40;
  EXPECT_EQ(t->x[3], 30);
  EXPECT_EQ(t->x[4], 40);
  // Only the views go; the source's elements stay, as the copying split below reads them.
  TestFixture::release_split_view(out1);
  TestFixture::release_split_view(out2);

  api::split_copy(t, &out1, &out2, 0, 1);
  // The 40 written through the earlier view is in the source and so in the copy; the 7 written
  // next must stay in the copy alone.
  EXPECT_EQ(TestFixture::elements(out2), (std::vector<TypeParam>{40, 5}));
  out2->x[0] = 7;
  EXPECT_EQ(t->x[4], 40);
  api::release(out1);
  api::release(out2);
  api::release(t);
}

// Along the slowest axis the two parts are the blocks below e_k - a and at or above it.
TYPED_TEST(TensorViews, SplitAlongTheSlowestAxisGivesTheTwoBlocks) {
  using api = typename TestFixture::api;
  for (bool order : {true, false}) {
    SCOPED_TRACE(order ? "endian true" : "endian false");
    endian = order;
    const std::vector<size_t> extents =
        order ? std::vector<size_t>{4, 2, 3} : std::vector<size_t>{2, 3, 4};
    // The slowest axis is the first when `endian` is true and the last otherwise. The extents are
    // swapped to match, so the split axis has length 4 both times and the parts 3 and 1.
    const size_t k = order ? 0 : 2;
    auto *t = TestFixture::counting(extents);
    typename TestFixture::tensor *out1 = nullptr, *out2 = nullptr;
    api::split(t, &out1, &out2, k, 1);
    ASSERT_NE(out1, nullptr);
    ASSERT_NE(out2, nullptr);
    EXPECT_EQ(out1->dim->perm[k], 3u);
    EXPECT_EQ(out2->dim->perm[k], 1u);
    std::vector<size_t> c(3);
    for (size_t i = 0; i < t->dim->rank; ++i) {
      vCoordFromLin(c.data(), static_cast<int64_t>(i), t->dim);
      const bool in_second = c[k] >= 3;
      const auto *part = in_second ? out2 : out1;
      // The second part counts from 0 along the split axis. With `endian` true, i = 18 is (3, 0,
      // 0), which becomes (0, 0, 0) in the second part.
      if (in_second) c[k] -= 3;
      EXPECT_EQ(part->x[LineFromCoord(c.data(), part->dim)], t->x[i]) << "i=" << i;
    }
    TestFixture::release_split_view(out1);
    TestFixture::release_split_view(out2);
    api::release(t);
  }
}

TYPED_TEST(TensorViews, OutOfRangeSplitsLeaveBothHandlesUnchanged) {
  using api = typename TestFixture::api;
  auto *t = TestFixture::counting({3, 2});
  // Real tensors serve as marks, so a handle overwritten with anything, null included, is noticed.
  auto *mark1 = TestFixture::counting({1});
  auto *mark2 = TestFixture::counting({1});
  struct arg {
    size_t k, a;
  };
  // On a 3 by 2 tensor: a equal to the axis length, which would leave the first part empty, a
  // beyond it, and axes that do not exist.
  for (const arg &x : {arg{0, 3}, arg{1, 2}, arg{1, 9}, arg{2, 0}, arg{5, 1}}) {
    SCOPED_TRACE(testing::Message() << "k=" << x.k << " a=" << x.a);
    auto *out1 = mark1, *out2 = mark2;
    api::split(t, &out1, &out2, x.k, x.a);
    EXPECT_EQ(out1, mark1);
    EXPECT_EQ(out2, mark2);
    api::split_copy(t, &out1, &out2, x.k, x.a);
    EXPECT_EQ(out1, mark1);
    EXPECT_EQ(out2, mark2);
  }
  // The splits leave the marks alone, so each tensor is released once, here.
  for (auto *x : {t, mark1, mark2}) api::release(x);
}

}  // namespace
