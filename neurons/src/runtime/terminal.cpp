// Terminal control with ANSI sequences and the window size of standard output.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/detail/alloc.h"
#include "neurons/tools_t.h"

extern "C" {

void gotoxy(int x, int y) { std::printf("%c[%d;%df", 27, y, x); }

void clear_screen(void) {
  winsize size{};
  // Not a terminal (a pipe, a file): there is no screen to clear, so nothing is written.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return;
  // Signed, so a terminal of fewer than 5 rows gives no lines instead of a wrapped huge count.
  const long lines = static_cast<long>(size.ws_row) - 5;
  if (lines <= 0) return;
  char *blank = neurons::detail::alloc_array<char>(size_t{size.ws_col} + 1);
  std::memset(blank, ' ', size.ws_col);
  blank[size.ws_col] = '\0';
  for (long k = 0; k < lines; ++k) std::puts(blank);
  std::free(blank);
}

}  // extern "C"
