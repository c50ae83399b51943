// Tensor text files in the forms that return: the same results as the fatal forms where those
// succeed, and -1 with nothing printed and the reason in the last error where they would end the
// process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "neurons/neurons.h"
#include "testing/files.h"

namespace {

using neurons_testing::read_file;
using neurons_testing::ScratchDir;

class TextTry : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so every test can count on the folder
  // and the FIFO being there.
  void SetUp() override {
    ASSERT_TRUE(dir_.made());
    fifo_ = dir_.file("fifo");
    // No test opens the other end of this FIFO. A plain blocking open of it would wait for ever,
    // so the cases that pass it also show that the call returns instead of hanging.
    ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
  }
  // The stream is a temporary that is destroyed at the end of its statement, so the text is
  // flushed and closed before the path is returned. The string is written by its length, so a zero
  // byte inside it reaches the file.
  std::string write_text(const std::string &name, const std::string &text) const {
    const std::string path = dir_.file(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  ScratchDir dir_{"neurons_text_try"};
  std::string fifo_;
};

// Everything a call printed, on either stream.
template <typename F>
std::string printed_by(F &&call) {
  // Text still buffered from before the call would otherwise be flushed into the capture and
  // counted as printed by it.
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  call();
  // Each capture is ended by its own call, standard output first. An empty joined result therefore
  // means that both streams stayed silent.
  std::string out = testing::internal::GetCapturedStdout();
  return out + testing::internal::GetCapturedStderr();
}

TEST_F(TextTry, ReaderFailuresReturnWithTheirReason) {
  const std::string op = "parse_file_InputOutput_withDim_to_tensors_try_TYPE_FLOAT: ";
  // The cases run from paths that cannot be read as a file to files whose text is refused. The
  // zero byte case gives its length, 17, because a string built from the bare literal would end at
  // the zero byte and lose the rest of the line.
  const struct {
    const char *what;
    std::string path;
    std::string reason;  // what the last error must say after the operation's name
  } cases[] = {
      {"missing", dir_.file("none.txt"),
       "cannot open " + dir_.file("none.txt") + " for reading: No such file or directory"},
      {"folder", dir_.path(), dir_.path() + ": not a regular file"},
      {"FIFO", fifo_, fifo_ + ": not a regular file"},
      {"device", "/dev/zero", "/dev/zero: not a regular file"},
      {"malformed", write_text("bad.txt", "[4,-2,1] 0 0\n"),
       dir_.file("bad.txt") + ": an extent is negative"},
      {"sample of no elements", write_text("empty_shape.txt", "[4,0,1] 0 0\n"),
       dir_.file("empty_shape.txt") + ": a sample holds no elements"},
      {"zero byte", write_text("zero.txt", std::string("[2,1,1] 1\0 2 3 4\n", 17)),
       dir_.file("zero.txt") + ": a zero byte in the text"},
  };
  // Both handles start at a real tensor, so finding them null afterwards proves that the failing
  // call wrote them. The test keeps the tensor in mark, uses it again for each case and frees it
  // once after the loop.
  tensor_TYPE_FLOAT *mark =
      CREATE_TENSOR_TYPE_FLOAT(init_copy_dim(std::vector<size_t>{1}.data(), 1));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    tensor_TYPE_FLOAT *in = mark, *out = mark;
    int status = 0;
    const std::string printed = printed_by([&] {
      status =
          parse_file_InputOutput_withDim_to_tensors_try_TYPE_FLOAT(&in, &out, c.path.c_str(), 1);
    });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(printed, "");
    // The whole message is compared, so the name before the colon must be that of the form called,
    // element type included.
    EXPECT_EQ(neurons_last_error(), op + c.reason);
  }
  free_tensor_TYPE_FLOAT(mark);
}

TEST_F(TextTry, ReaderGivesWhatTheFatalFormGives) {
  // Nine numbers make three samples of 2 + 1 elements, two for the input tensor and one for the
  // output tensor.
  const std::string path = write_text("set.txt", "[3,2,1] 1 2 3 4 5 6 7 8 9\n");
  tensor_TYPE_DOUBLE *in = nullptr, *out = nullptr, *tin = nullptr, *tout = nullptr;
  parse_file_InputOutput_withDim_to_tensors_TYPE_DOUBLE(&in, &out, path.c_str(), 1);
  ASSERT_EQ(parse_file_InputOutput_withDim_to_tensors_try_TYPE_DOUBLE(&tin, &tout, path.c_str(), 1),
            0);
  for (auto [a, b] : {std::pair{in, tin}, std::pair{out, tout}}) {
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(is_equal_dim(a->dim, b->dim));
    // The rank is the number of elements, so this covers all the data. Comparing bytes is stricter
    // than comparing values: 0.0 and -0.0 would differ here.
    EXPECT_EQ(std::memcmp(a->x, b->x, a->dim->rank * sizeof(double)), 0);
  }
  for (auto *t : {in, out, tin, tout}) free_tensor_TYPE_DOUBLE(t);
}

TEST_F(TextTry, WriterWritesWhatTheFatalFormWrites) {
  auto *t = CREATE_TENSOR_TYPE_FLOAT(init_copy_dim(std::vector<size_t>{2, 3}.data(), 2));
  // The values run from -1.0 to 1.5 in steps of 0.5, so negative numbers, zero and positive
  // numbers are all written.
  for (size_t i = 0; i < 6; ++i) t->x[i] = 0.5f * static_cast<float>(i) - 1.0f;
  const std::string fatal = dir_.file("fatal.txt"), tried = dir_.file("tried.txt");
  fprint_tensor_TYPE_FLOAT(fatal.c_str(), t);
  EXPECT_EQ(fprint_tensor_try_TYPE_FLOAT(tried.c_str(), t), 0);
  EXPECT_EQ(read_file(tried), read_file(fatal));
  // Two empty files would pass the comparison above, so the text must also be shown to exist.
  EXPECT_FALSE(read_file(fatal).empty());
  free_tensor_TYPE_FLOAT(t);
}

TEST_F(TextTry, WriterFailuresReturnWithTheirReason) {
  // The 4096 elements, at 32 characters or more each, give over 130,000 bytes of text, so the full
  // device has to refuse a large output and not just a short line.
  auto *t = CREATE_TENSOR_TYPE_DOUBLE(init_copy_dim(std::vector<size_t>{64, 64}.data(), 2));
  for (size_t i = 0; i < t->dim->rank; ++i) t->x[i] = 1.0 / 3.0;
  const std::string op = "fprint_tensor_try_TYPE_DOUBLE: ";
  const std::string unwritable = dir_.file("no/such/folder/t.txt");
  struct Case {
    const char *what;
    std::string path;
    std::string reason;
  };
  // The FIFO's reason is the one POSIX gives for a write-only, non-blocking open when no reader is
  // there; a blocking open would wait for a reader.
  std::vector<Case> cases = {
      {"unwritable path", unwritable,
       "cannot open " + unwritable + " for writing: No such file or directory"},
      {"folder", dir_.path(), "cannot open " + dir_.path() + " for writing: Is a directory"},
      {"FIFO nobody reads", fifo_,
       "cannot open " + fifo_ + " for writing: No such device or address"},
  };
  // This device opens normally and refuses the writes, so its reason says "cannot write" where the
  // other cases say "cannot open". It is left out on systems that lack it.
  if (access("/dev/full", W_OK) == 0)
    cases.push_back(
        {"full device", "/dev/full", "cannot write /dev/full: No space left on device"});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    int status = 0;
    const std::string printed =
        printed_by([&] { status = fprint_tensor_try_TYPE_DOUBLE(c.path.c_str(), t); });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(neurons_last_error(), op + c.reason);
  }
  // A null path stands outside the table because the cases hold their paths as std::string, which
  // cannot be null.
  EXPECT_EQ(fprint_tensor_try_TYPE_DOUBLE(nullptr, t), -1);
  EXPECT_EQ(neurons_last_error(), op + "no path");
  free_tensor_TYPE_DOUBLE(t);
}

