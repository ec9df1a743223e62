// The one mapping from Windows error codes to the program's I/O codes,
// used by every file service of the Windows layer.
#include "platform/windows/io_codes.h"

#include <windows.h>

#include "platform/file_system.h"
#include "platform/run_codes.h"

namespace platform {

namespace {

// The system error of the most recent failure turned into an I/O code, for
// its reason text; a plain store, so that it is safe in a fault handler.
int32_t gLastSystemError = 0;

int32_t CodeOfSystemError(int32_t error) {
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
    case ERROR_FILENAME_EXCED_RANGE: return kNameTooLong;
    // Codes above 88 are recorded negated, as every large system code is.
    default: return error <= 88 ? error : -error;
  }
}

}  // namespace

int32_t IoCodeOfSystemError(int32_t error) {
  gLastSystemError = error;
  return CodeOfSystemError(error);
}

void ForgetSystemError() { gLastSystemError = 0; }

int32_t LastIoCode() {
  DWORD error = GetLastError();
  // A failure that set no error still must not read as success.
  // Windows error codes are 16-bit values; the cut keeps the sign positive.
  int32_t code = static_cast<int32_t>(error & 0x7FFFFFFFu);
  return code == ERROR_SUCCESS ? codes::kAccessDenied : IoCodeOfSystemError(code);
}

}  // namespace platform

namespace platform {

int32_t LastSystemError() { return gLastSystemError; }

int32_t IoFailureReason(int32_t code, int32_t systemError, char* out, int32_t capacity) {
  using namespace codes;
  if (capacity <= 0) return 0;
  out[0] = '\0';
  DWORD error = 0;
  if (systemError != 0 && CodeOfSystemError(systemError) == code) {
    error = static_cast<DWORD>(systemError);
  } else if (OwnCodeOf(code) != nullptr) {
    return 0;
  } else {
    switch (code) {
      case kFileNotFound: error = ERROR_FILE_NOT_FOUND; break;
      case kPathNotFound: error = ERROR_PATH_NOT_FOUND; break;
      case kTooManyOpenFiles: error = ERROR_TOO_MANY_OPEN_FILES; break;
      case kAccessDenied: error = ERROR_ACCESS_DENIED; break;
      case kBrokenPipe: error = ERROR_BROKEN_PIPE; break;
      case kDiskFull: error = ERROR_DISK_FULL; break;
      case kNameTooLong: error = ERROR_FILENAME_EXCED_RANGE; break;
      default: error = static_cast<DWORD>(code < 0 ? -code : code); break;
    }
  }
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), out,
                           static_cast<DWORD>(capacity), nullptr);
  if (n == 0) {
    n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, out, static_cast<DWORD>(capacity), nullptr);
  }
  if (n == 0 || n >= static_cast<DWORD>(capacity)) {
    out[0] = '\0';
    return 0;
  }
  // The system's text ends with a full stop and CR LF, which the line has already.
  int32_t length = static_cast<int32_t>(n);
  while (length > 0 && (out[length - 1] == '\r' || out[length - 1] == '\n' ||
                        out[length - 1] == ' ' || out[length - 1] == '.')) {
    --length;
  }
  out[length] = '\0';
  return length;
}

}  // namespace platform
