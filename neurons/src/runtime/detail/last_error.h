// The calling thread's last-error text: operations that fail on outside input record their reason
// here before returning their null or -1 result.
#pragma once

namespace neurons::detail {

// Records one line, printf-style, as the calling thread's last error (cut to the buffer's size).
void set_last_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Records one line, printf-style, as the calling thread's last error, and prints it on standard
// error: for an operation that refuses or skips work and has no failure result to return.
void report_refusal(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Records "<operation>: <path>: <strerror(errnum)>".
void set_last_error_errno(const char *operation, const char *path, int errnum);

}  // namespace neurons::detail
