// The files the program keeps in its own directory (lines/kept_names.h):
// their check at the start, their whole and durable replacement and
// removal, the run lock, a setup file's lock, and the check of the record a
// run believes.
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

/// The longest wait for a lock, in seconds: QUORVIEL_LOCK_WAIT when it is a
/// whole number from 0 to 3600, otherwise 60.
int32_t LockWaitSeconds();

/// Takes the run lock, the node directory's QUORVIEL.LCK (a kept file,
/// created when missing, never written), waiting at most LockWaitSeconds.
/// A wait that runs out, or a lock file that is no regular file with one
/// link or (as root) is another account's or writable by one, ends the run
/// with run-time error 5, its detail naming the file, why, and the process
/// holding the lock where the system tells. A lock that cannot be had at
/// all (a node directory the run may only read, on a system that cannot
/// lock it) leaves the run unlocked.
void TakeRunLock();

/// Locks the open file `path` (a setup file) exclusively as TakeRunLock
/// does: a wait that runs out ends the run with 5 and that detail; a file
/// the system cannot lock is used unlocked.
void LockSharedFile(int32_t handle, const BoundedString& path);

/// Ends the run with run-time error 5 unless the open kept file `path`,
/// which the run is about to believe (the setup record), is owned by the
/// running account and writable by no other account (mode bits and ACL);
/// the detail names the file and why. Called before anything is written.
void CheckOwnWriterOnly(const BoundedString& path, int32_t handle);

/// A kept file's new copy PATH.NEW, written and open, not yet on the disk.
struct KeptCopy {
  BoundedString path;  // the kept file it is to replace
  int32_t handle = -1;
};

/// Creates the copy PATH.NEW of the kept file `path` exclusively and never
/// through a link (a leftover of that name removed first) and writes the
/// `count` bytes to it, so that whatever else must reach the disk with it
/// can be written first. A failure ends the run, its detail naming PATH.NEW
/// "creating" or "writing", the copy then removed.
KeptCopy WriteKeptCopy(const BoundedString& path, const unsigned char* bytes, int32_t count);

/// Puts the copy in place durably, so that a process killed at any moment,
/// or a power cut, leaves the kept file with its old bytes or the new ones:
/// the copy is written through to the disk, closed and renamed over its kept
/// file; then `renamed` runs, when given, and the node directory is written
/// through. A failure ends the run, its detail naming PATH.NEW "writing"
/// (the copy then removed), the kept file "replacing with its new copy", or
/// the directory "writing through".
void PutKeptCopy(KeptCopy& copy, void (*renamed)() = nullptr);

/// Closes and removes a copy that is not to be put in place, for a run that
/// stops before; what fails here is left, the run's failure being pending.
void DropKeptCopy(KeptCopy& copy);

/// Replaces the kept file `path` whole and durably: WriteKeptCopy, then
/// PutKeptCopy.
void ReplaceKeptFile(const BoundedString& path, const unsigned char* bytes, int32_t count,
                     void (*renamed)() = nullptr);

/// Writes the node directory's entries through to the disk. A failure ends
/// the run, its detail naming the directory ("." for the current one).
void SyncNodeDirectory();

/// Removes the file at `path` when it is there. A failed look-up (as
/// FileExists) or removal ends the run, the removal's detail "removing".
void RemoveKeptFile(const BoundedString& path);
