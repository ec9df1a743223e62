// The one mapping from Windows error codes to the program's I/O codes,
// used by every file service of the Windows layer.
#include "platform/windows/io_codes.h"

#include "platform/run_codes.h"

namespace platform {

int32_t IoCodeOfError(DWORD error) {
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
    default: {
      int32_t code = error > 0x7FFFFFFFu ? INT32_MAX : static_cast<int32_t>(error);
      return code <= 88 ? code : -code;
    }
  }
}

int32_t LastIoCode() {
  DWORD error = GetLastError();
  // A failure that set no error still must not read as success.
  return error == ERROR_SUCCESS ? codes::kAccessDenied : IoCodeOfError(error);
}

}  // namespace platform
