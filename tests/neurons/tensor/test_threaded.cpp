// Threaded products: every threaded version against the single-threaded stride versions bit for
// bit, for every thread count from 1 to the result's rank + 2 under both layouts and at every
// inline limit; the worker ranges; t = 0; and results that stay complete when the system refuses
// to start a thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/detail/workers.h"
#include "neurons/neurons.h"
#include "testing/endian_guard.h"
#include "testing/inline_limit.h"
#include "testing/shapes.h"
#include "testing/thread_creation.h"

namespace {

using neurons_testing::creation_filter_scope;
using neurons_testing::inline_limit_scope;
using neurons_testing::limit_name;
using neurons_testing::limits_to_compare;

template <typename T>
struct api;

#define TEST_THREADED_API(S, C)                                                 \
  template <>                                                                   \
  struct api<C> {                                                               \
    using tensor = tensor_TYPE_##S;                                             \
    using outer_record = arg_prod_thread_TYPE_##S;                              \
    using contract_record = arg_prod_contract_thread_TYPE_##S;                  \
    static constexpr auto create = CREATE_TENSOR_TYPE_##S;                      \
    static constexpr auto release = free_tensor_TYPE_##S;                       \
    static constexpr auto prod = tensorProd_TYPE_##S;                           \
    static constexpr auto contract = tensorContractnProd_TYPE_##S;              \
    static constexpr auto prod_coord = tensorProdNotOpt_TYPE_##S;               \
    static constexpr auto contract_coord = tensorContractnProdNotOpt_TYPE_##S;  \
    static constexpr auto prod_thread = tensorProdThread_TYPE_##S;              \
    static constexpr auto prod_2d = tensorProdThrea2d_TYPE_##S;                 \
    static constexpr auto contract_thread = tensorContractnProdThread_TYPE_##S; \
    static constexpr auto contract_2d = tensorContractnPro2dThread_TYPE_##S;    \
    static constexpr auto pool = neurons_pool_contractnProd_TYPE_##S;           \
  };
NEURONS_TENSOR_TYPES(TEST_THREADED_API)
#undef TEST_THREADED_API

using neurons_testing::dim_of;
using neurons_testing::fill_random;

template <typename T>
typename api<T>::tensor *random_tensor(const std::vector<size_t> &extents, unsigned seed) {
  auto *t = api<T>::create(dim_of(extents));
  fill_random(t->x, t->dim->rank, seed);
  return t;
}

template <typename T>
bool same_tensor(const typename api<T>::tensor *a, const typename api<T>::tensor *b) {
  return is_equal_dim(a->dim, b->dim) && std::memcmp(a->x, b->x, a->dim->rank * sizeof(T)) == 0;
}

template <typename T>
void fill_nan(typename api<T>::tensor *t) {
  for (size_t i = 0; i < t->dim->rank; ++i) t->x[i] = std::numeric_limits<T>::quiet_NaN();
}

struct product_case {
  std::vector<size_t> a;
  std::vector<size_t> b;
  uint64_t n;
  bool every_t;  // every thread count 1 .. rank + 2, or a sample for large results
};

const std::vector<product_case> kCases = {
    {{2, 3}, {3, 4}, 1, true},        {{2, 3, 4}, {3, 4, 5}, 2, true}, {{5}, {5, 2}, 1, true},
    {{3, 5}, {5, 7}, 1, true},        {{3}, {3, 1}, 1, true},          {{25}, {25, 24}, 1, false},
    {{37, 300}, {300, 71}, 1, false}, {{7, 13}, {13, 29}, 1, false},
};

std::vector<uint64_t> thread_counts(uint64_t rank, bool every) {
  std::vector<uint64_t> ts;
  if (every) {
    for (uint64_t t = 1; t <= rank + 2; ++t) ts.push_back(t);
  } else {
    for (uint64_t t : {1, 2, 3, 4, 5, 7, 8, 16, 33})
      if (t <= rank + 2) ts.push_back(t);
  }
  return ts;
}

template <typename T>
class Threaded : public ::testing::Test {
 private:
  neurons_testing::EndianGuard saved_endian_;
};

using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(Threaded, ElementTypes);

TYPED_TEST(Threaded, ContractionsEqualTheStrideVersionForEveryThreadCount) {
  using T = TypeParam;
  using A = api<T>;
  unsigned seed = 1;
  for (const bool e : {true, false}) {
    endian = e;
    for (const auto &c : kCases) {
      auto *a = random_tensor<T>(c.a, seed++);
      auto *b = random_tensor<T>(c.b, seed++);
      typename A::tensor *expected = nullptr;
      A::contract(&expected, a, b, c.n);
      for (const size_t limit : limits_to_compare()) {
        inline_limit_scope scope(limit);
        for (const uint64_t t : thread_counts(expected->dim->rank, c.every_t)) {
          SCOPED_TRACE("rank " + std::to_string(expected->dim->rank) + " t=" + std::to_string(t) +
                       " endian=" + std::to_string(e) + " " + limit_name(limit));
          for (const auto f : {A::contract_thread, A::contract_2d}) {
            typename A::tensor *r = nullptr;
            f(&r, a, b, c.n, t);
            ASSERT_NE(r, nullptr);
            EXPECT_TRUE(same_tensor<T>(r, expected));
            A::release(r);
          }
        }
      }
      A::release(expected);
      A::release(b);
      A::release(a);
    }
  }
}

TYPED_TEST(Threaded, OuterProductsEqualTheStrideVersionForEveryThreadCount) {
  using T = TypeParam;
  using A = api<T>;
  const std::vector<std::pair<std::vector<size_t>, std::vector<size_t>>> shapes = {
      {{2}, {5}}, {{1}, {1}}, {{3, 2}, {7}}, {{25}, {24}}};
  unsigned seed = 50;
  for (const bool e : {true, false}) {
    endian = e;
    for (const auto &[sa, sb] : shapes) {
      auto *a = random_tensor<T>(sa, seed++);
      auto *b = random_tensor<T>(sb, seed++);
      typename A::tensor *expected = nullptr;
      A::prod(&expected, a, b);
      const uint64_t rank = expected->dim->rank;
      for (const size_t limit : limits_to_compare()) {
        inline_limit_scope scope(limit);
        for (const uint64_t t : thread_counts(rank, rank <= 12)) {
          SCOPED_TRACE("rank " + std::to_string(rank) + " t=" + std::to_string(t) +
                       " endian=" + std::to_string(e) + " " + limit_name(limit));
          for (const auto f : {A::prod_thread, A::prod_2d}) {
            typename A::tensor *r = nullptr;
            f(&r, a, b, t);
            ASSERT_NE(r, nullptr);
            EXPECT_TRUE(same_tensor<T>(r, expected));
            A::release(r);
          }
        }
      }
      A::release(expected);
      A::release(b);
      A::release(a);
    }
  }
}

// Operands full of NaNs of both signs, infinities and zeros: every version, thread count and
// inline limit gives the coordinate version's bits, the NaNs' signs and payloads included. The
// one-row product over 1100 columns on 3 threads is split along its columns at some limits and
// runs through the single-row sweep, the vector tiles and the narrow remainder; the 32-row product
// packs its right operand (each worker the columns of its piece on threads), and is compared with
// the single-threaded version (whose kernels the products' tests hold to the plain loop with NaNs),
// the coordinate walk over it being slow. (Outer products only where the coordinate walk over
// their result stays quick.)
TYPED_TEST(Threaded, NaNsGiveTheCoordinateBitsAtEveryThreadCountAndLimit) {
  using T = TypeParam;
  using A = api<T>;
  const std::vector<product_case> cases = {
      {{1, 2}, {2, 1100}, 1, false}, {{7, 13}, {13, 29}, 1, false}, {{37, 40}, {40, 71}, 1, false},
      {{2, 3, 4}, {3, 4, 5}, 2, true}, {{9}, {9, 3}, 1, true}, {{32, 40}, {40, 320}, 1, false}};
  unsigned seed = 300;
  for (const bool e : {true, false}) {
    endian = e;
    for (const auto &c : cases) {
      auto *a = A::create(neurons_testing::dim_of(c.a));
      auto *b = A::create(neurons_testing::dim_of(c.b));
      neurons_testing::fill_with_nans(a->x, a->dim->rank, seed++);
      neurons_testing::fill_with_nans(b->x, b->dim->rank, seed++);
      typename A::tensor *expected = nullptr, *outer_expected = nullptr;
      if (a->dim->rank * b->dim->rank <= 100000)
        A::contract_coord(&expected, a, b, c.n);
      else
        A::contract(&expected, a, b, c.n);
      const bool outer = a->dim->rank * b->dim->rank <= 50000;
      if (outer) A::prod_coord(&outer_expected, a, b);
      for (const size_t limit : limits_to_compare()) {
        inline_limit_scope scope(limit);
        for (const uint64_t t : {1, 2, 3, 4, 7}) {
          SCOPED_TRACE("rank " + std::to_string(expected->dim->rank) + " t=" + std::to_string(t) +
                       " endian=" + std::to_string(e) + " " + limit_name(limit));
          for (const auto f : {A::contract_thread, A::contract_2d}) {
            typename A::tensor *r = nullptr;
            f(&r, a, b, c.n, t);
            ASSERT_NE(r, nullptr);
            EXPECT_TRUE(same_tensor<T>(r, expected));
            A::release(r);
          }
          for (const auto f : {A::prod_thread, A::prod_2d}) {
            if (!outer) break;
            typename A::tensor *r = nullptr;
            f(&r, a, b, t);
            ASSERT_NE(r, nullptr);
            EXPECT_TRUE(same_tensor<T>(r, outer_expected));
            A::release(r);
          }
        }
      }
      typename A::tensor *r = nullptr;
      A::contract(&r, a, b, c.n);
      EXPECT_TRUE(same_tensor<T>(r, expected));
      if (outer) {
        A::prod(&r, a, b);
        EXPECT_TRUE(same_tensor<T>(r, outer_expected));
        A::release(outer_expected);
      }
      for (auto *x : {r, expected, b, a}) A::release(x);
    }
  }
}

// Products cut into a grid of pieces, one per worker (limit 1 cuts every product wide enough for
// a vector): few rows on many workers, column counts that are no multiple of a register tile or of
// a cache line, bands of rows with their columns cut, and as many workers as the shape has room
// for or more, all with NaNs of both signs, against the coordinate version's bits.
TYPED_TEST(Threaded, GridPiecesGiveTheCoordinateBits) {
  using T = TypeParam;
  using A = api<T>;
  const std::vector<product_case> cases = {
      {{1, 30}, {30, 1000}, 1, false}, {{3, 50}, {50, 513}, 1, false},
      {{7, 40}, {40, 65}, 1, false},   {{70, 33}, {33, 130}, 1, false},
      {{130, 20}, {20, 190}, 1, false}, {{2, 5, 4}, {5, 4, 97}, 2, false}};
  unsigned seed = 400;
  for (const bool e : {true, false}) {
    endian = e;
    for (const auto &c : cases) {
      auto *a = A::create(neurons_testing::dim_of(c.a));
      auto *b = A::create(neurons_testing::dim_of(c.b));
      neurons_testing::fill_with_nans(a->x, a->dim->rank, seed++);
      neurons_testing::fill_with_nans(b->x, b->dim->rank, seed++);
      typename A::tensor *expected = nullptr;
      A::contract_coord(&expected, a, b, c.n);
      for (const size_t limit : {size_t{1}, size_t{2000}}) {
        inline_limit_scope scope(limit);
        for (const uint64_t t : {2, 3, 5, 8, 13, 40}) {
          SCOPED_TRACE("rank " + std::to_string(expected->dim->rank) + " t=" + std::to_string(t) +
                       " endian=" + std::to_string(e) + " " + limit_name(limit));
          for (const auto f : {A::contract_thread, A::contract_2d}) {
            typename A::tensor *r = nullptr;
            f(&r, a, b, c.n, t);
            ASSERT_NE(r, nullptr);
            EXPECT_TRUE(same_tensor<T>(r, expected));
            A::release(r);
          }
        }
      }
      for (auto *x : {expected, b, a}) A::release(x);
    }
  }
}

// A result of the right shape is filled in place; t = 0 starts no worker and leaves it as it was.
TYPED_TEST(Threaded, HandleReuseAndZeroThreads) {
  using T = TypeParam;
  using A = api<T>;
  auto *a = random_tensor<T>({4, 6}, 61);
  auto *b = random_tensor<T>({6, 5}, 62);
  typename A::tensor *expected = nullptr;
  A::contract(&expected, a, b, 1);
  for (const size_t limit : limits_to_compare()) {
    inline_limit_scope scope(limit);
    for (const auto f : {A::contract_thread, A::contract_2d}) {
      SCOPED_TRACE(limit_name(limit));
      typename A::tensor *r = nullptr;
      f(&r, a, b, 1, 3);
      typename A::tensor *kept = r;
      fill_nan<T>(r);
      f(&r, a, b, 1, 3);
      EXPECT_EQ(r, kept);
      EXPECT_TRUE(same_tensor<T>(r, expected));
      fill_nan<T>(r);
      f(&r, a, b, 1, 0);
      EXPECT_EQ(r, kept);
      for (size_t i = 0; i < r->dim->rank; ++i) EXPECT_TRUE(std::isnan(r->x[i]));
      A::release(r);
    }
  }
  A::release(expected);
  A::release(b);
  A::release(a);
}

TEST(WorkerRanges, SplitIsConsecutiveCoveringAndBalanced) {
  using neurons::detail::split_range;
  const std::vector<std::pair<uint64_t, uint64_t>> examples = {{0, 2}, {2, 5}, {5, 7}, {7, 10}};
  for (uint64_t k = 0; k < 4; ++k) {
    EXPECT_EQ(split_range(k, 10, 4).begin, examples[k].first);
    EXPECT_EQ(split_range(k, 10, 4).end, examples[k].second);
  }
  EXPECT_EQ(split_range(0, 5, 2).end, 2u);
  EXPECT_EQ(split_range(1, 5, 2).begin, 2u);
  for (uint64_t w : {0, 1, 5, 10, 97}) {
    for (uint64_t t = 1; t <= w + 3; ++t) {
      uint64_t next = 0, shortest = UINT64_MAX, longest = 0;
      for (uint64_t k = 0; k < t; ++k) {
        const auto r = split_range(k, w, t);
        ASSERT_EQ(r.begin, next) << "w=" << w << " t=" << t << " k=" << k;
        ASSERT_LE(r.begin, r.end);
        shortest = std::min(shortest, r.end - r.begin);
        longest = std::max(longest, r.end - r.begin);
        next = r.end;
      }
      EXPECT_EQ(next, w);
      EXPECT_LE(longest - shortest, 1u);
    }
  }
}

// The records the library hands to its workers, in creation order: every test below watches thread
// creation, so it asks for a thread per worker whatever the work.
std::mutex seen_mutex;
std::vector<std::pair<uint64_t, uint64_t>> seen_ranges;
std::vector<uint64_t> seen_split;

bool watch_outer_record(void *arg) {
  const auto *w = static_cast<const arg_prod_thread_TYPE_FLOAT *>(arg);
  std::lock_guard<std::mutex> lock(seen_mutex);
  seen_ranges.emplace_back(w->begin, w->end);
  seen_split.push_back(w->split_rank);
  return true;
}

bool watch_contract_record(void *arg) {
  const auto *w = static_cast<const arg_prod_contract_thread_TYPE_FLOAT *>(arg);
  std::lock_guard<std::mutex> lock(seen_mutex);
  seen_ranges.emplace_back(w->begin, w->end);
  seen_split.push_back(w->split_rank);
  return true;
}

class ThreadedRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    seen_ranges.clear();
    seen_split.clear();
  }

 private:
  neurons_testing::EndianGuard saved_endian_;
  inline_limit_scope threads_always_{0};
};

