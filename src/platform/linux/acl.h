// POSIX ACLs on Linux, read from their extended attributes
// (system.posix_acl_access and system.posix_acl_default) without libacl.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

/// True when the ACL in `bytes` (the value of a system.posix_acl_*
/// attribute: a 4-byte version 2, then 8-byte entries of a 16-bit tag, a
/// 16-bit permission and a 32-bit id, little-endian) lets an account other
/// than `self` write: a named user other than `self`, the owning group, a
/// named group or others with the write bit, a group-class entry only where
/// the mask, when there is one, has it too. An ACL that does not read as
/// one counts as letting others write.
bool AclLetsOthersWrite(const unsigned char* bytes, size_t count, uint32_t self);

// Where an ACL is read from: a path (following a link) or an open file.
struct AclSource {
  const char* path = nullptr;  // used when `fd` is -1
  int fd = -1;
};

/// True when the ACL `name` (the access or the default one) of `source`
/// lets an account other than `self` write. A file without that ACL, on a
/// file system without ACLs, or gone, has none to let; one that cannot be
/// read counts as letting.
bool AclOfLetsOthersWrite(const AclSource& source, const char* name, uint32_t self);

inline constexpr const char* kAccessAcl = "system.posix_acl_access";
inline constexpr const char* kDefaultAcl = "system.posix_acl_default";

}  // namespace platform
