// The kept files of the node directory and the rule that guards them: each
// is a regular file with one link, or absent.
#include "node/kept_files.h"

#include <cstring>

#include "lines/named_files.h"
#include "node/node_directory.h"
#include "platform/process.h"
#include "platform/run_codes.h"
#include "platform/run_lock.h"
#include "stop/io_error.h"
#include "stop/require.h"
#include "text/string_helpers.h"

namespace {

// Every file the program creates, writes or reads back in its own directory.
constexpr const char* kKeptFileNames[] = {
    "QUORVIEL.TMP",      // the new-area list
    "START.NUMBER",      // the next area number
    "START.NUMBER.NEW",  // the next number before it is moved over START.NUMBER
    "QUORVIEL.JNL",      // the record of the setup phase
    "QUORVIEL.JNL.NEW",  // that record before it is moved into place
    "QUORVIEL.DON",      // the record of the last run whose entries count
    "QUORVIEL.LCK",      // the run lock, empty, never written or removed
};

}  // namespace

const char* KeptFileRefusal(platform::KeptFileFault fault) {
  using platform::KeptFileFault;
  switch (fault) {
    case KeptFileFault::kNone: return nullptr;
    case KeptFileFault::kSymbolicLink: return "a symbolic link, which is never followed";
    case KeptFileFault::kDirectory: return "a directory, not a regular file";
    case KeptFileFault::kNotRegular: return "a FIFO, socket or device, not a regular file";
    case KeptFileFault::kSeveralLinks: return "a file with more than one link, which is never used";
  }
  return nullptr;
}

void CheckKeptFiles() {
  for (const char* name : kKeptFileNames) {
    char path[kStringCapacity + 1];
    ToSystemName(NodeDirectory() + Text(name), path);
    platform::KeptFileFault fault = platform::KeptFileFault::kNone;
    int32_t code = platform::FaultOfKeptFile(path, fault);
    if (code != 0) SetIoError(code, NodeDirectory() + Text(name), "looking up");
    IoCheck();
    if (fault == platform::KeptFileFault::kNone) continue;
    SetIoRefusal(codes::kAccessDenied, NodeDirectory() + Text(name), "opening",
                 KeptFileRefusal(fault));
    IoCheck();
  }
}

const char* KeptFileName(int32_t index) {
  constexpr int32_t kCount = static_cast<int32_t>(sizeof kKeptFileNames / sizeof kKeptFileNames[0]);
  return index >= 0 && index < kCount ? kKeptFileNames[index] : nullptr;
}

bool IsKeptFile(const BoundedString& path) {
  BoundedString directory = NodeDirectory();
  if (path.length <= directory.length ||
      std::memcmp(path.chars, directory.chars, static_cast<size_t>(directory.length)) != 0) {
    return false;
  }
  for (const char* name : kKeptFileNames) {
    size_t length = std::strlen(name);
    if (static_cast<size_t>(path.length - directory.length) == length &&
        std::memcmp(path.chars + directory.length, name, length) == 0) {
      return true;
    }
  }
  return false;
}

int32_t OpenNamedFile(const BoundedString& name, platform::FileAccess access, int32_t& handle,
                      const char** refusal) {
  char path[kStringCapacity + 1];
  ToSystemName(name, path);
  if (refusal != nullptr) *refusal = nullptr;
  if (!IsKeptFile(name)) return platform::OpenFile(path, access, handle);
  platform::KeptFileFault fault = platform::KeptFileFault::kNone;
  int32_t code = platform::OpenKeptFile(path, access, handle, fault);
  // An open that the system refused (a link, a directory) is named by the
  // system's reason; one refused by the program's rule alone by its own.
  if (code != 0 && refusal != nullptr && platform::LastSystemError() == 0) {
    *refusal = KeptFileRefusal(fault);
  }
  return code;
}

void GuardKeptFiles() { SetFileOpener(OpenNamedFile); }

