// The run lock on Windows: LockFileEx on the node directory's control file,
// through a handle that stays open to the end of the process. Windows locks
// byte ranges of files only, not directories, so the control file, which
// every run of the node reads, stands for its directory.
#include "platform/run_lock.h"

#include <windows.h>

#include <cstring>

#include "platform/windows/wide_path.h"

namespace platform {
namespace {

// Windows byte-range locks are mandatory: a lock on the file's bytes would
// stop others from reading the control file while a run holds it. The
// lock is taken on one byte far beyond the end of the file, which no
// reader ever reaches; every run locks the same byte, so runs still wait
// for each other.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFFu;

wchar_t gWidePath[kWidePathCapacity];

}  // namespace

int32_t LockNodeDirectory(const char* directory) {
  char path[4096];
  const char* name = "QUORVIEL.CTL";
  size_t length = std::strlen(directory);
  if (length + std::strlen(name) + 1 > sizeof path) return ERROR_FILENAME_EXCED_RANGE;
  std::memcpy(path, directory, length);
  std::memcpy(path + length, name, std::strlen(name) + 1);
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
