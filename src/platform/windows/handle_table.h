// The program's handle numbers for Windows handles: 0 to 2 stand for the
// standard handles, the others for the files and the console it opened.
#pragma once

#include <windows.h>

#include <cstdint>

namespace platform {

/// The Windows handle behind the program's handle number, or
/// INVALID_HANDLE_VALUE for a number that stands for none.
HANDLE SystemHandleOf(int32_t handle);

/// Gives `system` a handle number and returns it; -1 when every number is taken.
int32_t AdmitSystemHandle(HANDLE system, bool appends);

/// True when the number's handle was opened for appending only: the system
/// puts every write through it at the file's end, and it cannot set the end.
bool AppendsOnly(int32_t handle);

/// Frees the number and returns the Windows handle it stood for
/// (INVALID_HANDLE_VALUE for a standard handle or a free number).
HANDLE ForgetSystemHandle(int32_t handle);

}  // namespace platform
