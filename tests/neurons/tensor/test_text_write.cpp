// Tensor text output: the file layout, the console dump with its not-a-number stop, and the
// text buffer, byte for byte under both element orders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "neurons/neurons.h"
#include "testing/endian_guard.h"
#include "testing/files.h"

namespace {

using neurons_testing::read_file;
using neurons_testing::ScratchDir;

// The function returns a value, so it cannot use ASSERT, which needs a void function. A missing
// golden file is reported here by name, and the caller's comparison still runs.
std::string golden(const std::string &name) {
  const std::string path = std::string(NEURONS_GOLDEN_DIR) + "/" + name;
  std::ifstream probe(path);
  EXPECT_TRUE(probe.good()) << "missing golden file " << path;
  return read_file(path);
}

// The result is part of the golden files' names, as in text_file_1_endian_true.txt, so changing it
// means renaming those files.
const char *order_name(bool order) { return order ? "endian_true" : "endian_false"; }

using neurons_testing::EndianGuard;

// The general template has no definition, so an element type without a specialization below does
// not compile.
template <typename T>
struct text_api;

template <>
struct text_api<float> {
  using tensor = tensor_TYPE_FLOAT;
  static constexpr auto create = CREATE_TENSOR_TYPE_FLOAT;
};

template <>
struct text_api<double> {
  using tensor = tensor_TYPE_DOUBLE;
  static constexpr auto create = CREATE_TENSOR_TYPE_DOUBLE;
};

// There must be as many values as the product of the extents, six for {2, 3}, because the length
// of the copy is taken from values. The caller frees the tensor.
template <typename T>
typename text_api<T>::tensor *make_tensor(std::vector<size_t> extents, std::vector<T> values) {
  auto *t = text_api<T>::create(init_copy_dim(extents.data(), extents.size()));
  EXPECT_EQ(t->dim->rank, values.size());
  std::memcpy(t->x, values.data(), values.size() * sizeof(T));
  return t;
}

struct file_case {
  const char *golden;  // file name without the order suffix
  std::vector<size_t> extents;
  std::vector<float> values;
};

// The shapes have one, two and three axes, plus a single element. Each case needs one golden file
// per element order, so a new row means two new files.
const file_case kFileCases[] = {
    {"text_file_2x3", {2, 3}, {1, 2, 3, 4, 5, 6}},
    {"text_file_3", {3}, {1, 2, 3}},
    {"text_file_1", {1}, {0.5f}},
    {"text_file_2x2x2", {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}},
};

TEST(TextWrite, FileLayoutMatchesTheGoldenTextsUnderBothOrders) {
  ScratchDir dir("neurons_text_write");
  for (bool order : {true, false}) {
    EndianGuard guard(order);
    for (const auto &c : kFileCases) {
      const std::string name = std::string(c.golden) + "_" + order_name(order) + ".txt";
      SCOPED_TRACE(name);
      auto *t = make_tensor<float>(c.extents, c.values);
      const std::string path = dir.file("out.txt");
      fprint_tensor_TYPE_FLOAT(path.c_str(), t);
      const std::string written = read_file(path);
      const std::string expected = golden(name);
      // The sizes must agree before the bytes are compared, since memcmp reads expected.size()
      // bytes from both strings.
      ASSERT_EQ(written.size(), expected.size()) << written;
      EXPECT_EQ(std::memcmp(written.data(), expected.data(), expected.size()), 0) << written;
      free_tensor_TYPE_FLOAT(t);
    }
  }
}

TEST(TextWrite, DoubleElementsUseThirtyDecimals) {
  ScratchDir dir("neurons_text_write");
  for (bool order : {true, false}) {
    EndianGuard guard(order);
    // Both values are exact in binary, so their thirty decimals are exact too and no rounding
    // enters the golden text.
    auto *t = make_tensor<double>({2}, {0.5, -1.25});
    const std::string path = dir.file("double.txt");
    fprint_tensor_TYPE_DOUBLE(path.c_str(), t);
    EXPECT_EQ(read_file(path),
              golden(std::string("text_file_double_2_") + order_name(order) + ".txt"));
    free_tensor_TYPE_DOUBLE(t);
  }
}

// The longer text goes first: if the second call appended, or overwrote without truncating, part
// of it would remain after the shorter one. The test sets no element order itself and expects the
// endian_true text, so it relies on that order being in force.
TEST(TextWrite, FileIsReplacedNotAppended) {
  ScratchDir dir("neurons_text_write");
  const std::string path = dir.file("again.txt");
  auto *big = make_tensor<float>({2, 3}, {1, 2, 3, 4, 5, 6});
  auto *small = make_tensor<float>({1}, {0.5f});
  fprint_tensor_TYPE_FLOAT(path.c_str(), big);
  fprint_tensor_TYPE_FLOAT(path.c_str(), small);
  EXPECT_EQ(read_file(path), golden("text_file_1_endian_true.txt"));
  free_tensor_TYPE_FLOAT(big);
  free_tensor_TYPE_FLOAT(small);
}

struct sprint_case {
  const char *golden;
  std::vector<size_t> extents;
  std::vector<float> values;
  // Passed on as the last argument; when true, the text shows each element's coordinates before
  // its value.
  bool with_coords;
};

const sprint_case kSprintCases[] = {
    {"text_sprint_2_coords", {2}, {1, 2}, true},
    {"text_sprint_2x3", {2, 3}, {1, 2, 3, 4, 5, 6}, false},
    {"text_sprint_2x2_coords", {2, 2}, {1, 2, 3, 4}, true},
};

TEST(TextWrite, BufferTextAndByteCountMatchTheGoldenTexts) {
  for (bool order : {true, false}) {
    EndianGuard guard(order);
    for (const auto &c : kSprintCases) {
      const std::string name = std::string(c.golden) + "_" + order_name(order) + ".txt";
      SCOPED_TRACE(name);
      auto *t = make_tensor<float>(c.extents, c.values);
      char *buf = nullptr;
      const size_t bytes = sprint_tensor_TYPE_FLOAT(&buf, t, c.with_coords);
      const std::string expected = golden(name);
      ASSERT_NE(buf, nullptr);
      EXPECT_EQ(bytes, expected.size() + 1);  // the terminating zero byte counts
      // Together with the check above, this shows that the first zero byte is the terminator, with
      // none inside the text.
      EXPECT_EQ(std::strlen(buf) + 1, bytes);
      EXPECT_EQ(std::memcmp(buf, expected.c_str(), expected.size() + 1), 0) << buf;
      std::free(buf);
      free_tensor_TYPE_FLOAT(t);
    }
  }
}

TEST(TextWrite, BufferSpacesEveryDigitOfACoordinate) {
  // Thirteen elements make 12 the last index, so a two-digit coordinate is written as "1 2" and
  // its element also carries the closing bracket and newline. Index 9 shows the one-digit form.
  std::vector<float> values(13);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i);
  auto *t = make_tensor<float>({13}, values);
  char *buf = nullptr;
  sprint_tensor_TYPE_FLOAT(&buf, t, true);
  EXPECT_NE(std::strstr(buf, " [{ 1 2,}#12]  12.0000000000,)\n"), nullptr) << buf;
  EXPECT_NE(std::strstr(buf, " [{ 9,}#9]  9.0000000000,"), nullptr) << buf;
  std::free(buf);
  free_tensor_TYPE_FLOAT(t);
}

