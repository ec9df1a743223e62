// Files by name: whether one exists (a failed look-up ending the run), the
// directory part of a name, and the one way a named file is opened, which
// opens a kept file of the node directory only as a regular file with one
// link.
#pragma once

#include <cstdint>

#include "platform/file_system.h"
#include "text/bounded_string.h"

/// True when `name` denotes an existing file that is not a directory; false
/// when nothing is there (the system's "no such entry" or "not a directory").
/// A look-up that fails otherwise ends the run with its run-time error, the
/// detail naming `name` "looking up", so that a failed query is never taken
/// for a missing file.
bool FileExists(const BoundedString& name);

/// The directory part of `path`: everything up to and including its last '/'.
BoundedString DirectoryPart(const BoundedString& path);

/// Opens the file `name` for `access` as platform::OpenFile does, but a kept
/// file (IsKeptFile) as platform::OpenKeptFile does: what is not a regular
/// file with one link is refused with 5. Stores the handle in `handle` and
/// returns 0 or the I/O code; `refusal`, when given, is set to the reason of
/// such a refusal that the system's reason does not give, and to nullptr
/// otherwise. Every named file of the program is opened so.
int32_t OpenByName(const BoundedString& name, platform::FileAccess access, int32_t& handle,
                   const char** refusal = nullptr);

/// OpenByName with its failure recorded as the failed open of `access` of
/// `name` (SetOpenFailure, the kept-file rule's reason where it refused), to
/// be ended by the caller's IoCheck. Returns 0 or the I/O code; `handle` is
/// -1 after a failure.
int32_t OpenByNameNoting(const BoundedString& name, platform::FileAccess access, int32_t& handle);

/// OpenByNameNoting, a failure ending the run. Returns the handle.
int32_t OpenByNameOrStop(const BoundedString& name, platform::FileAccess access);
