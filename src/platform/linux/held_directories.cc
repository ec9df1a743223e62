// The held directories on Linux: each opened once with O_DIRECTORY (and
// O_NOFOLLOW when asked), kept open to the process's end, and found again by
// the text of the path that named it.
#include "platform/held_directory.h"
#include "platform/linux/held_directories.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/linux/acl.h"
#include "platform/linux/io_codes.h"

namespace platform {
namespace {

// The node directory, the setup files' two and the log's: a few more for
// room, none of them ever given up.
constexpr int kMostHeld = 8;
constexpr size_t kLongestText = 4096;

struct HeldDirectory {
  char text[kLongestText];  // the path as written, without its trailing '/'
  size_t length;
  int fd;
};

HeldDirectory gHeld[kMostHeld];
int gHeldCount = 0;

// The length of `path`'s first `length` bytes once trailing '/' are dropped
// (the root keeps its one); "" and "." both stand for the current directory.
size_t TrimmedLength(const char* path, size_t length) {
  while (length > 1 && path[length - 1] == '/') --length;
  return length;
}

bool IsCurrentDirectory(const char* text, size_t length) {
  return length == 0 || (length == 1 && text[0] == '.');
}

int FindHeld(const char* text, size_t length) {
  length = TrimmedLength(text, length);
  const bool current = IsCurrentDirectory(text, length);
  for (int i = 0; i < gHeldCount; ++i) {
    const HeldDirectory& held = gHeld[i];
    if (current ? IsCurrentDirectory(held.text, held.length)
                : held.length == length && std::memcmp(held.text, text, length) == 0) {
      return i;
    }
  }
  return -1;
}

}  // namespace

AtPath ResolveHeld(const char* path) {
  AtPath at{AT_FDCWD, path};
  if (gHeldCount == 0) return at;
  const char* slash = std::strrchr(path, '/');
  const char* name = slash == nullptr ? path : slash + 1;
  if (*name == '\0') return at;
  // The root's own files keep their '/' as the directory part.
  size_t length = slash == nullptr ? 0 : slash == path ? 1 : static_cast<size_t>(slash - path);
  int i = FindHeld(path, length);
  if (i >= 0) at = AtPath{gHeld[i].fd, name};
  return at;
}

int HeldHandleOf(const char* path) {
  int i = FindHeld(path, std::strlen(path));
  return i < 0 ? -1 : gHeld[i].fd;
}

const char* ThroughHeld(const AtPath& at, char* out, int capacity) {
  if (at.directory == AT_FDCWD) return at.name;
  int length = std::snprintf(out, static_cast<size_t>(capacity), "/proc/self/fd/%d/%s", at.directory,
                             at.name);
  struct stat info;
  // Without /proc the name is the only way left.
  if (length < 0 || length >= capacity || stat("/proc/self/fd", &info) != 0) return at.name;
  return out;
}

int32_t HoldDirectory(const char* path, bool followLink, HoldRefusal& refusal) {
  refusal = HoldRefusal::kNone;
  size_t length = TrimmedLength(path, std::strlen(path));
  if (length >= kLongestText) return IoCodeOfSystemError(ENAMETOOLONG);
  if (FindHeld(path, length) >= 0) return 0;
  if (gHeldCount == kMostHeld) return IoCodeOfSystemError(EMFILE);
  char name[kLongestText];
  std::memcpy(name, path, length);
  name[length] = '\0';
  if (length == 0) std::strcpy(name, ".");
  // Read access where it is given, so that the handle can also be synced,
  // locked and have its ACLs read; a directory that may only be passed
  // through is held as a path handle.
  const int flags = O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
  int fd;
  do {
    fd = open(name, O_RDONLY | flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == EACCES) fd = open(name, O_PATH | flags);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) {
      refusal = HoldRefusal::kMissing;
      return 0;
    }
    if (error == ELOOP || error == ENOTDIR) {
      struct stat info;
      const bool there = lstat(name, &info) == 0;
      if (there && S_ISLNK(info.st_mode) && !followLink) {
        refusal = HoldRefusal::kSymbolicLink;
        return 0;
      }
      // A loop of links; otherwise a file, or a directory above missing.
      if (error == ELOOP) return IoCodeOfSystemError(error);
      refusal = there ? HoldRefusal::kNotDirectory : HoldRefusal::kMissing;
      return 0;
    }
    return IoCodeOfSystemError(error);
  }
  HeldDirectory& held = gHeld[gHeldCount++];
  std::memcpy(held.text, path, length);
  held.text[length] = '\0';
  held.length = length;
  held.fd = fd;
  return 0;
}

}  // namespace platform
