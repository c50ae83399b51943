// Outer products, contractions and the scalar product on the calling thread: the stride versions
// against the plain summation loop bit for bit, the coordinate versions against both, every
// vector path of the kernels against the plain loop, handle reuse and the argument contract.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tensor/detail/kernels_impl.h"
#include "neurons/neurons.h"
#include "testing/endian_guard.h"
#include "testing/shapes.h"

namespace {

// Packed copies for the kernels compiled into this test.
struct test_scratch {
  template <typename T>
  static T *get(uint64_t count) {
    return static_cast<T *>(std::malloc(count * sizeof(T)));
  }
  static void put(void *block) { std::free(block); }
};

template <typename T>
struct api;

#define TEST_PRODUCT_API(S, C)                                                  \
  template <>                                                                   \
  struct api<C> {                                                               \
    using tensor = tensor_TYPE_##S;                                             \
    static constexpr auto create = CREATE_TENSOR_TYPE_##S;                      \
    static constexpr auto release = free_tensor_TYPE_##S;                       \
    static constexpr auto prod = tensorProd_TYPE_##S;                           \
    static constexpr auto prod_coord = tensorProdNotOpt_TYPE_##S;               \
    static constexpr auto contract = tensorContractnProd_TYPE_##S;              \
    static constexpr auto contract_coord = tensorContractnProdNotOpt_TYPE_##S;  \
    static constexpr auto contract_thread = tensorContractnProdThread_TYPE_##S; \
    static constexpr auto contract_thread_2d = tensorContractnPro2dThread_TYPE_##S; \
    static constexpr auto prod_thread = tensorProdThread_TYPE_##S;              \
    static constexpr auto scalar_dep = scalarProduct_dep_contractProd_TYPE_##S; \
    static constexpr auto scalar0 = scalarProduct_0_TYPE_##S;                   \
    static constexpr const char *suffix = #S;                                   \
  };
NEURONS_TENSOR_TYPES(TEST_PRODUCT_API)
#undef TEST_PRODUCT_API

using neurons_testing::dim_of;
using neurons_testing::extents_of;
using neurons_testing::fill_random;

template <typename T>
typename api<T>::tensor *random_tensor(const std::vector<size_t> &extents, unsigned seed) {
  auto *t = api<T>::create(dim_of(extents));
  fill_random(t->x, t->dim->rank, seed);
  return t;
}

template <typename T>
bool same_bits(const T *a, const T *b, size_t count) {
  return std::memcmp(a, b, count * sizeof(T)) == 0;
}

size_t product_of(const std::vector<size_t> &e, size_t from, size_t to) {
  size_t r = 1;
  for (size_t i = from; i < to; ++i) r *= e[i];
  return r;
}

// The plain loop: every element summed from 0 over j in increasing order, multiply then add.
template <typename T>
std::vector<T> reference_contraction(const T *a, const T *b, size_t m, size_t n, size_t k,
                                     bool last_fastest) {
  std::vector<T> r(m * n);
  for (size_t i = 0; i < m * n; ++i) {
    const size_t ai = last_fastest ? i / n : i % m;
    const size_t bi = last_fastest ? i % n : i / m;
    T sum = 0;
    for (size_t j = 0; j < k; ++j) {
      const T p = last_fastest ? a[ai * k + j] * b[j * n + bi] : a[ai + j * m] * b[bi * k + j];
      sum = p + sum;
    }
    r[i] = sum;
  }
  return r;
}

struct contraction_case {
  std::vector<size_t> a;
  std::vector<size_t> b;
  uint64_t n;
};

// The shapes the system names, odd sizes no vector width divides, a result with more than one
// row tile, and sizes that take the packed path with several K blocks and column blocks.
const std::vector<contraction_case> kContractions = {
    {{2, 3}, {3, 4}, 1},        {{2, 3, 4}, {3, 4, 5}, 2}, {{5}, {5, 2}, 1},
    {{3}, {3, 4}, 1},           {{2, 3}, {3}, 1},          {{7, 13}, {13, 29}, 1},
    {{3, 5, 7}, {5, 7, 19}, 2}, {{25}, {25, 24}, 1},       {{4}, {4, 24}, 1},
    {{1}, {1, 17}, 1},          {{37, 300}, {300, 71}, 1}, {{13, 270}, {270, 530}, 1},
};

std::string describe(const contraction_case &c, bool e) {
  std::string s = "[";
  for (size_t x : c.a) s += std::to_string(x) + ",";
  s += "] x [";
  for (size_t x : c.b) s += std::to_string(x) + ",";
  return s + "] n=" + std::to_string(c.n) + " endian=" + (e ? "true" : "false");
}

template <typename T>
class Products : public ::testing::Test {
 protected:
  using A = api<T>;
  using tensor = typename A::tensor;

