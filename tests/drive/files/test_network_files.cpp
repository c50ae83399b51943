// Network files of the agent: their names, their text in the tensor file layout, their writing
// (one file per name, checked writes) and their reading in chunks into the weights of a network.
#include <sys/stat.h>
#include <sys/wait.h>

#include "files/network_check.h"
#include "files/network_files.h"
#include "runtime/detail/file_writer.h"
#include "testing/agent_fixture.h"
#include "testing/files.h"

namespace {

using namespace agent_testing;

// ---- network files ----

TEST(FileNames, DateTimeAndScore) {
  for (int64_t score : {int64_t{26300}, int64_t{-1000}, int64_t{0}}) {
    SCOPED_TRACE(score);
    const time_t t0 = std::time(nullptr);
    char *name = fileNameDateScore(".ff_main_", ".txt", score);
    const time_t t1 = std::time(nullptr);
    std::vector<std::string> expected;
    for (time_t t : {t0, t1}) {
      struct tm local {};
      localtime_r(&t, &local);
      char want[256];
      std::snprintf(want, sizeof want, ".ff_main_%04d%02d%02d_%02dh%02dm%02ds_%ld.txt",
                    local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                    local.tm_min, local.tm_sec, static_cast<long>(score));
      expected.push_back(want);
    }
    EXPECT_TRUE(name == expected[0] || name == expected[1]) << name;
    const std::regex form(R"(\.ff_main_\d{8}_\d{2}h\d{2}m\d{2}s_-?\d+\.txt)");
    EXPECT_TRUE(std::regex_match(name, form)) << name;
    EXPECT_TRUE(std::string(name).ends_with(score_suffix(score))) << name;
    std::free(name);
  }
}

TEST(FileNames, LongPartsAreCutAt256Bytes) {
  const std::string prefix(400, 'p');
  char *name = fileNameDateScore(prefix.c_str(), ".txt", 1);
  EXPECT_EQ(std::strlen(name), 255u);
  std::free(name);
}

class NetworkFiles : public InTempFolder {};

TEST_F(NetworkFiles, TextOfOneTwoByThreeTensor) {
  EndianGuard order(true);
  nework_qlearning *n = make_networks({1, 3});
  const auto w = weights_of(n->main);
  ASSERT_EQ(w.size(), 1u);
  ASSERT_EQ(w[0]->dim->size, 2u);
  const float values[6] = {0.5f, 0.25f, -0.125f, 1.0f, 0.0f, -1.0f};
  std::memcpy(w[0]->x, values, sizeof values);
  write_network_file("net.txt", n->main);
  EXPECT_EQ(read_file("net.txt"),
            "[ 2, 3,] \n"
            "(( 0.5000000000,  0.2500000000,  -0.1250000000, )\n"
            " ( 1.0000000000,  0.0000000000,  -1.0000000000, ))\n"
            "\n");
  free_networks_qlearning(n);
}

// The network file is the tensor file of every weight tensor in turn, then one line break.
TEST_F(NetworkFiles, EachTensorAsTheTensorFileWriterWritesIt) {
  for (bool order : {true, false}) {
    SCOPED_TRACE(order);
    EndianGuard guard(order);
    for (const std::vector<size_t> &counts :
         {std::vector<size_t>{3, 24, 24, 3}, std::vector<size_t>{2, 1},
          std::vector<size_t>{1, 4, 2}}) {
      nework_qlearning *n = make_networks(counts);
      std::string expected;
      for (const tensor_TYPE_FLOAT *w : weights_of(n->main)) {
        fprint_tensor_TYPE_FLOAT("one.txt", w);
        expected += read_file("one.txt");
      }
      expected += "\n";
      write_network_file("net.txt", n->main);
      EXPECT_EQ(read_file("net.txt"), expected);
      free_networks_qlearning(n);
    }
  }
}

TEST_F(NetworkFiles, HeadersOfTheAgentsLayout) {
  EndianGuard order(true);
  nework_qlearning *n = make_networks();
  write_network_file("net.txt", n->main);
  const std::string text = read_file("net.txt");
  std::vector<std::string> headers;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] == '[') headers.push_back(line);
  EXPECT_EQ(headers, (std::vector<std::string>{"[ 4, 24,] ", "[ 25, 24,] ", "[ 25, 3,] "}));
  EXPECT_TRUE(text.ends_with(" ))\n\n"));
  free_networks_qlearning(n);
}

