// What the fuzz build's fatal file errors throw instead of ending the process, so a target can
// take the next input. Carries the exit status the library would have ended with.
#pragma once

struct fuzz_exit {
  int status;
};
