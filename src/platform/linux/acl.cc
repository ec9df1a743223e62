// POSIX ACLs on Linux, parsed from the kernel's binary form of their
// extended attributes.
#include "platform/linux/acl.h"

#include <sys/xattr.h>

#include <cerrno>

namespace platform {
namespace {

// The tags and the write bit of the kernel's ACL entries.
constexpr uint16_t kUserObject = 0x01;
constexpr uint16_t kUser = 0x02;
constexpr uint16_t kGroupObject = 0x04;
constexpr uint16_t kGroup = 0x08;
constexpr uint16_t kMask = 0x10;
constexpr uint16_t kOther = 0x20;
constexpr uint16_t kWrite = 0x02;
constexpr uint32_t kVersion = 2;
constexpr size_t kHeaderSize = 4;
constexpr size_t kEntrySize = 8;

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

bool AclLetsOthersWrite(const unsigned char* bytes, size_t count, uint32_t self) {
  if (count < kHeaderSize || (count - kHeaderSize) % kEntrySize != 0 ||
      Le32(bytes) != kVersion) {
    return true;
  }
  bool maskWrites = true;  // without a mask the group class is not limited
  bool groupClassWrites = false;
  bool otherWrites = false;
  for (size_t at = kHeaderSize; at < count; at += kEntrySize) {
    const uint16_t tag = Le16(bytes + at);
    const bool writes = (Le16(bytes + at + 2) & kWrite) != 0;
    const uint32_t id = Le32(bytes + at + 4);
    switch (tag) {
      case kUserObject: break;  // the owner, whom the caller judges by itself
      case kUser:
        if (writes && id != self) groupClassWrites = true;
        break;
      case kGroupObject:
      case kGroup:
        if (writes) groupClassWrites = true;
        break;
      case kMask: maskWrites = writes; break;
      case kOther: otherWrites = writes; break;
      default: return true;
    }
  }
  return otherWrites || (groupClassWrites && maskWrites);
}

bool AclOfLetsOthersWrite(const AclSource& source, const char* name, uint32_t self) {
  // Room for far more entries than a file system keeps.
  unsigned char bytes[8192];
  ssize_t got = source.fd >= 0 ? fgetxattr(source.fd, name, bytes, sizeof bytes)
                               : getxattr(source.path, name, bytes, sizeof bytes);
  // A file gone meanwhile has no ACL left to let anyone write.
  if (got < 0) return !(errno == ENODATA || errno == ENOTSUP || errno == ENOENT);
  if (got == 0) return false;
  return AclLetsOthersWrite(bytes, static_cast<size_t>(got), self);
}

}  // namespace platform