TEST_F(NetworkFiles, WrittenWeightsReadBack) {
  for (bool order : {true, false}) {
    SCOPED_TRACE(order);
    EndianGuard guard(order);
    nework_qlearning *written = make_networks();
    nework_qlearning *read = make_networks();
    write_network_file("net.txt", written->main);
    read_network_weights("net.txt", read->main);
    const auto a = weights_of(written->main), b = weights_of(read->main);
    for (size_t k = 0; k < a.size(); ++k)
      for (size_t i = 0; i < a[k]->dim->rank; ++i)
        ASSERT_NEAR(a[k]->x[i], b[k]->x[i], 1e-9f) << k << " " << i;
    const std::vector<float> x = {0.2f, 0.7f, 0.05f};
    const std::vector<float> oa = outputs_of(written->main, x), ob = outputs_of(read->main, x);
    for (size_t j = 0; j < oa.size(); ++j) EXPECT_NEAR(oa[j], ob[j], 1e-6f);
    free_networks_qlearning(written);
    free_networks_qlearning(read);
  }
}

// Two writers of one name: the file always holds one writer's whole text, never a mix, and no
// temporary file stays behind.
TEST_F(NetworkFiles, ConcurrentWritersOfOneNameNeverInterleave) {
  nework_qlearning *a = make_networks(), *b = make_networks();
  write_network_file("a.txt", a->main);
  write_network_file("b.txt", b->main);
  const std::string text_a = read_file("a.txt"), text_b = read_file("b.txt");
  ASSERT_NE(text_a, text_b);
  std::atomic<bool> mixed{false};
  auto writer = [&](const nework_qlearning *n) {
    for (int k = 0; k < 30; ++k) {
      write_network_file("same.txt", n->main);
      const std::string now = read_file("same.txt");
      if (now != text_a && now != text_b) mixed = true;
    }
  };
  {
    // a creation that throws joins the writer already started
    std::jthread t1(writer, a), t2(writer, b);
  }
  EXPECT_FALSE(mixed.load());
  EXPECT_EQ(files_starting("same.txt").size(), 1u);
  free_networks_qlearning(a);
  free_networks_qlearning(b);
}

using NetworkFilesDeathTest = NetworkFiles;

TEST_F(NetworkFilesDeathTest, FolderThatCannotTakeTheFile) {
  nework_qlearning *n = make_networks({1, 3});
  EXPECT_EXIT(
      {
        // the message goes to standard output; send it where the death test can match it
        dup2(2, 1);
        write_network_file("no/such/folder/net.txt", n->main);
      },
      ::testing::ExitedWithCode(1), "^cannot write no/such/folder/net.txt: No such file or directory\n"
                                     "error while opening no/such/folder/net.txt\n$");
  free_networks_qlearning(n);
}

// Files of this process cannot grow past bytes; a write beyond fails instead of ending the process.
void limit_file_size(rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit small{};
  small.rlim_cur = small.rlim_max = bytes;
  setrlimit(RLIMIT_FSIZE, &small);
}

// A write that fails (the file size limit here) ends with the writing message and leaves neither
// a file under the final name nor a temporary one.
TEST_F(NetworkFilesDeathTest, FailedWriteEndsWithStatusOne) {
  nework_qlearning *n = make_networks();
  EXPECT_EXIT(
      {
        limit_file_size(100);
        // the message goes to standard output; send it where the death test can match it
        dup2(2, 1);
        write_network_file("net.txt", n->main);
      },
      ::testing::ExitedWithCode(1), "^cannot write net.txt: File too large\nerror while writing net.txt\n$");
  EXPECT_TRUE(files_starting("net.txt").empty());
  free_networks_qlearning(n);
}

// ---- pairs of network files ----

using drive::detail::network_pair_step;