 private:
  neurons_testing::EndianGuard saved_endian_;
};

using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(Products, ElementTypes);

TYPED_TEST(Products, ContractionMatchesPlainLoopBitForBit) {
  using T = TypeParam;
  using A = api<T>;
  unsigned seed = 1;
  for (const bool e : {true, false}) {
    endian = e;
    for (const auto &c : kContractions) {
      SCOPED_TRACE(describe(c, e));
      auto *a = random_tensor<T>(c.a, seed++);
      auto *b = random_tensor<T>(c.b, seed++);
      const size_t p = c.a.size();
      const size_t m = product_of(c.a, 0, p - c.n);
      const size_t k = product_of(c.a, p - c.n, p);
      const size_t n = product_of(c.b, c.n, c.b.size());
      const auto expected = reference_contraction(a->x, b->x, m, n, k, e);

      typename A::tensor *r = nullptr;
      A::contract(&r, a, b, c.n);
      ASSERT_NE(r, nullptr);
      std::vector<size_t> shape(c.a.begin(), c.a.end() - c.n);
      shape.insert(shape.end(), c.b.begin() + c.n, c.b.end());
      EXPECT_EQ(extents_of(r->dim), shape);
      ASSERT_EQ(r->dim->rank, m * n);
      EXPECT_TRUE(same_bits(r->x, expected.data(), m * n));

      if (m * n * k < 100000) {  // the coordinate walk is the slow reference
        typename A::tensor *rc = nullptr;
        A::contract_coord(&rc, a, b, c.n);
        ASSERT_NE(rc, nullptr);
        EXPECT_EQ(extents_of(rc->dim), shape);
        EXPECT_TRUE(same_bits(rc->x, expected.data(), m * n));
        A::release(rc);
      }
      A::release(r);
      A::release(b);
      A::release(a);
    }
  }
}

TYPED_TEST(Products, OuterProductMatchesPlainLoopInBothVersions) {
  using T = TypeParam;
  using A = api<T>;
  const std::vector<std::pair<std::vector<size_t>, std::vector<size_t>>> shapes = {
      {{2}, {3}}, {{2, 3}, {4}}, {{3}, {5, 7}}, {{25}, {24}}, {{1}, {2, 3}}, {{6, 1}, {33}}};
  unsigned seed = 100;
  for (const bool e : {true, false}) {
    endian = e;
    for (const auto &[sa, sb] : shapes) {
      auto *a = random_tensor<T>(sa, seed++);
      auto *b = random_tensor<T>(sb, seed++);
      const size_t ra = a->dim->rank, rb = b->dim->rank;
      std::vector<T> expected(ra * rb);
      for (size_t i = 0; i < ra; ++i)
        for (size_t j = 0; j < rb; ++j) expected[e ? i * rb + j : i + j * ra] = a->x[i] * b->x[j];
      std::vector<size_t> shape = sa;
      shape.insert(shape.end(), sb.begin(), sb.end());
      for (const auto prod : {A::prod, A::prod_coord}) {
        typename A::tensor *r = nullptr;
        prod(&r, a, b);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(extents_of(r->dim), shape);
        EXPECT_TRUE(same_bits(r->x, expected.data(), ra * rb));
        A::release(r);
      }
      A::release(b);
      A::release(a);
    }
  }
}

TYPED_TEST(Products, WorkedExamplesFollowTheLayout) {
  using T = TypeParam;
  using A = api<T>;
  auto *a = A::create(dim_of({2}));
  auto *b = A::create(dim_of({3}));
  const T av[] = {2, 3}, bv[] = {5, 7, 11};
  std::memcpy(a->x, av, sizeof av);
  std::memcpy(b->x, bv, sizeof bv);
  typename A::tensor *r = nullptr;
  endian = true;
  A::prod(&r, a, b);
  EXPECT_EQ(std::vector<T>(r->x, r->x + 6), (std::vector<T>{10, 14, 22, 15, 21, 33}));
  endian = false;
  A::prod(&r, a, b);
  EXPECT_EQ(std::vector<T>(r->x, r->x + 6), (std::vector<T>{10, 15, 14, 21, 22, 33}));
  A::release(r);
  A::release(b);
  A::release(a);

  // 1 2 / 3 4 against 5 6 / 7 8: 5 + 12 + 21 + 32, whatever the layout
  for (const bool e : {true, false}) {
    endian = e;
    auto *x = A::create(dim_of({2, 2}));
    auto *y = A::create(dim_of({2, 2}));
    auto *z = A::create(dim_of({4}));
    for (int i = 0; i < 4; ++i) {
      x->x[i] = static_cast<T>(i + 1);
      y->x[i] = static_cast<T>(i + 5);
      z->x[i] = static_cast<T>(i + 1);
    }
    EXPECT_EQ(A::scalar0(x, y), T(70));
    EXPECT_EQ(A::scalar0(z, y), T(0));  // different shapes
    for (uint64_t t : {1, 2, 5}) EXPECT_EQ(A::scalar_dep(x, y, t, A::contract_thread), T(70));
    // no worker runs with t = 0: the product is 0 instead of an unset element
    EXPECT_EQ(A::scalar_dep(x, y, 0, A::contract_thread), T(0));
    A::release(z);
    A::release(y);
    A::release(x);
  }
}

// The contraction handed to the scalar product receives an empty handle: one that makes its own
// result leaks nothing, and one that leaves the handle empty gives the product 0.
template <typename T>
struct handle_probe {
  using Tensor = typename api<T>::tensor;
  static inline bool handed_null = false;
  static inline int calls = 0;
  static void make_seven(Tensor **out, const Tensor *, const Tensor *, uint64_t, uint64_t) {
    ++calls;
    handed_null = *out == nullptr;
    *out = api<T>::create(dim_of({1, 1}));
    (*out)->x[0] = T(7);
  }
  static void leave_empty(Tensor **out, const Tensor *, const Tensor *, uint64_t, uint64_t) {
    ++calls;
    handed_null = *out == nullptr;
  }
};

TYPED_TEST(Products, ScalarProductHandsTheContractionAnEmptyHandle) {
  using T = TypeParam;
  using A = api<T>;
  using probe = handle_probe<T>;
  auto *x = A::create(dim_of({2, 2}));
  auto *y = A::create(dim_of({2, 2}));
  for (int i = 0; i < 4; ++i) x->x[i] = y->x[i] = T(1);
  probe::calls = 0;
  probe::handed_null = false;
  EXPECT_EQ(A::scalar_dep(x, y, 1, probe::make_seven), T(7));
  EXPECT_TRUE(probe::handed_null);
  probe::handed_null = false;
  EXPECT_EQ(A::scalar_dep(x, y, 1, probe::leave_empty), T(0));
  EXPECT_TRUE(probe::handed_null);
  EXPECT_EQ(probe::calls, 2);
  A::release(y);
  A::release(x);
}

TYPED_TEST(Products, ScalarProductSumsInLinearOrder) {
  using T = TypeParam;
  using A = api<T>;
  for (const bool e : {true, false}) {
    endian = e;
    auto *x = random_tensor<T>({3, 7, 5}, 7);
    auto *y = random_tensor<T>({3, 7, 5}, 8);
    T sum = 0;
    for (size_t i = 0; i < x->dim->rank; ++i) sum = x->x[i] * y->x[i] + sum;
    const T got = A::scalar0(x, y);
    EXPECT_TRUE(same_bits(&got, &sum, 1));
    A::release(y);
    A::release(x);
  }
}

TYPED_TEST(Products, ResultHandleIsReusedOrReplaced) {
  using T = TypeParam;
  using A = api<T>;
  auto *a = random_tensor<T>({2, 3}, 11);
  auto *b = random_tensor<T>({3, 4}, 12);
  auto *b2 = random_tensor<T>({3, 5}, 13);
  using contraction = void (*)(typename A::tensor **, const typename A::tensor *,
                               const typename A::tensor *, uint64_t);
  for (const contraction f :
       {static_cast<contraction>(A::contract), static_cast<contraction>(A::contract_coord)}) {
    typename A::tensor *r = nullptr;
    f(&r, a, b, 1);
    const std::vector<T> first(r->x, r->x + r->dim->rank);
    typename A::tensor *kept = r;
    // every element is overwritten on reuse
    for (size_t i = 0; i < r->dim->rank; ++i) r->x[i] = std::numeric_limits<T>::quiet_NaN();
    f(&r, a, b, 1);
    EXPECT_EQ(r, kept);
    EXPECT_TRUE(same_bits(r->x, first.data(), first.size()));
    f(&r, a, b2, 1);
    EXPECT_EQ(extents_of(r->dim), (std::vector<size_t>{2, 5}));
    const auto expected = reference_contraction(a->x, b2->x, 2, 5, 3, endian);
    EXPECT_TRUE(same_bits(r->x, expected.data(), 10));
    A::release(r);
  }
  A::release(b2);
  A::release(b);
  A::release(a);
}

TYPED_TEST(Products, OneElementOperandScalesTheOther) {
  using T = TypeParam;
  using A = api<T>;
  auto *s = A::create(dim_of({1}));
  s->x[0] = T(-2.5);
  auto *b = random_tensor<T>({2, 3}, 21);
  typename A::tensor *left = nullptr, *right = nullptr;
  A::prod(&left, s, b);
  A::prod_coord(&right, b, s);
  EXPECT_EQ(extents_of(left->dim), (std::vector<size_t>{1, 2, 3}));
  EXPECT_EQ(extents_of(right->dim), (std::vector<size_t>{2, 3, 1}));
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(left->x[i], T(-2.5) * b->x[i]);
    EXPECT_EQ(right->x[i], T(-2.5) * b->x[i]);
  }
  A::release(right);
  A::release(left);
  A::release(b);
  A::release(s);
}

