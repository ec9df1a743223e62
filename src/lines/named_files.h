// Files by name: whether one exists (a failed look-up ending the run), the directory part of a name, and the
// opener every named file of the line files goes through, which a layer
// above registers so that its own rules for some names hold here too.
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

/// Opens the file `name` for `access` and stores its handle in `handle`;
/// returns 0 or the I/O code. `refusal`, when given, is set to the reason of
/// a refusal by a rule of the program's own that the system's reason does
/// not give, and to nullptr otherwise.
using FileOpener = int32_t (*)(const BoundedString& name, platform::FileAccess access,
                               int32_t& handle, const char** refusal);

/// Registers the opener OpenByName uses (nullptr: platform::OpenFile).
void SetFileOpener(FileOpener opener);

/// Opens `name` through the registered opener, as FileOpener says; every
/// line file and every cut of whole_lines.h opens its named file so.
int32_t OpenByName(const BoundedString& name, platform::FileAccess access, int32_t& handle,
                   const char** refusal);