class NetworkPairs : public InTempFolder {
 protected:
  void SetUp() override {
    InTempFolder::SetUp();
    a_ = make_networks({2, 3, 2});
    b_ = make_networks({2, 3, 2});
    for (const auto &[n, name] : {std::pair{a_, "a"}, std::pair{b_, "b"}}) {
      // a target unlike its main, so that a file shows which of the two it holds
      for (tensor_TYPE_FLOAT *w : weights_of(n->target))
        for (size_t i = 0; i < w->dim->rank; ++i) w->x[i] += 1.0f;
      write_network_file((std::string(name) + "_main").c_str(), n->main);
      write_network_file((std::string(name) + "_target").c_str(), n->target);
    }
    a_main_ = read_file("a_main"), a_target_ = read_file("a_target");
    b_main_ = read_file("b_main"), b_target_ = read_file("b_target");
    for (const char *f : {"a_main", "a_target", "b_main", "b_target"}) std::remove(f);
    ASSERT_NE(a_main_, b_main_);
    ASSERT_NE(a_main_, a_target_);
  }
  void TearDown() override {
    drive::detail::network_pair_step_hook = nullptr;
    free_networks_qlearning(a_);
    free_networks_qlearning(b_);
    InTempFolder::TearDown();
  }
  // The names in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> all = files_starting("");
    std::sort(all.begin(), all.end());
    return all;
  }
  nework_qlearning *a_ = nullptr;
  nework_qlearning *b_ = nullptr;
  std::string a_main_, a_target_, b_main_, b_target_;
};

