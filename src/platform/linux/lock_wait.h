// The bounded wait for an flock lock on Linux, shared by the setup-file
// locks and the run lock, and the look-up of the process that holds one.
#pragma once

#include <cstdint>

#include "platform/file_system.h"

namespace platform {

/// Takes an exclusive flock lock on `fd` as LockOpenFile describes. Returns
/// 0, kAccessDenied when the wait ran out, or the I/O code of a failed lock.
int32_t WaitForLock(int fd, const char* shownName, LockWait& wait);

/// The process that holds a lock on the file of `fd`, read from
/// /proc/locks by the file's device and inode; 0 when none is listed or the
/// list cannot be read.
int32_t LockHolderOf(int fd);

}  // namespace platform
