// The kept worker threads: starting, stopping and counting them, a start the system gives fewer
// threads than asked, and the contraction on the pool against the stride contraction bit for bit
// at every pool size, under both layouts, on values full of NaNs of both signs, also while two
// threads use the pool at once.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cstring>
#include <dirent.h>
#include <string>
#include <thread>
#include <vector>

#include "neurons/neurons.h"
#include "testing/endian_guard.h"
#include "testing/shapes.h"
#include "testing/thread_creation.h"

namespace {

using neurons_testing::dim_of;
using neurons_testing::fill_with_nans;

// The threads of this process, from /proc.
size_t process_threads() {
  size_t count = 0;
  DIR *d = opendir("/proc/self/task");
  if (d == nullptr) return 0;
  while (const dirent *e = readdir(d)) count += e->d_name[0] != '.';
  closedir(d);
  return count;
}

unsigned affinity_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(CPU_COUNT(&set));
}

// Stops the pool when a test ends, passed or not.
struct pool_scope {
  ~pool_scope() { neurons_pool_stop(); }
};

TEST(Pool, StartsKeepsAndStopsItsThreads) {
  pool_scope scope;
  EXPECT_EQ(neurons_pool_threads(), 1u);
  neurons_pool_stop();  // never started: nothing to do
  // a thread runtime may start a helper thread of its own with the process's first thread (the
  // thread sanitizer does): counted once a pool has come and gone
  ASSERT_EQ(neurons_pool_start(2), 0);
  neurons_pool_stop();
  const size_t before = process_threads();
  ASSERT_EQ(neurons_pool_start(4), 0);
  EXPECT_EQ(neurons_pool_threads(), 4u);
  EXPECT_EQ(process_threads(), before + 3);
  ASSERT_EQ(neurons_pool_start(2), 0);  // a restart replaces the pool
  EXPECT_EQ(neurons_pool_threads(), 2u);
  EXPECT_EQ(process_threads(), before + 1);
  ASSERT_EQ(neurons_pool_start(1), 0);  // one worker: the calling thread alone
  EXPECT_EQ(neurons_pool_threads(), 1u);
  EXPECT_EQ(process_threads(), before);
  ASSERT_EQ(neurons_pool_start(0), 0);
  EXPECT_EQ(neurons_pool_threads(), affinity_processors());
  neurons_pool_stop();
  EXPECT_EQ(neurons_pool_threads(), 1u);
  EXPECT_EQ(process_threads(), before);
  neurons_pool_stop();
  EXPECT_EQ(neurons_pool_threads(), 1u);
}

std::atomic<int> creations_allowed{0};

TEST(Pool, KeepsTheThreadsTheSystemGives) {
  pool_scope scope;
  ASSERT_EQ(neurons_pool_start(2), 0);  // as above: any helper thread of the runtime counted
  neurons_pool_stop();
  const size_t before = process_threads();
  creations_allowed = 2;
  {
    neurons_testing::creation_filter_scope filter(
        [](void *) { return creations_allowed.fetch_sub(1) > 0; });
    EXPECT_EQ(neurons_pool_start(6), -1);
  }
  EXPECT_EQ(neurons_pool_threads(), 3u);
  EXPECT_EQ(process_threads(), before + 2);
  EXPECT_NE(std::string(neurons_last_error()).find("gave 2 of 5 threads"), std::string::npos)
      << neurons_last_error();
  {
    neurons_testing::creation_filter_scope filter([](void *) { return false; });
    EXPECT_EQ(neurons_pool_start(3), -1);
  }
  EXPECT_EQ(neurons_pool_threads(), 1u);
  EXPECT_EQ(process_threads(), before);
}

template <typename T>
struct api;
#define TEST_POOL_API(S, C)                                           \
  template <>                                                         \
  struct api<C> {                                                     \
    using tensor = tensor_TYPE_##S;                                   \
    static constexpr auto create = CREATE_TENSOR_TYPE_##S;            \
    static constexpr auto release = free_tensor_TYPE_##S;             \
    static constexpr auto contract = tensorContractnProd_TYPE_##S;    \
    static constexpr auto pool = neurons_pool_contractnProd_TYPE_##S; \
  };
NEURONS_TENSOR_TYPES(TEST_POOL_API)
#undef TEST_POOL_API

template <typename T>
class PoolProducts : public ::testing::Test {};
using element_types = ::testing::Types<float, double>;
TYPED_TEST_SUITE(PoolProducts, element_types);

struct product_case {
  std::vector<size_t> a, b;
  uint64_t n;
};

// Small products stay on the calling thread; the others are cut into pieces of every shape the
// grid makes: few rows, few columns, a contracted extent of one, several contracted axes.
const product_case product_cases[] = {
    {{3, 4}, {4, 5}, 1},          {{64, 784}, {784, 128}, 1}, {{2, 2000}, {2000, 300}, 1},
    {{700, 1}, {1, 900}, 1},      {{300, 40}, {40, 3}, 1},    {{5, 7, 60}, {7, 60, 130}, 2},
    {{128, 300}, {300, 257}, 1},  {{1, 3000}, {3000, 200}, 1},
};

