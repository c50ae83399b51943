// Pseudo-random numbers: the clock-seeded shared sequence, the fixed linear congruential
// sequence and the uniform float.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "neurons/runtime/seed.h"
#include "neurons/tools_t.h"

namespace {

std::vector<int> draws_of_rand(unsigned int seed, int n) {
  std::srand(seed);
  std::vector<int> out;
  for (int k = 0; k < n; ++k) out.push_back(std::rand());
  return out;
}

// Must make the process's first xrand call: it is declared first, and CTest runs every test in
// a process of its own.
TEST(Random, XrandSeedsFromTheClockInWholeSeconds) {
  const time_t before = std::time(nullptr);
  std::vector<int> got;
  for (int k = 0; k < 5; ++k) got.push_back(xrand());
  const time_t after = std::time(nullptr);
  bool matched = false;
  for (time_t t = before; t <= after && !matched; ++t) {
    matched = draws_of_rand(static_cast<unsigned int>(t), 5) == got;
  }
  EXPECT_TRUE(matched) << "xrand's draws are the C generator's seeded with the time";
}

TEST(Random, XrandSeedsOnlyOnce) {
  xrand();  // the seeding call, if no test made it yet
  const std::vector<int> expected = draws_of_rand(7, 4);
  std::srand(7);
  std::vector<int> got;
  for (int k = 0; k < 4; ++k) got.push_back(xrand());
  EXPECT_EQ(got, expected) << "a later xrand call must not seed again";
}

// In a process of its own, the seed given here must also hold against the first xrand call, which
// would otherwise seed from the clock.
TEST(Random, NeuronsSeedFixesTheSequenceOfXrandAndFrand) {
  const std::vector<int> expected = draws_of_rand(42, 6);
  neurons_seed(42);
  std::vector<int> got;
  for (int k = 0; k < 6; ++k) got.push_back(xrand());
  EXPECT_EQ(got, expected) << "the first xrand must not replace the caller's seed";
  neurons_seed(42);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(frand(), static_cast<float>(expected[k]) / 2147483648.0f) << "draw " << k;
  }
}

TEST(Random, IrandFollowsItsFixedSequence) {
  const int first[] = {511, 126991, 69999, 125210, 116780};
  for (int expected : first) EXPECT_EQ(irand(), expected);
  // Further on, every value is the recurrence applied to the previous one, inside 0 .. 131070.
  int previous = first[4];
  for (int k = 0; k < 200000; ++k) {
    const int x = irand();
    ASSERT_EQ(x, (previous * 4095 + 511) % 131071) << "draw " << k + 6;
    ASSERT_GE(x, 0);
    ASSERT_LE(x, 131070);
    previous = x;
  }
}

TEST(Random, FrandIsTheNextSharedDrawOverTwoToThe31) {
  xrand();  // seeding happens once, before this test takes over the sequence
  const std::vector<int> raw = draws_of_rand(12345, 1000);
  std::srand(12345);
  for (size_t k = 0; k < raw.size(); ++k) {
    const float f = frand();
    ASSERT_EQ(f, static_cast<float>(raw[k]) / 2147483648.0f) << "draw " << k;
  }
}

TEST(Random, FrandStaysInTheUnitInterval) {
  float low = 1.0f, high = 0.0f;
  for (int k = 0; k < 100000; ++k) {
    const float f = frand();
    ASSERT_GE(f, 0.0f);
    ASSERT_LE(f, 1.0f);
    if (f < low) low = f;
    if (f > high) high = f;
  }
  // Spread over the interval, not stuck in one part of it.
  EXPECT_LT(low, 0.01f);
  EXPECT_GT(high, 0.99f);
}

}  // namespace
