// The step schedule's power in bounded time: against the plain loop (kept here as it always was)
// over a table of rates and drop counts, near underflow and overflow too, for the schedule and for
// power_TYPE_<T>; and layers loaded at the largest iteration counts get their rate at once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "neuron/detail/neuron_api.h"
#include "neurons/neurons.h"
#include "testing/layer_suites.h"

namespace {

using neurons::detail::neuron_api;
using neurons_testing::LayerTypes;
using neurons_testing::SuffixNames;

// The schedule's power as it was: x multiplied n times into 1.
template <typename T>
T loop_power(T x, size_t n) {
  T result = 1;
  for (size_t i = 0; i < n; ++i) result *= x;
  return result;
}

template <typename T>
bool same_bits(T a, T b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

template <typename T>
std::string text_of(T x) {
  char s[64];
  std::snprintf(s, sizeof s, "%a", static_cast<double>(x));
  return s;
}

template <typename T>
std::vector<T> rates() {
  using limits = std::numeric_limits<T>;
  return {T(0.85),
          T(0.5),
          T(0.995),
          T(0.9999),
          T(-0.85),
          T(-0.5),
          T(1),
          T(-1),
          T(0),
          -T(0),
          T(1.5),
          T(-2),
          T(1e-20),
          limits::denorm_min(),
          limits::min(),
          std::nextafter(T(1), T(0)),  // never repeats within these counts: all by the loop
          std::nextafter(T(1), T(2)),
          limits::infinity(),
          -limits::infinity(),
          limits::quiet_NaN()};
}

// Counts of drops: small ones, the ones around underflow to the subnormals and to 0 (0.5 reaches
// the smallest subnormal after 149 steps in FLOAT, 1074 in DOUBLE), and long ones.
const size_t drop_counts[] = {0,    1,    2,    3,    10,    100,   125,    126,    127,
                              148,  149,  150,  151,  1021,  1022,  1023,   1073,   1074,
                              1075, 1076, 4999, 5000, 12345, 65536, 100001, 1000000};

template <typename Layer>
class StepSchedule : public ::testing::Test {
 protected:
  using api = neuron_api<Layer>;
  using T = typename api::element;

  // A layer record with the schedule's fields: the schedule reads no other.
  static Layer layer_at(T rate, T decay, size_t drop, size_t iteration) {
    Layer l{};
    l.initial_learning_rate = rate;
    l.learning_rate = rate;
    l.decay_rate = decay;
    l.epochs_drop = drop;
    l.iteration = iteration;
    return l;
  }
};
TYPED_TEST_SUITE(StepSchedule, LayerTypes, SuffixNames);

TYPED_TEST(StepSchedule, GivesTheLoopsBitsOverATableOfRatesAndDrops) {
  using api = typename TestFixture::api;
  using T = typename TestFixture::T;
  const std::vector<T> table = rates<T>();
  // Rates interleaved and counts going back and forth, as layers with their own rates call it.
  for (size_t pass = 0; pass < 2; ++pass)
    for (size_t n : drop_counts)
      for (T x : table) {
        const size_t drops = pass == 0 ? n : drop_counts[0] + (n * 7) % 1500;
        SCOPED_TRACE(text_of(x) + " ^ " + std::to_string(drops));
        const T expected = loop_power(x, drops);
        EXPECT_TRUE(same_bits(api::power(x, drops), expected));
        for (size_t drop : {size_t{1}, size_t{3}}) {
          // (iteration + 1) / drop == drops
          if (drops == 0 && drop == 1) continue;
          TypeParam l = TestFixture::layer_at(T(0.6), x, drop, drops * drop - 1 + (drop - 1));
          if (drops == 0) l.iteration = 0;
          api::step_schedule(&l);
          EXPECT_TRUE(same_bits(l.learning_rate, expected * T(0.6)))
              << text_of(l.learning_rate) << " instead of " << text_of(expected * T(0.6));
        }
      }
}

TYPED_TEST(StepSchedule, EveryStepOfALongRunGivesTheLoopsRate) {
  using api = typename TestFixture::api;
  using T = typename TestFixture::T;
  for (T decay : {T(0.85), T(-0.9), T(0.99999)}) {
    SCOPED_TRACE(text_of(decay));
    TypeParam l = TestFixture::layer_at(T(0.6), decay, 7, 0);
    T product = 1;  // the loop's power, one multiplication per drop
    for (size_t step = 0; step < 200000; ++step, ++l.iteration) {
      if ((l.iteration + 1) % 7 == 0) product *= decay;
      api::step_schedule(&l);
      if (!same_bits(l.learning_rate, product * T(0.6))) {
        ADD_FAILURE() << "iteration " << l.iteration << ": " << text_of(l.learning_rate);
        break;
      }
    }
  }
}

// Layers loaded with the largest iteration counts: the loop would run for ever. Each of these
// rates repeats within a few thousand multiplications (0 or a subnormal fixed point, 1, infinity;
// alternating in sign for a negative rate), so the loop's product after 20000 or 20001 of them,
// by the parity of the count, is its product after any larger count of that parity.
TYPED_TEST(StepSchedule, HugeIterationsSettleAtOnce) {
  using api = typename TestFixture::api;
  using T = typename TestFixture::T;
  const size_t max = std::numeric_limits<size_t>::max();
  struct Case {
    T decay;
    size_t iteration;
  };
  const Case cases[] = {{T(0.85), max - 1},  {T(0.85), max - 2}, {T(0.5), max - 1},
                        {T(-0.5), max - 1},  {T(-0.5), max - 2}, {T(-0.85), max - 1},
                        {T(-0.85), max - 2}, {T(1), max - 1},    {T(-1), max - 1},
                        {T(-1), max - 2},    {T(1.5), max - 1},  {T(-2), max - 1},
                        {T(0.85), max}};  // the count wraps to 0 drops
  for (const Case &c : cases) {
    SCOPED_TRACE(text_of(c.decay) + " at iteration " + std::to_string(c.iteration));
    const size_t drops = c.iteration + 1;
    const T expected = loop_power(c.decay, drops <= 20001 ? drops : 20000 + drops % 2);
    TypeParam l = TestFixture::layer_at(T(2), c.decay, 1, c.iteration);
    api::step_schedule(&l);
    EXPECT_TRUE(same_bits(l.learning_rate, expected * T(2))) << text_of(l.learning_rate);
    EXPECT_TRUE(same_bits(api::power(c.decay, drops), expected));
  }
  // A rate within a hair of 1 never settles; its rate still comes in bounded time, between the
  // loop's bounds.
  TypeParam l = TestFixture::layer_at(T(1), std::nextafter(T(1), T(0)), 1, max - 1);
  api::step_schedule(&l);
  EXPECT_GE(l.learning_rate, T(0));
  EXPECT_LT(l.learning_rate, T(1));
}

}  // namespace
