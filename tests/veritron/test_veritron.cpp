// The test-framework layer: where report texts go, what the expectation forms print, and what
// the runner runs, counts and returns.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/files.h"
#include "veritron/report.h"
#include "veritron/veritron.h"

// Two functions are replaced in this program, forwarding to the real ones unless a test asks
// otherwise: the runner-thread index, so the report pattern can be driven as if on runner
// thread t, and open_memstream, so a report stream can be made to fail.
namespace {
// INT64_MIN stands for "not forced". It cannot be mistaken for -1, which the tests do force, to
// act as a thread that is not a runner thread.
constexpr int64_t kRealIndex = INT64_MIN;
// One copy per thread: an index forced by a test body changes only that body's own thread. Threads
// the runner starts begin with kRealIndex and so get their real index.
thread_local int64_t forced_index = kRealIndex;
// Set only by functions that run inside EXPECT_EXIT, that is in a child process. The parent's copy
// stays false, which is why no test resets it.
bool fail_memstreams = false;
}  // namespace

// The executable's definition comes first in symbol lookup, so calls made from a shared library
// land here as well. RTLD_NEXT then searches the objects loaded after this one, so the real
// function has to come from a shared library and not be linked into the program.
extern "C" int64_t id_of_thread_executed(void) {
  if (forced_index != kRealIndex) return forced_index;
  using index_fn = int64_t (*)(void);
  // Looked up once, at the first call that is not forced. Initialization of a function's static is
  // thread-safe, so runner threads may make that first call at the same time.
  static const index_fn real =
      reinterpret_cast<index_fn>(dlsym(RTLD_NEXT, "id_of_thread_executed"));
  return real();
}

extern "C" FILE *open_memstream(char **buffer, size_t *length) noexcept {
  // A null stream is how the real function reports failure, so the caller takes its own error
  // path.
  if (fail_memstreams) return nullptr;
  using open_fn = FILE *(*)(char **, size_t *);
  static const open_fn real = reinterpret_cast<open_fn>(dlsym(RTLD_NEXT, "open_memstream"));
  return real(buffer, length);
}

