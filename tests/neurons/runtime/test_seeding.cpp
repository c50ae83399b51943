// The unit tests' seeding: every test starts from the test seed, whatever ran before it, so the
// library's random draws of a test are the same on every run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "neurons/tools_t.h"
#include "testing/seeded.h"

namespace {

// The first draws of the C generator from the test seed. It reseeds that generator, so call it
// only after the draws it is compared with.
std::vector<int> first_draws_of_the_test_seed() {
  std::srand(neurons_testing::test_seed());
  std::vector<int> out;
  for (int k = 0; k < 4; ++k) out.push_back(std::rand());
  return out;
}

std::vector<int> four_xrand_draws() {
  std::vector<int> out;
  for (int k = 0; k < 4; ++k) out.push_back(xrand());
  return out;
}

// Tests that each draw, in any order or alone: each sees the sequence from its start, whatever the
// test before it left behind.
TEST(Seeding, ATestStartsFromTheTestSeed) {
  const std::vector<int> drawn = four_xrand_draws();
  EXPECT_EQ(drawn, first_draws_of_the_test_seed());
  for (int k = 0; k < 10; ++k) xrand();  // leftover draws that the next test must not inherit,
  std::srand(12345);                     // nor a reseeding of the C generator
}

TEST(Seeding, ATestAfterOthersStartsFromTheTestSeed) {
  const std::vector<int> drawn = four_xrand_draws();
  EXPECT_EQ(drawn, first_draws_of_the_test_seed());
}

TEST(Seeding, FloatDrawsFollowTheSameSequence) {
  std::vector<float> drawn;
  for (int k = 0; k < 4; ++k) drawn.push_back(frand());
  const std::vector<int> draws = first_draws_of_the_test_seed();
  for (int k = 0; k < 4; ++k) EXPECT_EQ(drawn[k], static_cast<float>(draws[k]) / 2147483648.0f);
}

}  // namespace