// Outside the contract (n = 0, n above either operand's axes, or no axes left) nothing is written
// and one line on standard error names the operation.
TYPED_TEST(Products, ContractionOutsideItsContractLeavesTheHandle) {
  using T = TypeParam;
  using A = api<T>;
  auto *a = random_tensor<T>({2, 3}, 31);
  auto *b = random_tensor<T>({3}, 32);
  auto *held = random_tensor<T>({4}, 33);
  const std::vector<T> before(held->x, held->x + 4);
  struct named {
    const char *name;
    void (*f)(typename A::tensor **, const typename A::tensor *, const typename A::tensor *,
              uint64_t);
  };
  const named fs[] = {{"tensorContractnProd_TYPE_", A::contract},
                      {"tensorContractnProdNotOpt_TYPE_", A::contract_coord}};
  const struct {
    const typename A::tensor *x, *y;
    uint64_t n;
  } calls[] = {{a, b, 0}, {a, b, 2}, {a, b, 3}, {b, b, 1}, {b, a, 2}};
  for (const auto &f : fs) {
    for (const auto &c : calls) {
      SCOPED_TRACE(std::string(f.name) + " n=" + std::to_string(c.n));
      typename A::tensor *r = nullptr;
      typename A::tensor *h = held;
      ::testing::internal::CaptureStderr();
      f.f(&r, c.x, c.y, c.n);
      f.f(&h, c.x, c.y, c.n);
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(r, nullptr);
      EXPECT_EQ(h, held);
      EXPECT_TRUE(same_bits(held->x, before.data(), 4));
      EXPECT_NE(err.find(std::string(f.name) + A::suffix), std::string::npos) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    }
  }
  A::release(held);
  A::release(b);
  A::release(a);
}

