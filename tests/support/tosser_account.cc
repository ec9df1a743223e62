// The tosser's account for root's tests.
#include "support/tosser_account.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace unit {

// Looks the account up first and takes the lock only when it is missing, so the usual call needs
// no lock. `why` is written only on failure, `gid` only on success.
uid_t TosserAccount(std::string& why, gid_t* gid) {
  constexpr const char* kName = "quorviel-tosser";
  if (geteuid() != 0) {
    why = "the tosser's account is made and used by root only";
    return static_cast<uid_t>(-1);
  }
  // getpwnam's result lies in storage that a later call may overwrite, so the ids are copied out
  // at once.
  auto found = [gid](struct passwd* p) {
    if (gid != nullptr) *gid = p->pw_gid;
    return p->pw_uid;
  };
  if (struct passwd* p = getpwnam(kName)) return found(p);
  // Test processes run side by side: one of them adds the account.
  int lock = open("/tmp/quorviel-tosser-account.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock >= 0) flock(lock, LOCK_EX);
  // Looked up again under the lock, because another process may have added the account during the
  // wait.
  if (getpwnam(kName) == nullptr) {
    int status = std::system(
        "useradd --system --no-create-home --shell /usr/sbin/nologin quorviel-tosser "
        ">/dev/null 2>&1");
    (void)status;
  }
  if (lock >= 0) close(lock);
  // This lookup, not useradd's exit status, decides the outcome.
  if (struct passwd* p = getpwnam(kName)) return found(p);
  why = "useradd could not make the account quorviel-tosser";
  return static_cast<uid_t>(-1);
}

}  // namespace unit
