// The fuzz build's fatal errors of the network files: the messages are dropped and the exit
// status is thrown to the fuzz target, which unwinds through the reader as an early return would.
#include "fuzz_exit.h"
#include "files/network_fatal.h"

namespace drive::detail {

void network_fail_opening_for_writing(const char *, const char *) { throw fuzz_exit{1}; }
void network_fail_writing(const char *, const char *) { throw fuzz_exit{1}; }
void network_fail_opening_for_reading(const char *) { throw fuzz_exit{-1}; }
void network_fail_reading(const char *, const char *) { throw fuzz_exit{-1}; }

}  // namespace drive::detail
