// Conversion of paths between the ANSI code page and UTF-16.
#include "platform/windows/wide_path.h"

#include <windows.h>

namespace platform {

bool ToWidePath(const char* path, wchar_t* wide, int32_t capacity) {
  if (capacity <= 0) return false;
  int n = MultiByteToWideChar(CP_ACP, 0, path, -1, wide, capacity);
  if (n <= 0) {
    wide[0] = L'\0';
    return false;
  }
  return true;
}

int32_t FromWidePath(const wchar_t* wide, char* path, int32_t capacity) {
  if (capacity <= 0) return 0;
  BOOL lossy = FALSE;
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, path, capacity, nullptr,
                              &lossy);
  // A path with a character shown as '?' would name another file.
  if (n <= 0 || lossy) {
    path[0] = '\0';
    return 0;
  }
  return static_cast<int32_t>(n - 1);  // n counts the NUL
}

}  // namespace platform
