// The kept files of the node directory and the rule that guards them: each
// is a regular file with one link, or absent; the locks with their bounded
// wait.
#include "node/kept_files.h"

#include "lines/kept_names.h"
#include "lines/named_files.h"
#include "lines/node_directory.h"
#include "platform/process.h"
#include "platform/run_codes.h"
#include "platform/run_lock.h"
#include "stop/char_output.h"
#include "stop/io_error.h"
#include "stop/require.h"
#include "text/string_helpers.h"

// The walk ends at the null name that KeptFileName returns past its last index. The first faulty
// file in that order ends the run, so a report names one file even when several are at fault.
void CheckKeptFiles() {
  for (int32_t i = 0; const char* name = KeptFileName(i); ++i) {
    char path[kStringCapacity + 1];
    ToSystemName(NodeDirectory() + Text(name), path);
    platform::KeptFileFault fault = platform::KeptFileFault::kNone;
    // A look-up that fails ends the run here, before the fault value is read, since it means
    // something only after a successful look.
    CheckIoResult(platform::FaultOfKeptFile(path, fault), NodeDirectory() + Text(name), "looking up");
    if (fault == platform::KeptFileFault::kNone) continue;
    SetIoRefusal(codes::kAccessDenied, NodeDirectory() + Text(name), "opening",
                 KeptFileRefusal(fault));
    IoCheck();
  }
}

void BeginKeptFileCopy(const BoundedString& path, KeptFileCopy& copy) {
  // Only a kept file has its new copy's name guarded, and sits where the
  // directory written through is.
  Require(IsKeptFile(path) && IsKeptFile(path + Text(".NEW")));
  // Starts from a fresh record, so a handle or byte count left from an earlier copy cannot carry
  // over into this one.
  copy = KeptFileCopy();
  copy.path = path;
  int32_t code = OpenByName(path + Text(".NEW"), platform::FileAccess::kCreateNew, copy.handle);
  if (code != 0) {
    // The handle is put back to -1 whatever the failed open left in it, which marks the copy as
    // not open: DropKeptFileCopy then leaves it alone.
    copy.handle = -1;
    SetIoError(code, path + Text(".NEW"), "creating");
    IoCheck();
  }
}

namespace {

// Ends the run at the copy's failure with `code`: the failure is taken, with
// its system reason, before the copy is closed and removed.
void FailKeptFileCopy(KeptFileCopy& copy, int32_t code) {
  SetIoError(code, copy.path + Text(".NEW"), "writing");
  DropKeptFileCopy(copy);
  // Does not come back when a code was set, and the callers rely on that: they go on after the
  // call as if the step had succeeded.
  IoCheck();
}

}  // namespace

void WriteKeptFileCopy(KeptFileCopy& copy, const unsigned char* bytes, int32_t count) {
  // Holds between BeginKeptFileCopy and the drop or end of the copy; both of those set the handle
  // back to -1.
  Require(copy.handle >= 0);
  int32_t written = 0;
  int32_t code = platform::WriteFile(copy.handle, bytes, count, written);
  // A write can report success and still take fewer bytes, as on a full disk: 4000 of 4096 written
  // with code 0 becomes kShortWrite, so a cut copy never gets as far as the rename.
  if (code == 0 && written < count) code = codes::kShortWrite;
  if (code != 0) FailKeptFileCopy(copy, code);
  copy.written += written;
}

void DropKeptFileCopy(KeptFileCopy& copy) {
  // Makes a second drop, or a drop after the copy was ended, do nothing; without it a later file
  // that happened to get the same handle could be closed.
  if (copy.handle < 0) return;
  platform::CloseFile(copy.handle);
  copy.handle = -1;
  char newName[kStringCapacity + 1];
  ToSystemName(copy.path + Text(".NEW"), newName);
  platform::DeletePath(newName);
}

void EndKeptFileCopy(KeptFileCopy& copy, void (*renamed)()) {
  Require(copy.handle >= 0);
  // The bytes must reach the disk before the rename does; otherwise a power cut could leave the
  // kept file's name on a copy with missing contents.
  int32_t code = platform::SyncFile(copy.handle);
  if (code != 0) FailKeptFileCopy(copy, code);
  code = platform::CloseFile(copy.handle);
  // The handle is given up even when closing failed, so it is never closed twice.
  copy.handle = -1;
  char name[kStringCapacity + 1];
  char newName[kStringCapacity + 1];
  ToSystemName(copy.path, name);
  ToSystemName(copy.path + Text(".NEW"), newName);
  // FailKeptFileCopy cannot serve here: with the handle at -1 its drop would return at once and
  // leave the new copy behind, so the copy is removed by name. The error is set first, as there.
  if (code != 0) {
    SetIoError(code, copy.path + Text(".NEW"), "writing");
    platform::DeletePath(newName);
    IoCheck();
  }
  code = platform::ReplaceFile(newName, name);
  CheckIoResult(code, copy.path, "replacing with its new copy");
  // Runs once the new bytes stand under the kept name but before the directory is written through,
  // so it has run even if that last step ends the run.
  if (renamed != nullptr) renamed();
  SyncNodeDirectory();
}

