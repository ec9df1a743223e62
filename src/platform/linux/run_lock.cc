// The run lock on Linux: flock on the node directory itself, through a
// descriptor that stays open to the end of the process. The directory is
// locked rather than a file in it: it needs no file created or written, so
// a node directory the run may only read still serialises, and an editor
// that replaces QUORVIEL.CTL by a new file cannot split the lock in two.
#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int32_t LockNodeDirectory(const char* directory) {
  // An empty directory part stands for the current directory.
  const char* path = directory[0] == '\0' ? "." : directory;
  // The descriptor is never closed, so the lock goes when the process ends,
  // however it ends.
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
