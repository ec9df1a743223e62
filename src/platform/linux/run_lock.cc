// The run lock on Linux: flock on the lock file QUORVIEL.LCK of the node
// directory, through a descriptor that stays open to the end of the
// process. The file is the running account's alone (mode 0600), so no
// other account can open it to hold the lock; it is never removed, so two
// runs can never lock two files of the one name. A node directory the run
// may only read, where no lock file can be made, has the directory itself
// locked, as any account that can read it may.
#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/linux/acl.h"
#include "platform/linux/held_directories.h"
#include "platform/linux/lock_wait.h"
#include "platform/run_codes.h"

namespace platform {
namespace {

// Opens (creating when missing) the lock file `name` in the directory
// `directoryFd`, so that a held directory can be given later in place of
// the current one. Returns the descriptor or -1 with errno set.
int OpenLockFileAt(int directoryFd, const char* name) {
  int fd;
  do {
    fd = openat(directoryFd, name,
                O_RDONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Why the open lock file cannot serve, or kNone.
RunLockRefusal JudgeLockFile(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
    return RunLockRefusal::kNotOwnFile;
  }
  // Another account that could open the file could hold it for ever.
  if (geteuid() == 0) {
    if (info.st_uid != 0) return RunLockRefusal::kOtherOwner;
    AclSource source;
    source.fd = fd;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 || AclOfLetsOthersWrite(source, kAccessAcl, 0)) {
      return RunLockRefusal::kOthersWrite;
    }
  }
  return RunLockRefusal::kNone;
}

}  // namespace

int32_t LockNodeDirectory(const char* directory, LockWait& wait, RunLockRefusal& refusal) {
  refusal = RunLockRefusal::kNone;
  char path[4096 + 16];
  int length = std::snprintf(path, sizeof path, "%s%s", directory, kRunLockName);
  if (length < 0 || static_cast<size_t>(length) >= sizeof path) return IoCodeOfSystemError(ENAMETOOLONG);
  // The descriptor is never closed, so the lock goes when the process ends,
  // however it ends.
  const AtPath at = ResolveHeld(path);
  int fd = OpenLockFileAt(at.directory, at.name);
  if (fd < 0 && (errno == ELOOP || errno == EISDIR)) {
    refusal = RunLockRefusal::kNotOwnFile;
    return codes::kAccessDenied;
  }
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    const int held = HeldHandleOf(directory);
    if (held >= 0) {
      fd = fcntl(held, F_DUPFD_CLOEXEC, 0);
    } else {
      do {
        fd = open(directory[0] == '\0' ? "." : directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      } while (fd < 0 && errno == EINTR);
    }
    if (fd < 0) return IoCodeOfSystemError(errno);
    return WaitForLock(fd, directory[0] == '\0' ? "." : directory, wait);
  }
  if (fd < 0) return IoCodeOfSystemError(errno);
  refusal = JudgeLockFile(fd);
  if (refusal != RunLockRefusal::kNone) {
    close(fd);
    return codes::kAccessDenied;
  }
  int32_t code = WaitForLock(fd, path, wait);
  // A lock that could not be taken at all leaves the run unlocked.
  if (code != 0 && !wait.timedOut) close(fd);
  return code;
}

}  // namespace platform
