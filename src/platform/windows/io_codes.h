// The I/O code of the last failed Windows call.
#pragma once

#include <cstdint>

namespace platform {

/// IoCodeOfSystemError of GetLastError; 5 when the call set no error code.
int32_t LastIoCode();

}  // namespace platform
