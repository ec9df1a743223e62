// The held directories on Windows: each opened once, without sharing the
// right to delete, so that the directory cannot be renamed or removed while
// the run lasts; the file services go on naming their paths, which then
// still lead into it. Windows has no account the strict modes guard against,
// so the held directory is judged as OpennessOf judges any path.
#include "platform/held_directory.h"

#include <windows.h>

#include <cstring>

#include "platform/windows/io_codes.h"
#include "platform/windows/wide_path.h"

namespace platform {
namespace {

constexpr int kMostHeld = 8;
int gHeldCount = 0;
HANDLE gHeld[kMostHeld];

}  // namespace

int32_t HoldDirectory(const char* path, bool /*followLink*/, HoldRefusal& refusal) {
  refusal = HoldRefusal::kNone;
  if (gHeldCount == kMostHeld) return 0;
  static wchar_t wide[kWidePathCapacity];
  if (!ToWidePath(path[0] == '\0' ? "." : path, wide, kWidePathCapacity)) return 0;
  HANDLE directory = CreateFileW(wide, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      refusal = HoldRefusal::kMissing;
      return 0;
    }
    return IoCodeOfSystemError(static_cast<int32_t>(error));
  }
  gHeld[gHeldCount++] = directory;
  return 0;
}

PathOpenness OpennessOfHeldDirectory(const char* path, char* directory, int32_t capacity) {
  if (capacity > 0) directory[0] = '\0';
  return OpennessOf(path);
}

}  // namespace platform
