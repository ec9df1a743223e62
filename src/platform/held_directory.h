// Directories held open for the run: each one the run writes in is opened
// once, checked as it is open, and every later file service given a path in
// it goes through the open handle, so that renaming or replacing a component
// of the path afterwards changes nothing the run does.
#pragma once

#include <cstdint>

#include "platform/file_system.h"

namespace platform {

// Why a directory was not held.
enum class HoldRefusal {
  kNone,
  kMissing,        // nothing of that name, or a directory above it missing
  kSymbolicLink,   // a symbolic link in the last component, not followed
  kNotDirectory,
};

/// Opens the directory `path` (NUL-terminated; "" for the current
/// directory; a trailing '/' ignored) once and holds it to the end of the
/// process. From then on every file service of file_system.h given a path
/// whose directory part is `path`, written the same way, and the directory
/// services given `path` itself, work on the held directory, not on what the
/// name leads to at that moment. With `followLink` false a symbolic link in
/// the last component is refused. Holding a path held already does nothing.
/// Returns 0, or the I/O code of an open that failed otherwise, with
/// `refusal` telling what was found.
int32_t HoldDirectory(const char* path, bool followLink, HoldRefusal& refusal);

/// How open the held directory `path` and every directory above it, as they
/// really are now (each one's parent reached from the held handle, not by
/// name), are to other accounts: the held one by OpennessOf's rule, those
/// above by OpennessOfDirectoriesAbove's. Returns kOwnOnly, or the first
/// failure with the offending directory's name stored in `directory`
/// (NUL-terminated, cut to `capacity`); kMissing when `path` is not held.
PathOpenness OpennessOfHeldDirectory(const char* path, char* directory, int32_t capacity);

}  // namespace platform
