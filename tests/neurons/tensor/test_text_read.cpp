// Tensor text input: writer-to-reader round trips, plain and counted modes, data sets from strings
// and files, the file reader's pieces, and malformed text.
#include <gtest/gtest.h>
#include <sys/stat.h>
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

template <typename T>
struct read_api;

template <>
struct read_api<float> {
  using tensor = tensor_TYPE_FLOAT;
  using chain = array_chainlist_TYPE_FLOAT;
  static constexpr auto create = CREATE_TENSOR_TYPE_FLOAT;
  static constexpr auto release = free_tensor_TYPE_FLOAT;
  static constexpr auto random = init_random_x_TYPE_FLOAT;
  static constexpr auto fprint = fprint_tensor_TYPE_FLOAT;
  static constexpr auto parse = parseInput_withDim_to_tensor_TYPE_FLOAT;
  static constexpr auto parse_set = parseInputOutput_withDim_to_tensors_TYPE_FLOAT;
  static constexpr auto parse_file = parse_file_InputOutput_withDim_to_tensors_TYPE_FLOAT;
  static constexpr auto split_samples = fromInput_to_array_tensor_TYPE_FLOAT;
  static constexpr auto append = append_array_chainlist_TYPE_FLOAT;
  static constexpr auto from_chain = create_tensor_from_list_array_TYPE_FLOAT;
  static constexpr auto free_chain = free_array_chainlist_TYPE_FLOAT;
};

template <>
struct read_api<double> {
  using tensor = tensor_TYPE_DOUBLE;
  using chain = array_chainlist_TYPE_DOUBLE;
  static constexpr auto create = CREATE_TENSOR_TYPE_DOUBLE;
  static constexpr auto release = free_tensor_TYPE_DOUBLE;
  static constexpr auto random = init_random_x_TYPE_DOUBLE;
  static constexpr auto fprint = fprint_tensor_TYPE_DOUBLE;
  static constexpr auto parse = parseInput_withDim_to_tensor_TYPE_DOUBLE;
  static constexpr auto parse_set = parseInputOutput_withDim_to_tensors_TYPE_DOUBLE;
  static constexpr auto parse_file = parse_file_InputOutput_withDim_to_tensors_TYPE_DOUBLE;
  static constexpr auto split_samples = fromInput_to_array_tensor_TYPE_DOUBLE;
  static constexpr auto append = append_array_chainlist_TYPE_DOUBLE;
  static constexpr auto from_chain = create_tensor_from_list_array_TYPE_DOUBLE;
  static constexpr auto free_chain = free_array_chainlist_TYPE_DOUBLE;
};

using neurons_testing::read_file;
using neurons_testing::ScratchDir;

// What the C library's conversion of the matching width makes of a number's text: the expected
// element for a token, not-a-number payload bits and sign included.
template <typename T>
T convert_token(const char *token);
template <>
float convert_token<float>(const char *token) {
  return std::strtof(token, nullptr);
}
template <>
double convert_token<double>(const char *token) {
  return std::strtod(token, nullptr);
}

template <typename T>
class TextRead : public ::testing::Test {
 protected:
  using api = read_api<T>;
  using tensor = typename api::tensor;

