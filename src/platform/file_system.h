// The operating system's file services as the program needs them: open,
// read, write, position, size, truncate, close, look-up and deletion.
#pragma once

#include <cstdint>

namespace platform {

// How a file is opened. None of them locks the file against other programs.
enum class FileAccess {
  kRead,       // an existing file, for reading
  kReadNoWait, // as kRead, but a FIFO is read without waiting for data: a read
               // that finds it empty with a writer fails instead of waiting
  kReadWrite,  // an existing file, for reading and writing; never created
  kAppend,     // as kReadWrite, but every write goes to the file's current end
  kCreate,     // created, or emptied when present; for reading and writing
  kCreateNew,  // a temporary file: a leftover of the name is removed, then the
               // file is created exclusively, never through a link, writable by
               // its owner alone; read and write
  kAppendOrCreate,  // created when missing, else kept as it is: one open, write
                    // only, every write at the file's current end, never emptied
};

/// The program's I/O code for the system's error number `error`: the named
/// codes of platform/run_codes.h where one fits, otherwise the number itself
/// up to 88 and its negation above.
int32_t IoCodeOfSystemError(int32_t error);

/// Opens `path` (NUL-terminated) and stores the handle in `handle`.
/// Returns 0 or the I/O code of platform/run_codes.h: kFileNotFound,
/// kPathNotFound, kTooManyOpenFiles, kAccessDenied (also for a file without
/// any write permission bit opened for writing, whoever runs the program, and
/// for a directory), otherwise the system's code as those rules record it.
int32_t OpenFile(const char* path, FileAccess access, int32_t& handle);

/// Opens the system's null device for writing and stores the handle in
/// `handle`: everything written to it is taken and dropped, as a preview
/// that shows one output and not the other needs. Returns 0 or the I/O code.
int32_t OpenDiscardingOutput(int32_t& handle);

/// Reads up to `count` bytes; `got` is 0 at the end of the file. Returns the code.
int32_t ReadFile(int32_t handle, unsigned char* buffer, int32_t count, int32_t& got);

/// Writes `count` bytes with one system write; `written` tells how many the
/// system took. Returns 0 or the code of the failure (kDiskFull, or
/// kShortWrite at a file-size limit).
int32_t WriteFile(int32_t handle, const unsigned char* buffer, int32_t count, int32_t& written);

/// Reads up to `count` bytes from `offset` without moving the file position;
/// `got` is 0 at the end of the file. Returns the code.
int32_t ReadFileAt(int32_t handle, int64_t offset, unsigned char* buffer, int32_t count,
                   int32_t& got);

/// Moves the file position to `offset` bytes from the start. Returns the code.
int32_t SeekFile(int32_t handle, int64_t offset);

/// Cuts the file to `size` bytes. Returns the code.
int32_t TruncateFile(int32_t handle, int64_t size);

/// Closes the handle; the three standard handles are never closed. Returns the code.
int32_t CloseFile(int32_t handle);

/// What the open handle is: sets `isDiskFile` for a regular disk file and
/// stores its size in bytes in `size`; a device or pipe gets false and 0.
/// Returns 0 or the I/O code of a failed look, `size` then 0.
int32_t DescribeFile(int32_t handle, bool& isDiskFile, int64_t& size);

/// Moves the closed file `from` over `to` in one step, so that a process
/// killed at any moment leaves `to` with its old content or the new. Returns
/// 0 or the I/O code; 5 when `to` is a read-only file or a directory, which
/// is then left as it was (and `from` removed).
int32_t ReplaceFile(const char* from, const char* to);

/// Stores in `out` (NUL-terminated, cut to `capacity`) the full path of
/// `path`: `path` itself when it is absolute, otherwise the current
/// directory joined with it; `path` as it is when the current directory
/// cannot be had. Returns its length.
int32_t FullPathOf(const char* path, char* out, int32_t capacity);

/// True when `c` separates the directories of a path.
bool IsPathSeparator(unsigned char c);

/// True when `path` names a regular disk file, a symbolic link followed:
/// no directory, device, FIFO or socket.
bool PathIsRegularFile(const char* path);

/// Deletes the file; returns the code (failures are the caller's to ignore).
int32_t DeletePath(const char* path);

// The identity of a file on disk at one moment, to tell whether it changed.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
};

/// True when `a` and `b` are the identities of one file.
inline bool IsSameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

/// What an open file is, asked once: whether it is a regular disk file, its
/// size (0 for a device or pipe) and its identity. Returns 0, or the I/O
/// code of the query that failed, so that a failure is never taken for a
/// device or pipe.
int32_t QueryOpenFile(int32_t handle, bool& regular, int64_t& size, FileIdentity& identity);

/// Stores the identity of `path` and returns 0, or returns the I/O code of
/// the failed look-up (kFileNotFound or kPathNotFound when nothing is there).
int32_t IdentifyPath(const char* path, FileIdentity& identity);

// What a name stands for when it is looked up.
enum class PathKind {
  kNothing,    // no entry of that name, or a directory of the path missing
  kFile,       // anything but a directory: a file, a FIFO, a device
  kDirectory,
};

/// Looks `path` (NUL-terminated) up, following a symbolic link, and says in
/// `kind` what is there. Only the system's "no such entry" and "not a
/// directory" give kNothing, and the empty name; any other failure returns
/// its I/O code, `kind` then kNothing, so that a failed look-up is never
/// taken for a missing file. Returns 0 or that code.
int32_t LookUpPath(const char* path, PathKind& kind);

// Locks, durability and identity of open files, for the setup phase.

