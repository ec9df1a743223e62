// The lock that serialises whole runs of one program file, so that two runs
// started at once in a node directory never interleave their list, their
// entries and their numbers.
#pragma once

#include <cstdint>

namespace platform {

/// Waits until this process holds an exclusive advisory lock on the
/// program's own file and keeps it until the process ends. Returns 0, or
/// the system's code when the file cannot be opened or locked, in which case
/// the run goes on unlocked.
int32_t LockProgramFile();

}  // namespace platform