namespace {

// The whole content of an open file, read through its descriptor: what was not flushed from
// the stream's buffer is not there.
std::string file_content_on_disk(int fd) {
  struct stat st {};
  // The text can match no expected content, so a failed fstat shows up in the comparison that uses
  // it.
  if (fstat(fd, &st) != 0) return "<fstat failed>";
  std::string text(static_cast<size_t>(st.st_size), '\0');
  // pread leaves the file offset alone, so a stream can be inspected between two writes without
  // moving the place where the next one goes.
  ssize_t got = pread(fd, text.data(), text.size(), 0);
  // A failed read gives an empty text, and a short one is cut to the bytes that arrived, so no
  // zero padding is left at the end.
  text.resize(got < 0 ? 0 : static_cast<size_t>(got));
  return text;
}

using neurons_testing::read_file;

// Replaces any earlier content. The temporary stream is closed at the end of the statement, so the
// whole text is in the file when this returns.
void write_file(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Counts matches that do not overlap: "aa" is found twice in "aaaa". The needle must not be empty,
// as the search would then stay at the same position forever.
size_t count_of(const std::string &haystack, const std::string &needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

// Redirects a standard descriptor (1 or 2) into a temporary file until finish().
class Capture {
 public:
  explicit Capture(int fd) : fd_(fd) {
    // Text buffered before the capture belongs to the old destination. Without these flushes it
    // would be written later and end up in the captured text.
    std::fflush(stdout);
    std::fflush(stderr);
    file_ = std::tmpfile();
    // This duplicate keeps the original destination open while fd_ points at the file, and
    // finish() restores fd_ from it.
    saved_ = dup(fd_);
    dup2(fileno(file_), fd_);
  }
  // Puts the descriptor back also when a test leaves its scope before it calls finish().
  ~Capture() { finish(); }
  std::string finish() {
    // A null file_ marks a finished capture: later calls, the destructor's among them, skip the
    // restoring and return the stored text.
    if (file_ != nullptr) {
      // Has to come before dup2 below: what is still buffered was printed during the capture and
      // must reach the file, not the restored descriptor.
      std::fflush(stdout);
      std::fflush(stderr);
      dup2(saved_, fd_);
      close(saved_);
      // Read before fclose, because a tmpfile is deleted when it is closed.
      text_ = file_content_on_disk(fileno(file_));
      std::fclose(file_);
      file_ = nullptr;
    }
    return text_;
  }

 private:
  int fd_;
  int saved_ = -1;
  FILE *file_ = nullptr;
  std::string text_;
};

// Saves and restores the settings the report pattern reads, and gives each test a working
// directory of its own (the runner writes its thread files there).
class VeritronTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the assertion below can end the set-up, since GoogleTest calls TearDown even
    // after a fatal failure in SetUp.
    saved_ = {is_parallel_nb, log_parallel, f_ou_th, savelog};
    old_cwd_ = std::filesystem::current_path();
    // A writable array, because mkdtemp replaces the X's in place with the name it chose.
    char pattern[] = "/tmp/veritron_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    for (FILE *f : streams_) std::fclose(f);
    is_parallel_nb = saved_.parallel;
    log_parallel = saved_.log_parallel;
    f_ou_th = saved_.streams;
    // Needed after the routing test in particular, which points savelog at strings that live only
    // for one round of its loop.
    savelog = saved_.log;
    forced_index = kRealIndex;
    // The old directory is entered first, so that the process is not left standing in a directory
    // that has been removed.
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
  }
  // Makes f_ou_th an array of n fresh temporary streams.
  void use_thread_streams(size_t n) {
    for (size_t i = 0; i < n; ++i) streams_.push_back(std::tmpfile());
    // Points into the vector's own storage, so it is taken after the last push_back: growth may
    // move the array. Tests that call this again close and clear the old streams first.
    f_ou_th = streams_.data();
  }
  std::string stream_content(size_t t) { return file_content_on_disk(fileno(streams_[t])); }

  struct settings {
    bool parallel;
    bool log_parallel;
    FILE **streams;
    const char *log;
  } saved_{};
  std::filesystem::path old_cwd_;
  std::filesystem::path dir_;
  std::vector<FILE *> streams_;
};

// ---------------------------------------------------------------------------------------------
// Routing of finished texts.

enum class log_file { none, writable, unopenable };

// One row of the routing table: the settings in force when the texts are printed, then the places
// where they must turn up.
struct routing_case {
  const char *name;
  bool parallel;
  bool log_parallel;
  int64_t index;
  log_file log;
  int stdout_copies;
  bool to_stream;  // written to f_ou_th[index]
  bool to_log;     // appended to savelog
};

using ReportRouting = VeritronTest;

// Each round sets the globals, prints two texts and compares standard output, all three thread
// streams and the log file with the row. A text that goes to one place too many fails just as a
// missing one does.
TEST_F(ReportRouting, EachTextReachesExactlyTheDestinationsTheSettingsName) {
  const routing_case cases[] = {
      {"sequential, no log", false, false, -1, log_file::none, 1, false, false},
      {"sequential, log", false, false, -1, log_file::writable, 1, false, true},
      {"sequential, log cannot open", false, false, -1, log_file::unopenable, 1, false, false},
      {"sequential ignores log_parallel", false, true, -1, log_file::none, 1, false, false},
      {"sequential ignores a thread index", false, false, 1, log_file::none, 1, false, false},
      {"parallel, negative index", true, false, -1, log_file::none, 1, false, false},
      {"parallel, index 1", true, false, 1, log_file::none, 0, true, false},
      {"parallel, log_parallel, index 1", true, true, 1, log_file::none, 1, true, false},
      {"parallel, log_parallel, negative", true, true, -1, log_file::none, 1, false, false},
      {"parallel never writes the log", true, false, -1, log_file::writable, 1, false, false},
      {"parallel, index 2, log set", true, true, 2, log_file::writable, 1, true, false},
  };
  for (const routing_case &c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh streams for each row, so that an empty stream really means nothing was routed there in
    // this round.
    for (FILE *f : streams_) std::fclose(f);
    streams_.clear();
    use_thread_streams(3);
    const std::string log_path = (dir_ / "reports.log").string();
    const std::string missing_path = (dir_ / "no_such_folder" / "reports.log").string();
    // The line already in the file shows whether the log is appended to or truncated, and whether
    // it is left alone in the rows that must not write it.
    write_file(log_path, "earlier run\n");
    // missing_path lies in a folder that is never made, so opening it for appending fails.
    savelog = c.log == log_file::none       ? nullptr
              : c.log == log_file::writable ? log_path.c_str()
                                            : missing_path.c_str();
    is_parallel_nb = c.parallel;
    log_parallel = c.log_parallel;
    forced_index = c.index;

    Capture out(1);
    REPORT_PRINT("route %s %d%%\n", c.name, 7);
    // A finished text holding conversions is data: it prints as it is.
    REPORT_PRINT("%s", "50% of %s and %n stay\n");
    const std::string printed = out.finish();
    is_parallel_nb = false;

    const std::string texts = std::string("route ") + c.name + " 7%\n" + "50% of %s and %n stay\n";
    std::string expected_stdout;
    for (int i = 0; i < c.stdout_copies; ++i) expected_stdout += texts;
    EXPECT_EQ(printed, expected_stdout);
    for (size_t t = 0; t < streams_.size(); ++t) {
      // With index 1 and to_stream set, only stream 1 may hold the texts; streams 0 and 2 must be
      // empty.
      const bool wanted = c.to_stream && static_cast<int64_t>(t) == c.index;
      // Read from the file itself: the stream must have been flushed after each text.
      EXPECT_EQ(stream_content(t), wanted ? texts : "") << "thread stream " << t;
    }
    // Checked in every row. Where savelog is null or names the missing path, this file must still
    // hold just its first line.
    EXPECT_EQ(read_file(log_path), "earlier run\n" + std::string(c.to_log ? texts : ""));
  }
}

// ---------------------------------------------------------------------------------------------
// Texts of the expectation forms.

std::string pass_line(const char *func, bool parallel, int64_t t) {
  // The expected text of an expectation that holds. Sequential lines end in a space and two
  // newlines; parallel ones end as in ", on thread[2]" and two newlines.
  std::string line = std::string(colors_f[k_GREEN]) + tab_hk_f[hk_TR] + colors_f[k_DEFAULT] +
                     " 1 test passed from " + func;
  return line + (parallel ? ", on thread[" + std::to_string(t) + "]\n\n" : " \n\n");
}

// The expected text of an expectation that fails: the message, then the failure line. The
// expression is the macro's argument as written in the source. For the true form the actual value
// is "false" and the expected one "true"; for the false form they are swapped.
std::string failure_texts(const char *func, int line, const char *expression, bool form_true,
                          bool parallel, int64_t t) {
  std::string message = std::string("test_veritron.cpp:") + std::to_string(line) + ":" + func +
                        "(): Failure\nValue of: " + expression +
                        "\nActual: " + (form_true ? "false" : "true") +
                        "\nExpected: " + (form_true ? "true" : "false") + "\n";
  std::string failed = std::string(colors_f[k_RED]) + tab_hk_f[hk_TR] + colors_f[k_DEFAULT] +
                       " 1 test failed from " + func;
  return message + failed + (parallel ? ", on thread[" + std::to_string(t) + "]\n\n" : " \n\n");
}

// One use of an expectation form: which form, the value it is given, and the thread it seems to
// run on.
struct expectation_case {
  bool form_true;  // REPORT_EXPECT_TRUE, else REPORT_EXPECT_FALSE
  bool value;
  bool parallel;
  int64_t index;
};

using ReportExpectation = VeritronTest;

TEST_F(ReportExpectation, PrintsThePassLineOrTheFailureMessageAndLine) {
  const expectation_case cases[] = {
      {true, true, false, -1},  {true, false, false, -1}, {false, false, false, -1},
      {false, true, false, -1}, {true, true, true, -1},   {true, false, true, -1},
      {false, true, true, 2},   {false, false, true, 0},  {true, false, true, 1},
  };
  for (const expectation_case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "form_true=" << c.form_true << " value=" << c.value
                                      << " parallel=" << c.parallel << " index=" << c.index);
    for (FILE *f : streams_) std::fclose(f);
    streams_.clear();
    use_thread_streams(3);
    is_parallel_nb = c.parallel;
    log_parallel = false;
    forced_index = c.index;
    // Counts how often the macro evaluates its argument; an expression with side effects must run
    // exactly once.
    int evaluations = 0;

    Capture out(1);
    int line = 0;
    bool ok = false;
    if (c.form_true) {
      // The expectation must stay on the very next line, or the expected line number is wrong. The
      // inner parentheses keep the comma expression a single macro argument, and they appear in
      // the expected text too.
      line = __LINE__ + 1;
      ok = REPORT_EXPECT_TRUE((++evaluations, c.value));
    } else {
      // As above, nothing may come between this line and the expectation.
      line = __LINE__ + 1;
      ok = REPORT_EXPECT_FALSE((++evaluations, c.value));
    }
    const std::string printed = out.finish();
    is_parallel_nb = false;

    // An expectation holds when the form asks for the value it gets: the false form given false
    // holds, the false form given true fails.
    const bool holds = c.form_true == c.value;
    EXPECT_EQ(ok, holds);
    EXPECT_EQ(evaluations, 1);
    const std::string expected = holds ? pass_line(__func__, c.parallel, c.index)
                                       : failure_texts(__func__, line, "(++evaluations, c.value)",
                                                       c.form_true, c.parallel, c.index);
    // Parallel with index -1 has no stream of its own: its text is expected on standard output and
    // ends in "on thread[-1]".
    const bool to_stream = c.parallel && c.index >= 0;
    EXPECT_EQ(printed, to_stream ? "" : expected);
    if (to_stream) {
      EXPECT_EQ(stream_content(static_cast<size_t>(c.index)), expected);
    }
  }
}

