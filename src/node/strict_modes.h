// Strict modes: a run as the superuser refuses to start in a node whose
// control file, or a directory it writes in, another account could change,
// since that account could then turn the run's writes onto any file.
#pragma once

#include "text/bounded_string.h"

/// When the run is the superuser's: ends the run with exit code 1, a
/// console line and a line on the standard error stream that names the path
/// and how to mend it, when the node directory or QUORVIEL.CTL is owned by
/// another account or writable by group or others. Missing ones are left to
/// the control file's not-found message. Does nothing for any other account.
void CheckNodeModes();

/// As CheckNodeModes, for the directories of the setup files and of the log
/// that the control file names (the current directory for a name without
/// one); called after ReadControlFile, before anything is written.
void CheckNamedDirectoryModes();

/// The directory that `path` lies in as CheckNamedDirectoryModes checks it:
/// its directory part, or "." for a name without one; empty for an empty
/// path, which names the standard output.
BoundedString DirectoryToCheck(const BoundedString& path);
