// The bounded wait for an flock lock on Linux: the lock is tried without
// blocking every 10 ms until it is had or the time runs out, so that no
// other account holding it can keep the run waiting for ever, and no signal
// or timer of the process's own is needed.
#include "platform/linux/lock_wait.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/linux/io_codes.h"
#include "platform/process.h"
#include "platform/run_codes.h"

namespace platform {
namespace {

int64_t MonotonicMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Writes "quorviel: NAME: waiting for the lock held by ..." once, its
// control bytes shown as ^X so that a name cannot forge a line.
void SayWaiting(const char* shownName, int32_t holder) {
  char line[4096 + 128];
  size_t at = 0;
  auto put = [&](char c) {
    if (at < sizeof line - 2) line[at++] = c;
  };
  for (const char* c = "quorviel: "; *c != '\0'; ++c) put(*c);
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(shownName); *c != 0; ++c) {
    if (*c < 32 || *c == 127) {
      put('^');
      put(static_cast<char>(*c == 127 ? '?' : *c + 64));
    } else {
      put(static_cast<char>(*c));
    }
  }
  char tail[96];
  if (holder > 0) {
    std::snprintf(tail, sizeof tail, ": waiting for the lock held by process %" PRId32, holder);
  } else {
    std::snprintf(tail, sizeof tail, ": waiting for the lock held by another process");
  }
  for (const char* c = tail; *c != '\0'; ++c) put(*c);
  line[at++] = '\r';
  line[at++] = '\n';
  WriteStandardError(line, static_cast<int32_t>(at));
}

}  // namespace

int32_t LockHolderOf(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return 0;
  FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return 0;
  // Each line: "N: FLOCK  ADVISORY  WRITE PID MAJOR:MINOR:INODE START END",
  // the major and minor in hex; a waiter's line has "->" after the number.
  char line[256];
  int32_t holder = 0;
  while (holder == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
    if (std::strstr(line, "->") != nullptr) continue;
    char kind[16];
    char mode[16];
    char access[16];
    long pid = 0;
    unsigned int devMajor = 0;
    unsigned int devMinor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%llu", kind, mode, access, &pid, &devMajor,
                    &devMinor, &inode) != 7) {
      continue;
    }
    if (devMajor == major(info.st_dev) && devMinor == minor(info.st_dev) &&
        inode == static_cast<unsigned long long>(info.st_ino) && pid > 0 && pid != getpid() &&
        pid <= INT32_MAX) {
      holder = static_cast<int32_t>(pid);
    }
  }
  std::fclose(locks);
  return holder;
}

int32_t WaitForLock(int fd, const char* shownName, LockWait& wait) {
  wait.timedOut = false;
  wait.holder = 0;
  const int64_t start = MonotonicMilliseconds();
  const int64_t limit = static_cast<int64_t>(wait.seconds) * 1000;
  bool told = false;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return IoCodeOfSystemError(errno);
    const int64_t waited = MonotonicMilliseconds() - start;
    if (waited >= limit) {
      wait.timedOut = true;
      wait.holder = LockHolderOf(fd);
      return codes::kAccessDenied;
    }
    if (!told && waited >= 1000) {
      SayWaiting(shownName, LockHolderOf(fd));
      told = true;
    }
    struct timespec step = {0, 10 * 1000 * 1000};
    nanosleep(&step, nullptr);
  }
}

}  // namespace platform