  std::string write_text(const std::string &text, const char *name = "set.txt") const {
    const std::string path = dir_.file(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string path(const char *name) const { return dir_.file(name); }

  static std::vector<size_t> shape(const tensor *t) {
    return {t->dim->perm, t->dim->perm + t->dim->size};
  }
  static std::vector<T> elements(const tensor *t) { return {t->x, t->x + t->dim->rank}; }

  // Same shape and the same bytes in every element (not-a-number payloads and signs included).
  static void expect_same_tensor(const tensor *a, const tensor *b) {
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (a == nullptr) return;
    EXPECT_EQ(shape(a), shape(b));
    ASSERT_EQ(a->dim->rank, b->dim->rank);
    EXPECT_EQ(std::memcmp(a->x, b->x, a->dim->rank * sizeof(T)), 0);
  }
  static void expect_bits(T actual, const char *token) {
    const T expected = token != nullptr ? convert_token<T>(token) : T{0};
    EXPECT_EQ(std::memcmp(&actual, &expected, sizeof(T)), 0)
        << (token != nullptr ? token : "no value") << " read as " << actual;
  }

  // The data set of a text, read by the string reader with its echo captured.
  static void parse_set_quietly(tensor **in, tensor **out, const std::string &text, size_t m,
                                std::string *echo = nullptr) {
    testing::internal::CaptureStdout();
    api::parse_set(in, out, text.c_str(), m);
    const std::string printed = testing::internal::GetCapturedStdout();
    if (echo != nullptr) *echo = printed;
  }

  // The body read from a file after 0 to 23 leading spaces, so that every piece boundary of the
  // file reader falls inside its numbers and words at some shift, gives what the string reader
  // gives for the same text followed by a line break (the file reader keeps a number that ends
  // the file, the string reader only a number that some character follows).
  void expect_file_reads_as_string_at_every_shift(const char *body) const {
    for (size_t shift = 0; shift < 24; ++shift) {
      const std::string text = std::string(shift, ' ') + body;
      SCOPED_TRACE(testing::Message() << "endian " << endian << " shift " << shift << ": " << body);
      tensor *fin = nullptr, *fout = nullptr, *sin = nullptr, *sout = nullptr;
      testing::internal::CaptureStderr();  // a short plain set warns
      api::parse_file(&fin, &fout, write_text(text).c_str(), 1);
      parse_set_quietly(&sin, &sout, text + "\n", 1);
      testing::internal::GetCapturedStderr();
      EXPECT_NE(fin, nullptr);
      expect_same_tensor(fin, sin);
      expect_same_tensor(fout, sout);
      for (tensor *t : {fin, fout, sin, sout}) api::release(t);
    }
  }

 private:
  neurons_testing::EndianGuard saved_endian_;
  ScratchDir dir_{"neurons_text_read"};
};

using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(TextRead, ElementTypes);

// Writer against reader: random shapes of one to four axes, both orders, values on a grid the
// writer's decimals hold exactly, plus a few written by hand.
TYPED_TEST(TextRead, EverythingTheWriterWritesReadsBackEqual) {
  using api = typename TestFixture::api;
  const std::string file = this->path("t.txt");
  std::srand(7);
  for (bool order : {true, false}) {
    endian = order;
    for (int round = 0; round < 24; ++round) {
      const size_t axes = 1 + round % 4;
      std::vector<size_t> extents(axes);
      for (auto &e : extents) e = 1 + static_cast<size_t>(std::rand() % 4);
      auto *t = api::create(init_copy_dim(extents.data(), axes));
      api::random(t, -8, 8, 5000);
      t->x[0] = static_cast<TypeParam>(-123.5e3);
      if (t->dim->rank > 2) t->x[t->dim->rank - 1] = static_cast<TypeParam>(-0.0625);
      SCOPED_TRACE(testing::Message() << "endian=" << order << " round " << round);
      api::fprint(file.c_str(), t);
      auto *back = api::parse(read_file(file).c_str());
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(TestFixture::shape(back), extents);
      EXPECT_EQ(std::memcmp(back->x, t->x, t->dim->rank * sizeof(TypeParam)), 0);
      api::release(back);
      api::release(t);
    }
  }
}

TYPED_TEST(TextRead, InfinityAndNotANumberWordsReadBack) {
  using api = typename TestFixture::api;
  const std::string file = this->path("w.txt");
  auto *t = api::create(init_copy_dim(std::vector<size_t>{2, 2}.data(), 2));
  t->x[0] = INFINITY;
  t->x[1] = -INFINITY;
  t->x[2] = NAN;
  t->x[3] = -NAN;
  api::fprint(file.c_str(), t);
  auto *back = api::parse(read_file(file).c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->x[0], INFINITY);
  EXPECT_EQ(back->x[1], -INFINITY);
  EXPECT_TRUE(std::isnan(back->x[2]));
  EXPECT_TRUE(std::isnan(back->x[3]));
  api::release(back);
  api::release(t);

  // exponents and words as a person writes them
  auto *hand = api::parse("[ 6,] ( -1.5e3, 2E-2, +7, infinity, -inf, NaN, )\n");
  ASSERT_NE(hand, nullptr);
  EXPECT_EQ(hand->x[0], static_cast<TypeParam>(-1500));
  EXPECT_EQ(hand->x[1], static_cast<TypeParam>(2E-2));
  EXPECT_EQ(hand->x[2], 7);
  EXPECT_EQ(hand->x[3], INFINITY);
  EXPECT_EQ(hand->x[4], -INFINITY);
  EXPECT_TRUE(std::isnan(hand->x[5]));
  api::release(hand);
}

struct plain_case {
  const char *text;
  std::vector<size_t> shape;
  std::vector<double> values;  // elements without a value read as 0
};

const plain_case kPlainCases[] = {
    // five values for six elements: the sixth gets none
    {"[ 2, 3,] 1 2 3 4 5 ", {2, 3}, {1, 2, 3, 4, 5, 0}},
    // seven values: the seventh is ignored
    {"[ 2, 3,] 1 2 3 4 5 6 7 ", {2, 3}, {1, 2, 3, 4, 5, 6}},
    // a text ending right after its last number drops that number
    {"[ 3,] 1 2 3", {3}, {1, 2, 0}},
    // characters where no number starts are skipped one at a time
    {"[3] - . e -- .. ee +- 1 x-2x .5e1;", {3}, {1, -2, 5}},
    // the header's own noise: signs without digits, letters, a plus sign
    {"[a+2b, -x 3 ]9 8 7 6 5 4 3 ", {2, 3}, {9, 8, 7, 6, 5, 4}},
    // an extent of 0: no elements, nothing read
    {"[0, 4] 1 2 ", {0, 4}, {}},
};

TYPED_TEST(TextRead, PlainModeFillsInLinearOrder) {
  using api = typename TestFixture::api;
  for (const auto &c : kPlainCases) {
    SCOPED_TRACE(c.text);
    auto *t = api::parse(c.text);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(TestFixture::shape(t), c.shape);
    std::vector<TypeParam> expected(c.values.begin(), c.values.end());
    EXPECT_EQ(TestFixture::elements(t), expected);
    api::release(t);
  }
}

TYPED_TEST(TextRead, CountedModeCountsCompleteBlocks) {
  using api = typename TestFixture::api;
  for (bool order : {true, false}) {
    SCOPED_TRACE(order ? "endian true" : "endian false");
    endian = order;
    auto *t = api::parse("[*, 3] 1 2 3 4 5 6 7 ");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(TestFixture::shape(t),
              order ? (std::vector<size_t>{2, 3}) : (std::vector<size_t>{3, 2}));
    EXPECT_EQ(TestFixture::elements(t), (std::vector<TypeParam>{1, 2, 3, 4, 5, 6}));
    api::release(t);
    auto *u = api::parse("[_2,2] (( 1, 2, )( 3, 4, ))");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(TestFixture::shape(u),
              order ? (std::vector<size_t>{1, 2, 2}) : (std::vector<size_t>{2, 2, 1}));
    api::release(u);
  }
  EXPECT_EQ(api::parse("[*, 3] , ( ) "), nullptr);  // no values
  EXPECT_EQ(api::parse("[*, 3"), nullptr);          // the header runs to the end: no values
}

struct malformed_case {
  const char *text;
  const char *cause;  // part of the line on standard error
};

const malformed_case kMalformed[] = {
    {"[-2, 3] 1 2 3 ", "negative"},
    {"[2, -0] 1 ", "negative"},
    {"[18446744073709551616] 1 ", "out of range"},
    {"[4294967296, 4294967296] 1 ", "overflows"},
    {"[1000000000] 1 ", "too large"},
    {"[] 1 2 ", "no extent"},
    {"[*] 1 2 ", "no extent"},
    {"[*, 0] 1 2 ", "no elements"},
    {"[*, 4294967296, 4294967296] 1 ", "overflows"},
    {"1 2 3 ", "no \"]\""},
    {"", "no \"]\""},
};

TYPED_TEST(TextRead, MalformedTextGivesNullAndOneLine) {
  using api = typename TestFixture::api;
  for (const auto &c : kMalformed) {
    SCOPED_TRACE(c.text);
    testing::internal::CaptureStderr();
    auto *t = api::parse(c.text);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(t, nullptr);
    EXPECT_NE(err.find(c.cause), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // exactly one line
    api::release(t);
  }
}

TYPED_TEST(TextRead, PlainDataSetSplitsSamplesAndEchoesStoredValues) {
  using api = typename TestFixture::api;
  typename TestFixture::tensor *in = nullptr, *out = nullptr;
  std::string echo;
  TestFixture::parse_set_quietly(&in, &out, "[4,2,1] 0 0 0 0 1 1 1 0 1 1 1 0\n", 1, &echo);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(TestFixture::shape(in), (std::vector<size_t>{4, 2}));
  EXPECT_EQ(TestFixture::shape(out), (std::vector<size_t>{4, 1}));
  EXPECT_EQ(TestFixture::elements(in), (std::vector<TypeParam>{0, 0, 0, 1, 1, 0, 1, 1}));
  EXPECT_EQ(TestFixture::elements(out), (std::vector<TypeParam>{0, 1, 1, 0}));
  std::string expected;
  const double v[12] = {0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0};
  for (int s = 0; s < 4; ++s) {
    char line[96];
    for (int i = 0; i < 2; ++i) {
      std::snprintf(line, sizeof line, "++ x: %f, i1:%d , rkn1: 2\n", v[3 * s + i], i + 1);
      expected += line;
    }
    std::snprintf(line, sizeof line, "-----++ x: %f, i2:1 , rknr: 1\n", v[3 * s + 2]);
    expected += line;
  }
  EXPECT_EQ(echo, expected);
  api::release(in);
  api::release(out);
}

TYPED_TEST(TextRead, ShortPlainDataSetWarnsOnceAndLeavesZeros) {
  using api = typename TestFixture::api;
  typename TestFixture::tensor *in = nullptr, *out = nullptr;
  testing::internal::CaptureStderr();
  // the last number ends the text and is dropped, like the two that are missing
  TestFixture::parse_set_quietly(&in, &out, "[3,1,2] 1 2 3 4 5 6 7", 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("6 of the 9 values"), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(TestFixture::elements(in), (std::vector<TypeParam>{1, 4, 0}));
  EXPECT_EQ(TestFixture::elements(out), (std::vector<TypeParam>{2, 3, 5, 6, 0, 0}));
  EXPECT_EQ(TestFixture::shape(out), (std::vector<size_t>{3, 2}));
  api::release(in);
  api::release(out);
}

TYPED_TEST(TextRead, CountedDataSetUnderBothOrders) {
  using api = typename TestFixture::api;
  for (bool order : {true, false}) {
    SCOPED_TRACE(order ? "endian true" : "endian false");
    endian = order;
    typename TestFixture::tensor *in = nullptr, *out = nullptr;
    std::string echo;
    TestFixture::parse_set_quietly(&in, &out, "[*,2,1] 0 0 0 0 1 1 1 0 1 1 1 0", 1, &echo);
    EXPECT_EQ(echo, "");  // counted mode prints nothing
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(TestFixture::shape(in),
              order ? (std::vector<size_t>{4, 2}) : (std::vector<size_t>{2, 4}));
    EXPECT_EQ(TestFixture::shape(out),
              order ? (std::vector<size_t>{4, 1}) : (std::vector<size_t>{1, 4}));
    EXPECT_EQ(TestFixture::elements(in), (std::vector<TypeParam>{0, 0, 0, 1, 1, 0, 1, 1}));
    EXPECT_EQ(TestFixture::elements(out), (std::vector<TypeParam>{0, 1, 1, 0}));
    api::release(in);
    api::release(out);
  }
}

TYPED_TEST(TextRead, CountedDataSetKeepsTheSmallerSampleCount) {
  using api = typename TestFixture::api;
  typename TestFixture::tensor *in = nullptr, *out = nullptr;
  testing::internal::CaptureStderr();
  // inputs 1 2 | 4 5 | 7 8 make three blocks, outputs 3 | 6 only two
  TestFixture::parse_set_quietly(&in, &out, "[*,2,1] 1 2 3 4 5 6 7 8 ", 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("2 samples kept"), std::string::npos) << err;
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(TestFixture::elements(in), (std::vector<TypeParam>{1, 2, 4, 5}));
  EXPECT_EQ(TestFixture::elements(out), (std::vector<TypeParam>{3, 6}));
  api::release(in);
  api::release(out);

  testing::internal::CaptureStderr();
  TestFixture::parse_set_quietly(&in, &out, "[*,2,1] 1 2 ", 1);  // no complete sample
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(in, nullptr);
  EXPECT_EQ(out, nullptr);
}

struct set_malformed_case {
  const char *text;
  size_t m;
  const char *cause;
};

const set_malformed_case kSetMalformed[] = {
    {"[4,1] 1 2 3 4 5 6 7 8 ", 1, "fewer extents"},
    {"[4,2,1] 1 ", 2, "fewer extents"},
    {"[*] 1 2 ", 1, "fewer extents"},
    {"[4,2,1] 1 ", 0, "output axis"},
    {"[4,-2,1] 1 ", 1, "negative"},
    {"[*,0,1] 1 ", 1, "no elements"},
    {"[*,2,0] 1 ", 1, "no elements"},
    {"[4,0,1] 1 2 3 ", 1, "a sample holds no elements"},
    {"[4,2,0] 1 2 3 ", 1, "a sample holds no elements"},
    {"[4,3,2,0] 1 2 3 ", 2, "a sample holds no elements"},
    {"[1000000,1000,1] 1 ", 1, "too large"},
    {"4 2 1 0 0 0", 1, "no \"]\""},
};

TYPED_TEST(TextRead, MalformedDataSetGivesNullHandlesAndOneLine) {
  using api = typename TestFixture::api;
  auto *mark = api::create(init_copy_dim(std::vector<size_t>{1}.data(), 1));
  for (const auto &c : kSetMalformed) {
    SCOPED_TRACE(c.text);
    typename TestFixture::tensor *in = mark, *out = mark;
    testing::internal::CaptureStderr();
    TestFixture::parse_set_quietly(&in, &out, c.text, c.m);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(out, nullptr);
    EXPECT_NE(err.find(c.cause), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  }
  api::release(mark);
}

// The file reader against the string reader on the same text, with the text shifted so that
// every piece boundary falls inside the numbers and words at some shift.
TYPED_TEST(TextRead, FileReaderAgreesWithTheStringReaderAtEveryPieceBoundary) {
  const char *bodies[] = {
      "[3,2,1] -1.25 -nan 4e-2 -inf infinity 6 nan -7.5E+1 +9 \n",
      "[*,1,2] ( -12345.678, -0.5, ), ( inf, -infinity, ), ( NAN, 1e3, )\n",
      ("[ 2, 2, 2,] \n((( -1.0000000000,  2.0000000000, )( -3.0000000000,  4.0000000000, ))\n"
       " (( -5.0000000000,  6.0000000000, )( -7.0000000000,  -8.0000000000, )))\n"),
  };
  for (const char *body : bodies) this->expect_file_reads_as_string_at_every_shift(body);
}

TYPED_TEST(TextRead, FileReaderReadsANumberCutAfterItsMinusSign) {
  using api = typename TestFixture::api;
  // the first eight bytes end with the minus sign of -5
  const std::string text = "[2,1,1]-5 -6 -7 -8";
  ASSERT_EQ(text[7], '-');
  typename TestFixture::tensor *in = nullptr, *out = nullptr;
  api::parse_file(&in, &out, this->write_text(text).c_str(), 1);
  ASSERT_NE(in, nullptr);
  // the file reader also keeps the last number, which ends the file
  EXPECT_EQ(TestFixture::elements(in), (std::vector<TypeParam>{-5, -7}));
  EXPECT_EQ(TestFixture::elements(out), (std::vector<TypeParam>{-6, -8}));
  api::release(in);
  api::release(out);
}

struct payload_case {
  const char *text;
  std::vector<const char *> tokens;  // the number each element holds; null: no value (0)
};

// A number is what the conversion reads: "nan(" with an n-char sequence and ")" is one number, its
// payload in the bits; a payload without its ")" or with other characters leaves "nan" alone as
// the number, and the rest is scanned like any other text.
const payload_case kPayloadCases[] = {
    {"[ 3,] ( nan(1, 2, )", {"nan", "1", "2"}},
    {"[2] nan(abc) 1", {"nan(abc)", nullptr}},  // the 1 ends the text
    {"[2] nan( 1", {"nan", nullptr}},
    {"[3] nan(12) -NaN(0x7f)x nan()", {"nan(12)", "-NaN(0x7f)", nullptr}},  // nan() ends the text
    {"[4] nan((1)) NAN(_z9) nan(5 6) ", {"nan", "1", "NAN(_z9)", "nan"}},
    {"[3] nanan(7) infnan(8)\n", {"nan", "7", "inf"}},
    {"[2] 4nan(9)e1 ", {"4", "nan(9)"}},
};

TYPED_TEST(TextRead, NotANumberPayloadsReadAsTheConversionReadsThem) {
  using api = typename TestFixture::api;
  for (const auto &c : kPayloadCases) {
    SCOPED_TRACE(c.text);
    auto *t = api::parse(c.text);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->dim->rank, c.tokens.size());
    for (size_t i = 0; i < c.tokens.size(); ++i) TestFixture::expect_bits(t->x[i], c.tokens[i]);
    api::release(t);
  }
}

// Texts of not-a-number payloads, well formed and not, read from a file with every piece boundary
// falling inside them at some shift: the file reader gives what the string reader gives for the
// same text followed by a line break (the file reader keeps a number that ends the file, the
// string reader only a number that a character follows).
TYPED_TEST(TextRead, FileReaderReadsPayloadsAsTheStringReaderAtEveryPieceBoundary) {
  const char *bodies[] = {
      "[4,1,1] nan(12) 1 NaN(abc) -nan( 2, nan(1, 2, ) nan(0x7f) 3 nan((5)) \n",
      "[*,2,1] ( nan(_9), -NAN(z), nan(), ), ( nan(5 6), nan(7) )\n",
      "[2,1,1] 1 nan(2) 3 nan(7)",  // the last number, with its ")", ends the text
      "[*,1,1] nan(1+ nanan(3) nan(",
  };
  for (bool order : {true, false}) {
    endian = order;
    for (const char *body : bodies) this->expect_file_reads_as_string_at_every_shift(body);
  }
}

TYPED_TEST(TextRead, APayloadEndingTheTextIsItsLastNumber) {
  using api = typename TestFixture::api;
  const std::string text = "[1,1,1] 5 nan(7)";
  typename TestFixture::tensor *fin = nullptr, *fout = nullptr, *sin = nullptr, *sout = nullptr;
  api::parse_file(&fin, &fout, this->write_text(text).c_str(), 1);
  testing::internal::CaptureStderr();
  TestFixture::parse_set_quietly(&sin, &sout, text, 1);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(fin, nullptr);
  ASSERT_NE(sin, nullptr);
  TestFixture::expect_bits(fin->x[0], "5");
  TestFixture::expect_bits(fout->x[0], "nan(7)");  // the file reader stores every value
  TestFixture::expect_bits(sin->x[0], "5");
  TestFixture::expect_bits(sout->x[0], nullptr);  // nothing follows it in the string
  EXPECT_NE(err.find("1 of the 2 values"), std::string::npos) << err;
  for (auto *t : {fin, fout, sin, sout}) api::release(t);
}

TYPED_TEST(TextRead, FileReaderKeepsAPayloadCutAfterItsOpeningParenthesis) {
  using api = typename TestFixture::api;
  // the first piece is "[*,1,1] "; the second 8-byte read ends with the "(" of nan(56)
  const std::string text = "[*,1,1]     nan(56) 7 8 \n";
  ASSERT_EQ(text.substr(8, 8), "    nan(");
  typename TestFixture::tensor *in = nullptr, *out = nullptr;
  testing::internal::CaptureStderr();  // two input blocks, one output block: one sample kept
  api::parse_file(&in, &out, this->write_text(text).c_str(), 1);
  testing::internal::GetCapturedStderr();
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(in->dim->rank, 1u);  // one complete sample: nan(56) then 7; the 8 starts a second
  TestFixture::expect_bits(in->x[0], "nan(56)");
  TestFixture::expect_bits(out->x[0], "7");
  api::release(in);
  api::release(out);
}

// Numbers of any length are read whole by the file reader, as by the string reader: one value of
// 300 digits stays one value and the values after it keep their places.
TYPED_TEST(TextRead, NumbersLongerThanAnyPieceAreReadWholeByBothReaders) {
  using api = typename TestFixture::api;
  const std::string digits(300, '7');
  // built by appending: GCC 12 warns wrongly about a literal joined to a long string
  const std::string tiny = std::string("0.").append(5000, '0').append("1");
  const std::string payload = std::string("nan(").append(400, 'a').append(")");
  const std::string big = std::string("1").append(320, '0').append("e-300");
  for (const std::string &number : {digits, tiny, payload, big}) {
    SCOPED_TRACE(number.substr(0, 12) + "... of " + std::to_string(number.size()));
    const std::string text = "[3,1,1] " + number + " 1 2 3 4 " + number + "\n";
    typename TestFixture::tensor *fin = nullptr, *fout = nullptr, *sin = nullptr, *sout = nullptr;
    api::parse_file(&fin, &fout, this->write_text(text).c_str(), 1);
    TestFixture::parse_set_quietly(&sin, &sout, text, 1);
    ASSERT_NE(fin, nullptr);
    ASSERT_EQ(fin->dim->rank, 3u);
    TestFixture::expect_bits(fin->x[0], number.c_str());
    TestFixture::expect_bits(fout->x[0], "1");
    TestFixture::expect_bits(fout->x[2], number.c_str());
    TestFixture::expect_same_tensor(fin, sin);
    TestFixture::expect_same_tensor(fout, sout);
    for (auto *t : {fin, fout, sin, sout}) api::release(t);
  }
}

// A header may announce far more samples than its text holds values for: the set holds the
// samples the text reaches, and one line says so.
TYPED_TEST(TextRead, SamplesAnnouncedButAbsentTakeNoMemory) {
  using api = typename TestFixture::api;
  // as many samples as the size limit of a tensor read from text lets through: 1 GiB of elements
  const std::string count = sizeof(TypeParam) == 4 ? "268435456" : "134217728";
  const std::string text = "[ " + count + ", 1, 1,]\n0 0 1 1\n";
  typename TestFixture::tensor *fin = nullptr, *fout = nullptr, *sin = nullptr, *sout = nullptr;
  testing::internal::CaptureStderr();
  api::parse_file(&fin, &fout, this->write_text(text, "huge.txt").c_str(), 1);
  const std::string file_err = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  TestFixture::parse_set_quietly(&sin, &sout, text, 1);
  const std::string string_err = testing::internal::GetCapturedStderr();
  for (const std::string &err : {file_err, string_err}) {
    const std::string values = std::to_string(2 * std::stoul(count));
    EXPECT_NE(err.find("4 of the " + values + " values"), std::string::npos) << err;
    EXPECT_NE(err.find("2 of its " + count + " samples are kept"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  }
  EXPECT_NE(file_err.find("huge.txt"), std::string::npos) << file_err;
  for (auto *t : {fin, fout, sin, sout}) {
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(TestFixture::shape(t), (std::vector<size_t>{2, 1}));
  }
  EXPECT_EQ(TestFixture::elements(fin), (std::vector<TypeParam>{0, 1}));
  EXPECT_EQ(TestFixture::elements(fout), (std::vector<TypeParam>{0, 1}));
  TestFixture::expect_same_tensor(fin, sin);
  TestFixture::expect_same_tensor(fout, sout);
  for (auto *t : {fin, fout, sin, sout}) api::release(t);
}

// A text that holds no sample gives the empty set, as before, and says so in one line.
TYPED_TEST(TextRead, ATextWithoutSamplesSaysSo) {
  using api = typename TestFixture::api;
  const char *texts[] = {"[0,2,1] 1 2 3\n", "[5,2,1] no numbers\n", "[*,2,1] none here\n"};
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    typename TestFixture::tensor *fin = nullptr, *fout = nullptr, *sin = nullptr, *sout = nullptr;
    testing::internal::CaptureStderr();
    api::parse_file(&fin, &fout, this->write_text(text).c_str(), 1);
    const std::string file_err = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    TestFixture::parse_set_quietly(&sin, &sout, text, 1);
    const std::string string_err = testing::internal::GetCapturedStderr();
    for (const std::string &err : {file_err, string_err}) {
      EXPECT_NE(err.find("holds no sample"), std::string::npos) << err;
      EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    }
    TestFixture::expect_same_tensor(fin, sin);
    TestFixture::expect_same_tensor(fout, sout);
    if (fin != nullptr) {
      EXPECT_EQ(fin->dim->perm[0], 0u);
    }
    for (auto *t : {fin, fout, sin, sout}) api::release(t);
  }
}

TYPED_TEST(TextRead, ShortDataSetFileWarnsWithItsName) {
  using api = typename TestFixture::api;
  typename TestFixture::tensor *in = nullptr, *out = nullptr;
  const std::string file = this->write_text("[2,2,1] 1 2 3 4", "short.txt");
  testing::internal::CaptureStderr();
  api::parse_file(&in, &out, file.c_str(), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("short.txt"), std::string::npos) << err;
  EXPECT_NE(err.find("4 of the 6 values"), std::string::npos) << err;
  EXPECT_EQ(TestFixture::elements(in), (std::vector<TypeParam>{1, 2, 4, 0}));
  EXPECT_EQ(TestFixture::elements(out), (std::vector<TypeParam>{3, 0}));
  api::release(in);
  api::release(out);
}

TYPED_TEST(TextRead, SamplesSplitIntoTensorsOfTheRemainingAxes) {
  using api = typename TestFixture::api;
  auto *t = api::create(init_copy_dim(std::vector<size_t>{3, 2, 2}.data(), 3));
  for (size_t i = 0; i < 12; ++i) t->x[i] = static_cast<TypeParam>(i);
  auto **parts = api::split_samples(t);
  ASSERT_NE(parts, nullptr);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(TestFixture::shape(parts[i]), (std::vector<size_t>{2, 2}));
    for (size_t j = 0; j < 4; ++j) EXPECT_EQ(parts[i]->x[j], static_cast<TypeParam>(4 * i + j));
    parts[i]->x[0] = -1;
    api::release(parts[i]);
  }
  std::free(parts);
  EXPECT_EQ(t->x[4], 4);  // the source is unchanged

  auto *line = api::create(init_copy_dim(std::vector<size_t>{2}.data(), 1));
  line->x[0] = 5;
  line->x[1] = 6;
  auto **singles = api::split_samples(line);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(TestFixture::shape(singles[i]), (std::vector<size_t>{1}));
    EXPECT_EQ(singles[i]->x[0], static_cast<TypeParam>(5 + i));
    api::release(singles[i]);
  }
  std::free(singles);
  EXPECT_EQ(api::split_samples(nullptr), nullptr);
  api::release(line);
  api::release(t);
}

TYPED_TEST(TextRead, ChainsIndexTheirCellsAndBuildCompleteBlocks) {
  using api = typename TestFixture::api;
  typename api::chain *chain = nullptr;
  for (int v = 1; v <= 7; ++v) api::append(&chain, static_cast<TypeParam>(v));
  size_t expected_index = 0;
  for (auto *c = chain; c != nullptr; c = c->next) EXPECT_EQ(c->index, expected_index++);
  EXPECT_EQ(expected_index, 7u);
  dimension *block = init_copy_dim(std::vector<size_t>{3}.data(), 1);
  for (bool order : {true, false}) {
    endian = order;
    auto *t = api::from_chain(chain, block);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(TestFixture::shape(t),
              order ? (std::vector<size_t>{2, 3}) : (std::vector<size_t>{3, 2}));
    EXPECT_EQ(TestFixture::elements(t), (std::vector<TypeParam>{1, 2, 3, 4, 5, 6}));
    api::release(t);
  }
  EXPECT_EQ(api::from_chain(nullptr, block), nullptr);
  dimension *empty = init_copy_dim(std::vector<size_t>{0}.data(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(api::from_chain(chain, empty), nullptr);
  testing::internal::GetCapturedStderr();
  free_dimension(empty);
  free_dimension(block);
  api::free_chain(chain);
  api::free_chain(nullptr);
}

TEST(TextReadDeathTest, UnopenableDataSetFileEndsWithStatus255) {
  tensor_TYPE_FLOAT *in = nullptr, *out = nullptr;
  EXPECT_EXIT(parse_file_InputOutput_withDim_to_tensors_TYPE_FLOAT(
                  &in, &out, "/nonexistent-neurons-dir/xor.txt", 1),
              testing::ExitedWithCode(255),
              "^Cannot open file: /nonexistent-neurons-dir/xor.txt for reading\n$");
}

TEST(TextReadDeathTest, MalformedDataSetFileEndsWithStatus255NamingTheFile) {
  char pattern[] = "/tmp/neurons_text_bad_XXXXXX";
  const int fd = mkstemp(pattern);
  ASSERT_GE(fd, 0);
  const std::string text = "[4,-2,1] 0 0 0\n";
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  tensor_TYPE_DOUBLE *in = nullptr, *out = nullptr;
  const std::string expected = std::string("^[^\n]*") + pattern + ": an extent is negative\n$";
  EXPECT_EXIT(parse_file_InputOutput_withDim_to_tensors_TYPE_DOUBLE(&in, &out, pattern, 1),
              testing::ExitedWithCode(255), expected);
  std::remove(pattern);
}

// The file reader ends the process with one line naming the file for text it cannot take and for
// a path that is no regular file; none of them is read (a FIFO without a writer would otherwise
// hold the reader in open: the alarm ends such a child instead of the test run's time limit).
TEST(TextReadDeathTest, ZeroBytesAndOtherThanRegularFilesEndWithStatus255) {
  neurons_testing::ScratchDir dir("neurons_text_special");
  const std::string zero = dir.file("zero.txt");
  std::ofstream(zero, std::ios::binary) << std::string("[2,1,1] 1 2\0 3 4\n", 17);
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    const char *cause;
  } cases[] = {
      {zero, "a zero byte in the text"},
      {dir.path(), "not a regular file"},
      {fifo, "not a regular file"},
      {"/dev/zero", "not a regular file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    tensor_TYPE_FLOAT *in = nullptr, *out = nullptr;
    EXPECT_EXIT(
        {
          alarm(20);
          parse_file_InputOutput_withDim_to_tensors_TYPE_FLOAT(&in, &out, c.path.c_str(), 1);
        },
        testing::ExitedWithCode(255),
        "^parse_file_InputOutput_withDim_to_tensors_TYPE_FLOAT: " + c.path + ": " + c.cause +
            "\n$");
  }
}

}  // namespace
