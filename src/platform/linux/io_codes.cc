// The one mapping from Linux error numbers to the program's I/O codes, used
// by every file service of the Linux layer, and the reason text of a code.
#include "platform/linux/io_codes.h"

#include <cerrno>
#include <cstring>

#include "platform/file_system.h"
#include "platform/run_codes.h"

namespace platform {

namespace {

using namespace codes;

// The system error of the most recent failure turned into an I/O code, for
// its reason text; a plain store, so that it is safe in a signal handler.
int32_t gLastSystemError = 0;

int32_t CodeOfSystemError(int32_t error) {
  switch (error) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kAccessDenied;
    case ENOSPC:
    case EDQUOT: return kDiskFull;
    case EFBIG: return kShortWrite;  // the file-size limit took no byte
    case ENAMETOOLONG: return kNameTooLong;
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

void NoteSystemError(int32_t error) { gLastSystemError = error; }

int32_t LastSystemError() { return gLastSystemError; }

int32_t IoFailureReason(int32_t code, int32_t systemError, char* out, int32_t capacity) {
  if (capacity <= 0) return 0;
  out[0] = '\0';
  int error = 0;
  // A link refused at the end of a kept file's path is named as the
  // system's own refusal, though the program records it as 5.
  bool refusedLink = code == kAccessDenied && systemError == ELOOP;
  if (systemError != 0 && (CodeOfSystemError(systemError) == code || refusedLink)) {
    error = systemError;
  } else if (OwnCodeOf(code) != nullptr) {
    return 0;
  } else {
    switch (code) {
      case kFileNotFound:
      case kPathNotFound: error = ENOENT; break;
      case kTooManyOpenFiles: error = EMFILE; break;
      case kAccessDenied: error = EACCES; break;
      case kDiskFull: error = ENOSPC; break;
      default: error = code < 0 ? -code : code; break;
    }
  }
  const char* text = std::strerror(error);
  if (text == nullptr) return 0;
  int32_t length = 0;
  while (text[length] != '\0' && length < capacity - 1) {
    out[length] = text[length];
    ++length;
  }
  out[length] = '\0';
  return length;
}

}  // namespace platform