// Switches the calling thread's runner index while an expression is evaluated.
bool switch_index(int64_t to, bool result) {
  forced_index = to;
  return result;
}

TEST_F(ReportExpectation, ThreadNumberIsTakenBeforeTheExpressionRuns) {
  use_thread_streams(3);
  is_parallel_nb = true;
  log_parallel = false;

  // The expression moves the thread from index 0 to 2 while it is evaluated, so the number in the
  // text and the stream that receives it differ. The index is set back to 0 before the second
  // expectation.
  forced_index = 0;
  REPORT_EXPECT_TRUE(switch_index(2, true));
  forced_index = 0;
  // Must stay directly above the expectation, whose line number it computes.
  const int line = __LINE__ + 1;
  REPORT_EXPECT_FALSE(switch_index(2, true));
  is_parallel_nb = false;

  // The lines name thread 0, where the expectations began; each routing asks the index anew,
  // so the texts themselves went to thread 2's stream.
  EXPECT_EQ(stream_content(0), "");
  // switch_index returns true, so the first expectation passes and the second, in the false form,
  // fails. Both texts stand in stream 2 in that order.
  EXPECT_EQ(stream_content(2),
            pass_line(__func__, true, 0) +
                failure_texts(__func__, line, "switch_index(2, true)", false, true, 0));
}

