// The run lock on Windows: LockFileEx on the program file, through a handle
// that stays open to the end of the process.
#include "platform/run_lock.h"

#include <windows.h>

#include "platform/process.h"
#include "platform/windows/wide_path.h"

namespace platform {
namespace {

// Windows byte-range locks are mandatory: a lock on the program's bytes
// would stop others from copying the program while a run holds it. The
// lock is taken on one byte far beyond the end of the file, which no
// reader ever reaches; every run locks the same byte, so runs still wait
// for each other.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFFu;

wchar_t gWidePath[kWidePathCapacity];

}  // namespace

int32_t LockProgramFile() {
  char path[4096];
  if (ProgramFilePath(path, sizeof path) == 0) return ERROR_FILE_NOT_FOUND;
  if (!ToWidePath(path, gWidePath, kWidePathCapacity)) return ERROR_PATH_NOT_FOUND;
  // The handle is never closed, so the lock goes when the process ends,
  // however it ends.
  HANDLE file = CreateFileW(gWidePath, GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return static_cast<int32_t>(GetLastError());
  OVERLAPPED at = {};
  at.Offset = 0;
  at.OffsetHigh = kLockOffsetHigh;
  // Without LOCKFILE_FAIL_IMMEDIATELY the call waits until the lock is free.
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
    int32_t error = static_cast<int32_t>(GetLastError());
    CloseHandle(file);
    return error;
  }
  return 0;
}

}  // namespace platform
