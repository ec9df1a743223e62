// The table of held directories on Linux, as the file services use it: a
// path is turned into a directory handle and a name within it.
#pragma once

namespace platform {

// A path as the *at system calls take it.
struct AtPath {
  int directory;     // a held directory's handle, or AT_FDCWD
  const char* name;  // the last component then, else the whole path
};

/// `path` relative to the held directory that is its directory part, or
/// the whole path from the current directory when none is held for it. A
/// path ending in '/' is never split.
AtPath ResolveHeld(const char* path);

/// The handle of the held directory `path` names (a trailing '/' ignored,
/// "" and "." the current directory), or -1 when it is not held.
int HeldHandleOf(const char* path);

/// Stores in `out` a name that reaches `at` through the held directory's
/// handle ("/proc/self/fd/N/NAME"), for the calls that take only a path
/// (the extended attributes), or the path itself where none is held or the
/// name does not fit. Returns `out`.
const char* ThroughHeld(const AtPath& at, char* out, int capacity);

}  // namespace platform