// A name without a slash is kept whole, and a path that ends in a slash leaves an empty name.
TEST(ReportSourceName, IsTheBaseNameOfTheSourceFile) {
  EXPECT_STREQ(REPORT_FILE_NAME, "test_veritron.cpp");
  EXPECT_STREQ(veritron_report::base_name("is_good.cpp"), "is_good.cpp");
  EXPECT_STREQ(veritron_report::base_name("/a/b/is_good.cpp"), "is_good.cpp");
  EXPECT_STREQ(veritron_report::base_name("dir/"), "");
}

// Reports made while no in-memory stream can be opened; the lines are those of the statements.
constexpr int kFailingPrintLine = __LINE__ + 3;
void print_without_a_stream() {
  fail_memstreams = true;
  REPORT_PRINT("never %d\n", 1);
}
// Counts three lines down to the expectation, as the constant above does for its print. A line
// added or removed between the constant and the report makes the death test look for the wrong
// number.
constexpr int kFailingExpectLine = __LINE__ + 3;
void expect_without_a_stream() {
  fail_memstreams = true;
  REPORT_EXPECT_TRUE(1 == 1);
}

// A regular expression for the child's standard error: the dot of the file name is escaped, and
// the anchors at both ends demand that nothing else is printed there.
std::string open_failure_message(int line, const char *func) {
  return "^ error open_memstream test_veritron\\.cpp:" + std::to_string(line) + ":" + func + " \n$";
}

