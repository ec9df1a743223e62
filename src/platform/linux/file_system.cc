// The file services on Linux; their system errors become the program's I/O
// codes through io_codes.cc.
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "platform/fault_seam.h"
#include "platform/held_directory.h"
#include "platform/linux/acl.h"
#include "platform/linux/held_directories.h"
#include "platform/linux/io_codes.h"
#include "platform/linux/lock_wait.h"
#include "platform/run_codes.h"

namespace platform {
namespace {

using namespace codes;

// True when a failed look-up with `error` means that nothing is there: no
// such entry, or a directory of the path missing or no directory.
bool MeansNothing(int error) { return error == ENOENT || error == ENOTDIR; }

// stat, or lstat with AT_SYMLINK_NOFOLLOW, of `path` through the held
// directory it lies in; a held directory itself is looked at by its handle.
int StatAt(const char* path, struct stat& info, int flags) {
  const int held = HeldHandleOf(path);
  if (held >= 0) return fstat(held, &info);
  const AtPath at = ResolveHeld(path);
  return fstatat(at.directory, at.name, &info, flags);
}

// Sets `exists` when the directory part of `path` (up to its last '/') is an
// existing directory; a path without '/' lies in the current directory,
// which exists. Returns 0, or the errno of a look-up that failed otherwise
// than by finding nothing.
int DirectoryPartExists(const char* path, bool& exists) {
  exists = true;
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return 0;
  char directory[4096];
  size_t length = static_cast<size_t>(slash - path);
  if (length == 0) return 0;  // the root directory
  exists = false;
  if (length >= sizeof directory) return 0;
  std::memcpy(directory, path, length);
  directory[length] = '\0';
  // A held directory exists whatever its name leads to now.
  if (HeldHandleOf(directory) >= 0) {
    exists = true;
    return 0;
  }
  struct stat info;
  if (stat(directory, &info) != 0) return MeansNothing(errno) ? 0 : errno;
  exists = S_ISDIR(info.st_mode);
  return 0;
}

// Sets `readOnly` for a regular file without any write permission bit, which
// counts as read-only for everyone, root included, as the program's file
// attribute model has it. Returns 0 (also for nothing there), or the errno
// of a look-up that failed otherwise.
int ReadOnlyState(const char* path, bool& readOnly) {
  readOnly = false;
  struct stat info;
  if (StatAt(path, info, 0) != 0) return MeansNothing(errno) ? 0 : errno;
  readOnly = S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0;
  return 0;
}

bool Writes(FileAccess access) {
  return access != FileAccess::kRead && access != FileAccess::kReadNoWait;
}

// The open flags of each kind of access. Every open is non-blocking at
// first, so that opening a FIFO without a writer cannot hang the run.
int OpenFlagsOf(FileAccess access) {
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (access) {
    case FileAccess::kRead:
    case FileAccess::kReadNoWait: flags |= O_RDONLY; break;
    case FileAccess::kReadWrite: flags |= O_RDWR; break;
    case FileAccess::kAppend: flags |= O_RDWR | O_APPEND; break;
    case FileAccess::kCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case FileAccess::kCreateNew: flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW; break;
    case FileAccess::kAppendOrCreate: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
  }
  return flags;
}

// The I/O code of an open that failed with `error`.
int32_t FailedOpenCode(const char* path, FileAccess access, int error) {
  // A read-only file is refused as such, whatever else the open met; a look
  // that fails is the failure, so that it is never taken for "no file".
  bool readOnly = false;
  if (Writes(access)) {
    int failed = ReadOnlyState(path, readOnly);
    if (failed != 0) return IoCodeOfSystemError(failed);
    if (readOnly) return kAccessDenied;
  }
  if (error == ENOENT) {
    if (access == FileAccess::kCreate || access == FileAccess::kCreateNew ||
        access == FileAccess::kAppendOrCreate) {
      return kPathNotFound;
    }
    bool directoryExists = true;
    int failed = DirectoryPartExists(path, directoryExists);
    if (failed != 0) return IoCodeOfSystemError(failed);
    return directoryExists ? kFileNotFound : kPathNotFound;
  }
  return IoCodeOfSystemError(error);
}

// Checks what an open descriptor refers to: a directory, or a read-only
// file opened for writing, is refused with 5. A pipe opened for reading and
// writing would wait forever for a writer that is the program itself, so it
// stays non-blocking: reading it then fails instead of hanging; so does one
// opened with kReadNoWait. Devices and other pipes read and write blocking;
// on a regular file the flag has no effect and is left.
int32_t AdmitOpened(int fd, FileAccess access, int flags) {
  struct stat info;
  if (fstat(fd, &info) != 0) return IoCodeOfSystemError(errno);
  const bool writes = Writes(access);
  bool readOnlyFile = S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0;
  // A directory opened for reading is refused for what it is, as the
  // system refuses one opened for writing.
  if (S_ISDIR(info.st_mode)) {
    return IoCodeOfSystemError(EISDIR);
  }
  if (writes && readOnlyFile) return kAccessDenied;
  bool keepNonBlocking = S_ISREG(info.st_mode) ||
                         (S_ISFIFO(info.st_mode) && (writes || access == FileAccess::kReadNoWait));
  if (!keepNonBlocking) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return 0;
}

FileIdentity IdentityOf(const struct stat& info) {
  FileIdentity identity;
  identity.device = static_cast<uint64_t>(info.st_dev);
  identity.inode = static_cast<uint64_t>(info.st_ino);
  identity.size = static_cast<int64_t>(info.st_size);
  return identity;
}

// OpenFile, and for a kept file OpenKeptFile: a link at the end of the path
// (O_NOFOLLOW), or what is not a regular file with one link, is then refused
// with 5, and a file to be emptied is emptied only after the look at what
// was opened, so that a second link to an outside file never loses that
// file's bytes.
int32_t OpenChecked(const char* path, FileAccess access, bool kept, int32_t& handle,
                    KeptFileFault& fault) {
  handle = -1;
  fault = KeptFileFault::kNone;
  // A refusal by the program's own rule has no system error of its own.
  ForgetSystemError();
  // A read-only file must be refused before an open that would empty it; for
  // the other opens for writing the mode is read from the open handle.
  if (access == FileAccess::kCreate) {
    bool readOnly = false;
    int failed = ReadOnlyState(path, readOnly);
    if (failed != 0) return IoCodeOfSystemError(failed);
    if (readOnly) return kAccessDenied;
  }
  // A temporary file left by a stopped run, or a link put in its place, is
  // removed, so that the exclusive creation below makes a fresh file here.
  const AtPath at = ResolveHeld(path);
  if (access == FileAccess::kCreateNew) unlinkat(at.directory, at.name, 0);
  int flags = OpenFlagsOf(access);
  if (kept) {
    flags |= O_NOFOLLOW | O_NOCTTY;
    if (access == FileAccess::kCreate) flags &= ~O_TRUNC;
  }
  // A new copy of a kept file is writable by its owner alone, whatever the
  // umask, so that the record it may become is believed by the next run.
  const mode_t mode = access == FileAccess::kCreateNew ? 0644 : 0666;
  int fd;
  do {
    fd = openat(at.directory, at.name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int error = errno;
    if (kept && error == ELOOP) {
      fault = KeptFileFault::kSymbolicLink;
      NoteSystemError(ELOOP);
      return kAccessDenied;
    }
    if (kept && error == EISDIR) fault = KeptFileFault::kDirectory;
    return FailedOpenCode(path, access, error);
  }
  if (kept) {
    struct stat info;
    if (fstat(fd, &info) != 0) {
      int32_t code = IoCodeOfSystemError(errno);
      close(fd);
      return code;
    }
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) {
      fault = S_ISDIR(info.st_mode)   ? KeptFileFault::kDirectory
              : !S_ISREG(info.st_mode) ? KeptFileFault::kNotRegular
                                       : KeptFileFault::kSeveralLinks;
      if (fault == KeptFileFault::kDirectory) {
        NoteSystemError(EISDIR);
      } else {
        ForgetSystemError();
      }
      close(fd);
      return kAccessDenied;
    }
  }
  int32_t code = AdmitOpened(fd, access, flags);
  if (kept && code == 0 && access == FileAccess::kCreate) code = TruncateFile(fd, 0);
  if (code != 0) {
    close(fd);
    return code;
  }
  handle = fd;
  return 0;
}

}  // namespace

int32_t OpenFile(const char* path, FileAccess access, int32_t& handle) {
  QUORVIEL_FAULT_OPEN(path, handle, handle = -1);
  KeptFileFault fault = KeptFileFault::kNone;
  return OpenChecked(path, access, false, handle, fault);
}

int32_t OpenDiscardingOutput(int32_t& handle) {
  QUORVIEL_FAULT_OPEN("/dev/null", handle, handle = -1);
  handle = open("/dev/null", O_WRONLY | O_CLOEXEC);
  return handle < 0 ? IoCodeOfSystemError(errno) : 0;
}

int32_t ReadFile(int32_t handle, unsigned char* buffer, int32_t count, int32_t& got) {
  QUORVIEL_FAULT_POINT(kRead, handle, got = 0);
  got = 0;
  ssize_t n;
  do {
    n = read(handle, buffer, static_cast<size_t>(count));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return IoCodeOfSystemError(errno);
  got = static_cast<int32_t>(n);
  return 0;
}

int32_t WriteFile(int32_t handle, const unsigned char* buffer, int32_t count, int32_t& written) {
  QUORVIEL_FAULT_POINT(kWrite, handle, written = 0);
  written = 0;
  ssize_t n;
  do {
    n = write(handle, buffer, static_cast<size_t>(count));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return IoCodeOfSystemError(errno);
  written = static_cast<int32_t>(n);
  return 0;
}

int32_t SeekFile(int32_t handle, int64_t offset) {
  QUORVIEL_FAULT_POINT(kSeek, handle);
  if (lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0) return IoCodeOfSystemError(errno);
  return 0;
}

int32_t DescribeFile(int32_t handle, bool& isDiskFile, int64_t& size) {
  QUORVIEL_FAULT_POINT(kQuery, handle, isDiskFile = false, size = 0);
  FileIdentity identity;
  return QueryOpenFile(handle, isDiskFile, size, identity);
}

int32_t TruncateFile(int32_t handle, int64_t size) {
  QUORVIEL_FAULT_POINT(kTruncate, handle);
  int result;
  do {
    result = ftruncate(handle, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : IoCodeOfSystemError(errno);
}

int32_t CloseFile(int32_t handle) {
  QUORVIEL_FAULT_POINT(kClose, handle);
  if (handle <= 2) return 0;
  // The descriptor is gone after close whatever it reports, so EINTR is not retried.
  if (close(handle) != 0 && errno != EINTR) return IoCodeOfSystemError(errno);
  return 0;
}

int32_t QueryOpenFile(int32_t handle, bool& regular, int64_t& size, FileIdentity& identity) {
  QUORVIEL_FAULT_POINT(kQuery, handle, regular = false, size = 0, identity = FileIdentity());
  struct stat info;
  regular = false;
  size = 0;
  identity = FileIdentity();
  if (fstat(handle, &info) != 0) return IoCodeOfSystemError(errno);
  regular = S_ISREG(info.st_mode);
  if (regular) size = static_cast<int64_t>(info.st_size);
  identity = IdentityOf(info);
  return 0;
}

int32_t ReadFileAt(int32_t handle, int64_t offset, unsigned char* buffer, int32_t count,
                   int32_t& got) {
  QUORVIEL_FAULT_POINT(kReadAt, handle, got = 0);
  got = 0;
  ssize_t n;
  do {
    n = pread(handle, buffer, static_cast<size_t>(count), static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return IoCodeOfSystemError(errno);
  got = static_cast<int32_t>(n);
  return 0;
}

bool IsPathSeparator(unsigned char c) { return c == '/'; }

int32_t FullPathOf(const char* path, char* out, int32_t capacity) {
  if (capacity <= 0) return 0;
  int32_t at = 0;
  if (path[0] != '/' && getcwd(out, static_cast<size_t>(capacity)) != nullptr) {
    at = static_cast<int32_t>(std::strlen(out));
    if (at > 0 && out[at - 1] != '/' && at < capacity - 1) out[at++] = '/';
  }
  for (const char* c = path; *c != '\0' && at < capacity - 1; ++c) out[at++] = *c;
  out[at] = '\0';
  return at;
}

int32_t LookUpPath(const char* path, PathKind& kind) {
  QUORVIEL_FAULT_POINT(kLookUp, path, kind = PathKind::kNothing);
  kind = PathKind::kNothing;
  if (path[0] == '\0') return 0;
  struct stat info;
  if (StatAt(path, info, 0) != 0) {
    int error = errno;
    return MeansNothing(error) ? 0 : IoCodeOfSystemError(error);
  }
  kind = S_ISDIR(info.st_mode) ? PathKind::kDirectory : PathKind::kFile;
  return 0;
}

bool PathIsRegularFile(const char* path) {
  if (path[0] == '\0') return false;
  struct stat info;
  return StatAt(path, info, 0) == 0 && S_ISREG(info.st_mode);
}

int32_t DeletePath(const char* path) {
  QUORVIEL_FAULT_POINT(kDelete, path);
  const AtPath at = ResolveHeld(path);
  return unlinkat(at.directory, at.name, 0) == 0 ? 0 : IoCodeOfSystemError(errno);
}

int32_t ReplaceFile(const char* from, const char* to) {
  QUORVIEL_FAULT_POINT(kReplace, to, unlink(from));
  ForgetSystemError();
  // A read-only target refuses the new content as an open for writing would.
  // A look at `to` that fails is the failure: it is never taken for "no file".
  const AtPath source = ResolveHeld(from);
  const AtPath target = ResolveHeld(to);
  struct stat info;
  if (fstatat(target.directory, target.name, &info, 0) != 0) {
    int error = errno;
    if (!MeansNothing(error)) {
      unlinkat(source.directory, source.name, 0);
      return IoCodeOfSystemError(error);
    }
  } else if (S_ISDIR(info.st_mode) || (S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0)) {
    unlinkat(source.directory, source.name, 0);
    return kAccessDenied;
  }
  // The new copy is complete once it is closed; renaming it over the old
  // one is a single step that a killed process cannot leave half done.
  if (renameat(source.directory, source.name, target.directory, target.name) != 0) {
    int error = errno;
    unlinkat(source.directory, source.name, 0);
    return IoCodeOfSystemError(error);
  }
  return 0;
}

int32_t IdentifyPath(const char* path, FileIdentity& identity) {
  QUORVIEL_FAULT_POINT(kIdentify, path);
  struct stat info;
  if (StatAt(path, info, 0) != 0) return IoCodeOfSystemError(errno);
  identity = IdentityOf(info);
  return 0;
}

int32_t LockOpenFile(int32_t handle, const char* shownName, LockWait& wait) {
  QUORVIEL_FAULT_POINT(kLock, handle);
  return WaitForLock(handle, shownName, wait);
}

namespace {

// Runs `call` on `handle`, again while a signal interrupts it; the
// benchmark's variant without the cost of durability skips it. Returns 0
// or the I/O code.
template <typename Call>
int32_t Synced(int32_t handle, Call call) {
#ifdef QUORVIEL_BENCH_NO_SYNC
  (void)handle;
  (void)call;
  return 0;
#endif
  int result;
  do {
    result = call(handle);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : IoCodeOfSystemError(errno);
}

}  // namespace

int32_t SyncFile(int32_t handle) {
  QUORVIEL_FAULT_POINT(kSyncFile, handle);
  return Synced(handle, [](int fd) { return fsync(fd); });
}

int32_t StartWriteback(int32_t handle) {
  // The whole file, writeback started for its dirty pages without waiting
  // for any of them.
  return Synced(handle, [](int fd) { return sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); });
}

int32_t SyncDirectory(const char* path) {
  QUORVIEL_FAULT_POINT(kSyncDirectory, path);
  // A held directory is synced through its handle, unless it is held only
  // as a path, which cannot be synced.
  const int held = HeldHandleOf(path);
  if (held >= 0 && (fcntl(held, F_GETFL) & O_PATH) == 0) return SyncFile(held);
  int fd;
  do {
    fd = open(path[0] == '\0' ? "." : path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return IoCodeOfSystemError(errno);
  int32_t code = SyncFile(fd);
  close(fd);
  return code;
}

int32_t MoveFileWhereNone(const char* from, const char* to, bool& existed) {
  QUORVIEL_FAULT_POINT(kMoveWhereNone, to, existed = false, unlink(from));
  existed = false;
  const AtPath source = ResolveHeld(from);
  const AtPath target = ResolveHeld(to);
  int result = renameat2(source.directory, source.name, target.directory, target.name, RENAME_NOREPLACE);
  // A file system without the exclusive rename gets a link and an unlink,
  // which is as exclusive, though a kill between them leaves both names.
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
    result = linkat(source.directory, source.name, target.directory, target.name, 0);
    if (result == 0) unlinkat(source.directory, source.name, 0);
  }
  if (result == 0) return 0;
  int error = errno;
  unlinkat(source.directory, source.name, 0);
  if (error == EEXIST) {
    existed = true;
    return 0;
  }
  return IoCodeOfSystemError(error);
}

namespace {

// Writes all `count` bytes and the file's data through. Returns 0 or errno.
int WriteAllAndSync(int fd, const unsigned char* bytes, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    ssize_t n = write(fd, bytes + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    done += static_cast<int32_t>(n);
  }
#ifndef QUORVIEL_BENCH_NO_SYNC
  while (fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
#endif
  return 0;
}

// The directory part of `path` in `directory` ("." when it has none).
bool DirectoryOf(const char* path, char* directory, size_t capacity) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    std::snprintf(directory, capacity, ".");
    return true;
  }
  size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
  if (length >= capacity) return false;
  std::memcpy(directory, path, length);
  directory[length] = '\0';
  return true;
}

// Writes the directory that just gave `path` its name through to the disk;
// when that fails the name is taken away again, so that a caller told of the
// failure never finds a file it did not know it made. Returns the code.
int32_t SyncNewName(const char* path, const char* directory) {
  int32_t code = SyncDirectory(directory);
  if (code != 0) {
    const AtPath at = ResolveHeld(path);
    unlinkat(at.directory, at.name, 0);
  }
  return code;
}

// Gives the open unnamed file `fd` the name `path`; EEXIST when it is taken.
int LinkUnnamedFile(int fd, const char* path) {
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  const AtPath at = ResolveHeld(path);
  if (linkat(AT_FDCWD, self, at.directory, at.name, AT_SYMLINK_FOLLOW) == 0) return 0;
  int error = errno;
  if (error == EEXIST) return error;
  // Without /proc the file is linked by its handle, which needs a privilege.
  if (linkat(fd, "", at.directory, at.name, AT_EMPTY_PATH) == 0) return 0;
  return errno == EEXIST ? EEXIST : error;
}

}  // namespace

int32_t CreateWholeFile(const char* path, const unsigned char* bytes, int32_t count,
                        bool& existed) {
  QUORVIEL_FAULT_POINT(kCreateWhole, path, existed = false);
  existed = false;
  ForgetSystemError();
  char directory[4096];
  if (!DirectoryOf(path, directory, sizeof directory)) return kPathNotFound;
  // First as a file without a name, which no one else can see or remove and
  // which a killed run leaves nowhere.
  const int held = HeldHandleOf(directory);
  int fd = held >= 0 ? openat(held, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666)
                     : open(directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) {
    int error = WriteAllAndSync(fd, bytes, count);
    if (error == 0) error = LinkUnnamedFile(fd, path);
    close(fd);
    if (error == EEXIST) {
      existed = true;
      return 0;
    }
    if (error == 0) return SyncNewName(path, directory);
    if (error == ENOSPC || error == EDQUOT || error == EIO) return IoCodeOfSystemError(error);
  } else if (errno == ENOENT || errno == ENOTDIR) {
    IoCodeOfSystemError(errno);
    return kPathNotFound;
  } else if (errno == EACCES || errno == EROFS || errno == ENOSPC || errno == EDQUOT) {
    return IoCodeOfSystemError(errno);
  }
  // A file system without unnamed files: a name of this process's own
  // beside the file, which no other run takes or removes, moved into place
  // only where no file is.
  char temporary[4096 + 64];
  int length = std::snprintf(temporary, sizeof temporary, "%s.QUORVIEL-NEW.%ld", path,
                             static_cast<long>(getpid()));
  if (length < 0 || static_cast<size_t>(length) >= sizeof temporary) return kPathNotFound;
  // A file of this name can only be a leftover of an ended run that had
  // this process number.
  const AtPath at = ResolveHeld(temporary);
  unlinkat(at.directory, at.name, 0);
  do {
    fd = openat(at.directory, at.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FailedOpenCode(temporary, FileAccess::kCreateNew, errno);
  int error = WriteAllAndSync(fd, bytes, count);
  close(fd);
  if (error != 0) {
    unlinkat(at.directory, at.name, 0);
    return IoCodeOfSystemError(error);
  }
  int32_t code = MoveFileWhereNone(temporary, path, existed);
  if (code == 0 && !existed) code = SyncNewName(path, directory);
  return code;
}

int32_t FaultOfKeptFile(const char* path, KeptFileFault& fault) {
  QUORVIEL_FAULT_POINT(kKeptFault, path, fault = KeptFileFault::kNone);
  fault = KeptFileFault::kNone;
  struct stat info;
  if (StatAt(path, info, AT_SYMLINK_NOFOLLOW) != 0) {
    return MeansNothing(errno) ? 0 : IoCodeOfSystemError(errno);
  }
  if (S_ISLNK(info.st_mode)) {
    fault = KeptFileFault::kSymbolicLink;
  } else if (S_ISDIR(info.st_mode)) {
    fault = KeptFileFault::kDirectory;
  } else if (!S_ISREG(info.st_mode)) {
    fault = KeptFileFault::kNotRegular;
  } else if (info.st_nlink != 1) {
    fault = KeptFileFault::kSeveralLinks;
  }
  return 0;
}

int32_t OpenKeptFile(const char* path, FileAccess access, int32_t& handle, KeptFileFault& fault) {
  QUORVIEL_FAULT_OPEN(path, handle, handle = -1, fault = KeptFileFault::kNone);
  return OpenChecked(path, access, true, handle, fault);
}

namespace {

// How open the file that `info` describes is to other accounts, its ACLs
// read from `source`.
PathOpenness OpennessOfStat(const struct stat& info, const AclSource& source) {
  const uint32_t self = static_cast<uint32_t>(geteuid());
  if (info.st_uid != self) return PathOpenness::kOtherOwner;
  // An access ACL's named entries are bounded by its mask, which the group
  // bits show; the ACL itself is read as well, so that no entry is missed.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 || AclOfLetsOthersWrite(source, kAccessAcl, self)) {
    return PathOpenness::kGroupOrOthers;
  }
  if (S_ISDIR(info.st_mode) && AclOfLetsOthersWrite(source, kDefaultAcl, self)) {
    return PathOpenness::kDefaultAcl;
  }
  return PathOpenness::kOwnOnly;
}

// The rule for a directory above a checked path: owned by the running
// account or the superuser, and writable by no other account unless sticky.
PathOpenness OpennessOfDirectoryAbove(const char* path) {
  struct stat info;
  if (stat(path, &info) != 0) return PathOpenness::kMissing;
  if (info.st_uid != geteuid() && info.st_uid != 0) return PathOpenness::kOtherOwner;
  if ((info.st_mode & S_ISVTX) != 0) return PathOpenness::kOwnOnly;
  AclSource source;
  source.path = path;
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
      AclOfLetsOthersWrite(source, kAccessAcl, static_cast<uint32_t>(geteuid()))) {
    return PathOpenness::kGroupOrOthers;
  }
  return PathOpenness::kOwnOnly;
}

// Checks every directory above the absolute path `path` (its last
// component excluded), from the nearest to the root.
PathOpenness CheckDirectoriesAbove(const char* path, char* directory, int32_t capacity) {
  char walk[4096];
  size_t length = std::strlen(path);
  if (length >= sizeof walk || path[0] != '/') return PathOpenness::kOwnOnly;
  std::memcpy(walk, path, length + 1);
  while (length > 1 && walk[length - 1] == '/') walk[--length] = '\0';
  for (;;) {
    char* slash = std::strrchr(walk, '/');
    if (slash == nullptr || length <= 1) return PathOpenness::kOwnOnly;
    if (slash == walk) {
      walk[1] = '\0';
      length = 1;
    } else {
      *slash = '\0';
      length = static_cast<size_t>(slash - walk);
    }
    PathOpenness openness = OpennessOfDirectoryAbove(walk);
    if (openness != PathOpenness::kOwnOnly && openness != PathOpenness::kMissing) {
      if (capacity > 0) {
        std::snprintf(directory, static_cast<size_t>(capacity), "%s", walk);
      }
      return openness;
    }
  }
}

}  // namespace

PathOpenness OpennessOf(const char* path) {
  const char* name = path[0] == '\0' ? "." : path;
  struct stat info;
  if (StatAt(name, info, 0) != 0) return PathOpenness::kMissing;
  // The ACLs are read through the held directory too.
  char through[4096 + 64];
  const int held = HeldHandleOf(name);
  AclSource source;
  if (held >= 0) {
    const AtPath self{held, "."};
    source.path = ThroughHeld(self, through, sizeof through);
    if (source.path == self.name) source.path = name;
  } else {
    source.path = ThroughHeld(ResolveHeld(name), through, sizeof through);
  }
  return OpennessOfStat(info, source);
}

PathOpenness OpennessOfOpenFile(int32_t handle) {
  struct stat info;
  if (fstat(handle, &info) != 0) return PathOpenness::kMissing;
  AclSource source;
  source.fd = handle;
  return OpennessOfStat(info, source);
}

PathOpenness OpennessOfDirectoriesAbove(const char* path, char* directory, int32_t capacity) {
  if (capacity > 0) directory[0] = '\0';
  char full[4096];
  FullPathOf(path[0] == '\0' ? "." : path, full, sizeof full);
  // The directories the path names, then those it reaches once every link
  // is resolved: a link anywhere may lead elsewhere.
  PathOpenness openness = CheckDirectoriesAbove(full, directory, capacity);
  if (openness != PathOpenness::kOwnOnly) return openness;
  // A path not there yet (a setup file the run will make) is resolved as
  // far as it goes: its nearest existing directory is one of those above it.
  char real[PATH_MAX];
  bool whole = true;
  while (realpath(full, real) == nullptr) {
    char* slash = std::strrchr(full, '/');
    if (slash == nullptr || slash == full) return PathOpenness::kOwnOnly;
    *slash = '\0';
    whole = false;
  }
  if (!whole) {
    openness = OpennessOfDirectoryAbove(real);
    if (openness != PathOpenness::kOwnOnly && openness != PathOpenness::kMissing) {
      if (capacity > 0) std::snprintf(directory, static_cast<size_t>(capacity), "%s", real);
      return openness;
    }
  }
  return CheckDirectoriesAbove(real, directory, capacity);
}

namespace {

// The name the system gives the open directory `fd` now, for the message
// that names it; "(unnamed)" where it cannot tell.
void NameOfOpenDirectory(int fd, char* out, int32_t capacity) {
  if (capacity <= 0) return;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, out, static_cast<size_t>(capacity - 1));
  if (n < 0) {
    std::snprintf(out, static_cast<size_t>(capacity), "(unnamed)");
    return;
  }
  out[n] = '\0';
}

}  // namespace

PathOpenness OpennessOfHeldDirectory(const char* path, char* directory, int32_t capacity) {
  if (capacity > 0) directory[0] = '\0';
  const int held = HeldHandleOf(path);
  if (held < 0) return PathOpenness::kMissing;
  PathOpenness openness = OpennessOf(path);
  if (openness != PathOpenness::kOwnOnly) {
    NameOfOpenDirectory(held, directory, capacity);
    return openness;
  }
  // Up from the held directory by its ".." entries, so that what is judged
  // is where the held directory lies now, whatever the names say.
  struct stat below;
  if (fstat(held, &below) != 0) return PathOpenness::kMissing;
  int fd = openat(held, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
  while (fd >= 0) {
    struct stat info;
    if (fstat(fd, &info) != 0) break;
    // The root is its own parent.
    if (info.st_dev == below.st_dev && info.st_ino == below.st_ino) break;
    openness = PathOpenness::kOwnOnly;
    if (info.st_uid != geteuid() && info.st_uid != 0) {
      openness = PathOpenness::kOtherOwner;
    } else if ((info.st_mode & S_ISVTX) == 0) {
      char through[64];
      std::snprintf(through, sizeof through, "/proc/self/fd/%d", fd);
      AclSource source;
      source.path = through;
      if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
          AclOfLetsOthersWrite(source, kAccessAcl, static_cast<uint32_t>(geteuid()))) {
        openness = PathOpenness::kGroupOrOthers;
      }
    }
    if (openness != PathOpenness::kOwnOnly) {
      NameOfOpenDirectory(fd, directory, capacity);
      close(fd);
      return openness;
    }
    below = info;
    int parent = openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = parent;
  }
  if (fd >= 0) close(fd);
  return PathOpenness::kOwnOnly;
}

}  // namespace platform
