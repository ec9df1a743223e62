// Confinement on Linux with Landlock, through its raw system calls (the C
// library need not know them): a ruleset that handles every file-system
// right the kernel knows, a rule for each allowed path beneath which some
// of them are granted, and the restriction of the process, after
// PR_SET_NO_NEW_PRIVS so that no program it could start gains rights. A
// kernel without Landlock, or with it turned off, leaves the run as it was.
#include "platform/confinement.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/linux/held_directories.h"

namespace platform {
namespace {

// The rights of the first Landlock version, then those later versions add
// (the kernel refuses a right it does not know).
constexpr uint64_t kRightsOfVersion1 =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE |
    LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
    LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
    LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
    LANDLOCK_ACCESS_FS_MAKE_SYM;
constexpr uint64_t kRefer = 1ull << 13;     // version 2: link or rename across directories
constexpr uint64_t kTruncate = 1ull << 14;  // version 3: truncate

constexpr uint64_t kReadRights = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr uint64_t kWriteRights = kReadRights | LANDLOCK_ACCESS_FS_WRITE_FILE |
                                  LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_REG |
                                  kRefer | kTruncate;
// The rights a rule on a file, not a directory, may grant.
constexpr uint64_t kFileRights =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE |
    kTruncate;

int gRuleset = -1;
uint64_t gHandled = 0;
bool gUnsupported = false;
bool gFailed = false;

long CreateRuleset(const struct landlock_ruleset_attr* attr, size_t size, uint32_t flags) {
  return syscall(SYS_landlock_create_ruleset, attr, size, flags);
}

}  // namespace

bool CanConfine() { return CreateRuleset(nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1; }

void BeginConfinement() {
  if (gRuleset >= 0) close(gRuleset);
  gRuleset = -1;
  gUnsupported = false;
  gFailed = false;
  long version = CreateRuleset(nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (version < 0) {
    gUnsupported = errno == ENOSYS || errno == EOPNOTSUPP;
    gFailed = !gUnsupported;
    return;
  }
  gHandled = kRightsOfVersion1;
  if (version >= 2) gHandled |= kRefer;
  if (version >= 3) gHandled |= kTruncate;
  struct landlock_ruleset_attr attr = {};
  attr.handled_access_fs = gHandled;
  long fd = CreateRuleset(&attr, sizeof attr, 0);
  if (fd < 0) {
    gUnsupported = errno == ENOSYS || errno == EOPNOTSUPP;
    gFailed = !gUnsupported;
    return;
  }
  gRuleset = static_cast<int>(fd);
}

void AllowPath(const char* path, bool writes) {
  if (gRuleset < 0) return;
  // A held directory is allowed as it is held, whatever its name leads to.
  const int held = HeldHandleOf(path);
  int fd = held >= 0 ? fcntl(held, F_DUPFD_CLOEXEC, 0) : -1;
  while (fd < 0 && held < 0) {
    fd = open(path[0] == '\0' ? "." : path, O_PATH | O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) break;
  }
  // A missing path is left out; one that cannot be opened for another
  // reason (no descriptor left) would be refused to the run, which then
  // goes unconfined rather than lose a path it needs.
  if (fd < 0) {
    if (errno != ENOENT && errno != ENOTDIR) gFailed = true;
    return;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    gFailed = true;
    close(fd);
    return;
  }
  uint64_t rights = (writes ? kWriteRights : kReadRights) & gHandled;
  if (!S_ISDIR(info.st_mode)) rights &= kFileRights;
  struct landlock_path_beneath_attr beneath = {};
  beneath.allowed_access = rights;
  beneath.parent_fd = fd;
  if (rights != 0 &&
      syscall(SYS_landlock_add_rule, gRuleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) != 0) {
    gFailed = true;
  }
  close(fd);
}

namespace {

// Allows the directory part of `path` (up to its last '/'; "." without one).
void AllowDirectoryPart(const char* path, bool writes) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    AllowPath(".", writes);
    return;
  }
  char directory[PATH_MAX];
  size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
  if (length >= sizeof directory) {
    gFailed = true;
    return;
  }
  std::memcpy(directory, path, length);
  directory[length] = '\0';
  AllowPath(directory, writes);
}

}  // namespace

void AllowDirectoryOf(const char* path, bool writes) {
  if (gRuleset < 0 || path[0] == '\0') return;
  AllowDirectoryPart(path, writes);
  struct stat info;
  char real[PATH_MAX];
  if (lstat(path, &info) == 0 && S_ISLNK(info.st_mode) && realpath(path, real) != nullptr) {
    AllowDirectoryPart(real, writes);
  }
}

ConfinementOutcome Confine() {
  // The local time's zone, which the C library reads at the first time of
  // day it is asked for: the log's first line, after this.
  AllowPath("/etc/localtime", false);
  AllowPath("/usr/share/zoneinfo", false);
  int ruleset = gRuleset;
  gRuleset = -1;
  if (gUnsupported || gFailed || ruleset < 0) {
    if (ruleset >= 0) close(ruleset);
    return gUnsupported ? ConfinementOutcome::kUnsupported : ConfinementOutcome::kFailed;
  }
  bool confined = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                  syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  close(ruleset);
  return confined ? ConfinementOutcome::kConfined : ConfinementOutcome::kFailed;
}

}  // namespace platform
