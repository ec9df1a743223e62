// The process services on Windows.
#include "platform/process.h"

#include <windows.h>

#include "platform/windows/wide_path.h"

// The first byte of the executable's image, placed by the linker; code
// addresses are shown relative to it (the image's relative addresses), so
// that they can be looked up in the .exe whatever address it was loaded at.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace platform {
namespace {

wchar_t gModulePath[kWidePathCapacity];

}  // namespace

int32_t ProgramFilePath(char* buffer, int32_t capacity) {
  if (capacity <= 0) return 0;
  buffer[0] = '\0';
  DWORD n = GetModuleFileNameW(nullptr, gModulePath, kWidePathCapacity);
  if (n == 0 || n >= static_cast<DWORD>(kWidePathCapacity)) return 0;
  int32_t length = FromWidePath(gModulePath, buffer, capacity);
  if (length > 0) return length;
  // A directory name the code page cannot show is reached by its short
  // name, which is plain ASCII where the volume keeps short names.
  static wchar_t shortPath[kWidePathCapacity];
  DWORD s = GetShortPathNameW(gModulePath, shortPath, kWidePathCapacity);
  if (s == 0 || s >= static_cast<DWORD>(kWidePathCapacity)) return 0;
  return FromWidePath(shortPath, buffer, capacity);
}

void WriteStandardError(const char* buffer, int32_t count) {
  DWORD ignored = 0;
  if (count > 0)
    ::WriteFile(GetStdHandle(STD_ERROR_HANDLE), buffer, static_cast<DWORD>(count), &ignored,
                nullptr);
}

void ExitProcess(int32_t code) {
  // Ends at once, as _exit does: no run-time library clean-up runs, which
  // matters when the exit comes from the fault handler.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  ::ExitProcess(static_cast<UINT>(code));
}

// Windows has no single account that every file is open to: an
// administrator is refused by an access list like anyone else, and telling
// an elevated token needs advapi32, which the build does not link.
bool RunsAsSuperuser() { return false; }

uintptr_t ProgramLoadAddress() { return reinterpret_cast<uintptr_t>(&__ImageBase); }

}  // namespace platform

namespace platform {
namespace {

wchar_t gWideName[64];
wchar_t gWideValue[kWidePathCapacity];

}  // namespace

int32_t EnvironmentValue(const char* name, char* buffer, int32_t capacity) {
  if (capacity <= 0) return -1;
  if (!ToWidePath(name, gWideName, 64)) return -1;
  SetLastError(ERROR_SUCCESS);
  DWORD n = GetEnvironmentVariableW(gWideName, gWideValue, kWidePathCapacity);
  if (n == 0) {
    // Set but empty, or not set at all.
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return -1;
    buffer[0] = '\0';
    return 0;
  }
  if (n >= static_cast<DWORD>(kWidePathCapacity)) return -1;
  int32_t length = FromWidePath(gWideValue, buffer, capacity);
  return length > 0 ? length : -1;
}

uint64_t UnforeseeableValue() {
  // Without a library beyond the kernel's: the performance counter, the
  // process number and where the program was loaded.
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<uint64_t>(counter.QuadPart) ^
         (static_cast<uint64_t>(GetCurrentProcessId()) << 32) ^ ProgramLoadAddress();
}

}  // namespace platform
