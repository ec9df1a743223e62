// The lock that serialises whole runs of one node directory, so that two
// runs started at once for one node never interleave their list, their
// entries and their numbers.
#pragma once

#include <cstdint>

namespace platform {

/// Waits until this process holds an exclusive lock on the node directory
/// `directory` (NUL-terminated, ending with its separator), or, on a system
/// that locks only files, on its QUORVIEL.CTL, and keeps it until the
/// process ends. Returns 0, or the system's code when the directory cannot be opened
/// or locked, in which case the run goes on unlocked.
int32_t LockNodeDirectory(const char* directory);

}  // namespace platform
