// The pending I/O error code and its check.
#include "text/io_error.h"

#include "text/failure_exit.h"

int32_t PendingIoError = 0;

void IoCheck() {
  if (PendingIoError != 0) RunErrorAt(PendingIoError, __builtin_return_address(0));
}

int32_t TakeIoError() {
  int32_t code = PendingIoError;
  PendingIoError = 0;
  return code;
}
