// Replacing a file on POSIX systems: rename of the closed new copy.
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
  // The new copy is complete once it is closed; renaming it over the old
  // one is a single step that a killed process cannot leave half done.
  if (rename(from, to) != 0) {
    int error = errno;
    unlink(from);
    return IoCodeOfError(error);
  }
  return 0;
}

}  // namespace platform