// A bounded wait for a lock, and how it ended.
struct LockWait {
  int32_t seconds = 60;   // the longest wait; 0 tries once
  bool timedOut = false;  // set when the wait ran out
  int32_t holder = 0;     // then the process holding the lock, 0 when the system does not tell
};

/// Takes an exclusive advisory lock on the open file, waiting at most
/// `wait.seconds`; the lock goes with the handle's close or the process's
/// end. After a second of waiting the line "quorviel: NAME: waiting for the
/// lock held by process N" (`shownName`, its control bytes shown as ^X) is
/// written once to the standard error stream. Returns 0 when locked;
/// kAccessDenied with `wait.timedOut` and `wait.holder` set when the wait
/// ran out; otherwise the I/O code of a file that cannot be locked (such as
/// some devices), which the caller may use unlocked.
int32_t LockOpenFile(int32_t handle, const char* shownName, LockWait& wait);

/// Writes the file's data and size through to the disk. Returns the code.
int32_t SyncFile(int32_t handle);

/// Writes the directory entries of the directory `path` (NUL-terminated; ""
/// for the current directory) through to the disk. Returns the code.
int32_t SyncDirectory(const char* path);

/// Moves the closed file `from` to `to` in one step, but only when `to`
/// does not exist; when it does, `from` is removed and `existed` set, and
/// `to` is left as it is. Returns 0 or the I/O code (`from` then removed).
int32_t MoveFileWhereNone(const char* from, const char* to, bool& existed);

/// Creates the file `path` holding exactly the `count` bytes, written
/// through to the disk with its directory entry, but only when no file of
/// that name exists: then `existed` is set and the file is left as it is.
/// The file is made whole under no name, or under a name of this process's
/// own, before it takes its name, so that no other process, and no kill, can
/// leave or see it empty or half written. Returns 0 or the I/O code.
int32_t CreateWholeFile(const char* path, const unsigned char* bytes, int32_t count,
                        bool& existed);

// Files the program keeps in its own directory are regular files with one
// link, never reached through a symbolic link, so that nothing put there
// can turn a write elsewhere or make a run wait for ever.

// What stands in a kept file's place when it is not a regular file with one link.
enum class KeptFileFault {
  kNone,          // nothing, or a regular file with one link
  kSymbolicLink,  // a symbolic link, to a file, a directory or nothing
  kDirectory,
  kNotRegular,    // a FIFO, a socket or a device
  kSeveralLinks,  // a regular file with more than one hard link
};

/// Stores in `fault` what stands at `path`, looked at without following a
/// symbolic link there (kNone for nothing). Returns 0, or the I/O code of a
/// look that failed otherwise than by finding nothing, `fault` then kNone.
int32_t FaultOfKeptFile(const char* path, KeptFileFault& fault);

/// OpenFile for a kept file: a symbolic link at the end of `path`, or what
/// is not a regular file with one link, is refused with kAccessDenied and
/// `fault` tells what it was; it is neither read, written, emptied nor
/// waited on; LastSystemError then gives the system's reason for the
/// refusal, or 0 when the program's rule alone refused it. kCreate empties
/// the file only once it has passed. Otherwise as OpenFile, with `fault` kNone.
int32_t OpenKeptFile(const char* path, FileAccess access, int32_t& handle, KeptFileFault& fault);

// Who besides the running account may change an entry of the file system.
enum class PathOpenness {
  kMissing,        // nothing there, or it cannot be looked up
  kOwnOnly,        // owned by the running account, written by no group or others
  kOtherOwner,     // owned by another account
  kGroupOrOthers,  // writable by its group or by others, by the mode bits or an ACL
  kDefaultAcl,     // a directory whose default ACL lets another account write
                   // the files made in it
};

/// How open `path` is to other accounts: its owner, its mode bits, its
/// access ACL and, for a directory, its default ACL; a symbolic link is
/// followed.
PathOpenness OpennessOf(const char* path);

/// OpennessOf for the open file `handle`, which no later rename can swap.
PathOpenness OpennessOfOpenFile(int32_t handle);

/// How open the directories above `path` are, each one as the path names
/// it and as it really is with every link resolved, up to the root: each
/// must be owned by the running account or the superuser and be writable
/// by no other account, unless it is sticky (as /tmp is), where no other
/// account can rename or remove what it does not own. Returns kOwnOnly, or
/// the first failure with that directory stored in `directory`
/// (NUL-terminated, cut to `capacity`).
PathOpenness OpennessOfDirectoriesAbove(const char* path, char* directory, int32_t capacity);

}  // namespace platform

// The system's reason for a failed file service.
namespace platform {

/// The system's error number of the most recent file service that failed,
/// 0 when it failed by a rule of the program's own (a read-only file). A
/// plain read, safe inside a signal handler.
int32_t LastSystemError();

/// Stores in `out` (NUL-terminated, cut to `capacity`) the system's text for
/// the failure that gave the I/O code `code`: that of `systemError` when it
/// gives that code, otherwise that of the system error the code stands for.
/// Returns its length; 0 for a code of the program's own (101 without a
/// system error, 102 to 105).
int32_t IoFailureReason(int32_t code, int32_t systemError, char* out, int32_t capacity);

}  // namespace platform

// Writeback started ahead of the waits, for the setup phase.
namespace platform {

/// Starts writing the open file's written data to the disk and returns at
/// once, so that the writes of several files go out together before each is
/// waited for with SyncFile. It is no barrier: nothing is durable until
/// SyncFile returns for that file. Returns 0 or the I/O code; a failure
/// leaves the work to SyncFile, which writes the data itself and tells.
int32_t StartWriteback(int32_t handle);

}  // namespace platform
