// Strict modes: a run as the superuser refuses to start in a node whose
// control file, setup files, log, kept files, or a directory it writes in
// or above, another account could change, since that account could then
// turn the run's writes onto any file. And the confinement that follows:
// once the paths are known and checked, the run gives up every other file.
#pragma once

#include "text/bounded_string.h"

/// When the run is the superuser's: ends the run with exit code 1, a
/// console line and a line on the standard error stream that names the path
/// and how to mend it, when the node directory (as it is held, and the
/// directories above it both as named and as reached from the held one) or
/// QUORVIEL.CTL is owned by another account or writable by one (mode bits,
/// the access ACL, and a directory's default ACL). Missing ones are left to
/// the control file's not-found message. Called before the run lock is
/// taken, so that nothing is made in a node that is refused. Does nothing
/// for any other account.
void CheckNodeModes();

/// As CheckNodeModes, for the kept files (the setup record aside, which is
/// judged when it is read, for every account, and the run lock, which its
/// taking judges); a kept file that is no regular file is left to
/// CheckKeptFiles.
void CheckKeptFileModes();

/// As CheckNodeModes, for the directories of the setup files and of the log
/// that the control file names (the current directory for a name without
/// one) and those above them, and for the setup files and the log
/// themselves; called after ReadControlFile, before anything is written.
void CheckNamedDirectoryModes();

/// Confines the run, where the system can, to reading in the directories of
/// the packets (the words of `argv` from 1, split as the command line is),
/// and to reading and writing in the node directory and the directories of
/// the setup files and the log; /dev/null, /proc/locks and the local time's
/// zone stay readable.
/// Nothing else can be opened or run afterwards. Where the system cannot
/// confine a process, the run goes on as it was. Called once the control
/// file is read and checked.
void ConfineRun(int argc, char** argv);