// Operands that cannot be read, and results no array can hold: every product refuses with one
// line naming itself and the last error set, and leaves the handle as it was.
TYPED_TEST(Products, MissingOperandsAndOversizedResultsAreRefused) {
  using T = TypeParam;
  using A = api<T>;
  using tensor = typename A::tensor;
  auto *a = random_tensor<T>({2, 3}, 41);
  auto *b = random_tensor<T>({3, 2}, 42);
  // Each has no elements (a zero extent), but contracting their last and first axes leaves free
  // axes whose product passes 2^64.
  const size_t huge = size_t{1} << 40;
  auto *wide_a = A::create(dim_of({huge, huge, 0}));
  auto *wide_b = A::create(dim_of({0, huge, huge}));
  ASSERT_NE(wide_a, nullptr);
  ASSERT_EQ(wide_a->dim->rank, 0u);
  tensor none{};  // a record without a shape
  using call = std::function<void(tensor **, const tensor *, const tensor *)>;
  const struct {
    const char *name;
    bool contraction;
    call f;
  } fs[] = {
      {"tensorProd_TYPE_", false, [](tensor **o, const tensor *x, const tensor *y) { A::prod(o, x, y); }},
      {"tensorProdNotOpt_TYPE_", false,
       [](tensor **o, const tensor *x, const tensor *y) { A::prod_coord(o, x, y); }},
      {"tensorProdThread_TYPE_", false,
       [](tensor **o, const tensor *x, const tensor *y) { A::prod_thread(o, x, y, 2); }},
      {"tensorContractnProd_TYPE_", true,
       [](tensor **o, const tensor *x, const tensor *y) { A::contract(o, x, y, 1); }},
      {"tensorContractnProdNotOpt_TYPE_", true,
       [](tensor **o, const tensor *x, const tensor *y) { A::contract_coord(o, x, y, 1); }},
      {"tensorContractnProdThread_TYPE_", true,
       [](tensor **o, const tensor *x, const tensor *y) { A::contract_thread(o, x, y, 1, 2); }},
      {"tensorContractnPro2dThread_TYPE_", true,
       [](tensor **o, const tensor *x, const tensor *y) { A::contract_thread_2d(o, x, y, 1, 2); }}};
  const struct {
    const char *what;
    bool null_handle;
    const tensor *x, *y;
    bool contraction_only;
  } calls[] = {{"null first operand", false, nullptr, b, false},
               {"null second operand", false, a, nullptr, false},
               {"operand without a shape", false, &none, b, false},
               {"null handle", true, a, b, false},
               {"result past 2^64 elements", false, wide_a, wide_b, true}};
  for (const auto &f : fs) {
    for (const auto &c : calls) {
      if (c.contraction_only && !f.contraction) continue;
      SCOPED_TRACE(std::string(f.name) + ": " + c.what);
      tensor *r = nullptr;
      tensor **handle = c.null_handle ? nullptr : &r;
      ::testing::internal::CaptureStderr();
      f.f(handle, c.x, c.y);
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(r, nullptr);
      EXPECT_NE(std::string(neurons_last_error()).find(std::string(f.name) + A::suffix),
                std::string::npos)
          << neurons_last_error();
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
  }
  // Two operands whose outer product no array can hold (shapes only: the refusal reads no element).
  tensor long_a{}, long_b{};
  long_a.dim = dim_of({size_t{1} << 33});
  long_b.dim = dim_of({size_t{1} << 32});
  tensor *r = nullptr;
  ::testing::internal::CaptureStderr();
  A::prod(&r, &long_a, &long_b);
  A::prod_coord(&r, &long_a, &long_b);
  A::prod_thread(&r, &long_a, &long_b, 2);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << err;
  EXPECT_NE(err.find("too large"), std::string::npos) << err;
  free_dimension(long_b.dim);
  free_dimension(long_a.dim);
  A::release(wide_b);
  A::release(wide_a);
  A::release(b);
  A::release(a);
}

TYPED_TEST(Products, ExtentsPastAnArrayMakeNoTensor) {
  using A = api<TypeParam>;
  const size_t half = size_t{1} << 32;
  for (const std::vector<size_t> &e :
       {std::vector<size_t>{half, half}, {half, half, 3}, {3, half, half, 0, 1}}) {
    dimension *d = dim_of(e);
    const bool overflows = e.back() != 1;  // the last case has a zero extent: 0 elements
    if (!overflows) {
      auto *t = A::create(d);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->dim->rank, 0u);
      A::release(t);
      continue;
    }
    EXPECT_EQ(d->rank, SIZE_MAX);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(A::create(d), nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("more elements than an array can have"), std::string::npos) << err;
  }
}