TEST_F(ThreadedRecords, OuterProductOfRankTenOnFourWorkers) {
  auto *a = random_tensor<float>({2}, 71);
  auto *b = random_tensor<float>({5}, 72);
  tensor_TYPE_FLOAT *r = nullptr;
  for (const bool e : {true, false}) {
    endian = e;
    seen_ranges.clear();
    seen_split.clear();
    {
      creation_filter_scope watch(watch_outer_record);
      tensorProdThread_TYPE_FLOAT(&r, a, b, 4);
    }
    const std::vector<std::pair<uint64_t, uint64_t>> expected = {{0, 2}, {2, 5}, {5, 7}, {7, 10}};
    EXPECT_EQ(seen_ranges, expected);
    EXPECT_EQ(seen_split, std::vector<uint64_t>(4, e ? 5 : 2));
  }
  free_tensor_TYPE_FLOAT(r);
  free_tensor_TYPE_FLOAT(b);
  free_tensor_TYPE_FLOAT(a);
}

TEST_F(ThreadedRecords, ContractionGivesTheLastWorkerTheEnd) {
  endian = true;
  auto *a = random_tensor<float>({3, 4}, 73);
  auto *b = random_tensor<float>({4, 7}, 74);
  tensor_TYPE_FLOAT *r = nullptr;
  {
    creation_filter_scope watch(watch_contract_record);
    tensorContractnProdThread_TYPE_FLOAT(&r, a, b, 1, 8);
  }
  ASSERT_EQ(seen_ranges.size(), 8u);
  EXPECT_EQ(seen_ranges.front().first, 0u);
  EXPECT_EQ(seen_ranges.back().second, 21u);
  EXPECT_EQ(seen_split, std::vector<uint64_t>(8, 7));
  free_tensor_TYPE_FLOAT(r);
  free_tensor_TYPE_FLOAT(b);
  free_tensor_TYPE_FLOAT(a);
}

