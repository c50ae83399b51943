// The unit tests' main: every test starts from the same seed of the library's random numbers
// (xrand, frand and all that draws through them: random fills, random weights, vehicle resets), so
// a test gives the same result on every run, alone or among the others, in any order.
// NEURONS_TEST_SEED=<n> in the environment runs the tests under another seed, to try one test under
// many; a failing test names the seed it ran with.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "neurons/runtime/seed.h"
#include "testing/seeded.h"

namespace {

constexpr unsigned kDefaultSeed = 20261220;
unsigned the_seed = kDefaultSeed;

class SeedEachTest : public ::testing::EmptyTestEventListener {
 public:
  explicit SeedEachTest(unsigned seed) : seed_(seed) {}
  // Runs before the test's fixture is made, so its set-up draws from the seeded sequence too.
  void OnTestStart(const ::testing::TestInfo &) override { neurons_seed(seed_); }
  void OnTestEnd(const ::testing::TestInfo &info) override {
    if (info.result()->Failed()) {
      std::printf("(ran with random seed %u; NEURONS_TEST_SEED=%u repeats it)\n", seed_, seed_);
    }
  }

 private:
  unsigned seed_;
};

// The seed NEURONS_TEST_SEED names, or the default; false for a value that is not a whole number
// in the range of unsigned.
bool seed_from_environment(unsigned *seed) {
  const char *text = std::getenv("NEURONS_TEST_SEED");
  if (text == nullptr || *text == '\0') {
    *seed = kDefaultSeed;
    return true;
  }
  char *end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (errno != 0 || *end != '\0' || *text == '-' || value > 0xffffffffUL) return false;
  *seed = static_cast<unsigned>(value);
  return true;
}

}  // namespace

unsigned neurons_testing::test_seed() { return the_seed; }

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!seed_from_environment(&the_seed)) {
    std::fprintf(stderr, "NEURONS_TEST_SEED must be a whole number from 0 to 4294967295, not \"%s\"\n",
                 std::getenv("NEURONS_TEST_SEED"));
    return 2;
  }
  ::testing::UnitTest::GetInstance()->listeners().Append(new SeedEachTest(the_seed));
  return RUN_ALL_TESTS();
}
