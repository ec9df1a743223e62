// The check that follows every file operation.
#include "stop/io_error.h"

#include "stop/failure_exit.h"

namespace {

// Ends the run with the pending code at `location`.
[[noreturn]] void StopAtPendingCode(const void* location) {
  // A code recorded without a detail must not be shown with an older one.
  if (PendingIoDetail.code != PendingIoError) PendingIoDetail.code = 0;
  RunErrorAt(PendingIoError, location);
}

}  // namespace

void IoCheck() {
  if (PendingIoError != 0) StopAtPendingCode(__builtin_return_address(0));
}

void CheckIoResult(int32_t code, const FailedFileName& name, const char* operation) {
  if (code != 0) SetIoError(code, name, operation);
  if (PendingIoError != 0) StopAtPendingCode(__builtin_return_address(0));
}
