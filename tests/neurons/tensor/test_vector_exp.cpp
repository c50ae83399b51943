// The block exponential and the sigmoid family over blocks: on every one of the 2^32 floats, the
// eight-at-a-time path gives the bits of the scalar forms (the C library's expf and the sigmoid's
// operations on it), NaNs of both signs and payloads, infinities, zeros and subnormals included;
// on a processor without that path the block functions are the scalar forms themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "neurons/neurons.h"
#include "tensor/detail/vector_exp.h"

namespace {

namespace ve = neurons::detail::vector_exp;

// Magnitudes below this (|x| < 128) are computed by the vector arithmetic (those below 88) or
// handed to expf by its lane mask (from 88): all of them are checked, with both signs. Above it
// every lane goes to expf; those are checked every 61st bit pattern (NaNs of both signs with
// many payloads and both infinities among them), or every one with NEURONS_EVERY_FLOAT=1.
constexpr uint32_t every_magnitude_below = 0x43000000;  // 128.0f

// Under the address sanitizer (a build that checks memory, not arithmetic) every 7th pattern
// below 128 is checked, so the check takes seconds; the release build's run checks them all.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t stride_below = 7;
#else
constexpr uint64_t stride_below = 1;
#endif

uint32_t stride_above() {
  const char *all = std::getenv("NEURONS_EVERY_FLOAT");
  return all != nullptr && std::strcmp(all, "1") == 0 ? 1 : 61;
}

// Runs the three vector functions and the scalar forms over the floats above, split over the
// processors, and returns the number of results where they differ (printing the first few). The
// scalar forms of x and -x take their e^-|x| from one call of expf per magnitude.
uint64_t differences_over_the_floats() {
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
  constexpr uint64_t chunk = 4096;
  const uint64_t stride = stride_above();
  const uint64_t below = every_magnitude_below / (chunk * stride_below);
  const uint64_t above = (uint64_t{0x80000000} - every_magnitude_below) / (chunk * stride);
  std::atomic<uint64_t> next{0}, differ{0};
  auto work = [&] {
    std::vector<float> m(chunk), n(chunk);
    std::vector<float> got[6];
    for (auto &g : got) g.resize(chunk);
    for (uint64_t c; (c = next.fetch_add(1)) < below + above;) {
      for (uint64_t j = 0; j < chunk; ++j) {
        const uint64_t pattern = c < below ? (c * chunk + j) * stride_below
                                           : every_magnitude_below + ((c - below) * chunk + j) * stride;
        const auto bits = static_cast<uint32_t>(pattern);
        const uint32_t negative = bits | 0x80000000u;
        std::memcpy(&m[j], &bits, sizeof bits);
        std::memcpy(&n[j], &negative, sizeof negative);
      }
      ve::avx2_block(ve::block_function::exp_minus_abs, m.data(), got[0].data(), chunk);
      ve::avx2_block(ve::block_function::sigmoid, m.data(), got[1].data(), chunk);
      ve::avx2_block(ve::block_function::sigmoid, n.data(), got[2].data(), chunk);
      ve::avx2_block(ve::block_function::dsigmoid, m.data(), got[3].data(), chunk);
      ve::avx2_block(ve::block_function::dsigmoid, n.data(), got[4].data(), chunk);
      ve::avx2_block(ve::block_function::exp_minus_abs, n.data(), got[5].data(), chunk);
      for (uint64_t j = 0; j < chunk; ++j) {
        const float e = ve::exp_minus_abs(m[j]);
        // -|x| is the same float for x and -x, so the scalar e^-|x| is one call of expf
        const float want[6] = {e,
                               e,
                               ve::sigmoid_of(m[j], e),
                               ve::sigmoid_of(n[j], e),
                               ve::dsigmoid_of(e),
                               ve::dsigmoid_of(e)};
        const float have[6] = {got[0][j], got[5][j], got[1][j], got[2][j], got[3][j], got[4][j]};
        if (std::memcmp(want, have, sizeof want) != 0 && differ++ < 5)
          ADD_FAILURE() << "x = " << std::hexfloat << m[j] << ": e^-|x| " << have[0] << " for "
                        << want[0] << " (of -x " << have[1] << "), sigmoid " << have[2] << " for "
                        << want[2] << ", of -x " << have[3] << " for " << want[3]
                        << ", derivative " << have[4] << " for " << want[4] << ", of -x "
                        << have[5] << " for " << want[5];
      }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned k = 1; k < workers; ++k) threads.emplace_back(work);
  work();
  for (auto &t : threads) t.join();
  return differ.load();
}

class VectorExp : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (!(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")))
      GTEST_SKIP() << "no AVX2 and FMA: the block functions run the scalar forms";
#else
    GTEST_SKIP() << "no vector path on this processor: the block functions run the scalar forms";
#endif
  }
};

// The library's own check on first use must pass where the exhaustive one does: otherwise the
// library would run the scalar forms and the vector path would go unused.
TEST_F(VectorExp, TheVectorPathIsTakenOnThisProcessor) { EXPECT_TRUE(ve::vector_path()); }

TEST_F(VectorExp, ExpSigmoidAndDerivativeGiveTheScalarBitsOnEveryFloat) {
  EXPECT_EQ(differences_over_the_floats(), 0u);
}

// The scalar forms above are the library's own activations: the same bits on a spread of floats
// (every bit pattern a multiple of 65537, about 65 000 of them, NaNs and infinities among them).
TEST(VectorExpForms, AreTheLibrarysSigmoidAndDerivative) {
  for (uint64_t bits = 0; bits < (uint64_t{1} << 32); bits += 65537) {
    const auto b = static_cast<uint32_t>(bits);
    float x;
    std::memcpy(&x, &b, sizeof b);
    const float want[2] = {neurons_sigmoid_TYPE_FLOAT(x), neurons_dsigmoid_TYPE_FLOAT(x)};
    const float got[2] = {ve::sigmoid(x), ve::dsigmoid(x)};
    ASSERT_EQ(std::memcmp(want, got, sizeof want), 0) << std::hexfloat << x;
  }
}

// Blocks of every length up to three vectors, in place and at every alignment: the tail after
// the last whole vector and the lanes handed back to expf (magnitudes of 88 and more, NaNs,
// infinities) land at every position.
TEST(VectorExpBlocks, EveryLengthOffsetAndLaneGivesTheScalarBits) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float pool[] = {0.0f, -0.0f, 1.0f, -1.5f, 87.9f, -88.0f, 88.0f, 103.9f, -104.0f, 200.0f,
                        nan, -nan, inf, -inf, 1e-40f, -3e-39f, 0.25f, -20.0f, 5.0f};
  const size_t kinds = sizeof pool / sizeof pool[0];
  for (const auto f : {ve::block_function::exp_minus_abs, ve::block_function::sigmoid,
                       ve::block_function::dsigmoid})
    for (size_t offset = 0; offset < 8; ++offset)
      for (size_t n = 0; n <= 24; ++n) {
        // one element more than used, so no buffer is empty (memcmp takes no null pointer)
        std::vector<float> x(offset + n + 1), want(n + 1), got(offset + n + 1);
        for (size_t i = 0; i < n; ++i) x[offset + i] = pool[(i * 7 + n + offset) % kinds];
        ve::scalar_block(f, x.data() + offset, want.data(), n);
        neurons::detail::vector_exp::block(f, x.data() + offset, got.data() + offset, n);
        EXPECT_EQ(std::memcmp(got.data() + offset, want.data(), n * sizeof(float)), 0)
            << "length " << n << ", offset " << offset;
        ve::block(f, x.data() + offset, x.data() + offset, n);  // in place
        EXPECT_EQ(std::memcmp(x.data() + offset, want.data(), n * sizeof(float)), 0)
            << "in place, length " << n << ", offset " << offset;
      }
}

}  // namespace
