// The run lock on Linux: flock on the program file, through a
// descriptor that stays open to the end of the process.
#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.h"

namespace platform {

int32_t LockProgramFile() {
  char path[4096];
  if (ProgramFilePath(path, sizeof path) == 0) return ENOENT;
  // Read access is enough for flock. The descriptor is never closed, so the
  // lock goes when the process ends, however it ends.
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      int error = errno;
      close(fd);
      return error;
    }
  }
  return 0;
}

}  // namespace platform