using ReportStreamDeathTest = VeritronTest;

// Each statement runs in a child process, which must exit with status 1. The flag it sets is lost
// with the child, so the second statement and later tests start with working streams.
TEST_F(ReportStreamDeathTest, StreamThatCannotOpenEndsTheProcessWithStatusOne) {
  EXPECT_EXIT(print_without_a_stream(), ::testing::ExitedWithCode(1),
              open_failure_message(kFailingPrintLine, "print_without_a_stream"));
  EXPECT_EXIT(expect_without_a_stream(), ::testing::ExitedWithCode(1),
              open_failure_message(kFailingExpectLine, "expect_without_a_stream"));
}

// ---------------------------------------------------------------------------------------------
// The runner, on tests registered in this program.

constexpr size_t kProbes = 6;

// What a registered test saw when it ran. The count is atomic; the other fields are plain, as they
// are written by the test and read once the run has returned.
struct probe {
  std::atomic<int> runs{0};
  int64_t index = 0;
  bool parallel = false;
  bool stream_open = false;
};
// Indexed by test number. It is global because the registered tests are free functions that have
// no access to the fixture.
std::array<probe, kProbes> probes;

void record(size_t k) {
  probe &p = probes[k];
  p.runs.fetch_add(1);
  p.index = id_of_thread_executed();
  p.parallel = is_parallel_nb;
  // The index is tested first, since -1 must not be used as a subscript.
  p.stream_open = p.index >= 0 && f_ou_th != nullptr && f_ou_th[p.index] != nullptr;
}

VERITRON_TEST(probe_first, 0) {
  record(0);
  REPORT_EXPECT_TRUE(probes[0].runs.load() == 1);
}
VERITRON_TEST(probe_second, 1) {
  record(1);
  REPORT_PRINT("second probe says %d%%\n", 100);
  REPORT_EXPECT_FALSE(probes[1].runs.load() == 0);
}
VERITRON_TEST(probe_third, 2) {
  record(2);
  REPORT_EXPECT_TRUE(true);
}
// Defined before number 4: registration follows the numbers, not the source order.
VERITRON_TEST(probe_many, 5) {
  // Three expectations here against one in each other probe. The totals depend on it: the passing
  // selection 0-3,5 gives 4 + 3 = 7 passed, and a run of everything gives 7 passed and 1 failed.
  record(5);
  REPORT_EXPECT_TRUE(1 < 2);
  REPORT_EXPECT_TRUE(2 < 3);
  REPORT_EXPECT_FALSE(3 < 2);
}
VERITRON_TEST(probe_fourth, 3) {
  record(3);
  REPORT_EXPECT_TRUE(true);
}
VERITRON_TEST(probe_failing, 4) {
  // The only probe that fails; runs expected to return 0 leave number 4 out.
  record(4);
  REPORT_EXPECT_FALSE(true);
}

// Ordered by test number, not by place in the source. The two escaped bytes are the degree sign in
// UTF-8, and the space after them ends the escape, which would otherwise take in a following
// digit.
const char *const kLabels[kProbes] = {
    "TEST(probe_first): test N\xc2\xb0 0|",   "TEST(probe_second): test N\xc2\xb0 1|",
    "TEST(probe_third): test N\xc2\xb0 2|",   "TEST(probe_fourth): test N\xc2\xb0 3|",
    "TEST(probe_failing): test N\xc2\xb0 4|", "TEST(probe_many): test N\xc2\xb0 5|",
};

