// Confinement of a run to its own files: once the paths a run uses are
// known, the process gives up the right to open anything else or to run a
// program, where the system can restrict a process so.
#pragma once

#include <cstdint>

namespace platform {

// How a confinement ended.
enum class ConfinementOutcome {
  kConfined,     // from now on only the allowed paths can be opened
  kUnsupported,  // the system cannot confine a process; the run goes on as it was
  kFailed,       // the system refused; the run goes on as it was
};

/// True when the system can confine this process as Confine does; asks,
/// and changes nothing.
bool CanConfine();

/// Starts the list of paths a confined run may use; any list begun before
/// is dropped.
void BeginConfinement();

/// Allows the directory `path` (NUL-terminated, "" for the current one)
/// and everything below it, or the file `path` alone: reading, and with
/// `writes` also writing, creating, emptying, renaming and removing files
/// (never directories, devices, FIFOs, sockets or links). A path that is
/// missing is left out.
void AllowPath(const char* path, bool writes);

/// Allows the directory that the file `path` lies in as AllowPath does
/// (the current one for a name without a directory) and, when `path` is a
/// symbolic link, also the directory of the file it leads to now.
void AllowDirectoryOf(const char* path, bool writes);

/// Restricts the process to the paths allowed since BeginConfinement, the
/// files of the local time's zone (read only), and the files it has open
/// already: nothing else can be opened, created,
/// removed or run, by this process or any it starts. Returns the outcome.
ConfinementOutcome Confine();

}  // namespace platform
