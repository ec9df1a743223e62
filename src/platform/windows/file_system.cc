// The file services on Windows, with Windows error codes turned into the
// program's I/O codes. Every file is opened with sharing that lets other
// processes read, write, rename and delete it meanwhile, and the read-only
// attribute is the system's own: an open for writing of a read-only file is
// refused with 5 by Windows itself.
#include "platform/file_system.h"

#include <windows.h>

#include <cstdio>
// windows.h names ReplaceFileA so; the program's own ReplaceFile is meant here.
#undef ReplaceFile

#include "platform/run_codes.h"
#include "platform/windows/handle_table.h"
#include "platform/windows/io_codes.h"
#include "platform/windows/lock_wait.h"
#include "platform/windows/wide_path.h"

namespace platform {
namespace {

using namespace codes;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The access of an appending handle: every write right but FILE_WRITE_DATA.
// With FILE_APPEND_DATA alone the system itself puts each write at the end
// the file has at that moment, in one step, so the writes of two processes
// appending to one file (the log, a shared setup file) never overwrite each
// other, as they could with a seek to the end and a write. The attributes
// may be read, for the look at the open handle.
constexpr DWORD kAppendOnly = (FILE_GENERIC_WRITE & ~DWORD{FILE_WRITE_DATA}) | FILE_READ_ATTRIBUTES;

// The path buffers are static: the program has one thread, and a path of
// 32767 characters would not fit the small stack the program allows itself.
wchar_t gWide[kWidePathCapacity];
wchar_t gWideOther[kWidePathCapacity];

DWORD AttributesOf(const wchar_t* wide) { return GetFileAttributesW(wide); }

bool IsReadOnlyFile(const wchar_t* wide) {
  DWORD attributes = AttributesOf(wide);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// True when a failed look-up with `error` means that nothing is there.
bool MeansNothing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_INVALID_NAME || error == ERROR_BAD_PATHNAME;
}

bool IsDirectory(const wchar_t* wide) {
  DWORD attributes = AttributesOf(wide);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool PositionOf(HANDLE system, LARGE_INTEGER& position) {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  return SetFilePointerEx(system, zero, &position, FILE_CURRENT) != 0;
}

bool MoveTo(HANDLE system, int64_t offset, DWORD method) {
  LARGE_INTEGER to;
  to.QuadPart = offset;
  return SetFilePointerEx(system, to, nullptr, method) != 0;
}

}  // namespace

namespace {

// Gives the open `system` handle a number of the program's in `handle`; with
// no number left it is closed again. Returns 0 or kTooManyOpenFiles.
int32_t AdmitOrClose(HANDLE system, bool appends, int32_t& handle) {
  int32_t number = AdmitSystemHandle(system, appends);
  if (number < 0) {
    CloseHandle(system);
    return kTooManyOpenFiles;
  }
  handle = number;
  return 0;
}

}  // namespace

int32_t OpenFile(const char* path, FileAccess access, int32_t& handle) {
  handle = -1;
  if (!ToWidePath(path, gWide, kWidePathCapacity)) return kPathNotFound;
  DWORD desired = GENERIC_READ | GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  switch (access) {
    case FileAccess::kRead:
    case FileAccess::kReadNoWait: desired = GENERIC_READ; break;
    case FileAccess::kReadWrite: break;
    case FileAccess::kAppend: desired = GENERIC_READ | kAppendOnly; break;
    case FileAccess::kCreate: disposition = CREATE_ALWAYS; break;
    case FileAccess::kCreateNew: disposition = CREATE_NEW; break;
    case FileAccess::kAppendOrCreate:
      desired = kAppendOnly;
      disposition = OPEN_ALWAYS;
      break;
  }
  // A temporary file left by a stopped run, or a link in its place, goes
  // first, so that the exclusive creation makes a fresh file.
  if (access == FileAccess::kCreateNew) DeletePath(path);
  // Windows refuses to write a read-only file by itself; the attribute is
  // also looked at first, so that a file system or emulation that would let
  // a privileged user write it still refuses it as the program's rule says.
  const bool reads = access == FileAccess::kRead || access == FileAccess::kReadNoWait;
  if (!reads && IsReadOnlyFile(gWide)) return kAccessDenied;
  // A directory cannot be opened without backup semantics, so Windows
  // refuses it with access denied, as the program wants.
  HANDLE system = CreateFileW(gWide, desired, kShareAll, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (system == INVALID_HANDLE_VALUE) {
    return LastIoCode();
  }
  bool appends = access == FileAccess::kAppend || access == FileAccess::kAppendOrCreate;
  return AdmitOrClose(system, appends, handle);
}

int32_t OpenDiscardingOutput(int32_t& handle) {
  handle = -1;
  HANDLE system = CreateFileW(L"NUL", GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (system == INVALID_HANDLE_VALUE) return LastIoCode();
  return AdmitOrClose(system, false, handle);
}

int32_t ReadFile(int32_t handle, unsigned char* buffer, int32_t count, int32_t& got) {
  got = 0;
  if (count <= 0) return 0;
  DWORD n = 0;
  if (!::ReadFile(SystemHandleOf(handle), buffer, static_cast<DWORD>(count), &n, nullptr)) {
    DWORD error = GetLastError();
    // The writer of a pipe has gone: that is the end of its data.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    return IoCodeOfSystemError(static_cast<int32_t>(error));
  }
  got = static_cast<int32_t>(n);
  return 0;
}

int32_t WriteFile(int32_t handle, const unsigned char* buffer, int32_t count, int32_t& written) {
  written = 0;
  // An appending handle writes at the file's end whatever its position.
  DWORD n = 0;
  if (!::WriteFile(SystemHandleOf(handle), buffer, static_cast<DWORD>(count < 0 ? 0 : count), &n, nullptr))
    return LastIoCode();
  written = static_cast<int32_t>(n);
  return 0;
}

int32_t ReadFileAt(int32_t handle, int64_t offset, unsigned char* buffer, int32_t count,
                   int32_t& got) {
  got = 0;
  HANDLE system = SystemHandleOf(handle);
  // A read at an offset moves the position of a synchronous handle; the
  // position is put back, as the contract asks.
  LARGE_INTEGER position;
  if (!PositionOf(system, position)) return LastIoCode();
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  DWORD n = 0;
  int32_t code = 0;
  if (count > 0 && !::ReadFile(system, buffer, static_cast<DWORD>(count), &n, &at)) {
    DWORD error = GetLastError();
    if (error != ERROR_HANDLE_EOF) code = IoCodeOfSystemError(static_cast<int32_t>(error));
    n = 0;
  }
  if (!MoveTo(system, position.QuadPart, FILE_BEGIN) && code == 0) code = LastIoCode();
  got = static_cast<int32_t>(n);
  return code;
}

int32_t SeekFile(int32_t handle, int64_t offset) {
  return MoveTo(SystemHandleOf(handle), offset, FILE_BEGIN) ? 0 : LastIoCode();
}

int32_t DescribeFile(int32_t handle, bool& isDiskFile, int64_t& size) {
  FileIdentity identity;
  return QueryOpenFile(handle, isDiskFile, size, identity);
}

int32_t TruncateFile(int32_t handle, int64_t size) {
  HANDLE system = SystemHandleOf(handle);
  if (AppendsOnly(handle)) {
    // An appending handle may not set the file's end: a second handle of
    // the same open file (not of its name, which may have been replaced
    // meanwhile) cuts it, at its own position.
    HANDLE writer = ReOpenFile(system, GENERIC_WRITE, kShareAll, 0);
    if (writer == INVALID_HANDLE_VALUE) return LastIoCode();
    int32_t code = MoveTo(writer, size, FILE_BEGIN) && SetEndOfFile(writer) ? 0 : LastIoCode();
    if (!CloseHandle(writer) && code == 0) code = LastIoCode();
    return code;
  }
  // SetEndOfFile cuts at the position; the position the caller had is kept.
  LARGE_INTEGER position;
  if (!PositionOf(system, position)) return LastIoCode();
  int32_t code = 0;
  if (!MoveTo(system, size, FILE_BEGIN) || !SetEndOfFile(system)) code = LastIoCode();
  if (!MoveTo(system, position.QuadPart, FILE_BEGIN) && code == 0) code = LastIoCode();
  return code;
}

int32_t CloseFile(int32_t handle) {
  if (handle >= 0 && handle <= 2) return 0;
  HANDLE system = ForgetSystemHandle(handle);
  if (system == INVALID_HANDLE_VALUE) return IoCodeOfSystemError(ERROR_INVALID_HANDLE);
  return CloseHandle(system) ? 0 : LastIoCode();
}

int32_t QueryOpenFile(int32_t handle, bool& regular, int64_t& size, FileIdentity& identity) {
  regular = false;
  size = 0;
  identity = FileIdentity();
  HANDLE system = SystemHandleOf(handle);
  SetLastError(0);
  DWORD type = GetFileType(system);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != 0) return LastIoCode();
  if (type != FILE_TYPE_DISK) return 0;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(system, &info)) return LastIoCode();
  regular = true;
  size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  identity.device = info.dwVolumeSerialNumber;
  identity.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.size = size;
  return 0;
}

int32_t ReplaceFile(const char* from, const char* to) {
  if (!ToWidePath(from, gWideOther, kWidePathCapacity)) return kPathNotFound;
  if (!ToWidePath(to, gWide, kWidePathCapacity)) {
    DeleteFileW(gWideOther);
    return kPathNotFound;
  }
  // A read-only target refuses the new content as an open for writing would.
  if (IsReadOnlyFile(gWide) || IsDirectory(gWide)) {
    DeleteFileW(gWideOther);
    return kAccessDenied;
  }
  // The new copy is complete once it is closed; moving it over the old one
  // replaces the directory entry in one step.
  if (!MoveFileExW(gWideOther, gWide, MOVEFILE_REPLACE_EXISTING)) {
    int32_t code = LastIoCode();
    DeleteFileW(gWideOther);
    return code;
  }
  return 0;
}

bool IsPathSeparator(unsigned char c) { return c == '\\' || c == '/'; }

int32_t FullPathOf(const char* path, char* out, int32_t capacity) {
  if (capacity <= 0) return 0;
  out[0] = '\0';
  int32_t length = 0;
  if (ToWidePath(path, gWide, kWidePathCapacity)) {
    DWORD n = GetFullPathNameW(gWide, kWidePathCapacity, gWideOther, nullptr);
    if (n != 0 && n < static_cast<DWORD>(kWidePathCapacity)) {
      length = FromWidePath(gWideOther, out, capacity);
    }
  }
  if (length > 0) return length;
  // A path the system cannot complete is shown as it was given.
  for (const char* c = path; *c != '\0' && length < capacity - 1; ++c) out[length++] = *c;
  out[length] = '\0';
  return length;
}

int32_t LookUpPath(const char* path, PathKind& kind) {
  kind = PathKind::kNothing;
  // A name the system cannot hold names nothing.
  if (path[0] == '\0' || !ToWidePath(path, gWide, kWidePathCapacity)) return 0;
  DWORD attributes = AttributesOf(gWide);
  if (attributes == INVALID_FILE_ATTRIBUTES) return MeansNothing(GetLastError()) ? 0 : LastIoCode();
  kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kDirectory : PathKind::kFile;
  return 0;
}

int32_t DeletePath(const char* path) {
  if (!ToWidePath(path, gWide, kWidePathCapacity)) return kPathNotFound;
  // Windows refuses to delete a read-only file; the program deletes only its
  // own files, so the attribute is cleared first, and set again when the
  // deletion fails all the same.
  DWORD attributes = AttributesOf(gWide);
  bool cleared = attributes != INVALID_FILE_ATTRIBUTES &&
                 (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
                 SetFileAttributesW(gWide, attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) != 0;
  if (DeleteFileW(gWide)) return 0;
  int32_t code = LastIoCode();
  if (cleared) SetFileAttributesW(gWide, attributes);
  return code;
}

int32_t IdentifyPath(const char* path, FileIdentity& identity) {
  if (!ToWidePath(path, gWide, kWidePathCapacity)) return kPathNotFound;
  // No access is asked for, only the file's information: this open is not
  // refused by another process's sharing mode.
  HANDLE system = CreateFileW(gWide, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (system == INVALID_HANDLE_VALUE) return IoCodeOfSystemError(static_cast<int32_t>(GetLastError()));
  BY_HANDLE_FILE_INFORMATION info;
  bool known = GetFileInformationByHandle(system, &info) != 0;
  int32_t code = known ? 0 : IoCodeOfSystemError(static_cast<int32_t>(GetLastError()));
  CloseHandle(system);
  if (code != 0) return code;
  identity.device = info.dwVolumeSerialNumber;
  identity.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) |
                                       info.nFileSizeLow);
  return 0;
}

// Locks, durability and identity of open files, for the setup phase.

int32_t LockOpenFile(int32_t handle, const char* shownName, LockWait& wait) {
  // One byte far beyond any setup file's end is locked, so the lock only
  // makes a second run wait and keeps the file readable to everyone else.
  return WaitForLock(SystemHandleOf(handle), shownName, wait);
}

int32_t SyncFile(int32_t handle) {
  return FlushFileBuffers(SystemHandleOf(handle)) ? 0 : LastIoCode();
}

int32_t SyncDirectory(const char*) {
  // NTFS writes its directory changes through its own journal, and a
  // directory cannot be flushed without administrator rights.
  return 0;
}

int32_t MoveFileWhereNone(const char* from, const char* to, bool& existed) {
  existed = false;
  if (!ToWidePath(from, gWideOther, kWidePathCapacity)) return kPathNotFound;
  if (!ToWidePath(to, gWide, kWidePathCapacity)) {
    DeleteFileW(gWideOther);
    return kPathNotFound;
  }
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
  if (MoveFileExW(gWideOther, gWide, 0)) return 0;
  DWORD error = GetLastError();
  DeleteFileW(gWideOther);
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
    existed = true;
    return 0;
  }
  SetLastError(error);
  return LastIoCode();
}

int32_t CreateWholeFile(const char* path, const unsigned char* bytes, int32_t count,
                        bool& existed) {
  existed = false;
  // A name of this process's own beside the file, which no other run takes
  // or removes, moved into place only where no file is.
  char temporary[1024];
  int length = std::snprintf(temporary, sizeof temporary, "%s.QUORVIEL-NEW.%lu", path,
                             static_cast<unsigned long>(GetCurrentProcessId()));
  if (length < 0 || static_cast<size_t>(length) >= sizeof temporary) return kPathNotFound;
  int32_t handle = -1;
  int32_t code = OpenFile(temporary, FileAccess::kCreateNew, handle);
  if (code != 0) return code;
  int32_t written = 0;
  code = WriteFile(handle, bytes, count, written);
  if (code == 0 && written < count) code = kShortWrite;
  if (code == 0) code = SyncFile(handle);
  int32_t closed = CloseFile(handle);
  if (code == 0) code = closed;
  if (code != 0) {
    DeletePath(temporary);
    return code;
  }
  return MoveFileWhereNone(temporary, path, existed);
}

// A symbolic link or junction is a reparse point on Windows. The look at
// the name comes before the open, so a link made between the two is caught
// only by the look at the open handle.
int32_t FaultOfKeptFile(const char* path, KeptFileFault& fault) {
  fault = KeptFileFault::kNone;
  if (!ToWidePath(path, gWide, kWidePathCapacity)) return 0;
  DWORD attributes = GetFileAttributesW(gWide);
  if (attributes == INVALID_FILE_ATTRIBUTES) return MeansNothing(GetLastError()) ? 0 : LastIoCode();
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    fault = KeptFileFault::kSymbolicLink;
    return 0;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    fault = KeptFileFault::kDirectory;
    return 0;
  }
  // Only the file's information is asked for, which no sharing mode refuses.
  HANDLE system = CreateFileW(gWide, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (system == INVALID_HANDLE_VALUE) return MeansNothing(GetLastError()) ? 0 : LastIoCode();
  int32_t code = 0;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(system) != FILE_TYPE_DISK) {
    fault = KeptFileFault::kNotRegular;
  } else if (!GetFileInformationByHandle(system, &info)) {
    code = LastIoCode();
  } else if (info.nNumberOfLinks > 1) {
    fault = KeptFileFault::kSeveralLinks;
  }
  CloseHandle(system);
  return code;
}