struct run_result {
  int status;
  std::string out;
  std::string err;
};

class Runner : public VeritronTest {
 protected:
  void SetUp() override {
    VeritronTest::SetUp();
    for (probe &p : probes) {
      p.runs = 0;
      // A value no thread has, so a probe that did not run fails both the comparison with -1 and
      // the check against the thread count.
      p.index = INT64_MAX;
    }
  }
  run_result run(std::vector<std::string> args) {
    // The program name goes in before any pointer is taken, because the insertion moves the
    // strings. For one option the runner gets an argc of 2 and, as in a real main, a null pointer
    // after the last argument.
    args.insert(args.begin(), "probes");
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Capture out(1);
    Capture err(2);
    const int status = run_all_tests_args(static_cast<int>(args.size()), argv.data());
    std::string e = err.finish();
    return {status, out.finish(), e};
  }
  std::vector<int> runs() {
    std::vector<int> r;
    for (probe &p : probes) r.push_back(p.runs.load());
    return r;
  }
};

// Drops one final newline, then returns what follows the last one left: "a\nb\n" gives "b", and a
// text without newlines is returned whole.
std::string last_line(const std::string &text) {
  std::string body = text.substr(0, text.size() - (text.ends_with('\n') ? 1 : 0));
  return body.substr(body.rfind('\n') == std::string::npos ? 0 : body.rfind('\n') + 1);
}

TEST_F(Runner, ListsNumbersAndLabelsOfTheSelectedTests) {
  run_result all = run({"--list"});
  std::string expected;
  for (size_t k = 0; k < kProbes; ++k) expected += std::to_string(k) + " " + kLabels[k] + "\n";
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.out, expected);
  run_result some = run({"--run=5,1", "--list"});
  // Selected as 5,1 but listed as 1 and 5: the order is that of the numbers, not of the option.
  EXPECT_EQ(some.out, std::string("1 ") + kLabels[1] + "\n5 " + kLabels[5] + "\n");
  EXPECT_EQ(runs(), std::vector<int>(kProbes, 0));
}

TEST_F(Runner, SequentialRunRunsTheSelectionInNumberOrderOnTheCallingThread) {
  run_result r = run({"--run=5,0-2,1"});
  // Number 1 is named twice, by the range and by itself, and must still run once.
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(runs(), (std::vector<int>{1, 1, 1, 0, 0, 1}));
  for (size_t k : {0, 1, 2, 5}) {
    EXPECT_EQ(probes[k].index, -1);
    EXPECT_FALSE(probes[k].parallel);
  }
  // Labels come before their test's reports, in number order.
  size_t at = 0;
  for (size_t k : {0, 1, 2, 5}) {
    // Each search starts where the last label was found, so a label printed out of order is not
    // found.
    size_t found = r.out.find(kLabels[k], at);
    ASSERT_NE(found, std::string::npos) << kLabels[k];
    at = found;
  }
  EXPECT_LT(r.out.find(kLabels[1]), r.out.find("second probe says 100%\n"));
  EXPECT_LT(r.out.find("second probe says 100%\n"), r.out.find(kLabels[2]));
  // One expectation each from probes 0, 1 and 2 and three from probe 5.
  EXPECT_EQ(last_line(r.out), "6 passed, 0 failed");
}

TEST_F(Runner, FailedExpectationMakesTheResultOne) {
  // Three runs: the failing probe alone, probes 3 and 4 on two threads, and, with no arguments,
  // every probe.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--run=4"}, {"--run=3-4", "--threads=2"}, {}}) {
    SCOPED_TRACE(args.empty() ? "all" : args[0]);
    run_result r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(probes[4].runs.load(), 1);
    // Reset by hand, since SetUp runs once per test and not once per round.
    probes[4].runs = 0;
    const std::string expected_tail = args.empty()       ? "7 passed, 1 failed"
                                      : args.size() == 1 ? "0 passed, 1 failed"
                                                         : "1 passed, 1 failed";
    EXPECT_EQ(last_line(r.out), expected_tail);
    // Also required of the run on two threads, so the label of a failing test has to be on
    // standard output there too.
    EXPECT_NE(r.out.find(kLabels[4]), std::string::npos);
  }
}