void ReplaceKeptFile(const BoundedString& path, const unsigned char* bytes, int32_t count,
                     void (*renamed)()) {
  // No result is checked between the three calls, because each ends the run itself on failure.
  KeptFileCopy copy;
  BeginKeptFileCopy(path, copy);
  WriteKeptFileCopy(copy, bytes, count);
  EndKeptFileCopy(copy, renamed);
}

void SyncNodeDirectory() {
  BoundedString directory = NodeDirectory();
  char name[kStringCapacity + 1];
  ToSystemName(directory, name);
  int32_t code = platform::SyncDirectory(name);
  CheckIoResult(code, directory.length != 0 ? directory : Text("."), "writing through");
}

void RemoveKeptFile(const BoundedString& path) {
  char name[kStringCapacity + 1];
  ToSystemName(path, name);
  if (!FileExists(path)) return;
  int32_t code = platform::DeletePath(name);
  // A file that vanished between the look and the removal counts as removed.
  if (code != 0 && code != codes::kFileNotFound) SetIoError(code, path, "removing");
  IoCheck();
}

int32_t LockWaitSeconds() {
  constexpr int32_t kDefault = 60;
  constexpr int32_t kLongest = 3600;
  char value[16];
  int32_t length = platform::EnvironmentValue("QUORVIEL_LOCK_WAIT", value, sizeof value);
  uint64_t seconds = 0;
  // At most four characters can hold a value up to 3600, so "90" gives 90, while "3601" fails the
  // limit and "00090" the length, and both give 60. An unset variable gives 60 too, but "0" is a
  // valid wait.
  if (length <= 0 || length > 4 ||
      !TakeDecimal(reinterpret_cast<const unsigned char*>(value), length, kLongest, seconds)) {
    return kDefault;
  }
  return static_cast<int32_t>(seconds);
}

namespace {

// The detail of a lock given up: the holder and the time waited. Kept for
// the whole run, as a detail's reason must be.
char gLockReason[160];

// With holder 4711 and a wait of 60 the text is "the lock is held by process 4711; given up after
// 60 s (QUORVIEL_LOCK_WAIT)". A later call overwrites the buffer, which both callers allow for by
// ending the run with it.
const char* LockGivenUpReason(const platform::LockWait& wait) {
  // One byte is kept back for the closing NUL.
  constexpr int32_t limit = static_cast<int32_t>(sizeof gLockReason) - 1;
  int32_t at = PutText(gLockReason, 0, limit, "the lock is held by ");
  if (wait.holder > 0) {
    at = PutText(gLockReason, at, limit, "process ");
    at = PutDecimal(gLockReason, at, limit, static_cast<uint32_t>(wait.holder));
  } else {
    at = PutText(gLockReason, at, limit, "another process");
  }
  at = PutText(gLockReason, at, limit, "; given up after ");
  // The wait is LockWaitSeconds', 0 to 3600.
  at = PutDecimal(gLockReason, at, limit, static_cast<uint32_t>(wait.seconds));
  at = PutText(gLockReason, at, limit, " s (QUORVIEL_LOCK_WAIT)");
  gLockReason[at] = '\0';
  return gLockReason;
}

}  // namespace

void TakeRunLock() {
  char directory[kStringCapacity + 1];
  ToSystemName(NodeDirectory(), directory);
  platform::LockWait wait;
  wait.seconds = LockWaitSeconds();
  platform::RunLockRefusal refusal = platform::RunLockRefusal::kNone;
  // The wait carries the seconds in and brings back whether they ran out and who holds the lock;
  // the refusal tells a lock file that was turned down from a lock that was merely busy.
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
      // The second look can fail, or find the file changed since the lock was refused; the general
      // wording then keeps the refusal from passing as a lock that cannot be had.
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
  // A refused lock file keeps its own reason; the time-out speaks only when there is none.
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
  // Only a wait that ran out stops the run, so the call's other outcomes are not looked at.
  if (!wait.timedOut) return;
  SetIoRefusal(codes::kAccessDenied, path, "locking", LockGivenUpReason(wait));
  IoCheck();
}

void CheckOwnWriterOnly(const BoundedString& path, int32_t handle) {
  const char* reason = nullptr;
  // Judged through the open handle, not the path, so the verdict is about the very file the run
  // will read even if the name has since been given to another. When it passes, the handle stays
  // open for the caller.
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
