// Standard streams that are surely open: a program started with descriptor 0, 1 or 2 closed
// would otherwise hand that number to the next file it opens, and its ordinary output would then
// land in that file (a network or log file, say).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "veritron/veritron.h"

extern "C" {

int veritron_open_standard_streams(void) {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open takes the lowest free number, which is fd itself while the lower ones are open
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened < 0) return -1;
    if (opened != fd) {
      const bool moved = dup2(opened, fd) == fd;
      close(opened);
      if (!moved) return -1;
    }
  }
  return 0;
}

}  // extern "C"
