// Element-wise updates: each of the six operations against the plain loop for several thread
// counts at every inline limit, the shapes each compares, the worker ranges seen from the scalar
// function, t = 0, and complete results when the system refuses to start a thread.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <cstring>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "neurons/neurons.h"
#include "testing/inline_limit.h"
#include "testing/shapes.h"
#include "testing/thread_creation.h"

namespace neurons_testing {
// Left without a body on purpose of type: only the float and double specialisations below can be
// called, and another T fails to compile because the return type cannot be deduced.
template <typename T>
auto weight_step_of();
template <>
inline auto weight_step_of<float>() {
  return func_only_weight_in_TYPE_FLOAT;
}
template <>
inline auto weight_step_of<double>() {
  return func_only_weight_in_TYPE_DOUBLE;
}
}  // namespace neurons_testing

namespace {

// Refuses every thread the library asks for.
bool refuse_every(void *) { return false; }

// Maps an element type to the library's type-suffixed C names, so that one templated test body can
// serve several element types. Without a specialisation for T the struct is incomplete and its use
// does not compile.
template <typename T>
struct api;

// S is pasted onto the library's names and C is the element type the specialisation answers for.
// The functions are held as constexpr pointers, so A::update2 in a test calls the very library
// function for that type.
#define TEST_UPDATE_API(S, C)                                     \
  template <>                                                     \
  struct api<C> {                                                 \
    using tensor = tensor_TYPE_##S;                               \
    using f1 = elem_func1_TYPE_##S;                               \
    using f2 = elem_func2_TYPE_##S;                               \
    static constexpr auto create = CREATE_TENSOR_TYPE_##S;        \
    static constexpr auto release = free_tensor_TYPE_##S;         \
    static constexpr auto update1 = update_1tensor_func_TYPE_##S; \
    static constexpr auto update2 = update_2tensor_func_TYPE_##S; \
    static constexpr auto update3 = update_3tensor_func_TYPE_##S; \
    static constexpr auto update4 = update_4tensor_func_TYPE_##S; \
    static constexpr auto update5 = update_5tensor_func_TYPE_##S; \
    static constexpr auto update6 = update_6tensor_func_TYPE_##S; \
  };
NEURONS_TENSOR_TYPES(TEST_UPDATE_API)
#undef TEST_UPDATE_API

template <typename T>
typename api<T>::tensor *tensor_of(const std::vector<size_t> &extents, T first, T step) {
  // The caller owns the tensor and must pass it to api<T>::release. In these tests dim->rank is
  // the number of elements, not of axes: extents {3, 7} give 21, and with first -2 and step 0.25
  // the values run from -2 to 3.
  auto *t = api<T>::create(init_copy_dim(extents.data(), extents.size()));
  for (size_t i = 0; i < t->dim->rank; ++i) t->x[i] = first + step * static_cast<T>(i);
  return t;
}

// Copies the elements out, so a snapshot taken before a call stays unchanged when the library
// later writes to the tensor.
template <typename T>
std::vector<T> values(const typename api<T>::tensor *t) {
  return {t->x, t->x + t->dim->rank};
}

// Scalar functions whose results depend on every argument and its place.
template <typename T>
T square_plus_one(T x) {
  return x * x + T(1);
}
template <typename T>
T halve(T x) {
  return x / T(2);
}
// The factor 3 and the subtraction make the operands distinguishable: weigh(1, 2) is 1 while
// weigh(2, 1) is 5, so swapped inputs show up.
template <typename T>
T weigh(T x, T y) {
  return T(3) * x - y;
}
template <typename T>
T through_g(T x, T y, typename api<T>::f1 g) {
  return g(x) * y;
}
// g receives x alone and h receives y and z in that order. With halve and weigh, (4, 1, 2) gives 2
// + 1 = 3, whereas exchanging y and z would give 2 + 5 = 7.
template <typename T>
T through_gh(T x, T y, T z, typename api<T>::f1 g, typename api<T>::f2 h) {
  return g(x) + h(y, z);
}
// o is the element's old value, so an update through this function depends on what the output held
// before the call.
template <typename T>
T step_down(T o, T a, T v) {
  return o - a * v;
}

// Holds no state; it exists so that each TYPED_TEST below is instantiated once per listed element
// type.
template <typename T>
class Elementwise : public ::testing::Test {};

using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(Elementwise, ElementTypes);

// Each operation, for several thread counts (more workers than positions among them), equals the
// plain loop over all positions.
TYPED_TEST(Elementwise, EveryOperationEqualsThePlainLoop) {
  using T = TypeParam;
  using A = api<T>;
  const std::vector<size_t> shape = {3, 7};
  // These inputs, like the starting values, are small multiples of a quarter. The results are
  // exactly representable in float and double, so the bytewise comparison below does not hinge on
  // rounding.
  auto *a = tensor_of<T>(shape, T(-2), T(0.25));
  auto *b = tensor_of<T>(shape, T(5), T(-0.5));
  auto *c = tensor_of<T>(shape, T(1), T(1.5));
  const size_t r = a->dim->rank;
  std::vector<T> start(r);
  for (size_t i = 0; i < r; ++i) start[i] = T(0.5) * static_cast<T>(i) - T(3);
  // Hides the differing signatures of the operations behind one call. expect gets the old output
  // as well, because operations 1 and 6 read it while the others overwrite it.
  struct op {
    const char *name;
    std::function<void(typename A::tensor *, uint64_t)> run;
    std::function<T(size_t, T)> expect;  // position, output before the call
  };
  // The lambdas capture a, b and c by reference, so these tensors may be released only after the
  // last run.
  const op ops[] = {
      {"1", [&](auto *o, uint64_t t) { A::update1(o, square_plus_one<T>, t); },
       [&](size_t, T o) { return square_plus_one(o); }},
      {"2", [&](auto *o, uint64_t t) { A::update2(o, a, square_plus_one<T>, t); },
       [&](size_t i, T) { return square_plus_one(a->x[i]); }},
      {"3", [&](auto *o, uint64_t t) { A::update3(o, a, b, weigh<T>, t); },
       [&](size_t i, T) { return weigh(a->x[i], b->x[i]); }},
      {"4", [&](auto *o, uint64_t t) { A::update4(o, a, b, through_g<T>, halve<T>, t); },
       [&](size_t i, T) { return through_g<T>(a->x[i], b->x[i], halve<T>); }},
      {"5",
       [&](auto *o, uint64_t t) { A::update5(o, a, b, c, through_gh<T>, halve<T>, weigh<T>, t); },
       [&](size_t i, T) { return through_gh<T>(a->x[i], b->x[i], c->x[i], halve<T>, weigh<T>); }},
      {"6", [&](auto *o, uint64_t t) { A::update6(o, a, step_down<T>, T(0.125), t); },
       [&](size_t i, T o) { return step_down(o, a->x[i], T(0.125)); }},
  };
  for (const size_t limit : neurons_testing::limits_to_compare()) {
    neurons_testing::inline_limit_scope scope(limit);
    for (const auto &o : ops) {
      // There are 21 positions, so 23 threads leave at least two workers with nothing to do.
      for (const uint64_t t : {1, 2, 3, 4, 8, 23}) {
        SCOPED_TRACE(std::string("update_") + o.name + " t=" + std::to_string(t) + " " +
                     neurons_testing::limit_name(limit));
        // A new output for every run keeps the in-place operations from building on the result of
        // the previous thread count or limit.
        auto *out = A::create(init_copy_dim(shape.data(), shape.size()));
        std::memcpy(out->x, start.data(), r * sizeof(T));
        o.run(out, t);
        for (size_t i = 0; i < r; ++i) {
          const T expected = o.expect(i, start[i]);
          // Comparing bytes is stricter than ==, which would accept -0 for 0.
          EXPECT_EQ(std::memcmp(&out->x[i], &expected, sizeof(T)), 0) << "at " << i;
        }
        A::release(out);
      }
    }
  }
  A::release(c);
  A::release(b);
  A::release(a);
}

TYPED_TEST(Elementwise, WeightStepExample) {
  using T = TypeParam;
  using A = api<T>;
  // {2} is a list of extents, meaning one axis of two elements. The weights are 1 and 2 and both
  // gradients are 2, so a rate of 0.5 takes 1 from each and leaves 0 and 1.
  auto *w = tensor_of<T>({2}, T(1), T(1));
  auto *g = tensor_of<T>({2}, T(2), T(0));
  A::update6(w, g, step_down<T>, T(0.5), 2);
  EXPECT_EQ(values<T>(w), (std::vector<T>{0, 1}));
  A::release(g);
  A::release(w);
}

// The layers' weight step, computed inline rather than through its function, keeps the function's
// NaN for NaN rates and gradients of both signs, wherever the workers' ranges begin and end.
TYPED_TEST(Elementwise, InlineWeightStepKeepsTheStepFunctionsNaN) {
  using T = TypeParam;
  using A = api<T>;
  const T nan = std::numeric_limits<T>::quiet_NaN();
  const auto step = neurons_testing::weight_step_of<T>();
  // The sizes go from a single element, fewer than most of the thread counts, to 1001, which 2 and
  // 3 threads cannot split evenly.
  for (const size_t rank : {1u, 2u, 3u, 5u, 8u, 37u, 1001u})
    for (const T rate : {nan, -nan, static_cast<T>(std::nan("3")), T(0.25)})
      for (const size_t limit : neurons_testing::limits_to_compare())
        for (const uint64_t t : {1u, 2u, 3u, 7u}) {
          neurons_testing::inline_limit_scope scope(limit);
          auto *w = tensor_of<T>({rank}, T(0), T(0));
          auto *g = tensor_of<T>({rank}, T(0), T(0));
          neurons_testing::fill_with_nans(w->x, rank, static_cast<unsigned>(rank));
          // t is at least 1, so this last argument differs from the one used for w.
          neurons_testing::fill_with_nans(g->x, rank, static_cast<unsigned>(rank + t));
          std::vector<T> want(rank);
          // The reference must be computed before the update, which overwrites w in place.
          for (size_t i = 0; i < rank; ++i) want[i] = step(w->x[i], g->x[i], rate);
          A::update6(w, g, step, rate, t);
          // A NaN is unequal even to itself, so == could not confirm these results. The byte
          // comparison also holds the sign and payload of each NaN to those the step function
          // produced.
          EXPECT_EQ(std::memcmp(want.data(), w->x, rank * sizeof(T)), 0)
              << "rank " << rank << ", t " << t << ", " << neurons_testing::limit_name(limit)
              << ", rate " << rate;
          A::release(g);
          A::release(w);
        }
}

// Every input an operation compares must have out's shape; otherwise nothing changes. b of
// update_4 is not compared: it is read at out's positions whatever its shape.
TYPED_TEST(Elementwise, ShapeMismatchChangesNothing) {
  using T = TypeParam;
  using A = api<T>;
  auto *out = tensor_of<T>({2, 3}, T(1), T(1));
  auto *same = tensor_of<T>({2, 3}, T(4), T(1));
  // It has six elements, just like out, so a check of element counts alone would not catch the
  // mismatch.
  auto *other = tensor_of<T>({3, 2}, T(9), T(1));
  const auto before = values<T>(out);
  const struct {
    const char *name;
    std::function<void()> run;
  } cases[] = {
      {"2", [&] { A::update2(out, other, square_plus_one<T>, 2); }},
      {"3 a", [&] { A::update3(out, other, same, weigh<T>, 2); }},
      {"3 b", [&] { A::update3(out, same, other, weigh<T>, 2); }},
      {"4 a", [&] { A::update4(out, other, same, through_g<T>, halve<T>, 2); }},
      {"5 c", [&] { A::update5(out, same, same, other, through_gh<T>, halve<T>, weigh<T>, 2); }},
      {"5 b", [&] { A::update5(out, same, other, same, through_gh<T>, halve<T>, weigh<T>, 2); }},
      {"6", [&] { A::update6(out, other, step_down<T>, T(1), 2); }},
  };
  // out is shared by the cases and before is never refreshed, so an unwanted write also makes the
  // later cases fail.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
    EXPECT_EQ(values<T>(out), before);
  }
  // b needs at least as many elements as out, since it is read at out's positions. Seven cover the
  // six: the first result is 4 / 2 * 10 = 20 and the last is 9 / 2 * 15 = 67.5.
  auto *longer = tensor_of<T>({7}, T(10), T(1));
  A::update4(out, same, longer, through_g<T>, halve<T>, 2);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(out->x[i], halve(same->x[i]) * longer->x[i]);
  A::release(longer);
  A::release(other);
  A::release(same);
  A::release(out);
}

