// Fatal errors of the network files: one function per message, so each text and its exit status
// live in one place. Every one prints its line and ends the process.
#pragma once

namespace drive::detail {

// "error while opening %s\n" on standard output, status 1: a network file cannot be created. The
// cause ("<file>: <reason>"), when given, goes first to standard error.
[[noreturn]] void network_fail_opening_for_writing(const char *path, const char *cause = nullptr);
// "error while writing %s\n" on standard output, status 1: a write, the flush to the disk or the
// naming failed; the cause as above.
[[noreturn]] void network_fail_writing(const char *path, const char *cause = nullptr);
// "Cannot open file: %s for reading\n" on standard error, status -1 (255).
[[noreturn]] void network_fail_opening_for_reading(const char *path);
// "read_network_weights: <path>: <cause>\n" on standard error, status -1 (255): weights that were
// not loaded must not be trained on as if they were.
[[noreturn]] void network_fail_reading(const char *path, const char *cause);

}  // namespace drive::detail
