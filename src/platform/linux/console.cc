// The console on Linux: the controlling terminal, or standard
// output when the process has none.
#include "platform/console.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

void CompleteStandardHandles() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    // open takes the lowest free number, which is this one.
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

int32_t OpenConsoleHandle() {
  int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  return fd >= 0 ? fd : kStandardOutput;
}

}  // namespace platform