int32_t OpenKeptFile(const char* path, FileAccess access, int32_t& handle, KeptFileFault& fault) {
  handle = -1;
  ForgetSystemError();
  int32_t looked = FaultOfKeptFile(path, fault);
  if (looked != 0) return looked;
  if (fault != KeptFileFault::kNone) return kAccessDenied;
  // CREATE_ALWAYS would empty a second link's file before it could be
  // looked at, so a file to be emptied is opened as it is, or created when
  // missing, and emptied once it has passed.
  int32_t code = 0;
  if (access == FileAccess::kCreate) {
    code = OpenFile(path, FileAccess::kReadWrite, handle);
    if (code == kFileNotFound) code = OpenFile(path, FileAccess::kCreateNew, handle);
  } else {
    code = OpenFile(path, access, handle);
  }
  if (code != 0) return code;
  HANDLE system = SystemHandleOf(handle);
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(system) != FILE_TYPE_DISK) {
    fault = KeptFileFault::kNotRegular;
  } else if (!GetFileInformationByHandle(system, &info)) {
    code = LastIoCode();
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    fault = KeptFileFault::kSymbolicLink;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    fault = KeptFileFault::kDirectory;
  } else if (info.nNumberOfLinks > 1) {
    fault = KeptFileFault::kSeveralLinks;
  }
  if (code == 0 && fault != KeptFileFault::kNone) {
    ForgetSystemError();
    code = kAccessDenied;
  }
  if (code == 0 && access == FileAccess::kCreate) code = TruncateFile(handle, 0);
  if (code != 0) {
    CloseFile(handle);
    handle = -1;
  }
  return code;
}

