// The pending I/O error code and the detail of what failed.
#include "stop/pending_io_error.h"

#include "platform/file_system.h"
#include "platform/run_codes.h"
#include "stop/char_output.h"

int32_t PendingIoError = 0;
IoErrorDetail PendingIoDetail;

int32_t TakeIoError() {
  int32_t code = PendingIoError;
  PendingIoError = 0;
  PendingIoDetail.code = 0;
  return code;
}

void SetIoError(int32_t code, const FailedFileName& name, const char* operation) {
  PendingIoError = code;
  IoErrorDetail& d = PendingIoDetail;
  d.code = code;
  const int32_t capacity = static_cast<int32_t>(sizeof d.name) - 1;
  int32_t length = name.length < 0 ? 0 : name.length;
  if (length > capacity) length = capacity;
  for (int32_t i = 0; i < length; ++i) d.name[i] = static_cast<char>(name.chars[i]);
  d.name[length] = '\0';
  d.operation = operation;
  d.systemError = platform::LastSystemError();
  d.reason = nullptr;
}

void SetIoRefusal(int32_t code, const FailedFileName& name, const char* operation,
                  const char* reason) {
  SetIoError(code, name, operation);
  PendingIoDetail.systemError = 0;
  PendingIoDetail.reason = reason;
}

void SetOpenFailure(int32_t code, const FailedFileName& name, const char* operation,
                    const char* refusal) {
  if (refusal != nullptr) return SetIoRefusal(code, name, operation, refusal);
  SetIoError(code, name, operation);
}

const char* OpeningOperation(platform::FileAccess access) {
  switch (access) {
    case platform::FileAccess::kRead:
    case platform::FileAccess::kReadNoWait: return "opening for reading";
    case platform::FileAccess::kReadWrite: return "opening for reading and writing";
    case platform::FileAccess::kAppend: return "opening for appending";
    case platform::FileAccess::kCreate:
    case platform::FileAccess::kCreateNew: return "creating";
    case platform::FileAccess::kAppendOrCreate: return "opening for appending";
  }
  return "opening";
}

int32_t FormatIoErrorDetail(int32_t exitCode, char* out) {
  const IoErrorDetail& d = PendingIoDetail;
  if (d.code == 0 || ExitCodeOf(d.code) != exitCode) return 0;
  char reason[160];
  if (d.reason != nullptr) {
    reason[PutText(reason, 0, static_cast<int32_t>(sizeof reason) - 1, d.reason)] = '\0';
  } else if (platform::IoFailureReason(d.code, d.systemError, reason, sizeof reason) == 0) {
    const OwnCode* own = OwnCodeOf(d.code);
    if (own == nullptr || own->reason == nullptr) return 0;
    reason[PutText(reason, 0, static_cast<int32_t>(sizeof reason) - 1, own->reason)] = '\0';
  }
  // Room is kept for the line end whatever the name holds.
  const int32_t limit = kIoDetailLineCapacity - 2;
  int32_t at = PutText(out, 0, limit, "quorviel: ");
  at = PutText(out, at, limit, d.name);
  at = PutText(out, at, limit, ": ");
  at = PutText(out, at, limit, d.operation);
  at = PutText(out, at, limit, ": ");
  at = PutText(out, at, limit, reason);
  out[at++] = '\r';
  out[at++] = '\n';
  return at;
}
