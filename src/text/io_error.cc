// The pending I/O error code and its check.
#include "text/io_error.h"

#include "run/failure_exit.h"

int32_t PendingIoError = 0;

void IoCheck() {
  if (PendingIoError != 0) RunErrorAt(RunErrorNumberOf(PendingIoError), __builtin_return_address(0));
}

int32_t TakeIoError() {
  int32_t code = PendingIoError;
  PendingIoError = 0;
  return code;
}

int32_t RunErrorNumberOf(int32_t code) {
  int32_t number = static_cast<int32_t>(static_cast<uint32_t>(code) & 0xFFu);
  // 256, -256 and the like would otherwise end a failed run with exit code 0.
  if (number == 0 && code != 0) number = 255;
  return number;
}