void ReplaceKeptFile(const BoundedString& path, const unsigned char* bytes, int32_t count,
                     void (*renamed)()) {
  KeptFileCopy copy;
  BeginKeptFileCopy(path, copy);
  WriteKeptFileCopy(copy, bytes, count);
  EndKeptFileCopy(copy, renamed);
}

void BeginKeptFileCopy(const BoundedString& path, KeptFileCopy& copy) {
  // Only a kept file has its new copy's name guarded, and sits where the
  // directory written through is.
  Require(IsKeptFile(path) && IsKeptFile(path + Text(".NEW")));
  BoundedString newPath = path + Text(".NEW");
  char newName[kStringCapacity + 1];
  ToSystemName(newPath, newName);
  copy = KeptFileCopy();
  copy.path = path;
  int32_t code = platform::OpenFile(newName, platform::FileAccess::kCreateNew, copy.handle);
  if (code != 0) {
    SetIoError(code, newPath, "creating");
    IoCheck();
  }
}

namespace {

// Closes and removes a copy that failed with `code`, and ends the run.
void FailKeptFileCopy(KeptFileCopy& copy, int32_t code) {
  DropKeptFileCopy(copy);
  SetIoError(code, copy.path + Text(".NEW"), "writing");
  IoCheck();
}

}  // namespace

void WriteKeptFileCopy(KeptFileCopy& copy, const unsigned char* bytes, int32_t count) {
  Require(copy.handle >= 0);
  int32_t written = 0;
  int32_t code = platform::WriteFile(copy.handle, bytes, count, written);
  if (code == 0 && written < count) code = codes::kShortWrite;
  if (code != 0) FailKeptFileCopy(copy, code);
  copy.written += written;
}

void DropKeptFileCopy(KeptFileCopy& copy) {
  if (copy.handle < 0) return;
  char newName[kStringCapacity + 1];
  ToSystemName(copy.path + Text(".NEW"), newName);
  platform::CloseFile(copy.handle);
  copy.handle = -1;
  platform::DeletePath(newName);
}

void EndKeptFileCopy(KeptFileCopy& copy, void (*renamed)()) {
  Require(copy.handle >= 0);
  char name[kStringCapacity + 1];
  char newName[kStringCapacity + 1];
  ToSystemName(copy.path, name);
  ToSystemName(copy.path + Text(".NEW"), newName);
  int32_t code = platform::SyncFile(copy.handle);
  int32_t closed = platform::CloseFile(copy.handle);
  copy.handle = -1;
  if (code == 0) code = closed;
  if (code != 0) {
    platform::DeletePath(newName);
    SetIoError(code, copy.path + Text(".NEW"), "writing");
    IoCheck();
  }
  code = platform::ReplaceFile(newName, name);
  if (code != 0) SetIoError(code, copy.path, "replacing with its new copy");
  IoCheck();
  if (renamed != nullptr) renamed();
  SyncNodeDirectory();
}

void SyncNodeDirectory() {
  BoundedString directory = NodeDirectory();
  char name[kStringCapacity + 1];
  ToSystemName(directory, name);
  int32_t code = platform::SyncDirectory(name);
  if (code != 0) SetIoError(code, directory.length != 0 ? directory : Text("."), "writing through");
  IoCheck();
}

void RemoveKeptFile(const BoundedString& path) {
  char name[kStringCapacity + 1];
  ToSystemName(path, name);
  if (!FileExists(path)) return;
  int32_t code = platform::DeletePath(name);
  if (code != 0 && code != codes::kFileNotFound) SetIoError(code, path, "removing");
  IoCheck();
}

int32_t LockWaitSeconds() {
  constexpr int32_t kDefault = 60;
  constexpr int32_t kLongest = 3600;
  char value[16];
  int32_t length = platform::EnvironmentValue("QUORVIEL_LOCK_WAIT", value, sizeof value);
  if (length <= 0 || length > 4) return kDefault;
  int32_t seconds = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (value[i] < '0' || value[i] > '9') return kDefault;
    seconds = seconds * 10 + (value[i] - '0');
  }
  return seconds <= kLongest ? seconds : kDefault;
}

