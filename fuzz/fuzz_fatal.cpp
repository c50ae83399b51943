// The fuzz build's fatal file errors: the library's messages are dropped and the exit status is
// thrown to the fuzz target, which unwinds through the reader as an early return would.
#include "tensor/detail/text_fatal.h"
#include "fuzz_exit.h"

namespace neurons::detail {

void text_fail_opening_for_writing(const char *) { throw fuzz_exit{1}; }
void text_fail_writing(const char *) { throw fuzz_exit{1}; }
void text_fail_opening_for_reading(const char *) { throw fuzz_exit{-1}; }
void text_fail_malformed_file(const char *, const char *, const char *) { throw fuzz_exit{-1}; }

}  // namespace neurons::detail
