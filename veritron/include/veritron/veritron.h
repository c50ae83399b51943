/* veritron: a small test-framework layer for the programs of this project.
 *
 * A program registers test functions, each with a label, before main runs; main hands its
 * command line to the runner, which runs the selected tests one after the other on the calling
 * thread, or on runner threads each writing to a stream of its own. Tests report through the
 * report pattern of <veritron/report.h>, which reads the settings exported below and counts
 * each checked expectation through the expectation functions.
 *
 * Registering tests. VERITRON_TEST(N, k) opens the definition of test number k named N: it
 * declares the test function TEST_N____k, a start-up routine append_test_Nk that registers it
 * with the label "TEST(N): test N° k|", and then begins the function's body:
 *
 *     VERITRON_TEST(is_in_blocks, 2) {
 *       REPORT_PRINT("%d blocks\n", 3);
 *       REPORT_EXPECT_TRUE(1 + 1 == 2);
 *     }
 *
 * The start-up routines run before main in the order of their numbers k (the number is the
 * routine's start-up priority), whatever the order of the definitions in the source. Numbers
 * start at 0. A program may instead call append_func itself from routines of its own.
 *
 * Entry point:
 *
 *     int main(int argc, char **argv) { return run_all_tests_args(argc, argv); }
 *
 * (the programs of this project first call veritron_open_standard_streams(), below).
 *
 * Command line of a program hosted by the runner (run_all_tests_args):
 *   --help          print the usage and exit with status 0
 *   --list          print "k label" for every selected test, one per line, and run nothing
 *   --run=LIST      select tests by number: numbers and ranges separated by commas, "0-7,10";
 *                   the selected tests run in number order, each once (default: all)
 *   --threads=N     run on N runner threads (1 to 256); thread t writes its reports to the
 *                   file veritron_thread_<t>.log in the working directory (truncated first)
 *   --log=FILE      sets savelog: reports of a run on the calling thread are appended to FILE
 *   --log-parallel  sets log_parallel: in a threaded run every report is printed as well
 * A wrong option, a malformed list or a number out of range prints one line on standard error
 * and the usage, runs nothing and returns 2. After a run the runner prints a summary whose last
 * line is "P passed, F failed", counting the expectations checked during the run, or, when the
 * tests checked none, "N tests run, none checked an expectation" ("1 test run, ..." for one).
 *
 * The header is valid C11 and C++20; every name has C linkage. */
#ifndef VERITRON_VERITRON_H
#define VERITRON_VERITRON_H

#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library builds with hidden visibility; only names marked here are exported. */
#define VERITRON_API __attribute__((visibility("default")))

/* Registers one test: test runs under label when the runner reaches it. The label is copied.
 * Tests are numbered from 0 in the order of registration. A null test is refused with one line
 * on standard error; a null label registers the empty label. */
VERITRON_API void append_func(void (*test)(void), const char *label);

/* Runs the registered tests as the command line asks (see above). argc and argv are main's.
 * Returns 0 when every expectation held and nothing went wrong, 1 when an expectation failed
 * (or a test ended by an exception, or a thread's output file could not be opened), and 2 for
 * a command-line error. --help and --list return 0. Output that was lost (standard output, the
 * log, a thread's file: a full disk, a size limit) makes any of them return 1 instead, after one
 * line on standard error naming the file and the cause. */
VERITRON_API int run_all_tests_args(int argc, char **argv);

/* Opens /dev/null onto each of the descriptors 0, 1 and 2 that is closed, so that no file the
 * program opens later takes the place of a standard stream. Call it first thing in main.
 * Returns 0, or -1 when /dev/null cannot be opened (errno says why). */
VERITRON_API int veritron_open_standard_streams(void);

/* Records that output meant for the file `where` (null: standard output) was lost, with the
 * system's cause (errno; 0 when it gave none). The runner then ends with status 1 and one line
 * on standard error naming the first such file: "<program>: cannot write <file>: <cause>".
 * Safe to call from any thread. */
VERITRON_API void veritron_output_lost(const char *where, int cause);

/* Index of the runner thread executing the caller: 0 to N-1 in a run on N runner threads,
 * negative on any other thread (the calling thread of a sequential run included). */
VERITRON_API int64_t id_of_thread_executed(void);

/* Expectation checks: each counts one passed or failed expectation for the summary (safe to call
 * from any thread) and returns true when the expectation holds: value true for the _true forms,
 * value false for the _false forms. The _name forms carry the test function's name; the report
 * pattern uses them in threaded runs. */
VERITRON_API bool expected_true_f(bool value);
VERITRON_API bool expected_false_f(bool value);
VERITRON_API bool expected_true_f_name(bool value, const char *name);
VERITRON_API bool expected_false_f_name(bool value, const char *name);

/* Settings read by the report pattern.
 * is_parallel_nb: true while tests run on runner threads (set by the runner).
 * log_parallel:   in threaded runs, every report is also printed on standard output.
 * f_ou_th:        the output stream of each runner thread, indexed by id_of_thread_executed();
 *                 an array of N open streams during a threaded run, null otherwise.
 * savelog:        path of a file reports of sequential runs are appended to, or null.
 * colors_f:       terminal colour sequences; k_GREEN, k_RED and k_DEFAULT index it.
 * tab_hk_f:       decoration texts; hk_TR indexes the one printed in result lines. */
VERITRON_API extern bool is_parallel_nb;
VERITRON_API extern bool log_parallel;
VERITRON_API extern FILE **f_ou_th;
VERITRON_API extern const char *savelog;
VERITRON_API extern const char *colors_f[6];
VERITRON_API extern int32_t k_GREEN;
VERITRON_API extern int32_t k_RED;
VERITRON_API extern int32_t k_DEFAULT;
VERITRON_API extern const char *tab_hk_f[8];
VERITRON_API extern int32_t hk_TR;

/* VERITRON_TEST(N, k): see "Registering tests" above. The label's degree sign is UTF-8. */
#define VERITRON_TEST(N, k)                                                    \
  static void TEST_##N##____##k(void);                                         \
  __attribute__((constructor(101 + k))) static void append_test_##N##k(void) { \
    append_func(TEST_##N##____##k, "TEST(" #N "): test N\xc2\xb0 " #k "|");    \
  }                                                                            \
  static void TEST_##N##____##k(void)

#ifdef __cplusplus
}
#endif

#endif /* VERITRON_VERITRON_H */