namespace {

// The detail of a lock given up: the holder and the time waited. Kept for
// the whole run, as a detail's reason must be.
char gLockReason[160];

const char* LockGivenUpReason(const platform::LockWait& wait) {
  BoundedString text = Text("the lock is held by ");
  text = text + (wait.holder > 0 ? Text("process ") + IntToStr(wait.holder) : Text("another process"));
  text = text + Text("; given up after ") + IntToStr(wait.seconds) +
         Text(" s (QUORVIEL_LOCK_WAIT)");
  int32_t length = text.length < static_cast<int32_t>(sizeof gLockReason) - 1
                       ? text.length
                       : static_cast<int32_t>(sizeof gLockReason) - 1;
  std::memcpy(gLockReason, text.chars, static_cast<size_t>(length));
  gLockReason[length] = '\0';
  return gLockReason;
}

}  // namespace

void TakeRunLock() {
  char directory[kStringCapacity + 1];
  ToSystemName(NodeDirectory(), directory);
  platform::LockWait wait;
  wait.seconds = LockWaitSeconds();
  platform::RunLockRefusal refusal = platform::RunLockRefusal::kNone;
  int32_t code = platform::LockNodeDirectory(directory, wait, refusal);
  if (code == 0) return;
  const BoundedString path = NodeDirectory() + Text(platform::kRunLockName);
  const char* reason = nullptr;
  const char* operation = "locking";
  switch (refusal) {
    case platform::RunLockRefusal::kNone: break;
    case platform::RunLockRefusal::kNotOwnFile: {
      // Named as any kept file that is no regular file with one link.
      char name[kStringCapacity + 1];
      ToSystemName(path, name);
      platform::KeptFileFault fault = platform::KeptFileFault::kNone;
      if (platform::FaultOfKeptFile(name, fault) == 0) reason = KeptFileRefusal(fault);
      if (reason == nullptr) reason = "not a regular file with one link, which is never used";
      operation = "opening";
      break;
    }
    case platform::RunLockRefusal::kOtherOwner:
      reason = "owned by another account, which could hold the lock for ever: remove it";
      break;
    case platform::RunLockRefusal::kOthersWrite:
      reason = "writable by another account, which could hold the lock for ever: remove it";
      break;
  }
  if (reason == nullptr && wait.timedOut) reason = LockGivenUpReason(wait);
  // Any other failure leaves the run unlocked, as a node without locks is.
  if (reason == nullptr) return;
  SetIoRefusal(codes::kAccessDenied, path, operation, reason);
  IoCheck();
}

void LockSharedFile(int32_t handle, const BoundedString& path) {
  char name[kStringCapacity + 1];
  ToSystemName(path, name);
  platform::LockWait wait;
  wait.seconds = LockWaitSeconds();
  platform::LockOpenFile(handle, name, wait);
  if (!wait.timedOut) return;
  SetIoRefusal(codes::kAccessDenied, path, "locking", LockGivenUpReason(wait));
  IoCheck();
}

void CheckOwnWriterOnly(const BoundedString& path, int32_t handle) {
  const char* reason = nullptr;
  switch (platform::OpennessOfOpenFile(handle)) {
    case platform::PathOpenness::kOwnOnly: return;
    case platform::PathOpenness::kMissing: reason = "cannot be looked at"; break;
    case platform::PathOpenness::kOtherOwner:
      reason = "owned by another account, so it is not believed; it and the setup files were "
               "left as they are";
      break;
    case platform::PathOpenness::kGroupOrOthers:
    case platform::PathOpenness::kDefaultAcl:
      reason = "writable by another account, so it is not believed; it and the setup files were "
               "left as they are";
      break;
  }
  platform::CloseFile(handle);
  SetIoRefusal(codes::kAccessDenied, path, "reading", reason);
  IoCheck();
}