// The shapes match, so the zero thread count is the sole reason for out to stay as it was. Had
// update_1 run, the first element would have gone from 1 to 2.
TYPED_TEST(Elementwise, ZeroThreadsComputeNothing) {
  using T = TypeParam;
  using A = api<T>;
  auto *out = tensor_of<T>({4}, T(1), T(1));
  auto *a = tensor_of<T>({4}, T(7), T(1));
  const auto before = values<T>(out);
  A::update1(out, square_plus_one<T>, 0);
  A::update2(out, a, square_plus_one<T>, 0);
  A::update6(out, a, step_down<T>, T(1), 0);
  EXPECT_EQ(values<T>(out), before);
  A::release(a);
  A::release(out);
}

TYPED_TEST(Elementwise, RefusedThreadsLeaveTheResultComplete) {
  using T = TypeParam;
  using A = api<T>;
  auto *out = tensor_of<T>({5, 3}, T(0), T(1));
  auto *a = tensor_of<T>({5, 3}, T(2), T(0.5));
  {
    // With limit 0 even these 15 elements are handed to threads; otherwise the small job could
    // stay on the caller and the refusal would never be exercised. The block confines both
    // settings to this one call.
    neurons_testing::inline_limit_scope threads_always(0);
    neurons_testing::creation_filter_scope refuse(refuse_every);
    A::update2(out, a, square_plus_one<T>, 4);
  }
  // Each expected value exceeds the one out started with, for example 5 against 0 at the first
  // position, so a skipped range cannot pass for a computed one.
  for (size_t i = 0; i < 15; ++i) EXPECT_EQ(out->x[i], square_plus_one(a->x[i]));
  A::release(a);
  A::release(out);
}

