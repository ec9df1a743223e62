// The I/O code of the last failed Windows call.
#pragma once

#include <cstdint>

namespace platform {

/// IoCodeOfSystemError of GetLastError; 5 when the call set no error code.
int32_t LastIoCode();

/// Forgets the system error of an earlier failure, for a refusal by a rule
/// of the program's own, which has none.
void ForgetSystemError();

}  // namespace platform
