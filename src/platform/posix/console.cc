// The console on POSIX systems: the controlling terminal, or standard
// output when the process has none.
#include "platform/console.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

int32_t OpenConsoleHandle() {
  int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  return fd >= 0 ? fd : kStandardOutput;
}

}  // namespace platform
