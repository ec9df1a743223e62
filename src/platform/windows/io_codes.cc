// The one mapping from Windows error codes to the program's I/O codes,
// used by every file service of the Windows layer.
#include "platform/windows/io_codes.h"

#include <windows.h>

#include "platform/file_system.h"
#include "platform/run_codes.h"

namespace platform {

int32_t IoCodeOfSystemError(int32_t error) {
  using namespace codes;
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY: return kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES: return kTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE: return kAccessDenied;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return kBrokenPipe;  // the reader of a pipe has gone
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case 1295:  // ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack
      return kDiskFull;
    case ERROR_FILE_TOO_LARGE: return kShortWrite;  // a file-size limit took no byte
    // Codes above 88 are recorded negated, as every large system code is.
    default: return error <= 88 ? error : -error;
  }
}

int32_t LastIoCode() {
  DWORD error = GetLastError();
  // A failure that set no error still must not read as success.
  // Windows error codes are 16-bit values; the cut keeps the sign positive.
  int32_t code = static_cast<int32_t>(error & 0x7FFFFFFFu);
  return code == ERROR_SUCCESS ? codes::kAccessDenied : IoCodeOfSystemError(code);
}

}  // namespace platform
