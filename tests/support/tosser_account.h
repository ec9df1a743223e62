// The second account that root's tests run against: the tosser's, made for
// the purpose when it is missing.
#pragma once

#include <sys/types.h>

#include <string>

namespace unit {

/// The uid of the account quorviel-tosser, made with useradd when missing
/// (as root only), its group in `gid`; -1 with `why` set when it cannot be
/// had (not root, or no useradd).
uid_t TosserAccount(std::string& why, gid_t* gid = nullptr);

}  // namespace unit
