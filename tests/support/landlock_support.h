// Whether this kernel can confine a process with Landlock, for the tests
// that need it to skip with a reason where it cannot.
#pragma once

#include <linux/landlock.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace unit {

/// True when the kernel offers Landlock: listed in
/// /sys/kernel/security/lsm where that can be read, else answered by the
/// system call itself. `why` tells what is missing otherwise.
inline bool LandlockAvailable(std::string& why) {
  std::ifstream lsm("/sys/kernel/security/lsm");
  if (lsm) {
    std::stringstream text;
    text << lsm.rdbuf();
    if (text.str().find("landlock") == std::string::npos) {
      why = "Landlock is not among this kernel's security modules (/sys/kernel/security/lsm)";
      return false;
    }
  }
  if (syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) < 1) {
    why = "this kernel has no Landlock (landlock_create_ruleset fails)";
    return false;
  }
  return true;
}

}  // namespace unit
