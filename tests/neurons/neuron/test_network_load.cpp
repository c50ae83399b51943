// The network loader under hostile paths and files: a FIFO with no writer is refused at once,
// files far larger than memory allows (sparse, or of blanks) are refused within a small memory
// limit, a valid file too large for the limit gives null and "out of memory" instead of ending the
// process, and numbers beyond the element type's range are refused while subnormal ones load.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "neuron/detail/neuron_api.h"
#include "neurons/neurons.h"
#include "testing/files.h"
#include "testing/layer_suites.h"
#include "testing/limited_child.h"

namespace {

using neurons_testing::in_limited_child;
using neurons_testing::LayerTypes;
using neurons_testing::read_file;
using neurons_testing::replace_line;
using neurons_testing::ScratchDir;
using neurons_testing::SuffixNames;

template <typename Layer>
struct Loader;
#define DEFINE_LOADER(S, C)                                     \
  template <>                                                   \
  struct Loader<neurons_TYPE_##S> {                             \
    static constexpr auto load = load_network_neurons_TYPE_##S; \
    static constexpr auto save = save_network_neurons_TYPE_##S; \
  };
NEURONS_TENSOR_TYPES(DEFINE_LOADER)
#undef DEFINE_LOADER

void write_text(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// What a child process that loads under a limit ends with.
enum child_end { refused_as_expected = 0, loaded = 1, other_reason = 2 };

template <typename Layer>
class NetworkLoad : public ::testing::Test {
 protected:
  using api = neurons::detail::neuron_api<Layer>;
  using T = typename api::element;

  // A small good file made by the writer: layers {1}, {2}.
  std::string good_file() {
    const size_t counts[] = {1, 2};
    Layer *n = nullptr;
    api::build_one_axis(&n, counts, 2, true, T(-1), T(1), 5000);
    api::setup_functions(n, api::contract_thread, api::prod_thread, nullptr, nullptr, nullptr,
                         nullptr);
    const std::string path = dir_.file("good.net");
    EXPECT_EQ(Loader<Layer>::save(n, path.c_str()), 0) << neurons_last_error();
    api::free_chain(n);
    return read_file(path);
  }

  // Loads `path` in a child under the limit: refused_as_expected when the load gives null with
  // `reason` in the last error.
  int load_in_child(const std::string &path, size_t extra_bytes, const std::string &reason) {
    return in_limited_child(extra_bytes, [&] {
      Layer *n = Loader<Layer>::load(path.c_str());
      if (n != nullptr) return static_cast<int>(loaded);
      const std::string why = neurons_last_error();
      if (why.find(reason) == std::string::npos) {
        std::fprintf(stderr, "the reason: %s\n", why.c_str());
        return static_cast<int>(other_reason);
      }
      return static_cast<int>(refused_as_expected);
    });
  }

  ScratchDir dir_{"network_load"};
};
TYPED_TEST_SUITE(NetworkLoad, LayerTypes, SuffixNames);

TYPED_TEST(NetworkLoad, AFifoWithNoWriterIsRefusedAtOnce) {
  const std::string path = this->dir_.file("pipe");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(this->load_in_child(path, 0, path + ": not a regular file"), refused_as_expected);
}

// Files far larger than the memory limit: none is read whole, none ends the process.
TYPED_TEST(NetworkLoad, LargeFilesAreRefusedWithinASmallMemoryLimit) {
  if (neurons_testing::sanitized)
    GTEST_SKIP() << "a sanitizer's reserved address space exceeds any small limit";
  const std::string good = this->good_file();
  const std::string head = good.substr(0, good.find("weight_in\n"));
  const std::string blanks(24u << 20, ' ');
  struct Case {
    const char *name;
    std::string text;  // written, then the file is extended by a hole to `size`
    off_t size;
    const char *reason;
  };
  const Case cases[] = {
      {"a 3 GB hole", "", off_t{3} << 30, "line 1: a line longer than 65536 bytes"},
      {"a header, then a 3 GB hole where the weights go",
       replace_line(head, "axes 1 2", "axes 1 500000000\n") + "weight_in\n[ 2, 500000000,] \n",
       off_t{3} << 30, "is not a number"},
      {"24 MB of blanks", blanks, 0, "line 1: a line longer than 65536 bytes"},
      {"a header, then 24 MB of blanks where the weights go",
       replace_line(head, "axes 1 2", "axes 1 4000000\n") + "weight_in\n[ 2, 4000000,] \n" + blanks,
       0, "the file ends after 0 of the 8000000 weights of layer 1"},
  };
  const std::string path = this->dir_.file("large.net");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write_text(path, c.text);
    if (c.size != 0) {
      ASSERT_EQ(truncate(path.c_str(), c.size), 0);
    }
    EXPECT_EQ(this->load_in_child(path, 16u << 20, c.reason), refused_as_expected);
  }
}