// Reading a file's owner and access list needs the security services of
// advapi32, which the Windows build does not link; and the check is made
// only for a superuser, which RunsAsSuperuser never reports on Windows.
PathOpenness OpennessOf(const char* path) {
  PathKind kind = PathKind::kNothing;
  LookUpPath(path, kind);
  return kind != PathKind::kNothing ? PathOpenness::kOwnOnly : PathOpenness::kMissing;
}

// The strict modes are the superuser's on Linux; Windows has no such
// account, so an open file and the directories above a path are open to
// no one the program looks at.
bool PathIsRegularFile(const char* path) {
  if (!ToWidePath(path, gWide, kWidePathCapacity)) return false;
  DWORD attributes = AttributesOf(gWide);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

PathOpenness OpennessOfOpenFile(int32_t handle) {
  return SystemHandleOf(handle) == INVALID_HANDLE_VALUE ? PathOpenness::kMissing
                                                        : PathOpenness::kOwnOnly;
}

PathOpenness OpennessOfDirectoriesAbove(const char*, char* directory, int32_t capacity) {
  if (capacity > 0) directory[0] = '\0';
  return PathOpenness::kOwnOnly;
}

}  // namespace platform

namespace platform {

int32_t StartWriteback(int32_t) {
  // Windows starts no writeback on request; FlushFileBuffers, the wait,
  // writes each file itself.
  return 0;
}

}  // namespace platform
