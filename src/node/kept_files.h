// The files the program keeps in its own directory, which are regular files
// with one link, never reached through a symbolic link: a link there could
// turn a write onto any file, and a FIFO or device could hold the run.
#pragma once

#include <cstdint>

#include "platform/file_system.h"
#include "text/bounded_string.h"

/// Ends the run with run-time error 5 (kAccessDenied) when any kept file of
/// the node directory is there but is not a regular file with one link: a
/// symbolic link (to a file, a directory or nothing), a directory, a FIFO,
/// a socket, a device, or a file with a second hard link. The line after
/// the report names the file and what it is; a look that fails ends the run
/// with its code ("looking up"). Called before the run writes anything.
void CheckKeptFiles();

/// The reason the detail line gives for a kept file refused as `fault`
/// (nullptr for kNone).
const char* KeptFileRefusal(platform::KeptFileFault fault);

/// True when `path` names one of the kept files in the node directory.
bool IsKeptFile(const BoundedString& path);

/// Registers OpenNamedFile as the opener of every named line file
/// (SetFileOpener), so that a kept file opened as one keeps the rule.
/// Called at the start of the run, before any named file is opened.
void GuardKeptFiles();

/// Opens the file `name` as platform::OpenFile does, but a kept file as
/// platform::OpenKeptFile does: what is not a regular file with one link is
/// refused with 5. Returns 0 or the I/O code; `refusal`, when given, is set
/// to the reason of such a refusal that the system's reason does not give,
/// and to nullptr otherwise.
int32_t OpenNamedFile(const BoundedString& name, platform::FileAccess access, int32_t& handle,
                      const char** refusal = nullptr);

/// Replaces the kept file `path` of the node directory whole and durably,
/// so that a process killed at any moment, or a power cut, leaves it with
/// its old bytes or the `count` new ones: the copy PATH.NEW is created
/// exclusively and never through a link (a leftover of that name removed
/// first), written, written through to the disk, closed and renamed over
/// `path`; then `renamed` runs, when given, and the node directory is written
/// through. A failure ends the run, its detail naming PATH.NEW "creating" or
/// "writing" (that copy then removed), `path` "replacing with its new copy",
/// or the directory "writing through".
void ReplaceKeptFile(const BoundedString& path, const unsigned char* bytes, int32_t count,
                     void (*renamed)() = nullptr);

/// Writes the node directory's entries through to the disk. A failure ends
/// the run, its detail naming the directory ("." for the current one).
void SyncNodeDirectory();

/// Removes the file at `path` when it is there. A failed look-up (as
/// FileExists) or removal ends the run, the removal's detail "removing".
void RemoveKeptFile(const BoundedString& path);
