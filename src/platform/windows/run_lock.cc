// The run lock on Windows: LockFileEx on the node directory's lock file
// QUORVIEL.LCK, through a handle that stays open to the end of the process.
// Windows locks byte ranges of files only, not directories, so a file
// stands for the directory; it is never written or removed. Where it
// cannot be made (a node directory the run may only read) the control
// file, which every run of the node reads, stands in for it.
#include "platform/run_lock.h"

#include <windows.h>

#include <cstring>

#include "platform/run_codes.h"
#include "platform/windows/lock_wait.h"
#include "platform/windows/wide_path.h"

namespace platform {
namespace {

wchar_t gWidePath[kWidePathCapacity];

// Opens `name` in `directory` for locking: created when `create`, and never
// through a reparse point. INVALID_HANDLE_VALUE with the system's error set
// when it cannot be opened.
HANDLE OpenForLock(const char* directory, const char* name, bool create, char* path,
                   size_t capacity) {
  size_t length = std::strlen(directory);
  if (length + std::strlen(name) + 1 > capacity) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  std::memcpy(path, directory, length);
  std::memcpy(path + length, name, std::strlen(name) + 1);
  if (!ToWidePath(path, gWidePath, kWidePathCapacity)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(gWidePath, GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     create ? OPEN_ALWAYS : OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

int32_t LockNodeDirectory(const char* directory, LockWait& wait, RunLockRefusal& refusal) {
  refusal = RunLockRefusal::kNone;
  char path[4096];
  // The handle is never closed, so the lock goes when the process ends,
  // however it ends.
  HANDLE file = OpenForLock(directory, kRunLockName, true, path, sizeof path);
  if (file != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        info.nNumberOfLinks != 1) {
      CloseHandle(file);
      refusal = RunLockRefusal::kNotOwnFile;
      return codes::kAccessDenied;
    }
  } else {
    file = OpenForLock(directory, "QUORVIEL.CTL", false, path, sizeof path);
    if (file == INVALID_HANDLE_VALUE) return static_cast<int32_t>(GetLastError());
  }
  int32_t code = WaitForLock(file, path, wait);
  if (code != 0 && !wait.timedOut) CloseHandle(file);
  return code;
}

}  // namespace platform
