// The directories the run writes in, held open: the node directory before
// anything in it is looked at, and those of the setup files and the log once
// the control file has named them. Every later use of a file in them goes
// through the held directory, whatever its path leads to by then.
#pragma once

#include "text/bounded_string.h"

/// Holds the node directory. As the superuser a symbolic link as its last
/// component ends the run with exit code 1, a console line and a line on
/// the standard error stream naming it: another account that could point the
/// link elsewhere would pick the files the run writes. A missing directory is
/// left to the control file's not-found message.
void HoldNodeDirectory();

/// Holds the directories of the setup files and of the log (the current
/// directory for a name without one) as HoldNodeDirectory does the node
/// directory; called after ReadControlFile, before they are checked or used.
void HoldNamedDirectories();

/// The directory that `path` lies in as it is held and checked: its
/// directory part, or "." for a name without one; empty for an empty path,
/// which names the standard output.
BoundedString DirectoryToCheck(const BoundedString& path);
