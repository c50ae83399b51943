// Fatal file errors of the tensor text format: one function per message, so each text and its exit
// status live in one place. Every one prints its line and ends the process.
#pragma once

namespace neurons::detail {

// "error while opening %s\n" on standard output, status 1: a tensor file cannot be written.
[[noreturn]] void text_fail_opening_for_writing(const char *path);
// "error while writing %s\n" on standard output, status 1: a write or the close failed.
[[noreturn]] void text_fail_writing(const char *path);
// "Cannot open file: %s for reading\n" on standard error, status -1 (255).
[[noreturn]] void text_fail_opening_for_reading(const char *path);
// "<operation>: <path>: <cause>\n" on standard error, status -1 (255): the file's text is not a
// data set this reader can take.
[[noreturn]] void text_fail_malformed_file(const char *operation, const char *path,
                                           const char *cause);

}  // namespace neurons::detail