// Unequal contracted extents: both versions sum over the common box with each operand's own
// extents (A read with its own row of 4), and stay inside the operands.
TYPED_TEST(Products, UnequalContractedExtentsStayInsideTheOperands) {
  using T = TypeParam;
  using A = api<T>;
  endian = true;
  auto *a = random_tensor<T>({2, 4}, 41);
  auto *b = random_tensor<T>({3, 5}, 42);
  typename A::tensor *rs = nullptr, *rc = nullptr;
  A::contract(&rs, a, b, 1);
  A::contract_coord(&rc, a, b, 1);
  EXPECT_TRUE(same_bits(rs->x, rc->x, 10));
  for (size_t f = 0; f < 2; ++f)
    for (size_t g = 0; g < 5; ++g) {
      T sum = 0;
      for (size_t k = 0; k < 3; ++k) sum = a->x[f * 4 + k] * b->x[k * 5 + g] + sum;
      EXPECT_EQ(rc->x[f * 5 + g], sum);
    }
  A::release(rc);
  A::release(rs);
  A::release(b);
  A::release(a);
}

// Every instruction-set path of the kernels, on rectangles of odd sizes and offsets, through the
// direct, the single-row and the packed paths (with panels narrower than a full tile by more than
// two vectors), against the plain loop, with either factor first: on ordinary values, and on
// values full of NaNs of both signs, infinities and zeros, where only the same operand order gives
// the same bits.
TYPED_TEST(Products, EveryKernelPathGivesThePlainLoopBits) {
  using T = TypeParam;
  namespace kn = neurons::detail::kernels;
  using neurons::detail::first_factor;
  using rect_fn = void (*)(const T *, const T *, T *, uint64_t, uint64_t, uint64_t, uint64_t,
                           uint64_t, uint64_t, first_factor);
  struct path {
    const char *name;
    rect_fn f;
    bool usable;
  };
  __builtin_cpu_init();
  const path paths[] = {
      {"avx512", kn::contract_rect_avx512<T, test_scratch>, __builtin_cpu_supports("avx512f") != 0},
      {"avx2", kn::contract_rect_avx2<T, test_scratch>, __builtin_cpu_supports("avx2") != 0},
      {"base", kn::contract_rect_base<T, test_scratch>, true},
      {"narrow", kn::contract_rect_narrow<T>, true},
      {"narrow avx2", kn::contract_rect_narrow_avx2<T>, __builtin_cpu_supports("avx2") != 0}};
  struct rect {
    uint64_t m, n, k, row0, rows, col0, cols;
  };
  const rect rects[] = {
      {1, 1, 1, 0, 1, 0, 1},       {7, 29, 13, 0, 7, 0, 29},      {9, 31, 5, 2, 5, 3, 27},
      {1, 1000, 3, 0, 1, 1, 999},  {1, 5000, 7, 0, 1, 3, 4995},   {3, 500, 80, 0, 3, 0, 500},
      {40, 77, 300, 1, 38, 5, 70}, {13, 600, 270, 0, 13, 0, 600}, {7, 120, 300, 0, 7, 0, 120},
      {20, 45, 0, 0, 20, 0, 45},   {25, 1, 24, 0, 25, 0, 1},      {19, 5, 9, 2, 17, 1, 3},
      {40, 120, 300, 0, 40, 0, 120}, {33, 500, 80, 0, 33, 0, 500},
      // single rows wide enough to sweep R in passes: sums continued across passes, a last
      // partial pass, columns past the last full vector
      {1, 700, 45, 0, 1, 2, 690},  {1, 300, 16, 0, 1, 0, 300},
      // the narrow shapes of small layers' blocks: whole groups of eight rows and a few more
      {32, 3, 24, 0, 32, 0, 3},    {43, 7, 24, 1, 42, 0, 7},      {16, 6, 2, 0, 16, 1, 5}};
  for (const bool nans : {false, true})
    for (const first_factor first : {first_factor::left, first_factor::right})
      for (const auto &p : paths) {
        if (!p.usable) continue;
        for (const auto &r : rects) {
          SCOPED_TRACE(std::string(p.name) + " " + std::to_string(r.m) + "x" +
                       std::to_string(r.n) + "x" + std::to_string(r.k) +
                       (first == first_factor::right ? " right first" : " left first") +
                       (nans ? " with NaNs" : ""));
          std::vector<T> l(r.m * r.k + 1), rr(r.k * r.n + 1);
          const auto fill = nans ? neurons_testing::fill_with_nans<T> : fill_random<T>;
          fill(l.data(), l.size(), 51);
          fill(rr.data(), rr.size(), 52);
          std::vector<T> expected(r.m * r.n, T(-1)), got(r.m * r.n, T(-1));
          kn::contract_rect_scalar(l.data(), rr.data(), expected.data(), r.n, r.k, r.row0, r.rows,
                                   r.col0, r.cols, first);
          p.f(l.data(), rr.data(), got.data(), r.n, r.k, r.row0, r.rows, r.col0, r.cols, first);
          EXPECT_TRUE(same_bits(got.data(), expected.data(), got.size()));
        }
      }
}