TEST_F(Runner, ThreadedRunRunsEachTestOnceOnARunnerThreadWithItsOwnFile) {
  const std::vector<std::string> passing = {"--run=0-3,5"};
  // One thread is not the same as a sequential run: the probe must then see index 0, not -1.
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    for (probe &p : probes) p.runs = 0;
    std::vector<std::string> args = passing;
    args.push_back("--threads=" + std::to_string(threads));
    run_result r = run(args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(runs(), (std::vector<int>{1, 1, 1, 1, 0, 1}));
    // After the run both globals must be back in their sequential state, or later reports would
    // look for a thread stream.
    EXPECT_FALSE(is_parallel_nb);
    EXPECT_EQ(f_ou_th, nullptr);
    EXPECT_EQ(last_line(r.out), "7 passed, 0 failed");
    std::vector<std::string> files;
    for (int t = 0; t < threads; ++t) {
      // A relative name, found because the fixture made its temporary directory the current one.
      files.push_back(read_file("veritron_thread_" + std::to_string(t) + ".log"));
    }
    for (size_t k : {0, 1, 2, 3, 5}) {
      SCOPED_TRACE(kLabels[k]);
      // Fatal checks, because the index is used below as a subscript into files.
      ASSERT_GE(probes[k].index, 0);
      ASSERT_LT(probes[k].index, threads);
      EXPECT_TRUE(probes[k].parallel);
      EXPECT_TRUE(probes[k].stream_open);
      // The test's pass lines are in the file of the thread it ran on, and nowhere else.
      const std::string line_end = ", on thread[" + std::to_string(probes[k].index) + "]\n\n";
      EXPECT_NE(files[probes[k].index].find(kLabels[k]), std::string::npos);
      EXPECT_EQ(r.out.find(line_end), std::string::npos) << "log_parallel is off";
    }
    // One line for each of the three expectations. The file of thread 0 is left from the
    // one-thread round, so its old lines must not be added to the new ones.
    EXPECT_EQ(count_of(files[probes[5].index], "TEST_probe_many____5, on thread["), 3u);
  }
}

TEST_F(Runner, LogParallelPrintsThreadReportsOnStandardOutputToo) {
  run_result r = run({"--run=1", "--threads=2", "--log-parallel"});
  EXPECT_EQ(r.status, 0);
  const std::string file = read_file("veritron_thread_" + std::to_string(probes[1].index) + ".log");
  // Both kinds of report are looked for, a plain print and a pass line, once on standard output
  // and once in the thread's file.
  for (const std::string &text : {std::string("second probe says 100%\n"),
                                  pass_line("TEST_probe_second____1", true, probes[1].index)}) {
    EXPECT_EQ(count_of(r.out, text), 1u) << text;
    EXPECT_EQ(count_of(file, text), 1u) << text;
  }
}

TEST_F(Runner, LogOptionAppendsSequentialReportsAndAnUnwritableLogIsSkipped) {
  write_file("run.log", "kept\n");
  run_result r = run({"--run=1", "--log=run.log"});
  EXPECT_EQ(r.status, 0);
  ASSERT_NE(savelog, nullptr);
  // The argument strings were local to run() and are gone by now, so this reads savelog after the
  // option's own text has been destroyed.
  EXPECT_STREQ(savelog, "run.log");
  const std::string log = read_file("run.log");
  // Finding the text at position 0 means the log begins with the earlier line, so it was appended
  // to and not replaced.
  EXPECT_EQ(log.rfind("kept\n", 0), 0u);
  EXPECT_EQ(count_of(log, "second probe says 100%\n"), 1u);
  EXPECT_EQ(count_of(r.out, "second probe says 100%\n"), 1u);

  // The folder does not exist. The run must still succeed and print its reports, with the path
  // named on standard error.
  run_result skipped = run({"--run=1", "--log=missing/dir/run.log"});
  EXPECT_EQ(skipped.status, 0);
  EXPECT_EQ(count_of(skipped.out, "second probe says 100%\n"), 1u);
  EXPECT_NE(skipped.err.find("missing/dir/run.log"), std::string::npos) << skipped.err;
  // The counter was not reset between the two runs, so both are counted.
  EXPECT_EQ(probes[1].runs.load(), 2);
}

