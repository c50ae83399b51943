// Every operation that refuses or skips work says so in neurons_last_error(), while its defined
// result stays as it was: products and contractions refused or cut short, a thread count of 0,
// views and splits out of range, layers without their functions, a schedule without a period.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "neurons/neurons.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

tensor_TYPE_FLOAT *tensor_of(std::vector<size_t> extents, float first = 1) {
  tensor_TYPE_FLOAT *t = CREATE_TENSOR_TYPE_FLOAT(init_copy_dim(extents.data(), extents.size()));
  for (size_t i = 0; i < t->dim->rank; ++i) t->x[i] = first + static_cast<float>(i);
  return t;
}

// Puts a known text in the last error, so a test sees whether an operation replaced it.
void mark_last_error() {
  EXPECT_EQ(load_network_neurons_TYPE_FLOAT(nullptr), nullptr);
  ASSERT_NE(std::string(neurons_last_error()).find("no path given"), std::string::npos);
}

TEST(LastError, RefusedOrShortenedWorkIsNamed) {
  struct Case {
    const char *name;
    std::function<void()> operation;  // refuses or skips work; checks its own defined result
    const char *reason;               // a part of the last error it leaves
  };
  const Case cases[] = {
      {"contracted extents that differ",
       [] {
         tensor_TYPE_FLOAT *a = tensor_of({2, 3}), *b = tensor_of({4, 2}), *out = nullptr;
         tensorContractnProd_TYPE_FLOAT(&out, a, b, 1);
         // defined: contracted over the smaller extent, 3
         ASSERT_NE(out, nullptr);
         for (size_t i = 0; i < 2; ++i)
           for (size_t j = 0; j < 2; ++j) {
             float sum = 0;
             for (size_t k = 0; k < 3; ++k) sum += a->x[i * 3 + k] * b->x[k * 2 + j];
             EXPECT_EQ(out->x[i * 2 + j], sum);
           }
         free_tensor_TYPE_FLOAT(a);
         free_tensor_TYPE_FLOAT(b);
         free_tensor_TYPE_FLOAT(out);
       },
       "contracted over 3"},
      {"more contracted axes than the operands have",
       [] {
         tensor_TYPE_FLOAT *a = tensor_of({2, 3}), *b = tensor_of({3, 2}), *out = nullptr;
         tensorContractnProdThread_TYPE_FLOAT(&out, a, b, 3, 1);
         EXPECT_EQ(out, nullptr);
         free_tensor_TYPE_FLOAT(a);
         free_tensor_TYPE_FLOAT(b);
       },
       "cannot contract 3 axes"},
      {"a product on 0 threads",
       [] {
         tensor_TYPE_FLOAT *a = tensor_of({2}), *b = tensor_of({3}), *out = tensor_of({2, 3}, 9);
         tensorProdThread_TYPE_FLOAT(&out, a, b, 0);
         EXPECT_EQ(out->x[0], 9.0f);  // defined: nothing computed
         free_tensor_TYPE_FLOAT(a);
         free_tensor_TYPE_FLOAT(b);
         free_tensor_TYPE_FLOAT(out);
       },
       "a thread count of 0"},
      {"an element-wise update of unequal shapes",
       [] {
         tensor_TYPE_FLOAT *out = tensor_of({3}, 9), *in = tensor_of({4});
         update_2tensor_func_TYPE_FLOAT(out, in, neurons_identity_TYPE_FLOAT, 2);
         EXPECT_EQ(out->x[0], 9.0f);  // defined: unchanged
         free_tensor_TYPE_FLOAT(out);
         free_tensor_TYPE_FLOAT(in);
       },
       "shape differs from the output's, nothing computed"},
      {"a view larger than its tensor",
       [] {
         tensor_TYPE_FLOAT *t = tensor_of({4});
         const size_t five = 5;
         EXPECT_EQ(init_tensor_head_TYPE_FLOAT(t, init_copy_dim(&five, 1)), nullptr);
         free_tensor_TYPE_FLOAT(t);
       },
       "5 elements asked of a tensor of 4"},
      {"a sub-tensor of every axis",
       [] {
         tensor_TYPE_FLOAT *t = tensor_of({2, 3});
         EXPECT_EQ(sub_tensor_head_TYPE_FLOAT(t, 2, 0), nullptr);
         free_tensor_TYPE_FLOAT(t);
       },
       "sub-tensor: 2 kept axes of a tensor of 2"},
      {"a split outside the tensor",
       [] {
         tensor_TYPE_FLOAT *t = tensor_of({2, 3}), *h = nullptr, *tail = nullptr;
         split_tensor_TYPE_FLOAT(t, &h, &tail, 5, 1);
         EXPECT_EQ(h, nullptr);
         EXPECT_EQ(tail, nullptr);
         free_tensor_TYPE_FLOAT(t);
       },
       "split: axis 5"},
      {"a layer without its functions",
       [] {
         const size_t counts[] = {2, 3, 1};
         neurons_TYPE_FLOAT *n = nullptr;
         setup_networks_OneD_TYPE_FLOAT(&n, counts, 3, false, 0, 1, 5000);
         CaptureStderr();
         calc_out_neurons_TYPE_FLOAT(n->next);
         EXPECT_NE(GetCapturedStderr(), "");  // its defined line stays
         free_neurons_TYPE_FLOAT(n);
       },
       "layer 1 has no contraction product, nothing computed"},
      {"a step schedule without a period",
       [] {
         neurons_TYPE_FLOAT l{};
         l.learning_rate = 0.5f;
         CaptureStderr();
         step_based_update_learning_rate_TYPE_FLOAT(&l);
         GetCapturedStderr();
         EXPECT_EQ(l.learning_rate, 0.5f);
       },
       "period of 0 iterations"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    mark_last_error();
    c.operation();
    EXPECT_NE(std::string(neurons_last_error()).find(c.reason), std::string::npos)
        << neurons_last_error();
  }
}

}  // namespace
