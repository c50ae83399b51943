// The row forms of the agent's layer functions and of the Huber derivative against the scalar
// functions the layers hold: the same bits element by element, at the values where a rewrite
// could slip (signed zeros, infinities, NaNs of both signs, the smallest subnormal, the clip).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "agent/layer_functions.h"
#include "agent/learn_to_drive.h"
#include "agent/replay_learner.h"

namespace {

using Limits = std::numeric_limits<float>;

float negative_nan() { return -Limits::quiet_NaN(); }

const std::vector<float> kValues = {0.0f,
                                    -0.0f,
                                    1.0f,
                                    -1.0f,
                                    0.5f,
                                    -3.25f,
                                    99.5f,
                                    -150.0f,
                                    Limits::denorm_min(),
                                    -Limits::denorm_min(),
                                    Limits::max(),
                                    Limits::infinity(),
                                    -Limits::infinity(),
                                    Limits::quiet_NaN(),
                                    negative_nan()};

uint32_t bits(float x) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

struct RowCase {
  const char *name;
  float (*scalar)(float);
  void (*row)(const float *, float *, size_t);
};

void PrintTo(const RowCase &c, std::ostream *os) { *os << c.name; }

class ActivationRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(ActivationRow, GivesTheScalarFunctionsBitsAtEveryElement) {
  const RowCase c = GetParam();
  // every value in every lane of a vector and in the tail after the vectors
  std::vector<float> x;
  for (int copies = 0; copies < 17; ++copies) x.insert(x.end(), kValues.begin(), kValues.end());
  for (size_t start = 0; start < 16; ++start) {
    const size_t n = x.size() - start;
    std::vector<float> y(n, 7.0f);
    c.row(x.data() + start, y.data(), n);
    for (size_t i = 0; i < n; ++i)
      EXPECT_EQ(bits(y[i]), bits(c.scalar(x[start + i])))
          << c.name << "(" << x[start + i] << ") at " << i << " of " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Agent, ActivationRow,
                         ::testing::Values(RowCase{"reLU", reLU, drive::relu_row},
                                           RowCase{"d_reLU", d_reLU, drive::relu_slope_row},
                                           RowCase{"id", id, drive::identity_row},
                                           RowCase{"constOne", constOne, drive::one_row}),
                         [](const auto &info) { return std::string(info.param.name); });

// Every pair of values as (target, output).
void expect_loss_row_bits(float (*scalar)(float, float),
                          void (*row)(const float *, const float *, float *, size_t)) {
  std::vector<float> t, o;
  for (float a : kValues)
    for (float b : kValues) {
      t.push_back(a);
      o.push_back(b);
    }
  std::vector<float> y(t.size(), 7.0f);
  row(t.data(), o.data(), y.data(), t.size());
  for (size_t i = 0; i < t.size(); ++i)
    EXPECT_EQ(bits(y[i]), bits(scalar(t[i], o[i]))) << "(" << t[i] << ", " << o[i] << ")";
}

TEST(LossRow, TheSquaredLossSlopeGivesD_L2sBits) {
  expect_loss_row_bits(D_L2, drive::squared_loss_slope_row);
}

TEST(LossRow, TheHuberRowGivesHuberDlossBitsAtEveryDelta) {
  for (float delta : {1.0f, 0.5f, 100.0f, Limits::infinity()}) {
    SCOPED_TRACE(delta);
    drive::set_huber_delta(delta);
    expect_loss_row_bits(drive::huber_dloss, drive::huber_dloss_row);
  }
  drive::set_huber_delta(1.0f);
}

}  // namespace
