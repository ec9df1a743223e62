// The file helpers over the platform's file services.
#include "text/file_helpers.h"

#include "platform/file_system.h"
#include "platform/process.h"

namespace {

constexpr unsigned char kSeparator = '/';

// True when `name` matches `pattern`, in which '*' stands for any run of
// characters and '?' for any one character. Iterative, so that no pattern
// can make it recurse deeply.
bool Matches(const BoundedString& pattern, const unsigned char* name, int32_t nameLength) {
  int32_t p = 0;
  int32_t n = 0;
  int32_t starAt = -1;
  int32_t resumeAt = 0;
  while (n < nameLength) {
    // A '*' in the pattern is always the wildcard, also against a '*' in the name.
    if (p < pattern.length && pattern.chars[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (p < pattern.length && (pattern.chars[p] == '?' || pattern.chars[p] == name[n])) {
      ++p;
      ++n;
    } else if (starAt >= 0) {
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.length && pattern.chars[p] == '*') ++p;
  return p == pattern.length;
}

bool HasWildcard(const BoundedString& s) {
  for (int32_t i = 0; i < s.length; ++i) {
    if (s.chars[i] == '*' || s.chars[i] == '?') return true;
  }
  return false;
}

void DeleteOne(const BoundedString& name) {
  char path[kStringCapacity + 1];
  ToSystemName(name, path);
  platform::DeletePath(path);
}

}  // namespace

bool FileExists(const BoundedString& name) {
  char path[kStringCapacity + 1];
  ToSystemName(name, path);
  return platform::PathIsFile(path);
}

BoundedString DirectoryPart(const BoundedString& path) {
  for (int32_t i = path.length; i >= 1; --i) {
    if (path.chars[i - 1] == kSeparator) return Substring(path, 1, i);
  }
  return BoundedString();
}

void DeleteFiles(const BoundedString& pattern) {
  BoundedString directory = DirectoryPart(pattern);
  BoundedString namePattern = Substring(pattern, directory.length + 1, kStringCapacity);
  if (namePattern.length == 0) return;
  if (!HasWildcard(namePattern)) {
    // An exact name: at most one file can match.
    if (FileExists(pattern)) DeleteOne(pattern);
    return;
  }
  char directoryName[kStringCapacity + 1];
  ToSystemName(directory, directoryName);
  platform::DirectoryListing listing;
  if (!platform::OpenDirectory(directoryName, listing)) return;
  char entry[kStringCapacity + 1];
  bool isDirectory = false;
  while (platform::NextDirectoryEntry(listing, entry, sizeof entry, isDirectory)) {
    BoundedString name = Text(entry);
    if (isDirectory || !Matches(namePattern, name.chars, name.length)) continue;
    // A full name that would be cut at 255 characters names another file.
    if (directory.length + name.length > kStringCapacity) continue;
    DeleteOne(directory + name);
  }
  platform::CloseDirectory(listing);
}

BoundedString ProgramDirectory() {
  static bool known = false;
  static BoundedString directory;
  if (!known) {
    char path[4096];
    int32_t length = platform::ProgramFilePath(path, sizeof path);
    // The directory part is taken from the whole path before the cut at 255
    // characters: cutting first would leave an ancestor directory, and the
    // run would use that directory's control file and counter.
    while (length > 0 && path[length - 1] != kSeparator) --length;
    directory = TextOfBytes(reinterpret_cast<unsigned char*>(path), length);
    known = true;
  }
  return directory;
}