// The order the coordinate version follows, pinned: each term is B's element times A's, and the
// running sum is the first operand of every add, so a sum that holds a positive quiet NaN keeps it
// when the negative default NaN of inf x 0 arrives (and a term whose two factors are NaNs takes
// B's); an outer product's element takes A's NaN. Every version gives these bits, both layouts.
TYPED_TEST(Products, NaNsMeetInTheCoordinateVersionsOrder) {
  using T = TypeParam;
  using A = api<T>;
  const T nan = std::numeric_limits<T>::quiet_NaN();
  const T inf = std::numeric_limits<T>::infinity();
  struct nan_case {
    const char *name;
    std::vector<T> a, b;  // [1, 2] and [2, 1]
    T expected;
  };
  const nan_case cases[] = {
      {"sum's NaN kept", {nan, inf}, {T(1), T(0)}, nan},
      {"sum's default NaN kept", {inf, nan}, {T(0), T(1)}, -nan},
      {"B's NaN first", {nan, T(0)}, {-nan, T(1)}, -nan},
      {"B's NaN first, other sign", {-nan, T(0)}, {nan, T(1)}, nan},
  };
  for (const bool e : {true, false}) {
    endian = e;
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (e ? " endian=true" : " endian=false"));
      auto *a = A::create(neurons_testing::dim_of({1, 2}));
      auto *b = A::create(neurons_testing::dim_of({2, 1}));
      std::copy(c.a.begin(), c.a.end(), a->x);
      std::copy(c.b.begin(), c.b.end(), b->x);
      for (const auto f : {A::contract, A::contract_coord}) {
        typename A::tensor *r = nullptr;
        f(&r, a, b, 1);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(same_bits(r->x, &c.expected, 1));
        A::release(r);
      }
      A::release(b);
      A::release(a);
    }
    auto *a = A::create(neurons_testing::dim_of({1}));
    auto *b = A::create(neurons_testing::dim_of({1}));
    a->x[0] = -nan;
    b->x[0] = nan;
    for (const auto prod : {A::prod, A::prod_coord}) {
      typename A::tensor *r = nullptr;
      prod(&r, a, b);
      ASSERT_NE(r, nullptr);
      EXPECT_TRUE(same_bits(r->x, a->x, 1));
      A::release(r);
    }
    A::release(b);
    A::release(a);
  }
}

}  // namespace