// A well-formed file whose network needs more memory than the limit leaves: null and the reason,
// and the process goes on.
TYPED_TEST(NetworkLoad, AValidNetworkBeyondTheMemoryLimitGivesNull) {
  if (neurons_testing::sanitized)
    GTEST_SKIP() << "a sanitizer's reserved address space exceeds any small limit";
  const std::string good = this->good_file();
  const std::string head = good.substr(0, good.find("weight_in\n"));
  const size_t outputs = 2000000;  // 4 million weights: 16 or 32 MB, in a file of 8 MB
  std::string text = replace_line(head, "axes 1 2", "axes 1 " + std::to_string(outputs) + "\n") +
                     "weight_in\n[ 2, " + std::to_string(outputs) + ",] \n((";
  for (size_t i = 0; i < 2 * outputs; ++i) text += "0,";
  text += "))\nend\n";
  const std::string path = this->dir_.file("big.net");
  write_text(path, text);
  EXPECT_EQ(this->load_in_child(path, 12u << 20, "out of memory"), refused_as_expected);
  // Without the limit the same file loads: the refusal above was the memory's.
  EXPECT_EQ(this->load_in_child(path, 0, ""), loaded);
}

TYPED_TEST(NetworkLoad, NumbersBeyondTheTypesRangeAreRefused) {
  using T = typename TestFixture::T;
  const bool is_float = sizeof(T) == sizeof(float);
  const std::string good = this->good_file();
  const size_t first_weight = good.find("((") + 2;
  const size_t weight_end = good.find(',', first_weight);
  const auto with_weight = [&](const std::string &w) {
    return good.substr(0, first_weight) + w + good.substr(weight_end);
  };
  struct Case {
    std::string text;
    const char *reason;  // null: loads
  };
  const std::string range =
      std::string("a number out of the ") + (is_float ? "FLOAT" : "DOUBLE") + " range";
  std::vector<Case> cases = {
      {with_weight("1e309"), "weight 0 of layer 1: a number out of the"},
      {with_weight("-1e309"), "weight 0 of layer 1: a number out of the"},
      {with_weight("1e-400"), "weight 0 of layer 1: a number out of the"},
      {replace_line(good, "learning_rate", "learning_rate 1e309\n"), "learning_rate: a number out"},
      {with_weight("inf"), nullptr},     // written for an infinite weight: reads back
      {with_weight("0e-999"), nullptr},  // an exact zero is no underflow
  };
  if (is_float) {
    cases.push_back({with_weight("1e39"), "weight 0 of layer 1: a number out of the FLOAT range"});
    cases.push_back({with_weight("1e-50"), "weight 0 of layer 1: a number out of the FLOAT range"});
    cases.push_back(
        {replace_line(good, "decay_rate", "decay_rate -1e39\n"), "decay_rate: a number"});
    cases.push_back({with_weight("1e-40"), nullptr});  // subnormal: the writer writes them
  } else {
    cases.push_back({with_weight("1e39"), nullptr});
    cases.push_back({with_weight("4e-320"), nullptr});
  }
  const std::string path = this->dir_.file("range.net");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.substr(first_weight, 12));
    write_text(path, c.text);
    auto *n = Loader<TypeParam>::load(path.c_str());
    if (c.reason == nullptr) {
      EXPECT_NE(n, nullptr) << neurons_last_error();
    } else {
      EXPECT_EQ(n, nullptr);
      EXPECT_NE(std::string(neurons_last_error()).find(c.reason), std::string::npos)
          << neurons_last_error();
      if (std::string(c.reason).find("out of the") != std::string::npos) {
        EXPECT_NE(std::string(neurons_last_error()).find(range), std::string::npos);
      }
    }
    TestFixture::api::free_chain(n);
  }
  // A subnormal weight keeps its bits through a save and a load.
  write_text(path, with_weight(is_float ? "1e-40" : "4e-320"));
  auto *n = Loader<TypeParam>::load(path.c_str());
  ASSERT_NE(n, nullptr);
  const T expected =
      is_float ? T(std::strtof("1e-40", nullptr)) : T(std::strtod("4e-320", nullptr));
  EXPECT_EQ(std::memcmp(&n->next->weight_in->x[0], &expected, sizeof expected), 0);
  TestFixture::api::free_chain(n);
}

}  // namespace