TEST_F(NetworkPairs, PairTakesItsNamesAndLeavesNothingElse) {
  const std::string err =
      capture_fd(2, [&] { write_network_pair("m.txt", "t.txt", a_->main, a_->target); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(names(), (std::vector<std::string>{"m.txt", "t.txt"}));
  EXPECT_EQ(read_file("m.txt"), a_main_);
  EXPECT_EQ(read_file("t.txt"), a_target_);
}

// A name already taken is never replaced: the pair takes the first free numbered names.
TEST_F(NetworkPairs, TakenNamesAreNeverReplaced) {
  const struct {
    std::vector<std::string> present;
    std::string main, target;
  } cases[] = {
      {{"m.txt"}, "m_1.txt", "t_1.txt"},
      {{"t.txt"}, "m_1.txt", "t_1.txt"},
      {{"m.txt", "m_1.txt"}, "m_2.txt", "t_2.txt"},
      {{"m.txt", "t_1.txt"}, "m_2.txt", "t_2.txt"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.present.size() == 1 ? c.present[0] : c.present[0] + " " + c.present[1]);
    for (const std::string &f : names()) std::remove(f.c_str());
    for (const std::string &f : c.present) std::ofstream(f) << "someone else's";
    const std::string err =
        capture_fd(2, [&] { write_network_pair("m.txt", "t.txt", a_->main, a_->target); });
    EXPECT_EQ(err, "write_network_pair: m.txt is taken; the pair is saved as " + c.main + " and " +
                       c.target + "\n");
    for (const std::string &f : c.present) EXPECT_EQ(read_file(f), "someone else's") << f;
    EXPECT_EQ(read_file(c.main), a_main_);
    EXPECT_EQ(read_file(c.target), a_target_);
    EXPECT_EQ(names().size(), c.present.size() + 2);
  }
}

// A second saver reaches the same names while the first is between writing and placing its pair:
// each keeps its own whole pair.
TEST_F(NetworkPairs, RacingSaversKeepBothPairs) {
  static nework_qlearning *second;
  second = b_;
  drive::detail::network_pair_step_hook = [](network_pair_step step) {
    if (step != network_pair_step::target_written) return 0;
    drive::detail::network_pair_step_hook = nullptr;  // the second saver runs straight through
    write_network_pair("m.txt", "t.txt", second->main, second->target);
    return 0;
  };
  capture_fd(2, [&] { write_network_pair("m.txt", "t.txt", a_->main, a_->target); });
  EXPECT_EQ(names(), (std::vector<std::string>{"m.txt", "m_1.txt", "t.txt", "t_1.txt"}));
  EXPECT_EQ(read_file("m.txt"), b_main_);
  EXPECT_EQ(read_file("t.txt"), b_target_);
  EXPECT_EQ(read_file("m_1.txt"), a_main_);
  EXPECT_EQ(read_file("t_1.txt"), a_target_);
}

// Savers on threads, all of one pair of names: every save is kept, each under numbered names that
// hold one saver's main and the same saver's target.
TEST_F(NetworkPairs, ConcurrentSaversOfOneNameKeepEveryPair) {
  constexpr int kSaves = 12;
  {
    std::vector<std::jthread> savers;  // a creation that throws joins those already started
    for (nework_qlearning *n : {a_, b_, a_, b_}) {
      savers.emplace_back([n] {
        for (int k = 0; k < kSaves; ++k)
          capture_fd(2, [&] { write_network_pair("m.txt", "t.txt", n->main, n->target); });
      });
    }
  }
  const std::vector<std::string> all = names();
  ASSERT_EQ(all.size(), 2u * 4 * kSaves);
  for (int k = 0; k < 4 * kSaves; ++k) {
    const std::string suffix =
        k == 0 ? std::string(".txt") : std::string("_").append(std::to_string(k)).append(".txt");
    const std::string m = read_file("m" + suffix), t = read_file("t" + suffix);
    EXPECT_TRUE((m == a_main_ && t == a_target_) || (m == b_main_ && t == b_target_)) << suffix;
  }
}

using NetworkPairsDeathTest = NetworkPairs;

// A failure at any step, the disk filling between the two files included, ends the process with
// the writing message and leaves no file at all: no half pair, no temporary.
TEST_F(NetworkPairsDeathTest, FailureAtAnyStepLeavesNoFile) {
  static network_pair_step failing;
  for (network_pair_step step : {network_pair_step::main_written, network_pair_step::target_written,
                                 network_pair_step::main_placed}) {
    failing = step;
    SCOPED_TRACE(static_cast<int>(step));
    EXPECT_EXIT(
        {
          drive::detail::network_pair_step_hook = [](network_pair_step s) {
            return s == failing ? 1 : 0;
          };
          dup2(2, 1);  // the message goes to standard output
          write_network_pair("m.txt", "t.txt", a_->main, a_->target);
        },
        ::testing::ExitedWithCode(1), "^cannot write t.txt: Input/output error\nerror while writing t.txt\n$");
    EXPECT_EQ(names(), std::vector<std::string>{});
  }
}

TEST_F(NetworkPairsDeathTest, OverSizeWriteFailsCleanly) {
  EXPECT_EXIT(
      {
        rlimit small{};
        small.rlim_cur = small.rlim_max = 100;
        setrlimit(RLIMIT_FSIZE, &small);
        dup2(2, 1);
        write_network_pair("m.txt", "t.txt", a_->main, a_->target);
      },
      ::testing::ExitedWithCode(1), "^cannot write m.txt: File too large\nerror while writing m.txt\n$");
  EXPECT_EQ(names(), std::vector<std::string>{});
}

// An interrupt or a termination during a save removes what the save has not finished before the
// process ends by the signal, in a folder whose path is longer than any fixed slot would hold
// too, and where the file system has no unnamed files.
TEST_F(NetworkPairsDeathTest, SignalsDuringASaveLeaveNoFile) {
  static network_pair_step at;
  static int sig;
  std::string deep = ".";
  while (deep.size() < 900) deep += "/" + std::string(60, 'd');
  fs::create_directories(deep);
  for (const std::string &folder : {std::string("."), deep}) {
    for (const bool named : {false, true}) {
      for (int s : {SIGINT, SIGTERM}) {
        for (network_pair_step step :
             {network_pair_step::main_written, network_pair_step::main_placed}) {
          SCOPED_TRACE(std::to_string(s) + " at step " + std::to_string(static_cast<int>(step)) +
                       (named ? ", named" : "") + " in a folder of " +
                       std::to_string(folder.size()) + " characters");
          at = step;
          sig = s;
          const std::string m = folder + "/m.txt", t = folder + "/t.txt";
          EXPECT_EXIT(
              {
                neurons::detail::whole_file_named_temporaries = named;
                drive::detail::network_pair_step_hook = [](network_pair_step now) {
                  if (now == at) std::raise(sig);
                  return 0;
                };
                write_network_pair(m.c_str(), t.c_str(), a_->main, a_->target);
              },
              ::testing::KilledBySignal(s), "");
          // nothing but the deep folder's first step is left
          for (const auto &e : fs::directory_iterator(folder))
            EXPECT_TRUE(e.is_directory()) << e.path();
        }
      }
    }
  }
}

// A save killed (SIGKILL: no handler runs) before its files are named leaves nothing at all: the
// files have no name until they are whole.
TEST_F(NetworkPairs, KilledSaveLeavesNoTemporary) {
  static network_pair_step at;
  for (network_pair_step step :
       {network_pair_step::main_written, network_pair_step::target_written}) {
    SCOPED_TRACE(static_cast<int>(step));
    at = step;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      drive::detail::network_pair_step_hook = [](network_pair_step now) {
        if (now == at) std::raise(SIGKILL);
        return 0;
      };
      write_network_pair("m.txt", "t.txt", a_->main, a_->target);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(names(), std::vector<std::string>{});
  }
}

// A taken name of any kind, a device or a symbolic link included, is left as it is: the pair
// takes numbered names.
TEST_F(NetworkPairs, SpecialFilesAtTheNamesAreLeftAlone) {
  for (const char *kind : neurons_testing::kSpecialFileKinds) {
    SCOPED_TRACE(kind);
    for (const std::string &f : names()) fs::remove_all(f);
    if (!neurons_testing::make_special_file(kind, "m.txt")) {
      std::printf("skipped %s: this system does not let the test make one\n", kind);
      continue;
    }
    const std::string before = neurons_testing::file_kind("m.txt");
    capture_fd(2, [&] { write_network_pair("m.txt", "t.txt", a_->main, a_->target); });
    EXPECT_EQ(neurons_testing::file_kind("m.txt"), before);
    EXPECT_EQ(read_file("m_1.txt"), a_main_);
    EXPECT_EQ(read_file("t_1.txt"), a_target_);
    EXPECT_FALSE(fs::exists("t.txt"));
  }
}

// The last networks' file is never written over a device, a FIFO, a folder or a link.
TEST_F(NetworkFilesDeathTest, SpecialFileTargetIsRefused) {
  nework_qlearning *n = make_networks({1, 3});
  for (const char *kind : neurons_testing::kSpecialFileKinds) {
    SCOPED_TRACE(kind);
    const std::string path = std::string("net ") + kind;
    if (!neurons_testing::make_special_file(kind, path)) continue;
    const std::string before = neurons_testing::file_kind(path);
    EXPECT_EXIT(
        {
          dup2(2, 1);
          write_network_file(path.c_str(), n->main);
        },
        ::testing::ExitedWithCode(1),
        "^cannot write " + path + ": a [A-Za-z ]+, not a regular file\nerror while opening " +
            path + "\n$");
    EXPECT_EQ(neurons_testing::file_kind(path), before);
  }
  free_networks_qlearning(n);
}

// ---- reading network files ----

class ReadWeights : public InTempFolder {
 protected:
  // A network of one [2, 3] weight tensor (1 input, 3 outputs), weights set to 9.
  void SetUp() override {
    InTempFolder::SetUp();
    one_ = make_networks({1, 3});
    two_ = make_networks({1, 2, 2});  // [2, 2] then [3, 2]
    for (auto *n : {one_, two_})
      for (tensor_TYPE_FLOAT *w : weights_of(n->main)) fill(w, 9.0f);
  }
  void TearDown() override {
    free_networks_qlearning(one_);
    free_networks_qlearning(two_);
    InTempFolder::TearDown();
  }
  static std::vector<float> values(const tensor_TYPE_FLOAT *w) {
    return std::vector<float>(w->x, w->x + w->dim->rank);
  }
  nework_qlearning *one_ = nullptr;
  nework_qlearning *two_ = nullptr;
};

// A number cut by the 820-byte chunk boundary, after each of its characters in turn, is read
// whole; so are the words of not-a-number and infinity.
TEST_F(ReadWeights, NumberCutByTheChunkBoundary) {
  for (const std::string number :
       {"0.1234567890", "-0.0000012500", "1.5e-05", "-inf", "nan", "123456.7500000000"}) {
    for (size_t cut = 1; cut < number.size(); ++cut) {
      SCOPED_TRACE(number + " cut after " + std::to_string(cut));
      const std::string head = "[ 2, 3,] \n(( 1.0, ";
      std::string text = head + std::string(820 - head.size() - cut, ' ');
      ASSERT_EQ(text.size() + cut, 820u);
      text += number + ",  2.0,  3.0, )\n ( 4.0,  5.0,  6.0, ))\n\n";
      write_text("net.txt", text);
      read_network_weights("net.txt", one_->main);
      const std::vector<float> got = values(weights_of(one_->main)[0]);
      const float want = std::strtof(number.c_str(), nullptr);
      if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got[1]));
      else
        EXPECT_EQ(got[1], want);
      EXPECT_EQ(got[0], 1.0f);
      EXPECT_EQ(std::vector<float>(got.begin() + 2, got.end()), (std::vector<float>{2, 3, 4, 5}));
    }
  }
}

