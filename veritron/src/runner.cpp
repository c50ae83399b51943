// The runner: runs the selected tests on the calling thread or on runner threads, then prints
// the summary.
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "command_line.h"
#include "internal.h"
#include "veritron/veritron.h"
#include "watchdog.h"

namespace veritron {
namespace {

// Turns a command line into an exit status: run_all_tests_args parses the options, sets the log
// globals, zeroes the expectation counts and starts the watchdog, then hands the selected numbers
// to run_sequential or run_threaded. Both go through run_test and store each result in outcomes at
// the position its number has in selected, so the two vectors must have equal length. In a
// threaded run the workers share one atomic cursor and the global stream table f_ou_th, which is
// set before they start and cleared after they are joined. print_summary then reads the outcomes
// and the totals.
struct test_outcome {
  bool failed = false;  // an expectation failed, or the test ended by an exception
  bool thrown = false;
};

// Runs one test; an exception never leaves it, so one test cannot end the run.
test_outcome run_test(const registered_test &test, size_t number) {
  test_outcome outcome;
  // The thread's failure count is never reset, so the test is judged by the difference: if it
  // stood at 3 and two expectations fail, 5 != 3 marks the test as failed.
  const uint64_t failed_before = failed_on_this_thread();
  try {
    test.run();
  } catch (...) {
    outcome.thrown = true;
    std::fprintf(stderr, "veritron: test %zu (%s) ended by an exception\n", number,
                 test.label.c_str());
  }
  outcome.failed = outcome.thrown || failed_on_this_thread() != failed_before;
  return outcome;
}

std::string running_line(const registered_test &test, size_t number) {
  return std::string(tab_hk_f[kHkRunning]) + " test " + std::to_string(number) + ": " + test.label +
         "\n";
}

std::string running_line_on_thread(const registered_test &test, size_t number, size_t thread) {
  return std::string(tab_hk_f[kHkRunning]) + " test " + std::to_string(number) + ": " + test.label +
         " on thread[" + std::to_string(thread) + "]\n";
}

void append_to_log(const std::string &text) {
  if (savelog == nullptr) return;
  FILE *log = std::fopen(savelog, "a");
  if (log == nullptr) return;
  bool whole = std::fwrite(text.data(), 1, text.size(), log) == text.size();
  int cause = whole ? 0 : errno;
  if (std::fclose(log) != 0 && whole) whole = false, cause = errno;
  if (!whole) veritron_output_lost(savelog, cause);
}

// Tells once, before the run, that the log file cannot be written; reports then skip it.
void warn_if_log_unwritable() {
  if (savelog == nullptr) return;
  // Append mode creates a missing file and keeps what an existing one holds, so this trial opening
  // loses nothing.
  FILE *log = std::fopen(savelog, "a");
  if (log == nullptr) {
    std::fprintf(stderr,
                 "veritron: cannot open log file %s for appending (%s); reports go to "
                 "standard output only\n",
                 savelog, std::strerror(errno));
    return;
  }
  std::fclose(log);
}

void run_sequential(const std::vector<size_t> &selected, std::vector<test_outcome> &outcomes) {
  warn_if_log_unwritable();
  const std::vector<registered_test> &tests = registry();
  for (size_t i = 0; i < selected.size(); ++i) {
    const size_t number = selected[i];
    const std::string line = running_line(tests[number], number);
    append_to_log(line);
    std::fputs(line.c_str(), stdout);
    // Slot 0 is the single slot start_watchdog makes when the thread count is 0.
    watch_test(0, number, tests[number].label);
    // Indexed by position, not by test number: with selected {2, 5}, the result of test 5 goes to
    // outcomes[1].
    outcomes[i] = run_test(tests[number], number);
    unwatch_test(0);
  }
}

struct shared_run {
  const std::vector<size_t> *selected;
  std::vector<test_outcome> *outcomes;
  std::atomic<size_t> next{0};
};

// pthread_create passes a single pointer, so the shared run and the worker's own index travel
// together in this.
struct worker_start {
  shared_run *run;
  size_t thread;
};

// One runner thread: takes the next selected test until none is left, so the tests start in
// number order and a slow test never holds back the others.
void run_worker(shared_run &run, size_t thread) {
  set_runner_index(static_cast<int64_t>(thread));
  const std::vector<registered_test> &tests = registry();
  // fetch_add gives each position to exactly one worker. With 2 tests and 3 workers it hands out 0
  // and 1 for the tests, then 2, 3 and 4, each of which ends one worker's loop.
  for (size_t i = run.next.fetch_add(1); i < run.selected->size(); i = run.next.fetch_add(1)) {
    const size_t number = (*run.selected)[i];
    const std::string line = running_line_on_thread(tests[number], number, thread);
    std::fputs(line.c_str(), stdout);
    std::fputs(line.c_str(), f_ou_th[thread]);
    // A timeout ends the process through std::_Exit after flushing standard output and standard
    // error only, so this stream is flushed now to keep the name of a test that hangs.
    std::fflush(f_ou_th[thread]);
    watch_test(thread, number, tests[number].label);
    (*run.outcomes)[i] = run_test(tests[number], number);
    unwatch_test(thread);
  }
  // Matters when the calling thread stood in for a worker: it lives on after the run and must not
  // keep a runner's index.
  set_runner_index(-1);
}

void *worker_main(void *arg) {
  worker_start *start = static_cast<worker_start *>(arg);
  run_worker(*start->run, start->thread);
  return nullptr;
}

std::string thread_file_name(size_t thread) {
  return "veritron_thread_" + std::to_string(thread) + ".log";
}

void close_streams(std::vector<FILE *> &streams) {
  for (size_t t = 0; t < streams.size(); ++t) {
    errno = 0;
    bool whole = std::fflush(streams[t]) == 0 && std::ferror(streams[t]) == 0;
    const int cause = errno;
    if (std::fclose(streams[t]) != 0) whole = false;
    if (!whole) veritron_output_lost(thread_file_name(t).c_str(), cause != 0 ? cause : errno);
  }
  streams.clear();
}

// Opens one output file per runner thread; on failure closes those opened and says why.
bool open_thread_streams(size_t threads, std::vector<FILE *> &streams) {
  for (size_t t = 0; t < threads; ++t) {
    const std::string name = thread_file_name(t);
    // Mode "w" empties the file an earlier run left under the same name.
    FILE *f = std::fopen(name.c_str(), "w");
    if (f == nullptr) {
      std::fprintf(stderr, "veritron: cannot open %s for writing (%s); nothing was run\n",
                   name.c_str(), std::strerror(errno));
      close_streams(streams);
      return false;
    }
    streams.push_back(f);
  }
  return true;
}

bool run_threaded(const std::vector<size_t> &selected, size_t threads,
                  std::vector<test_outcome> &outcomes) {
  std::vector<FILE *> streams;
  if (!open_thread_streams(threads, streams)) return false;
  // f_ou_th points into the vector's storage, so streams must not grow or be cleared while workers
  // run.
  f_ou_th = streams.data();
  is_parallel_nb = true;

  shared_run run;
  run.selected = &selected;
  run.outcomes = &outcomes;
  // Sized in full before the loop because each thread holds a pointer to its element: the vector
  // must not reallocate, nor go away before the joins.
  std::vector<worker_start> starts(threads);
  std::vector<pthread_t> ids(threads);
  std::vector<bool> started(threads, false);
  for (size_t t = 0; t < threads; ++t) {
    starts[t] = {&run, t};
    int rc = pthread_create(&ids[t], nullptr, worker_main, &starts[t]);
    // pthread_create returns its error number instead of setting errno, hence strerror(rc) below.
    if (rc != 0) {
      std::fprintf(stderr,
                   "veritron: cannot start runner thread %zu (%s); its share runs on "
                   "the calling thread\n",
                   t, std::strerror(rc));
    } else {
      started[t] = true;
    }
  }
  // A thread that could not start still owes its share: the calling thread takes its place,
  // under its index, so its reports reach its stream.
  for (size_t t = 0; t < threads; ++t) {
    // Draws from the same cursor as the running workers, so it may find nothing left. If no thread
    // started at all, the first of these calls runs every selected test.
    if (!started[t]) run_worker(run, t);
  }
  for (size_t t = 0; t < threads; ++t) {
    if (started[t]) pthread_join(ids[t], nullptr);
  }

  // Reset only after the joins, when no worker can still read these globals or write to a stream.
  is_parallel_nb = false;
  f_ou_th = nullptr;
  close_streams(streams);
  return true;
}

void print_summary(const std::vector<size_t> &selected, const std::vector<test_outcome> &outcomes,
                   size_t threads) {
  const std::vector<registered_test> &tests = registry();
  const char *mark = tab_hk_f[kHkSummary];
  std::printf("%s %zu test%s run", mark, selected.size(), selected.size() == 1 ? "" : "s");
  if (threads > 0) std::printf(" on %zu runner thread%s", threads, threads == 1 ? "" : "s");
  std::printf("\n");
  for (size_t i = 0; i < selected.size(); ++i) {
    if (!outcomes[i].failed) continue;
    std::printf("%s%s%s failed: test %zu: %s%s\n", colors_f[k_RED], mark, colors_f[k_DEFAULT],
                selected[i], tests[selected[i]].label.c_str(),
                outcomes[i].thrown ? " (ended by an exception)" : "");
  }
  // Also keeps threads - 1 from wrapping around when the count is 0.
  if (threads > 0) {
    std::printf("%s reports of runner threads are in %s to %s\n", mark, thread_file_name(0).c_str(),
                thread_file_name(threads - 1).c_str());
  }
  const expectation_counts counts = total_expectation_counts();
  // "0 passed, 0 failed" would read as a clean bill where nothing was checked at all
  if (counts.passed + counts.failed == 0)
    std::printf("%zu test%s run, none checked an expectation\n", selected.size(),
                selected.size() == 1 ? "" : "s");
  else
    std::printf("%" PRIu64 " passed, %" PRIu64 " failed\n", counts.passed, counts.failed);
  std::fflush(stdout);
}

void list_tests(const std::vector<size_t> &selected) {
  const std::vector<registered_test> &tests = registry();
  for (size_t number : selected) std::printf("%zu %s\n", number, tests[number].label.c_str());
  std::fflush(stdout);
}

// The first output lost during the run: its file ("" for standard output) and the cause.
struct lost_output {
  std::mutex mutex;
  bool lost = false;
  std::string where;
  int cause = 0;
};

lost_output &lost() {
  static lost_output record;
  return record;
}

// The status once everything is written: status itself, or 1 after one line on standard error
// when standard output or another file lost what was written to it.
int with_output_checked(const char *program, int status) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  int cause = errno;
  if (!flushed || std::ferror(stdout)) {
    if (flushed) {
      // the write that failed came earlier and its cause is gone: one more byte finds it
      std::clearerr(stdout);
      errno = 0;
      cause = std::fputc('\n', stdout) == EOF || std::fflush(stdout) != 0 ? errno : 0;
    }
    veritron_output_lost(nullptr, cause);
  }
  lost_output &l = lost();
  std::lock_guard<std::mutex> lock(l.mutex);
  if (!l.lost) return status;
  std::fprintf(stderr, "%s: cannot write %s: %s\n", program,
               l.where.empty() ? "the standard output" : l.where.c_str(),
               std::strerror(l.cause != 0 ? l.cause : EIO));
  return status == 0 || status == 1 ? 1 : status;
}

// The log path outlives the run: savelog may be read by reports until the process ends.
std::string &log_path() {
  static std::string path;
  return path;
}

}  // namespace
}  // namespace veritron

