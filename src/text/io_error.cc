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
  // The low 8 bits of the two's-complement value: -112 gives 144.
  return static_cast<int32_t>(static_cast<uint32_t>(code) & 0xFFu);
}