TEST(TextWrite, BufferWriterReplacesTheBufferItIsHanded) {
  auto *a = make_tensor<double>({3}, {1, 2, 3});
  auto *b = make_tensor<double>({1}, {4});
  char *buf = nullptr;
  const size_t first = sprint_tensor_TYPE_DOUBLE(&buf, a, false);
  // the second call frees the first text (a leak here shows under the address sanitizer)
  const size_t second = sprint_tensor_TYPE_DOUBLE(&buf, b, false);
  // buf still holds the first text when the second call gets it. The smaller count shows that the
  // size returned is that of the new text, one number instead of three.
  EXPECT_LT(second, first);
  EXPECT_EQ(std::strlen(buf) + 1, second);
  EXPECT_NE(std::strstr(buf, "( 4.000000000000000000000000000000,)\n"), nullptr) << buf;
  EXPECT_EQ(std::strstr(buf, "1.0000"), nullptr);
  std::free(buf);
  free_tensor_TYPE_DOUBLE(a);
  free_tensor_TYPE_DOUBLE(b);
}

// Standard input replaced by a pipe holding the given bytes (then its end) for one scope.
class StdinFrom {
 public:
  // The bytes are written before anyone reads, so they must fit in the pipe's own buffer or the
  // write would block. The tests here pass two bytes at most.
  explicit StdinFrom(const std::string &bytes) : saved_(dup(0)) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // A reader sees the end of input only once no write end is open; otherwise a read past the
    // bytes would wait.
    close(fds[1]);
    dup2(fds[0], 0);
    close(fds[0]);
    // The end-of-file mark stays set on the stdio stream when the descriptor below it changes, so
    // an earlier scope could make reads fail here.
    std::clearerr(stdin);
  }
  // Putting the saved descriptor back also closes the pipe's last read end. Bytes that stdio has
  // already buffered are not dropped, so a test should read what it left in the pipe before the
  // scope ends.
  ~StdinFrom() {
    dup2(saved_, 0);
    close(saved_);
    std::clearerr(stdin);
  }

 private:
  int saved_;
};