// A contraction's work is its multiply-adds, the result's rank times the contracted extent (here
// 21 x 4 = 84), and an outer product's is the result's rank: below the limit no thread is asked
// for, from the limit on every worker gets one.
TEST_F(ThreadedRecords, WorkAtTheLimitStartsThreadsAndBelowItNone) {
  endian = true;
  auto *a = random_tensor<float>({3, 4}, 75);
  auto *b = random_tensor<float>({4, 7}, 76);
  tensor_TYPE_FLOAT *expected = nullptr, *outer = nullptr;
  tensorContractnProd_TYPE_FLOAT(&expected, a, b, 1);
  tensorProd_TYPE_FLOAT(&outer, a, b);
  const struct {
    size_t limit;
    bool threads;
  } cases[] = {{85, false}, {84, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(limit_name(c.limit));
    inline_limit_scope scope(c.limit);
    seen_ranges.clear();
    tensor_TYPE_FLOAT *r = nullptr;
    {
      creation_filter_scope watch(watch_contract_record);
      tensorContractnProdThread_TYPE_FLOAT(&r, a, b, 1, 8);
    }
    EXPECT_EQ(seen_ranges.size(), c.threads ? 8u : 0u);
    EXPECT_TRUE(same_tensor<float>(r, expected));
    free_tensor_TYPE_FLOAT(r);
  }
  for (const auto &c : {std::pair<size_t, bool>{337, false}, {336, true}}) {
    SCOPED_TRACE(limit_name(c.first));
    inline_limit_scope scope(c.first);
    seen_ranges.clear();
    tensor_TYPE_FLOAT *r = nullptr;
    {
      creation_filter_scope watch(watch_outer_record);
      tensorProdThread_TYPE_FLOAT(&r, a, b, 4);
    }
    EXPECT_EQ(seen_ranges.size(), c.second ? 4u : 0u);
    EXPECT_TRUE(same_tensor<float>(r, outer));
    free_tensor_TYPE_FLOAT(r);
  }
  free_tensor_TYPE_FLOAT(outer);
  free_tensor_TYPE_FLOAT(expected);
  free_tensor_TYPE_FLOAT(b);
  free_tensor_TYPE_FLOAT(a);
}

// One worker never starts a thread, whatever the limit (even 0): it would only add the start to
// the same sequential work. Several workers at limit 0 still get one each; a contraction whose
// rows are too few for its workers is split along its columns, one thread per slice all the same.
std::atomic<int> creations{0};
bool count_creation(void *) {
  ++creations;
  return true;
}

// The threads that call starts.
template <typename Call>
int threads_started_by(Call call) {
  creations = 0;
  {
    creation_filter_scope watch(count_creation);
    call();
  }
  return creations.load();
}

TEST_F(ThreadedRecords, OneWorkerNeverStartsAThread) {
  endian = true;
  auto *a = random_tensor<float>({8, 40}, 77);
  auto *b = random_tensor<float>({40, 200}, 78);
  tensor_TYPE_FLOAT *expected = nullptr, *r = nullptr;
  tensorContractnProd_TYPE_FLOAT(&expected, a, b, 1);
  const struct {
    size_t limit;
    uint64_t t;
    int threads;
  } cases[] = {{0, 1, 0}, {1, 1, 0}, {0, 4, 4}, {1, 4, 4}};
  for (const auto &c : cases) {
    SCOPED_TRACE(limit_name(c.limit) + " t=" + std::to_string(c.t));
    inline_limit_scope scope(c.limit);
    for (const auto f : {tensorContractnProdThread_TYPE_FLOAT, tensorContractnPro2dThread_TYPE_FLOAT}) {
      EXPECT_EQ(threads_started_by([&] { f(&r, a, b, 1, c.t); }), c.threads);
      EXPECT_TRUE(same_tensor<float>(r, expected));
    }
    const auto same = [](float x) { return x; };
    EXPECT_EQ(threads_started_by([&] { update_1tensor_func_TYPE_FLOAT(r, same, c.t); }),
              c.t == 1 ? 0 : static_cast<int>(c.t));
  }
  free_tensor_TYPE_FLOAT(r);
  free_tensor_TYPE_FLOAT(expected);
  free_tensor_TYPE_FLOAT(b);
  free_tensor_TYPE_FLOAT(a);
}

// A product cut into pieces gives each at least three times the limit's cost, its multiply-adds
// plus 16 for every element of its right operand: 8 x 200 results over 40 terms cost 64000 +
// 128000 units, so on 4 workers no thread starts from a limit of 32001 up (one piece, on the
// calling thread), 2 at 32000, 3 at 21333 and all 4 from 16000 down; the same bits at every limit.
TEST_F(ThreadedRecords, EachPieceCarriesThreeTimesTheLimitsCost) {
  endian = true;
  auto *a = random_tensor<float>({8, 40}, 79);
  auto *b = random_tensor<float>({40, 200}, 80);
  tensor_TYPE_FLOAT *expected = nullptr, *r = nullptr;
  tensorContractnProd_TYPE_FLOAT(&expected, a, b, 1);
  const struct {
    size_t limit;
    int threads;
  } cases[] = {{64001, 0}, {64000, 0}, {32001, 0}, {32000, 2}, {21333, 3}, {16000, 4}, {1, 4}};
  for (const auto &c : cases) {
    SCOPED_TRACE(limit_name(c.limit));
    inline_limit_scope scope(c.limit);
    for (const auto f : {tensorContractnProdThread_TYPE_FLOAT, tensorContractnPro2dThread_TYPE_FLOAT}) {
      EXPECT_EQ(threads_started_by([&] { f(&r, a, b, 1, 4); }), c.threads);
      EXPECT_TRUE(same_tensor<float>(r, expected));
    }
  }
  free_tensor_TYPE_FLOAT(r);
  free_tensor_TYPE_FLOAT(expected);
  free_tensor_TYPE_FLOAT(b);
  free_tensor_TYPE_FLOAT(a);
}

// Without NEURONS_INLINE_LIMIT in the environment the limit is the documented default, and the
// setter's value is what the getter returns.
TEST(InlineLimit, DefaultUnlessTheEnvironmentSetsItAndSetterRoundTrips) {
  if (std::getenv("NEURONS_INLINE_LIMIT") == nullptr) {
    EXPECT_EQ(neurons_inline_limit(), size_t{4194304});
  }
  for (const size_t limit : {size_t{0}, size_t{1}, size_t{12345}, SIZE_MAX}) {
    inline_limit_scope scope(limit);
    EXPECT_EQ(neurons_inline_limit(), limit);
  }
}

// Patterns of refused creations: the refused workers' ranges are computed by the calling thread.
std::atomic<int> creation_count{0};
std::atomic<int> refuse_pattern{0};

bool refuse_some(void *) {
  const int k = creation_count++;
  switch (refuse_pattern.load()) {
    case 0:
      return false;  // every creation refused
    case 1:
      return k % 2 == 1;  // every other one
    case 2:
      return k != 0;  // the first only
    default:
      return k < 2;  // all but the first two
  }
}

TYPED_TEST(Threaded, RefusedThreadsLeaveTheResultComplete) {
  using T = TypeParam;
  using A = api<T>;
  inline_limit_scope threads_always(0);
  for (const bool e : {true, false}) {
    endian = e;
    auto *a = random_tensor<T>({6, 9}, 81);
    auto *b = random_tensor<T>({9, 11}, 82);
    typename A::tensor *contracted = nullptr, *outer = nullptr;
    A::contract(&contracted, a, b, 1);
    A::prod(&outer, a, b);
    for (int pattern = 0; pattern < 4; ++pattern) {
      SCOPED_TRACE("pattern " + std::to_string(pattern) + " endian=" + std::to_string(e));
      refuse_pattern = pattern;
      typename A::tensor *r1 = nullptr, *r2 = nullptr, *r3 = nullptr, *r4 = nullptr;
      A::contract(&r1, a, b, 1);
      A::contract(&r2, a, b, 1);
      A::prod(&r3, a, b);
      A::prod(&r4, a, b);
      for (auto *r : {r1, r2, r3, r4}) fill_nan<T>(r);
      {
        creation_filter_scope refuse(refuse_some);
        creation_count = 0;
        A::contract_thread(&r1, a, b, 1, 5);
        creation_count = 0;
        A::contract_2d(&r2, a, b, 1, 5);
        creation_count = 0;
        A::prod_thread(&r3, a, b, 5);
        creation_count = 0;
        A::prod_2d(&r4, a, b, 5);
      }
      EXPECT_TRUE(same_tensor<T>(r1, contracted));
      EXPECT_TRUE(same_tensor<T>(r2, contracted));
      EXPECT_TRUE(same_tensor<T>(r3, outer));
      EXPECT_TRUE(same_tensor<T>(r4, outer));
      for (auto *r : {r1, r2, r3, r4}) A::release(r);
    }
    A::release(outer);
    A::release(contracted);
    A::release(b);
    A::release(a);
  }
}

}  // namespace

