// The bounded wait for a lock on Windows: the lock is tried without waiting
// every 10 ms until it is had or the time runs out.
#include "platform/windows/lock_wait.h"

#include <cstring>

#include "platform/process.h"
#include "platform/run_codes.h"
#include "platform/windows/io_codes.h"

namespace platform {
namespace {

// Windows byte-range locks are mandatory: a lock on a file's bytes would
// stop others from reading it while a run holds it. The lock is taken on
// one byte far beyond the end of the file, which no reader ever reaches;
// every run locks the same byte, so runs still wait for each other.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFFu;

void SayWaiting(const char* shownName) {
  char line[4096 + 96];
  size_t at = 0;
  auto put = [&](const char* text, bool shown) {
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c) {
      if (at >= sizeof line - 4) return;
      if (shown && (*c < 32 || *c == 127)) {
        line[at++] = '^';
        line[at++] = static_cast<char>(*c == 127 ? '?' : *c + 64);
      } else {
        line[at++] = static_cast<char>(*c);
      }
    }
  };
  put("quorviel: ", false);
  put(shownName, true);
  put(": waiting for the lock held by another process", false);
  line[at++] = '\r';
  line[at++] = '\n';
  WriteStandardError(line, static_cast<int32_t>(at));
}

}  // namespace

int32_t WaitForLock(HANDLE file, const char* shownName, LockWait& wait) {
  wait.timedOut = false;
  wait.holder = 0;
  const ULONGLONG start = GetTickCount64();
  const ULONGLONG limit = static_cast<ULONGLONG>(wait.seconds) * 1000u;
  bool told = false;
  for (;;) {
    OVERLAPPED at = {};
    at.Offset = 0;
    at.OffsetHigh = kLockOffsetHigh;
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      return 0;
    }
    DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return LastIoCode();
    const ULONGLONG waited = GetTickCount64() - start;
    if (waited >= limit) {
      wait.timedOut = true;
      return codes::kAccessDenied;
    }
    if (!told && waited >= 1000) {
      SayWaiting(shownName);
      told = true;
    }
    Sleep(10);
  }
}

}  // namespace platform