TEST(TextWrite, ConsoleLayoutMatchesTheGoldenTexts) {
  for (bool order : {true, false}) {
    EndianGuard guard(order);
    auto *t = make_tensor<float>({2, 3}, {1, 2, 3, 4, 5, 6});
    testing::internal::CaptureStdout();
    print_tensor_msg_TYPE_FLOAT(t, "weights");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, golden(std::string("text_console_2x3_") + order_name(order) + ".txt"));
    free_tensor_TYPE_FLOAT(t);
  }
}

TEST(TextWrite, ConsoleStopsAfterANotANumberForExactlyOneCharacter) {
  auto *t = make_tensor<float>({3}, {1, NAN, 3});
  // The spelling of a NaN depends on the C library, so the expected text takes it from the
  // library's own conversion. The returned string belongs to the caller.
  char *nan_text = TYPE_FLOAT_TO_STR(NAN);
  const std::string expected = std::string("m\n( |#0]: 1.0000000000,  |#1]: ") + nan_text +
                               ", \nALERT NAN\n |#2]: 3.0000000000, )\n";
  std::free(nan_text);
  {
    // Each input has its own block, so the first pipe is gone and standard input restored before
    // the second replaces it.
    StdinFrom input("xy");
    testing::internal::CaptureStdout();
    print_tensor_msg_TYPE_FLOAT(t, "m");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    // one character was taken, the next is still there
    EXPECT_EQ(std::getchar(), 'y');
    // Reading on to the end shows that nothing else was in the pipe and leaves no byte in stdio's
    // buffer for the next scope.
    EXPECT_EQ(std::getchar(), EOF);
  }
  {
    StdinFrom input("");  // at its end: the dump goes on
    testing::internal::CaptureStdout();
    print_tensor_msg_TYPE_FLOAT(t, "m");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
  }
  free_tensor_TYPE_FLOAT(t);
}

TEST(TextWrite, ConsoleWithoutNotANumberReadsNothing) {
  // Infinity is not finite but is no NaN either, so it must not trigger the alert or the wait for
  // a character.
  auto *t = make_tensor<double>({2}, {INFINITY, -1});
  StdinFrom input("z");
  testing::internal::CaptureStdout();
  print_tensor_msg_TYPE_DOUBLE(t, "inf");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("ALERT"), std::string::npos);
  EXPECT_EQ(std::getchar(), 'z');
  free_tensor_TYPE_DOUBLE(t);
}

// Inside a death test: what the statement writes on standard output reaches the checked stream,
// what it writes on standard error is dropped.
void stdout_only_to_checked_stream() {
  // The order matters: descriptor 1 must take over the checked stream before descriptor 2 is
  // pointed at /dev/null. The other way round, both would end up in /dev/null.
  dup2(2, 1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 2);
  close(null);
}

TEST(TextWriteDeathTest, UnopenableFileEndsTheProcessWithStatusOne) {
  auto *t = make_tensor<float>({1}, {1});
  // With standard error dropped, the anchored pattern has to match everything the writer put on
  // standard output, so an extra line there would fail the test.
  EXPECT_EXIT(
      {
        stdout_only_to_checked_stream();
        fprint_tensor_TYPE_FLOAT("/nonexistent-neurons-dir/t.txt", t);
      },
      testing::ExitedWithCode(1), "^error while opening /nonexistent-neurons-dir/t.txt\n$");
  free_tensor_TYPE_FLOAT(t);
}

TEST(TextWriteDeathTest, FailedWriteEndsTheProcessWithStatusOne) {
  // The probe comes before the tensor is made, so a skipped test has nothing to free.
  std::ifstream probe("/dev/full");
  if (!probe.good()) GTEST_SKIP() << "no /dev/full on this machine";
  // Sixteen numbers of 32 characters come to little more than 512 bytes, which fits in a usual
  // stdio buffer. With such buffering the error appears only when the text is flushed or the file
  // closed, and it must still end the process.
  auto *t = make_tensor<double>({4, 4}, std::vector<double>(16, 1.0));
  EXPECT_EXIT(
      {
        stdout_only_to_checked_stream();
        fprint_tensor_TYPE_DOUBLE("/dev/full", t);
      },
      testing::ExitedWithCode(1), "^error while writing /dev/full\n$");
  free_tensor_TYPE_DOUBLE(t);
}

}  // namespace