void veritron_output_lost(const char *where, int cause) {
  veritron::lost_output &l = veritron::lost();
  std::lock_guard<std::mutex> lock(l.mutex);
  if (l.lost) return;
  l.lost = true;
  l.where = where != nullptr ? where : "";
  l.cause = cause;
}

namespace {

int run_tests(const char *program, int argc, char **argv);

}  // namespace

int run_all_tests_args(int argc, char **argv) {
  const char *program = argc > 0 && argv != nullptr && argv[0] != nullptr ? argv[0] : "tests";
  return veritron::with_output_checked(program, run_tests(program, argc, argv));
}

namespace {

int run_tests(const char *program, int argc, char **argv) {
  using namespace veritron;
  run_options options;
  std::string error;
  if (!parse_command_line(argc, argv, registry().size(), options, error)) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    print_usage(stderr, program);
    return 2;
  }
  if (options.help) {
    print_usage(stdout, program);
    std::fflush(stdout);
    return 0;
  }
  if (options.list) {
    list_tests(options.selected);
    return 0;
  }
  if (options.log_given) {
    log_path() = options.log;
    savelog = log_path().c_str();
  }
  if (options.log_parallel) log_parallel = true;

  reset_expectation_counts();
  std::vector<test_outcome> outcomes(options.selected.size());
  start_watchdog(options.timeout_seconds, options.threads);
  bool ran = true;
  if (options.threads == 0) {
    run_sequential(options.selected, outcomes);
  } else {
    ran = run_threaded(options.selected, options.threads, outcomes);
  }
  stop_watchdog();
  if (!ran) return 1;
  print_summary(options.selected, outcomes, options.threads);

  bool any_failed = total_expectation_counts().failed != 0;
  for (const test_outcome &o : outcomes) any_failed = any_failed || o.failed;
  return any_failed ? 1 : 0;
}

}  // namespace
