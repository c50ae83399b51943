// Data sets: reading data-set files into one tensor per sample (both header forms, the shipped
// exclusive-or file, empty and incomplete files, a missing file), release and printout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "neurons/neurons.h"
#include "testing/files.h"

namespace {

// Left without a definition, so a test instantiated with an element type that the list below lacks
// stops at compile time instead of calling functions of the wrong element type.
template <typename T>
struct Kit;

// S is pasted onto the library's names and C is the type that selects the specialization: the pair
// FLOAT and float makes Kit<float>::free_data stand for free_data_set_TYPE_FLOAT, so one typed
// test body can drive both sets of C functions.
#define DEFINE_KIT(S, C)                                            \
  template <>                                                       \
  struct Kit<C> {                                                   \
    using Data = data_set_TYPE_##S;                                 \
    using Tensor = tensor_TYPE_##S;                                 \
    static constexpr auto fill = fill_data_set_from_file_TYPE_##S;  \
    static constexpr auto free_data = free_data_set_TYPE_##S;       \
    static constexpr auto print_data = print_data_set_msg_TYPE_##S; \
    static constexpr auto print_tensor = print_tensor_msg_TYPE_##S; \
  };
NEURONS_TENSOR_TYPES(DEFINE_KIT)
#undef DEFINE_KIT

// Each test writes its files into a folder of its own.
class DataSetFiles : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to write into
  // a folder that was not made.
  void SetUp() override { ASSERT_TRUE(dir_.made()); }
  // The unnamed stream is destroyed at the end of its statement, which flushes and closes the file
  // before the path is returned; a reader opened afterwards finds the whole text.
  std::string write(const std::string &name, const std::string &text) {
    const std::string path = dir_.file(name);
    std::ofstream(path) << text;
    return path;
  }

 private:
  neurons_testing::ScratchDir dir_{"neurons_dataset"};
};

// The base class gives the typed tests write(), but inside a TYPED_TEST body the fixture is a
// dependent type, so the call has to be spelled this->write.
template <typename T>
class DataSetTyped : public DataSetFiles {};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(DataSetTyped, ElementTypes);

template <typename Tensor>
std::vector<double> values_of(const Tensor *t) {
  // Here rank is the number of elements, not of axes: a tensor of shape {2} has rank 2. Widening
  // to double lets float and double sets be compared with the same expected values.
  return std::vector<double>(t->x, t->x + t->dim->rank);
}

template <typename Tensor>
std::vector<size_t> shape_of(const Tensor *t) {
  // The number of axes is in size, and perm holds one extent for each of them.
  return std::vector<size_t>(t->dim->perm, t->dim->perm + t->dim->size);
}

// Exact comparison is sound because 0 and 1 have exact representations in both element types.
void expect_xor(const std::vector<std::vector<double>> &inputs,
                const std::vector<std::vector<double>> &targets) {
  const std::vector<std::vector<double>> in = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  const std::vector<std::vector<double>> out = {{0}, {1}, {1}, {0}};
  EXPECT_EQ(inputs, in);
  EXPECT_EQ(targets, out);
}

template <typename Data>
void collect(const Data *d, std::vector<std::vector<double>> *in,
             std::vector<std::vector<double>> *out) {
  // Appends in sample order, so entry i of both lists belongs to the same sample; the caller
  // passes in empty vectors.
  for (size_t i = 0; i < d->nb_data; ++i) {
    in->push_back(values_of(d->input[i]));
    out->push_back(values_of(d->target[i]));
  }
}

TYPED_TEST(DataSetTyped, BothHeaderFormsGiveOneTensorPerSample) {
  using K = Kit<TypeParam>;
  // With two inputs and one target a sample takes three numbers, so the twelve numbers make four
  // samples: 0 0 0, then 0 1 1, and so on. The star form has to find that count from the data, 12
  // / 3 = 4, and the last case adds commas, line breaks and a trailing comma in the header.
  const struct {
    const char *name;
    const char *text;
  } cases[] = {
      {"plain", "[4,2,1] 0 0 0 0 1 1 1 0 1 1 1 0\n"},
      {"counted", "[*,2,1] 0 0 0 0 1 1 1 0 1 1 1 0\n"},
      {"written", "[ 4, 2, 1,] \n 0, 0,  0,\n 0, 1,  1,\n 1, 0,  1,\n 1, 1,  0,\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto *d = K::fill(this->write(c.name, c.text).c_str(), 1);
    // The fatal forms leave the test here, before a null set is dereferenced or the loop indexes
    // samples that do not exist.
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->nb_data, 4u);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(shape_of(d->input[i]), std::vector<size_t>{2});
      EXPECT_EQ(shape_of(d->target[i]), std::vector<size_t>{1});
    }
    std::vector<std::vector<double>> in, out;
    collect(d, &in, &out);
    expect_xor(in, out);
    K::free_data(d);
  }
}

TEST(ShippedXorFile, HoldsTheFourExclusiveOrSamples) {
  const std::string path = std::string(NEURONS_RUN_DIR) + "/xor.txt";
  auto *d = fill_data_set_from_file_TYPE_FLOAT(path.c_str(), 1);
  ASSERT_EQ(d->nb_data, 4u);
  std::vector<std::vector<double>> in, out;
  collect(d, &in, &out);
  expect_xor(in, out);
  free_data_set_TYPE_FLOAT(d);
}

