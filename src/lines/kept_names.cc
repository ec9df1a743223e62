// The table of the kept files' names and the reasons a kept file is refused.
#include "lines/kept_names.h"

#include <cstring>

#include "lines/node_directory.h"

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
