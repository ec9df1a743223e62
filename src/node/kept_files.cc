// The kept files of the node directory and the rule that guards them: each
// is a regular file with one link, or absent.
#include "node/kept_files.h"

#include <cstring>

#include "lines/named_files.h"
#include "node/node_directory.h"
#include "platform/run_codes.h"
#include "stop/io_error.h"
#include "stop/require.h"

namespace {

// Every file the program creates, writes or reads back in its own directory.
constexpr const char* kKeptFileNames[] = {
    "QUORVIEL.TMP",      // the new-area list
    "START.NUMBER",      // the next area number
    "START.NUMBER.NEW",  // the next number before it is moved over START.NUMBER
    "QUORVIEL.JNL",      // the record of the setup phase
    "QUORVIEL.JNL.NEW",  // that record before it is moved into place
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
    platform::KeptFileFault fault = platform::FaultOfKeptFile(path);
    if (fault == platform::KeptFileFault::kNone) continue;
    SetIoRefusal(codes::kAccessDenied, NodeDirectory() + Text(name), "opening",
                 KeptFileRefusal(fault));
    IoCheck();
  }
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
  // Only a kept file has its new copy's name guarded, and sits where the
  // directory written through is.
  Require(IsKeptFile(path) && IsKeptFile(path + Text(".NEW")));
  BoundedString newPath = path + Text(".NEW");
  char name[kStringCapacity + 1];
  char newName[kStringCapacity + 1];
  ToSystemName(path, name);
  ToSystemName(newPath, newName);
  int32_t handle = -1;
  int32_t code = platform::OpenFile(newName, platform::FileAccess::kCreateNew, handle);
  if (code != 0) {
    SetIoError(code, newPath, "creating");
    IoCheck();
  }
  int32_t written = 0;
  code = platform::WriteFile(handle, bytes, count, written);
  if (code == 0 && written < count) code = codes::kShortWrite;
  if (code == 0) code = platform::SyncFile(handle);
  int32_t closed = platform::CloseFile(handle);
  if (code == 0) code = closed;
  if (code != 0) {
    platform::DeletePath(newName);
    SetIoError(code, newPath, "writing");
    IoCheck();
  }
  code = platform::ReplaceFile(newName, name);
  if (code != 0) SetIoError(code, path, "replacing with its new copy");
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
  if (!platform::PathIsFile(name)) return;
  int32_t code = platform::DeletePath(name);
  if (code != 0 && code != codes::kFileNotFound) SetIoError(code, path, "removing");
  IoCheck();
}
