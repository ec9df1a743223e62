// The bounded wait for a byte-range lock on Windows, shared by the
// setup-file locks and the run lock.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/file_system.h"

namespace platform {

/// Locks one byte far beyond any file's end of `file` exclusively, as
/// LockOpenFile describes; Windows does not tell who holds a lock, so
/// `wait.holder` stays 0. Returns 0, kAccessDenied when the wait ran out,
/// or the I/O code of a failed lock.
int32_t WaitForLock(HANDLE file, const char* shownName, LockWait& wait);

}  // namespace platform