// The scalar function sees which thread runs which position: out holds 0 .. R-1, so a value names
// its position.
std::mutex seen_mutex;
// Keyed by element value and shared by both tests below, so it has to be cleared before each run.
std::map<float, pthread_t> seen_thread;

// Workers call this concurrently, hence the lock around the map insertion. Returning x unchanged
// keeps the tensor's values usable as position names.
float note_thread(float x) {
  std::lock_guard<std::mutex> lock(seen_mutex);
  seen_thread[x] = pthread_self();
  return x;
}

TEST(ElementwiseRanges, FivePositionsOnTwoAndEightWorkers) {
  const struct {
    uint64_t t;
    std::vector<std::vector<float>> groups;
  } cases[] = {{2, {{0, 1}, {2, 3, 4}}},
               {8, {{0}, {1}, {2}, {3}, {4}}}};  // three of the eight workers get nothing
  neurons_testing::inline_limit_scope threads_always(0);
  for (const auto &c : cases) {
    SCOPED_TRACE("t=" + std::to_string(c.t));
    auto *out = tensor_of<float>({5}, 0.0f, 1.0f);
    seen_thread.clear();
    update_1tensor_func_TYPE_FLOAT(out, note_thread, c.t);
    // This must come before the lookups below: operator[] would insert an empty thread id for a
    // position that was never visited.
    ASSERT_EQ(seen_thread.size(), 5u);
    std::set<pthread_t> threads;
    for (const auto &group : c.groups) {
      const pthread_t first = seen_thread[group.front()];
      threads.insert(first);
      for (float x : group) EXPECT_TRUE(pthread_equal(seen_thread[x], first)) << x;
    }
    // The loop shows only that a group stays on one thread. Counting distinct threads, 2 and then
    // 5, shows that no two groups share one.
    EXPECT_EQ(threads.size(), c.groups.size());
    EXPECT_EQ(values<float>(out), (std::vector<float>{0, 1, 2, 3, 4}));
    free_tensor_TYPE_FLOAT(out);
  }
}

