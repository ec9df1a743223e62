// Files by name over the platform's file services, with the kept files' rule.
#include "lines/named_files.h"

#include "lines/kept_names.h"
#include "stop/io_error.h"

bool FileExists(const BoundedString& name) {
  char path[kStringCapacity + 1];
  ToSystemName(name, path);
  platform::PathKind kind = platform::PathKind::kNothing;
  int32_t code = platform::LookUpPath(path, kind);
  if (code != 0) {
    SetIoError(code, name, "looking up");
    IoCheck();
  }
  return kind == platform::PathKind::kFile;
}

BoundedString DirectoryPart(const BoundedString& path) {
  // Here i is also the length kept: "ab/c" stops at i = 3 and gives "ab/".
  for (int32_t i = path.length; i >= 1; --i) {
    if (platform::IsPathSeparator(path.chars[i - 1])) return Substring(path, 1, i);
  }
  return BoundedString();
}

int32_t OpenByName(const BoundedString& name, platform::FileAccess access, int32_t& handle,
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

int32_t OpenByNameNoting(const BoundedString& name, platform::FileAccess access, int32_t& handle) {
  const char* refusal = nullptr;
  int32_t code = OpenByName(name, access, handle, &refusal);
  if (code != 0) {
    handle = -1;
    SetOpenFailure(code, name, OpeningOperation(access), refusal);
  }
  return code;
}

int32_t OpenByNameOrStop(const BoundedString& name, platform::FileAccess access) {
  int32_t handle = -1;
  OpenByNameNoting(name, access, handle);
  IoCheck();
  return handle;
}
