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

/// Replaces the kept file `path` of the node directory whole and durably,
/// so that a process killed at any moment, or a power cut, leaves it with
/// its old bytes or the `count` new ones: BeginKeptFileCopy,
/// WriteKeptFileCopy, EndKeptFileCopy.
void ReplaceKeptFile(const BoundedString& path, const unsigned char* bytes, int32_t count,
                     void (*renamed)() = nullptr);

// A new copy of a kept file being written in pieces, as ReplaceKeptFile
// writes it whole, so that a long text needs no buffer of its own size.
struct KeptFileCopy {
  BoundedString path;    // the kept file the copy replaces
  int32_t handle = -1;   // PATH.NEW, open for writing
  int64_t written = 0;   // the bytes written so far
};

/// Begins the copy of the kept file `path` as ReplaceKeptFile does: PATH.NEW
/// created exclusively, never through a link. A failure ends the run, its
/// detail naming PATH.NEW "creating".
void BeginKeptFileCopy(const BoundedString& path, KeptFileCopy& copy);

/// Appends `count` bytes to the copy. A failure removes the copy and ends
/// the run, its detail naming PATH.NEW "writing".
void WriteKeptFileCopy(KeptFileCopy& copy, const unsigned char* bytes, int32_t count);

/// Closes and removes the copy unfinished: the kept file keeps its old bytes.
void DropKeptFileCopy(KeptFileCopy& copy);

/// Ends the copy: written through to the disk, closed and renamed over the
/// kept file in one step; then `renamed` runs, when given, and the node
/// directory is written through. A failure ends the run, its detail naming
/// PATH.NEW "writing" (the copy then removed), the kept file "replacing with
/// its new copy", or the directory "writing through".
void EndKeptFileCopy(KeptFileCopy& copy, void (*renamed)() = nullptr);

/// Writes the node directory's entries through to the disk. A failure ends
/// the run, its detail naming the directory ("." for the current one).
void SyncNodeDirectory();

/// Removes the file at `path` when it is there. A failed look-up (as
/// FileExists) or removal ends the run, the removal's detail "removing".
void RemoveKeptFile(const BoundedString& path);