// The cut file holds eight numbers: two whole samples use six, and the remaining 1 0 lacks its
// target, so that sample must not be counted.
TEST_F(DataSetFiles, FilesWithoutCompleteSamplesGiveFewerOrNoSamples) {
  const struct {
    const char *name;
    const char *text;
    size_t samples;
    bool reported;
  } cases[] = {
      {"zero", "[0,2,1]\n", 0, true},
      {"counted_empty", "[*,2,1]\n", 0, true},
      // a counted file ending inside its third sample: three inputs, two targets
      {"counted_cut", "[*,2,1] 0 0 0 0 1 1 1 0\n", 2, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    auto *d = fill_data_set_from_file_TYPE_FLOAT(write(c.name, c.text).c_str(), 1);
    // Capturing ends before the first assertion, so a fatal failure cannot leave stderr
    // redirected, and the text is at hand for the failure message.
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->nb_data, c.samples);
    // Only the presence of a message is compared with the flag; its wording is left open.
    EXPECT_EQ(err.empty(), !c.reported) << err;
    for (size_t i = 0; i < d->nb_data; ++i) {
      EXPECT_EQ(d->input[i]->dim->rank, 2u);
      EXPECT_EQ(d->target[i]->dim->rank, 1u);
    }
    free_data_set_TYPE_FLOAT(d);
  }
  // Releasing a null set has to be a harmless call.
  free_data_set_TYPE_FLOAT(nullptr);
}

using DataSetDeathTest = DataSetFiles;

// EXPECT_EXIT runs the call in a child process, so the exit does not end the test program. Its
// last argument is a pattern matched against the child's stderr. The suite name ends in DeathTest
// because GoogleTest runs such suites ahead of the others.
TEST_F(DataSetDeathTest, AMissingFileEndsTheProcessWithStatus255) {
  EXPECT_EXIT(fill_data_set_from_file_TYPE_FLOAT("/nonexistent/neurons/xor.txt", 1),
              ::testing::ExitedWithCode(255),
              "Cannot open file: /nonexistent/neurons/xor.txt for reading");
}

// T appears only inside Kit<T>, where it cannot be deduced, so callers must name it, as in
// printed_tensor<T>.
template <typename T>
std::string printed_tensor(const typename Kit<T>::Tensor *t, const std::string &msg) {
  ::testing::internal::CaptureStdout();
  Kit<T>::print_tensor(t, msg.c_str());
  return ::testing::internal::GetCapturedStdout();
}

TYPED_TEST(DataSetTyped, PrintoutListsEveryInputThenEveryTarget) {
  using T = TypeParam;
  using K = Kit<T>;
  // Sample 0 is inputs 1 2 with target 3, sample 1 is inputs 4 5 with target 6.
  auto *d = K::fill(this->write("p", "[2,2,1] 1 2 3 4 5 6\n").c_str(), 1);
  ASSERT_EQ(d->nb_data, 2u);
  ::testing::internal::CaptureStdout();
  K::print_data(d, "xs");
  // This capture must be closed before printed_tensor opens its own, since GoogleTest permits one
  // stdout capture at a time.
  const std::string printed = ::testing::internal::GetCapturedStdout();
  const std::string expected = "data_set : xs\n" +
                               printed_tensor<T>(d->input[0], " (xs) - >input[0] ") +
                               printed_tensor<T>(d->input[1], " (xs) - >input[1] ") +
                               printed_tensor<T>(d->target[0], " (xs) - >target[0] ") +
                               printed_tensor<T>(d->target[1], " (xs) - >target[1] ");
  EXPECT_EQ(printed, expected);
  K::free_data(d);
}

TEST_F(DataSetFiles, PrintoutOfAnEmptySetIsItsNameLineAndLongHeadingsAreCut) {
  auto *empty = fill_data_set_from_file_TYPE_FLOAT(write("e", "[0,2,1]\n").c_str(), 1);
  ::testing::internal::CaptureStdout();
  print_data_set_msg_TYPE_FLOAT(empty, "nothing");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "data_set : nothing\n");
  free_data_set_TYPE_FLOAT(empty);

  auto *one = fill_data_set_from_file_TYPE_FLOAT(write("o", "[1,1,1] 7 8\n").c_str(), 1);
  const std::string name(300, 'n');
  ::testing::internal::CaptureStdout();
  print_data_set_msg_TYPE_FLOAT(one, name.c_str());
  const std::string printed = ::testing::internal::GetCapturedStdout();
  // The full heading would have 2 + 300 + 14 = 316 characters; the cut at 255 keeps the opening "
  // (" and 253 letters, so the index is lost.
  const std::string heading = (" (" + name + ") - >input[0] ").substr(0, 255) + "\n";
  // The newlines on both sides pin the heading to a whole line, so a heading printed longer than
  // the cut would not match.
  EXPECT_NE(printed.find("\n" + heading), std::string::npos);
  free_data_set_TYPE_FLOAT(one);
}

}  // namespace