// The fatal forms keep their lines and statuses.
using TextTryDeathTest = TextTry;

// Each EXPECT_EXIT statement runs in a child process, so in and out stay null in this one and need
// no freeing. The reader ends with status 255 and the writer with 1.
TEST_F(TextTryDeathTest, FatalFormsStillEndTheProcess) {
  const std::string missing = dir_.file("none.txt");
  tensor_TYPE_FLOAT *in = nullptr, *out = nullptr;
  EXPECT_EXIT(parse_file_InputOutput_withDim_to_tensors_TYPE_FLOAT(&in, &out, missing.c_str(), 1),
              testing::ExitedWithCode(255), "^Cannot open file: " + missing + " for reading\n$");
  const std::string bad = write_text("bad.txt", "[4,-2,1] 0 0\n");
  // The file opens this time, so the line names the fatal function and the fault in the text,
  // unlike the line for a missing file above.
  EXPECT_EXIT(parse_file_InputOutput_withDim_to_tensors_TYPE_FLOAT(&in, &out, bad.c_str(), 1),
              testing::ExitedWithCode(255),
              "^parse_file_InputOutput_withDim_to_tensors_TYPE_FLOAT: " + bad +
                  ": an extent is negative\n$");
  auto *t = CREATE_TENSOR_TYPE_FLOAT(init_copy_dim(std::vector<size_t>{1}.data(), 1));
  t->x[0] = 1;
  const std::string unwritable = dir_.file("no/such/t.txt");
  // the line goes to standard output: the death test reads standard error, so it is sent there
  EXPECT_EXIT(
      {
        dup2(2, 1);
        fprint_tensor_TYPE_FLOAT(unwritable.c_str(), t);
      },
      testing::ExitedWithCode(1), "error while opening " + unwritable + "\n");
  free_tensor_TYPE_FLOAT(t);
}

}  // namespace
