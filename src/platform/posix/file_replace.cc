// Replacing a file on POSIX systems: fsync of the new copy, then rename.
#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/file_system.h"

namespace platform {
namespace {

constexpr int32_t kAccessDenied = 5;

}  // namespace

int32_t ReplaceFile(const char* from, const char* to) {
  struct stat info;
  // A read-only target refuses the new content as an open for writing would.
  if (stat(to, &info) == 0 && (S_ISDIR(info.st_mode) ||
                               (S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0))) {
    unlink(from);
    return kAccessDenied;
  }
  int fd = open(from, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
  if (rename(from, to) != 0) {
    int error = errno;
    unlink(from);
    return IoCodeOfError(error);
  }
  return 0;
}

}  // namespace platform