template <typename T>
typename api<T>::tensor *tensor_of(const std::vector<size_t> &extents, unsigned seed) {
  auto *t = api<T>::create(dim_of(extents));
  fill_with_nans(t->x, t->dim->rank, seed);
  return t;
}

template <typename T>
bool same_bits(const typename api<T>::tensor *x, const typename api<T>::tensor *y) {
  return is_equal_dim(x->dim, y->dim) && std::memcmp(x->x, y->x, x->dim->rank * sizeof(T)) == 0;
}

TYPED_TEST(PoolProducts, GiveTheStrideContractionBitsAtEveryPoolSize) {
  using T = TypeParam;
  pool_scope scope;
  for (const bool order : {true, false}) {
    neurons_testing::EndianGuard guard(order);
    unsigned seed = 1;
    for (const product_case &c : product_cases) {
      auto *a = tensor_of<T>(c.a, seed++);
      auto *b = tensor_of<T>(c.b, seed++);
      typename api<T>::tensor *want = nullptr;
      api<T>::contract(&want, a, b, c.n);
      for (const unsigned threads : {1u, 2u, 3u, 5u, 8u}) {
        ASSERT_EQ(neurons_pool_start(threads), 0);
        typename api<T>::tensor *got = nullptr;
        api<T>::pool(&got, a, b, c.n);
        EXPECT_TRUE(same_bits<T>(want, got))
            << "pool of " << threads << ", endian " << order << ", case " << seed / 2;
        api<T>::pool(&got, a, b, c.n);  // into the same result, on threads kept from before
        EXPECT_TRUE(same_bits<T>(want, got)) << "again, pool of " << threads;
        api<T>::release(got);
      }
      neurons_pool_stop();
      typename api<T>::tensor *got = nullptr;
      api<T>::pool(&got, a, b, c.n);
      EXPECT_TRUE(same_bits<T>(want, got)) << "pool stopped";
      api<T>::release(got);
      api<T>::release(want);
      api<T>::release(b);
      api<T>::release(a);
    }
  }
}

// A result whose elements do not start on a cache line (the caller's own block, as the block
// functions hand in) is cut elsewhere, with the same bits.
TYPED_TEST(PoolProducts, AResultOffACacheLineGetsTheSameBits) {
  using T = TypeParam;
  pool_scope scope;
  auto *a = tensor_of<T>({64, 784}, 21);
  auto *b = tensor_of<T>({784, 130}, 22);
  typename api<T>::tensor *want = nullptr;
  api<T>::contract(&want, a, b, 1);
  for (const unsigned threads : {2u, 3u, 4u})
    for (const size_t offset : {size_t{1}, size_t{3}, size_t{8}}) {
      ASSERT_EQ(neurons_pool_start(threads), 0);
      auto *got = api<T>::create(dim_of({64, 130}));
      T *own = got->x;
      std::vector<T> block(64 * 130 + offset);
      got->x = block.data() + offset;
      api<T>::pool(&got, a, b, 1);
      EXPECT_EQ(std::memcmp(got->x, want->x, 64 * 130 * sizeof(T)), 0)
          << "pool of " << threads << ", offset " << offset;
      got->x = own;
      api<T>::release(got);
    }
  api<T>::release(want);
  api<T>::release(b);
  api<T>::release(a);
}

// Two threads calling the pool at once: one runs on the pool, the other on its own thread, and
// both get the stride contraction's bits.
TYPED_TEST(PoolProducts, TwoCallersAtOnceBothGetTheBits) {
  using T = TypeParam;
  pool_scope scope;
  ASSERT_EQ(neurons_pool_start(3), 0);
  auto *a = tensor_of<T>({96, 500}, 11);
  auto *b = tensor_of<T>({500, 130}, 12);
  typename api<T>::tensor *want = nullptr;
  api<T>::contract(&want, a, b, 1);
  std::atomic<int> wrong{0};
  auto caller = [&] {
    for (int round = 0; round < 40; ++round) {
      typename api<T>::tensor *got = nullptr;
      api<T>::pool(&got, a, b, 1);
      if (!same_bits<T>(want, got)) ++wrong;
      api<T>::release(got);
    }
  };
  std::thread first(caller), second(caller);
  first.join();
  second.join();
  EXPECT_EQ(wrong.load(), 0);
  api<T>::release(want);
  api<T>::release(b);
  api<T>::release(a);
}

TYPED_TEST(PoolProducts, RefusesWhatTheStrideContractionRefuses) {
  using T = TypeParam;
  pool_scope scope;
  ASSERT_EQ(neurons_pool_start(2), 0);
  auto *a = tensor_of<T>({3, 4}, 1);
  auto *b = tensor_of<T>({4, 5}, 2);
  typename api<T>::tensor *out = nullptr;
  api<T>::pool(&out, a, b, 3);
  EXPECT_EQ(out, nullptr);
  EXPECT_NE(std::string(neurons_last_error()).find("neurons_pool_contractnProd_TYPE_"),
            std::string::npos)
      << neurons_last_error();
  api<T>::release(b);
  api<T>::release(a);
}

}  // namespace