TEST_F(ReadWeights, HeaderCutByTheChunkBoundaryAndTextBeforeTheFirstTensor) {
  // the second header's extents straddle byte 820; the first header is preceded by other text
  const std::string first = "written by a run 12.5 -3 \n[ 2, 2,] \n(( 1, 2, )\n ( 3, 4, ))\n\n";
  std::string text = first + std::string(820 - first.size() - 3, ' ') + "[ 3, 2,] ";
  text += "(( 5, 6, ) ( 7, 8, ) ( 9, 10, ))\n\n";
  for (size_t shift = 0; shift < 4; ++shift) {
    SCOPED_TRACE(shift);
    write_text("net.txt", std::string(shift, ' ') + text);
    read_network_weights("net.txt", two_->main);
    const auto w = weights_of(two_->main);
    EXPECT_EQ(values(w[0]), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(values(w[1]), (std::vector<float>{5, 6, 7, 8, 9, 10}));
  }
}

TEST_F(ReadWeights, TensorsPastTheLastLayerAreIgnored) {
  write_text("net.txt",
             "[ 2, 3,] (( 1, 2, 3, ) ( 4, 5, 6, ))\n\n[ 7, 7,] ( 1, 2 )\n[ -1 ] and more\n");
  const std::string err = capture_fd(2, [&] { read_network_weights("net.txt", one_->main); });
  EXPECT_EQ(values(weights_of(one_->main)[0]), (std::vector<float>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(err, "");
}

TEST_F(ReadWeights, ShortTensorKeepsTheRestOfItsLayer) {
  write_text("net.txt", "[ 2, 2,] (( 1, 2, )\n ( 3, \n[ 3, 2,] (( 5, 6, ) ( 7, 8, ) ( 9, 10, ))");
  read_network_weights("net.txt", two_->main);
  const auto w = weights_of(two_->main);
  EXPECT_EQ(values(w[0]), (std::vector<float>{1, 2, 3, 9}));
  EXPECT_EQ(values(w[1]), (std::vector<float>{5, 6, 7, 8, 9, 10}));
}

TEST_F(ReadWeights, FileEndingEarlyKeepsTheRemainingWeightsWithOneWarning) {
  struct Case {
    const char *what;
    const char *text;
    std::vector<float> first, second;
  };
  const Case cases[] = {
      {"inside the first tensor", "[ 2, 2,] (( 1, 2, )", {1, 2, 9, 9}, {9, 9, 9, 9, 9, 9}},
      {"after the first tensor",
       "[ 2, 2,] (( 1, 2, ) ( 3, 4, ))\n\n",
       {1, 2, 3, 4},
       {9, 9, 9, 9, 9, 9}},
      {"right after the last value",
       "[ 2, 2,] (( 1, 2, ) ( 3, 4, )) [ 3, 2,] ( 5, 6, 7",
       {1, 2, 3, 4},
       {5, 6, 7, 9, 9, 9}},
      {"an empty file", "", {9, 9, 9, 9}, {9, 9, 9, 9, 9, 9}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (tensor_TYPE_FLOAT *w : weights_of(two_->main)) fill(w, 9.0f);
    write_text("net.txt", c.text);
    const std::string err = capture_fd(2, [&] { read_network_weights("net.txt", two_->main); });
    const auto w = weights_of(two_->main);
    EXPECT_EQ(values(w[0]), c.first);
    EXPECT_EQ(values(w[1]), c.second);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("net.txt"), std::string::npos) << err;
  }
}

// Runs of thousands of characters without a separator never overflow the held-back tail.
TEST_F(ReadWeights, LongRunsWithoutSeparators) {
  write_text("net.txt", "[ 2, 3,] (( 1, " + std::string(3000, 'x') + ", 2, 3, ) ( 4, 5, " +
                            std::string(2000, '#') + " 6, ))" + std::string(5000, 'z'));
  read_network_weights("net.txt", one_->main);
  EXPECT_EQ(values(weights_of(one_->main)[0]), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

using ReadWeightsDeathTest = ReadWeights;

TEST_F(ReadWeightsDeathTest, FileThatCannotBeOpened) {
  EXPECT_EXIT(read_network_weights("missing.txt", one_->main), ::testing::ExitedWithCode(255),
              "^Cannot open file: missing.txt for reading\n$");
}

TEST_F(ReadWeightsDeathTest, MalformedHeadersAndWrongCountsEndTheProcess) {
  struct Case {
    const char *what;
    std::string text;
    const char *cause;
  };
  const Case cases[] = {
      {"a signed extent", "[ -2, 3,] ( 1, 2, 3, 4, 5, 6 )", "a signed extent"},
      {"a plus sign", "[ +2, 3,] ( 1, 2, 3, 4, 5, 6 )", "a signed extent"},
      {"no extents", "[ , ] ( 1, 2, 3, 4, 5, 6 )", "no extents"},
      {"no closing bracket", "[ 2, 3, ", "no \"]\" ends it"},
      // signed values after a header without its "]": the missing "]" is the cause
      {"no closing bracket before signed values", "[ 2, 3, (( -1.5, 2, -3, )\n ( 4, -5, 6, ))\n",
       "no \"]\" ends it"},
      {"a digit run beyond the size range", "[ " + std::string(3000, '9') + "] ( 1 )",
       "an extent too large"},
      {"more elements than the layer", "[ 3, 3,] ( 1, 2, 3, 4, 5, 6, 7, 8, 9 )",
       "a tensor of 9 elements for a layer of 6 weights"},
      {"fewer elements than the layer", "[ 5,] ( 1, 2, 3, 4, 5 )", "a tensor of 5 elements"},
      {"an extent of 0", "[ 0, 3,] ( 1, 2, 3 )", "a tensor of 0 elements"},
      {"an element count that overflows", "[ 4294967296, 4294967297,] ( 1 )", "elements for a"},
      // values the float cannot hold are refused where they start, not loaded as infinities
      {"a value beyond the float range", "[ 2, 3,] (( 1, 2, 1e39, ", "float range at byte 18"},
      {"a long run of digits", "[ 2, 3,] (( " + std::string(10 << 20, '7') + ", 2, ",
       "float range at byte 12"},
      {"a zero byte", std::string("[ 2, 3,] (( 1, \0 2, 3, )", 25),
       "a zero byte in the text at byte 15"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    write_text("net.txt", c.text);
    EXPECT_EXIT(read_network_weights("net.txt", one_->main), ::testing::ExitedWithCode(255),
                std::string("^read_network_weights: net.txt: [^\n]*") + c.cause + "[^\n]*\n$");
  }
}

// Paths that are no regular file are refused before any read: a FIFO without a writer would
// otherwise hold the reader in open (the alarm ends such a child instead of the run's limit).
TEST_F(ReadWeightsDeathTest, OtherThanRegularFilesAreRefused) {
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  ASSERT_EQ(mkdir("folder", 0700), 0);
  for (const char *path : {"fifo", "folder", "/dev/zero"}) {
    SCOPED_TRACE(path);
    EXPECT_EXIT(
        {
          alarm(20);
          read_network_weights(path, one_->main);
        },
        ::testing::ExitedWithCode(255),
        std::string("^read_network_weights: ") + path + ": not a regular file\n$");
  }
}

// Numbers far longer than a chunk are read whole wherever the chunk boundaries fall.
TEST_F(ReadWeights, LongNumbersAreReadWhole) {
  const std::string ones = std::string(1500, '0') + "1.25";
  const std::string point = std::string("2.").append(3000, '0');
  for (size_t shift : {0, 1, 400, 819}) {
    SCOPED_TRACE(shift);
    write_text("net.txt", std::string(shift, ' ') + "[ 2, 3,] (( " + ones + ", 2, " + point +
                              ", )\n ( 4, " + ones + ", 6, ))\n\n");
    read_network_weights("net.txt", one_->main);
    EXPECT_EQ(values(weights_of(one_->main)[0]), (std::vector<float>{1.25f, 2, 2, 4, 1.25f, 6}));
  }
}

// ---- the strict reader of watched pairs ----

// What the writer makes is read back bit for bit; every way a file can fail to be a whole network
// file of the layout is refused with the line, the column and what is wrong.
TEST_F(ReadWeights, StrictReaderTakesTheWritersFilesOnly) {
  nework_qlearning *written = make_networks({1, 2, 2});
  write_network_file("whole.txt", written->main);
  const std::string whole = read_file("whole.txt");
  std::string reason;
  ASSERT_TRUE(drive::detail::read_network_weights_checked("whole.txt", two_->main, reason))
      << reason;
  const auto got = weights_of(two_->main), want = weights_of(written->main);
  for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(values(got[k]), values(want[k]));
  free_networks_qlearning(written);

  // the file the writer makes for {1, 2, 2}: "[ 2, 2,] \n(( a,  b, )\n ( c,  d, ))\n[ 3, 2,] ..."
  const struct {
    const char *what;
    std::string text;
    const char *reason;
  } broken[] = {
      {"empty", "", "line 1, column 1: the file ends before tensor 1 of 2"},
      {"blank", "\n\n", "line 3, column 1: the file ends before tensor 1 of 2"},
      {"not a network file", "hello", "line 1, column 1: a tensor's header (\"[\") expected, not \"hello\""},
      {"one tensor only", whole.substr(0, whole.find("[ 3")),
       "the file ends before tensor 2 of 2"},
      {"cut in a number", whole.substr(0, whole.find("[ 3") - 12), "values of tensor 1"},
      {"other extents", "[ 4, 1,] \n" + whole.substr(whole.find('\n') + 1),
       "line 1, column 1: tensor 1 has the extents [ 4, 1 ], the layer's weights [ 2, 2 ]"},
      {"a word for a value", "[ 2, 2,] \n(( 0.5,  x, )", "line 2, column 10: not a number: \"x,\""},
      {"a value short", "[ 2, 2,] \n(( 0.5, )\n ( 1, 2, ))\n",
       "line 3, column 12: tensor 1 ends after 3 of its 4 values"},
      {"a value too many", "[ 2, 2,] \n(( 1, 2, 3, 4, 5, )", "line 2, column 16: more values than the 4 of tensor 1"},
      {"no comma", "[ 2, 2,] \n(( 1 2, )", "line 2, column 6: \",\" expected after a value"},
      {"a new tensor early", "[ 2, 2,] \n(( 1, 2, )\n[ 3, 2,]",
       "line 3, column 1: a new tensor begins after 2 of the 4 values of tensor 1"},
      {"out of range", "[ 2, 2,] \n(( 1e39, )", "a number out of the float range: \"1e39,\""},
      {"a value outside the groups", "[ 2, 2,] \n( 1, ", "a value outside the innermost group"},
      {"too deep", "[ 2, 2,] \n(((", "more group marks \"(\" than the tensor has axes"},
      {"text after the last tensor", whole + "[ 1,] \n( 0, )\n",
       "text after the last tensor the network takes (2 weight layers): \"[\""},
      {"a zero byte", std::string("[ 2, 2,] \n(( 1,\0", 16), "line 2, column 6: a zero byte"},
  };
  for (const auto &c : broken) {
    SCOPED_TRACE(c.what);
    std::ofstream("broken.txt", std::ios::binary) << c.text;
    EXPECT_FALSE(drive::detail::read_network_weights_checked("broken.txt", two_->main, reason));
    EXPECT_EQ(reason.rfind("broken.txt: ", 0), 0u) << reason;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
}

// Not a regular file, missing, or larger than any file of the layout: refused without reading
// (a FIFO without a writer does not block).
TEST_F(ReadWeights, StrictReaderRefusesWhatIsNoFileOfTheLayout) {
  std::string reason;
  ASSERT_EQ(mkfifo("fifo", 0666), 0);
  EXPECT_FALSE(drive::detail::read_network_weights_checked("fifo", one_->main, reason));
  EXPECT_EQ(reason, "fifo: not a regular file");
  EXPECT_FALSE(drive::detail::read_network_weights_checked("missing", one_->main, reason));
  EXPECT_EQ(reason, "missing: No such file or directory");
  const size_t bound = drive::detail::network_file_byte_bound(6);
  std::ofstream("large.txt") << std::string(bound + 1, ' ');
  EXPECT_FALSE(drive::detail::read_network_weights_checked("large.txt", one_->main, reason));
  EXPECT_EQ(reason, "large.txt: " + std::to_string(bound + 1) +
                        " bytes, more than a network file of this layout can hold");
}

}  // namespace
