// A second process that holds a lock for a test: it opens a file or a
// directory (as another account when asked), takes flock's exclusive lock
// on it, says so through a pipe, and keeps it until it is released, so
// that a test waits for the lock's readiness, never for a fixed time.
#pragma once

#include <sys/types.h>

#include <string>

namespace unit {

class LockHolder {
 public:
  /// Starts the holder of `path`, as the account `uid` (with its group
  /// `gid`) unless that is -1, and waits until it holds the lock or failed
  /// to: `holding()` then tells, and `failure()` the reason.
  explicit LockHolder(const std::string& path, uid_t uid = static_cast<uid_t>(-1),
                      gid_t gid = static_cast<gid_t>(-1));
  /// Releases the lock and waits for the holder to end.
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool holding() const { return holding_; }
  const std::string& failure() const { return failure_; }
  pid_t pid() const { return pid_; }
  /// Releases the lock at once and waits for the holder to end.
  void Release();

 private:
  pid_t pid_ = -1;
  int release_ = -1;  // the pipe end whose close lets the holder go
  bool holding_ = false;
  std::string failure_;
};

}  // namespace unit
