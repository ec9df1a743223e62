// Windows error codes turned into the program's I/O codes.
#pragma once

#include <windows.h>

#include <cstdint>

namespace platform {

/// The I/O code of platform/run_codes.h for the Windows error `error`:
/// the named conditions by their names, any other code as itself up to 88
/// and negated above it.
int32_t IoCodeOfError(DWORD error);

/// IoCodeOfError of GetLastError.
int32_t LastIoCode();

}  // namespace platform
