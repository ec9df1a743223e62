// Where console text goes: the controlling terminal when there is one,
// otherwise the standard output stream.
#pragma once

#include <cstdint>

namespace platform {

/// Opens /dev/null on any of the three standard handles that the process
/// was started without, so that no file the program opens takes one of their
/// numbers (those are never closed, and the error report goes to handle 2).
void CompleteStandardHandles();

/// Returns the handle that console text is written to: the controlling
/// terminal opened for writing, or the standard output handle (1) when the
/// process has no terminal (cron, a tosser's hook).
int32_t OpenConsoleHandle();

// The standard handles, for the line files with an empty name.
inline constexpr int32_t kStandardInput = 0;
inline constexpr int32_t kStandardOutput = 1;

}  // namespace platform
