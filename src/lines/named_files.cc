// Files by name over the platform's file services, and the registered opener.
#include "lines/named_files.h"

#include "stop/io_error.h"

namespace {

FileOpener gOpener = nullptr;

}  // namespace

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
  for (int32_t i = path.length; i >= 1; --i) {
    if (platform::IsPathSeparator(path.chars[i - 1])) return Substring(path, 1, i);
  }
  return BoundedString();
}

void SetFileOpener(FileOpener opener) { gOpener = opener; }

int32_t OpenByName(const BoundedString& name, platform::FileAccess access, int32_t& handle,
                   const char** refusal) {
  if (gOpener != nullptr) return gOpener(name, access, handle, refusal);
  if (refusal != nullptr) *refusal = nullptr;
  char path[kStringCapacity + 1];
  ToSystemName(name, path);
  return platform::OpenFile(path, access, handle);
}