TEST_F(Runner, CommandLineErrorsRunNothingAndReturnTwo) {
  // The highest test number is 5, so 6 and 0-99 are out of range. The last row puts the error
  // between two valid options: neither the selection before it nor the listing after it may take
  // effect.
  const std::vector<std::vector<std::string>> wrong = {
      {"--bogus"},       {"--run=6"},
      {"--run=2-1"},     {"--run="},
      {"--run=1,,2"},    {"--run=a"},
      {"--run=-1"},      {"--run=1-"},
      {"--run=0-99"},    {"--run=99999999999999999999999"},
      {"--threads=0"},   {"--threads=257"},
      {"--threads=two"}, {"--threads"},
      {"--threads=-1"},  {"--log="},
      {"stray"},         {"--run=0", "--bogus", "--list"},
  };
  for (const std::vector<std::string> &args : wrong) {
    SCOPED_TRACE(args[0]);
    run_result r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // One line naming the program, then the usage.
    EXPECT_EQ(r.err.rfind("probes: ", 0), 0u) << r.err;
    // The usage must start right after the first newline, so the error message is exactly one
    // line.
    const size_t first_end = r.err.find('\n');
    ASSERT_NE(first_end, std::string::npos);
    EXPECT_EQ(r.err.compare(first_end + 1, 7, "usage: "), 0) << r.err;
  }
  EXPECT_EQ(runs(), std::vector<int>(kProbes, 0));
}

TEST_F(Runner, HelpPrintsTheUsageAndRunsNothing) {
  run_result r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("usage: probes ", 0), 0u) << r.out;
  for (const char *option : {"--list", "--run=", "--threads=", "--log=", "--log-parallel"}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(runs(), std::vector<int>(kProbes, 0));
}

// ---- standard streams ----

// In a child: closes the descriptors named by `closed` (bit k for descriptor k), opens them again
// and reports through its exit status: bit k set when descriptor k is not /dev/null afterwards,
// 8 when a file opened next takes a standard number, 16 when the call fails.
int standard_streams_after_closing(unsigned closed) {
  // Done in a child, because closing standard descriptors here would take away the test program's
  // own output.
  const pid_t child = fork();
  if (child == 0) {
    // With closed = 5, binary 101, descriptors 0 and 2 are closed and 1 stays open.
    for (int fd = 0; fd < 3; ++fd)
      if ((closed >> fd) & 1u) close(fd);
    int status = veritron_open_standard_streams() == 0 ? 0 : 16;
    struct stat null_device {};
    stat("/dev/null", &null_device);
    for (int fd = 0; fd < 3; ++fd) {
      struct stat s {};
      const bool is_null =
          fstat(fd, &s) == 0 && S_ISCHR(s.st_mode) && s.st_rdev == null_device.st_rdev;
      // Only descriptors that were closed are judged; one that stayed open may lead anywhere.
      // Equal device numbers identify /dev/null whatever path it was opened by.
      if ((closed >> fd) & 1u && !is_null) status |= 1 << fd;
    }
    // open returns the lowest free descriptor, so a number below 3 means that a standard one was
    // still closed.
    const int next = open("/dev/null", O_RDONLY);
    if (next >= 0 && next < 3) status |= 8;
    // _exit skips the exit handlers and does not flush output buffers inherited from the parent,
    // which would print their text twice.
    _exit(status);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal gives -1, which cannot pass for the success value 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StandardStreams, ClosedOnesAreOpenedOntoTheNullDevice) {
  // All eight combinations of the three descriptors, from none closed (0) to all closed (7).
  for (unsigned closed = 0; closed < 8; ++closed) {
    SCOPED_TRACE(closed);
    EXPECT_EQ(standard_streams_after_closing(closed), 0);
  }
}

}  // namespace
