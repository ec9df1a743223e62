// The lock-holding second process of the lock tests.
#include "support/lock_holder.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace unit {

// The constructor forks a child that takes the lock and reports over the `ready` pipe, then sleeps
// on the `release` pipe until its other end closes. O_CLOEXEC keeps a program started later by
// exec from inheriting these ends, as a stray copy of `release[1]` would keep the holder alive.
LockHolder::LockHolder(const std::string& path, uid_t uid, gid_t gid) {
  int ready[2];
  int release[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    failure_ = "pipe failed";
    return;
  }
  if (pipe2(release, O_CLOEXEC) != 0) {
    close(ready[0]);
    close(ready[1]);
    failure_ = "pipe failed";
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    close(release[1]);
    int error = 0;
    // The groups go first: once setuid has dropped root, they could no longer be changed.
    if (uid != static_cast<uid_t>(-1) &&
        (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) {
      error = errno;
    }
    int fd = error != 0 ? -1 : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (error == 0 && fd < 0) error = errno;
    // LOCK_NB makes a lock held elsewhere a reported error; a blocking call would leave the
    // constructor waiting in its read.
    if (error == 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) error = errno;
    // The first byte says whether the lock is held; errno follows.
    unsigned char answer[2] = {static_cast<unsigned char>(error == 0 ? 1 : 0),
                               static_cast<unsigned char>(error & 0xFF)};
    if (write(ready[1], answer, sizeof answer) != sizeof answer) _exit(1);
    char byte;
    // Held until the test closes its end of the pipe (or ends).
    while (read(release[0], &byte, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  // With this copy closed, a child that dies before answering gives end of file here, not an
  // endless wait.
  close(ready[1]);
  close(release[0]);
  release_ = release[1];
  if (pid_ < 0) {
    close(ready[0]);
    failure_ = "fork failed";
    return;
  }
  unsigned char answer[2] = {0, 0};
  ssize_t got;
  do {
    got = read(ready[0], answer, sizeof answer);
  } while (got < 0 && errno == EINTR);
  close(ready[0]);
  holding_ = got == 2 && answer[0] == 1;
  if (!holding_) failure_ = got == 2 ? std::strerror(answer[1]) : "the holder ended early";
}

// The pipe end must close before the wait, since the child ends only on that end of file. The
// members are reset so that the destructor may follow an explicit call.
void LockHolder::Release() {
  if (release_ >= 0) close(release_);
  release_ = -1;
  if (pid_ > 0) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
  holding_ = false;
}

LockHolder::~LockHolder() { Release(); }

}  // namespace unit