namespace {

// Contracted extents that differ are contracted over their element-wise minimum: every version
// (stride, both threaded ones at several thread counts and inline limits, the pool's at several
// sizes) gives the coordinate version's bits, on values full of NaNs of both signs, under both
// layouts, and each names the cut axis in the last error.
template <typename T>
class UnequalExtents : public ::testing::Test {};
using unequal_types = ::testing::Types<float, double>;
TYPED_TEST_SUITE(UnequalExtents, unequal_types);

TYPED_TEST(UnequalExtents, EveryVersionGivesTheCoordinateBits) {
  using T = TypeParam;
  using A = api<T>;
  struct unequal_case {
    std::vector<size_t> a, b;
    uint64_t n;
  };
  const unequal_case cases[] = {
      {{4, 6}, {5, 7}, 1},          {{4, 5}, {6, 7}, 1},          {{3, 4, 5}, {4, 6, 2}, 2},
      {{2, 3, 4}, {5, 2, 3}, 2},    {{9}, {7, 33}, 1},            {{40, 300}, {280, 70}, 1},
      {{17, 6, 30}, {5, 31, 40}, 2}, {{3, 2}, {2, 4, 5}, 1},
  };
  for (const bool order : {true, false}) {
    neurons_testing::EndianGuard guard(order);
    unsigned seed = 100;
    for (const unequal_case &c : cases) {
      auto *a = A::create(dim_of(c.a));
      auto *b = A::create(dim_of(c.b));
      neurons_testing::fill_with_nans(a->x, a->dim->rank, seed++);
      neurons_testing::fill_with_nans(b->x, b->dim->rank, seed++);
      const std::string where = "endian " + std::to_string(order) + ", case " +
                                std::to_string(&c - cases);
      typename A::tensor *want = nullptr;
      A::contract_coord(&want, a, b, c.n);
      ASSERT_NE(want, nullptr) << where;
      auto check = [&](typename A::tensor *got, const std::string &version) {
        ASSERT_NE(got, nullptr) << version << ", " << where;
        EXPECT_TRUE(same_tensor<T>(want, got)) << version << ", " << where;
        EXPECT_NE(std::string(neurons_last_error()).find("contracted over"), std::string::npos)
            << version << ": " << neurons_last_error();
        A::release(got);
      };
      typename A::tensor *got = nullptr;
      A::contract(&got, a, b, c.n);
      check(got, "stride");
      for (const size_t limit : limits_to_compare()) {
        inline_limit_scope scope(limit);
        for (const uint64_t t : {1u, 2u, 3u, 5u}) {
          got = nullptr;
          A::contract_thread(&got, a, b, c.n, t);
          check(got, "threaded t=" + std::to_string(t) + " " + limit_name(limit));
          got = nullptr;
          A::contract_2d(&got, a, b, c.n, t);
          check(got, "threaded 2d t=" + std::to_string(t) + " " + limit_name(limit));
        }
      }
      for (const unsigned workers : {1u, 2u, 4u}) {
        ASSERT_EQ(neurons_pool_start(workers), 0);
        got = nullptr;
        A::pool(&got, a, b, c.n);
        check(got, "pool of " + std::to_string(workers));
      }
      neurons_pool_stop();
      A::release(want);
      A::release(b);
      A::release(a);
    }
  }
}

}  // namespace
