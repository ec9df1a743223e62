// The console on Windows: the console window the process is attached to
// (CONOUT$), or the standard output when it has none (a scheduled task, a
// tosser that starts it detached). The console's processed output mode
// gives CR, LF, BS and BEL their text-screen meaning.
#include "platform/console.h"

#include <windows.h>

#include "platform/windows/handle_table.h"

namespace platform {

void CompleteStandardHandles() {
  const DWORD standard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (DWORD which : standard) {
    HANDLE present = GetStdHandle(which);
    if (present != nullptr && present != INVALID_HANDLE_VALUE) continue;
    // A process started without the handle reads an empty input and writes
    // into nothing, as it would with NUL given, instead of failing.
    DWORD access = which == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE;
    HANDLE nul = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (nul != INVALID_HANDLE_VALUE) SetStdHandle(which, nul);
  }
}

int32_t OpenConsoleHandle() {
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
  if (console == INVALID_HANDLE_VALUE) return kStandardOutput;
  int32_t number = AdmitSystemHandle(console, false);
  if (number < 0) {
    CloseHandle(console);
    return kStandardOutput;
  }
  return number;
}

}  // namespace platform
