// The lock that serialises whole runs of one node directory, so that two
// runs started at once for one node never interleave their list, their
// entries and their numbers.
#pragma once

#include <cstdint>

#include "platform/file_system.h"

namespace platform {

// The name of the run's lock file in the node directory.
inline constexpr const char* kRunLockName = "QUORVIEL.LCK";

// What refused the lock file, when one was refused.
enum class RunLockRefusal {
  kNone,
  kNotOwnFile,    // a link, a directory, a FIFO, a device or a second link
  kOtherOwner,    // as the superuser: owned by another account
  kOthersWrite,   // as the superuser: writable by another account
};

/// Takes the run lock of the node directory `directory` (NUL-terminated,
/// ending with its separator; "" for the current one): its lock file
/// QUORVIEL.LCK, created empty with the running account's read and write
/// permission alone when missing, opened without following a symbolic link
/// and never written or removed, is locked exclusively, waiting as `wait`
/// says, and held until the process ends. Returns 0 when the lock is held;
/// kAccessDenied when the wait ran out (`wait.timedOut`) or the file was
/// refused (`refusal`); any other I/O code when no lock could be taken, in
/// which case the run goes on unlocked. Where the lock file cannot be made
/// (a node directory the run may only read) the directory itself is locked
/// instead on a system that can lock directories.
int32_t LockNodeDirectory(const char* directory, LockWait& wait, RunLockRefusal& refusal);

}  // namespace platform
