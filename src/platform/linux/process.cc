// The process services on Linux.
#include "platform/process.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

// The first byte of the executable's image, placed by the linker; code
// addresses are shown relative to it so that they can be looked up in the
// binary whatever address it was loaded at.
extern "C" const char __executable_start;

namespace platform {

int32_t ProgramFilePath(char* buffer, int32_t capacity) {
  if (capacity <= 0) return 0;
  ssize_t n = readlink("/proc/self/exe", buffer, static_cast<size_t>(capacity - 1));
  if (n < 0) n = 0;
  buffer[n] = '\0';
  return static_cast<int32_t>(n);
}

void WriteStandardError(const char* buffer, int32_t count) {
  ssize_t ignored = write(2, buffer, static_cast<size_t>(count));
  (void)ignored;
}

void ExitProcess(int32_t code) { _exit(code); }

bool RunsAsSuperuser() { return geteuid() == 0; }

uintptr_t ProgramLoadAddress() { return reinterpret_cast<uintptr_t>(&__executable_start); }

}  // namespace platform

namespace platform {

int32_t EnvironmentValue(const char* name, char* buffer, int32_t capacity) {
  const char* value = std::getenv(name);
  if (value == nullptr || capacity <= 0) return -1;
  size_t length = std::strlen(value);
  if (length >= static_cast<size_t>(capacity)) return -1;
  std::memcpy(buffer, value, length + 1);
  return static_cast<int32_t>(length);
}

uint64_t UnforeseeableValue() {
  uint64_t value = 0;
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) return value;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (static_cast<uint64_t>(now.tv_nsec) << 32) ^ static_cast<uint64_t>(now.tv_sec) ^
         (static_cast<uint64_t>(getpid()) << 16) ^ ProgramLoadAddress();
}

}  // namespace platform
