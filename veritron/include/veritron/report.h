// The report pattern: how a test prints a text and how it checks an expectation.
//
// Every report is formatted into an in-memory stream of its own, then the finished text is
// routed, as data, to where the run's settings say:
//   - threaded run (is_parallel_nb): t = id_of_thread_executed(), asked anew for each text;
//       log_parallel true:  standard output, then f_ou_th[t] when t >= 0;
//       log_parallel false: f_ou_th[t] when t >= 0, else standard output.
//   - otherwise: appended to the file savelog when it is set (and can be opened), then
//     standard output.
// A text goes to each destination in one output call, whole, with nothing added; a thread's
// stream is flushed after each text. No lock is taken: reports share no state.
//
// Macros (use them inside a test function; they name it through __func__):
//   REPORT_PRINT(format, ...)   print form: one text, formatted as by printf.
//   REPORT_EXPECT_TRUE(expr)    expectation forms: evaluate expr once, count the result with
//   REPORT_EXPECT_FALSE(expr)   the framework, print the pass line, or the failure message and
//                               the failure line. Each yields true when the expectation held.
// Texts carry the base name of the source file, the statement's line and the function's name.
// A stream that cannot be opened ends the process with status 1 after a line on standard error.
//
// C++ only: both programs are C++. The texts live in this file and nowhere else.
#ifndef VERITRON_REPORT_H
#define VERITRON_REPORT_H

#ifndef __cplusplus
#error "veritron/report.h is for C++ sources"
#endif

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "veritron/veritron.h"

namespace veritron_report {

// The part of a path after its last '/': the test source's own file name.
constexpr const char *base_name(const char *path) {
  const char *base = path;
  for (const char *p = path; *p != '\0'; ++p) {
    if (*p == '/') base = p + 1;
  }
  return base;
}

[[noreturn]] inline void stream_open_failed(const char *file, int line, const char *func) {
  std::fprintf(stderr, " error open_memstream %s:%d:%s \n", file, line, func);
  std::exit(1);
}

inline void write_text(FILE *out, const char *text, size_t length) {
  std::fwrite(text, 1, length, out);
}

// Routes one finished text (see the top of this file).
inline void route_text(const char *text, size_t length) {
  if (is_parallel_nb) {
    const int64_t t = id_of_thread_executed();
    if (log_parallel) {
      write_text(stdout, text, length);
      if (t >= 0) {
        write_text(f_ou_th[t], text, length);
        std::fflush(f_ou_th[t]);
      }
    } else if (t >= 0) {
      write_text(f_ou_th[t], text, length);
      std::fflush(f_ou_th[t]);
    } else {
      write_text(stdout, text, length);
    }
    return;
  }
  if (savelog != nullptr) {
    // A log file that cannot be opened is skipped; the text still reaches standard output.
    if (FILE *log = std::fopen(savelog, "a")) {
      // a full disk may show only when the file is closed: the run's status tells the loss
      bool whole = std::fwrite(text, 1, length, log) == length;
      int cause = whole ? 0 : errno;
      if (std::fclose(log) != 0 && whole) whole = false, cause = errno;
      if (!whole) veritron_output_lost(savelog, cause);
    }
  }
  write_text(stdout, text, length);
}

// Print form: formats one text in a fresh in-memory stream and routes it.
__attribute__((format(printf, 4, 5))) inline void print(const char *file, int line,
                                                        const char *func, const char *format, ...) {
  char *buffer = nullptr;
  size_t length = 0;
  FILE *stream = open_memstream(&buffer, &length);
  if (stream == nullptr) stream_open_failed(file, line, func);
  va_list args;
  va_start(args, format);
  std::vfprintf(stream, format, args);
  va_end(args);
  std::fflush(stream);
  route_text(buffer, length);
  std::fclose(stream);
  std::free(buffer);
}

// Prints the outcome of one expectation. wanted is the value the expression should have;
// thread is the runner-thread index taken before the expression was evaluated, or -1 with
// parallel false.
inline void print_outcome(bool ok, bool wanted, bool parallel, int64_t thread, const char *file,
                          int line, const char *func, const char *expression) {
  const char *decoration = tab_hk_f[hk_TR];
  const char *back = colors_f[k_DEFAULT];
  if (ok) {
    if (parallel) {
      print(file, line, func, "%s%s%s 1 test passed from %s, on thread[%ld]\n\n", colors_f[k_GREEN],
            decoration, back, func, static_cast<long>(thread));
    } else {
      print(file, line, func, "%s%s%s 1 test passed from %s \n\n", colors_f[k_GREEN], decoration,
            back, func);
    }
    return;
  }
  print(file, line, func, "%s:%d:%s(): Failure\nValue of: %s\nActual: %s\nExpected: %s\n", file,
        line, func, expression, wanted ? "false" : "true", wanted ? "true" : "false");
  if (parallel) {
    print(file, line, func, "%s%s%s 1 test failed from %s, on thread[%ld]\n\n", colors_f[k_RED],
          decoration, back, func, static_cast<long>(thread));
  } else {
    print(file, line, func, "%s%s%s 1 test failed from %s \n\n", colors_f[k_RED], decoration, back,
          func);
  }
}

// Expectation form: evaluate() yields the tested expression reduced to a bool and is called
// exactly once; in a threaded run only after the thread index has been taken.
template <typename Evaluate>
bool expect(bool wanted, const char *file, int line, const char *func, const char *expression,
            Evaluate &&evaluate) {
  bool ok;
  const bool parallel = is_parallel_nb;
  int64_t thread = -1;
  if (!parallel) {
    const bool value = evaluate();
    ok = wanted ? expected_true_f(value) : expected_false_f(value);
  } else {
    thread = id_of_thread_executed();
    const bool value = evaluate();
    ok = wanted ? expected_true_f_name(value, func) : expected_false_f_name(value, func);
  }
  print_outcome(ok, wanted, parallel, thread, file, line, func, expression);
  return ok;
}

}  // namespace veritron_report

#define REPORT_FILE_NAME (::veritron_report::base_name(__FILE__))

#define REPORT_PRINT(...) \
  ::veritron_report::print(REPORT_FILE_NAME, __LINE__, __func__, __VA_ARGS__)

#define REPORT_EXPECT_TRUE(...)                                                       \
  ::veritron_report::expect(true, REPORT_FILE_NAME, __LINE__, __func__, #__VA_ARGS__, \
                            [&]() -> bool { return static_cast<bool>(__VA_ARGS__); })

#define REPORT_EXPECT_FALSE(...)                                                       \
  ::veritron_report::expect(false, REPORT_FILE_NAME, __LINE__, __func__, #__VA_ARGS__, \
                            [&]() -> bool { return static_cast<bool>(__VA_ARGS__); })

#endif  // VERITRON_REPORT_H