// Below the inline limit every position is computed by the calling thread, in worker order; at
// the limit each worker with a range gets its own thread again. Five elements are 5 units.
std::vector<float> visit_order;

// Records the order of calls as well as the thread. With several workers that order depends on
// scheduling, so the test checks it only for runs on the caller.
float note_order(float x) {
  std::lock_guard<std::mutex> lock(seen_mutex);
  visit_order.push_back(x);
  seen_thread[x] = pthread_self();
  return x;
}

TEST(ElementwiseRanges, WorkBelowTheLimitStaysOnTheCallingThread) {
  // The comparison is strict: 5 units are below 6 and stay on the caller, but are not below 5 and
  // go to threads. Nothing is below 0, and SIZE_MAX keeps this work inline.
  const struct {
    size_t limit;
    bool on_caller;
  } cases[] = {{6, true}, {5, false}, {0, false}, {SIZE_MAX, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(neurons_testing::limit_name(c.limit));
    neurons_testing::inline_limit_scope scope(c.limit);
    auto *out = tensor_of<float>({5}, 0.0f, 1.0f);
    seen_thread.clear();
    visit_order.clear();
    update_1tensor_func_TYPE_FLOAT(out, note_order, 3);
    ASSERT_EQ(seen_thread.size(), 5u);
    size_t on_caller = 0;
    for (const auto &[x, thread] : seen_thread) on_caller += pthread_equal(thread, pthread_self());
    // A mixture fails too: in a threaded run the caller must not compute even one position itself.
    EXPECT_EQ(on_caller, c.on_caller ? 5u : 0u);
    if (c.on_caller) {
      EXPECT_EQ(visit_order, (std::vector<float>{0, 1, 2, 3, 4}));
    }
    free_tensor_TYPE_FLOAT(out);
  }
}

}  // namespace
