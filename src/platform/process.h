// The process around the program: its arguments, its own file, the error
// stream and the exit.
#pragma once

#include <cstdint>

namespace platform {

/// Stores the full path of the running program's own file, NUL-terminated,
/// independent of the current directory. Returns its length (0 when unknown).
int32_t ProgramFilePath(char* buffer, int32_t capacity);

/// Writes `count` bytes to the standard error handle with one system write;
/// the result is not looked at. Safe inside a signal handler.
void WriteStandardError(const char* buffer, int32_t count);

/// Ends the process at once with `code`; nothing else of the program runs.
[[noreturn]] void ExitProcess(int32_t code);

/// True when the process runs with the rights of the system's superuser
/// (the effective user root), which every file is open to.
bool RunsAsSuperuser();

/// The address the running program's executable was loaded at.
uintptr_t ProgramLoadAddress();

/// Turns a code address into the value the error report shows: its offset
/// from the executable's load address, low 32 bits, never 0. Safe inside a
/// signal handler.
inline uint32_t CodeLocation(const void* address) {
  uintptr_t offset = reinterpret_cast<uintptr_t>(address) - ProgramLoadAddress();
  uint32_t location = static_cast<uint32_t>(offset & 0xFFFFFFFFu);
  return location == 0 ? 1u : location;
}

}  // namespace platform

// The process's environment.
namespace platform {

/// Stores the value of the environment variable `name`, NUL-terminated, in
/// `buffer` and returns its length; returns -1 when the variable is not set
/// or its value does not fit in `capacity` bytes with the NUL.
int32_t EnvironmentValue(const char* name, char* buffer, int32_t capacity);

/// A value no one outside the process can foresee, for seeding the hashes
/// of tags that come from other nodes, so that no packet can be made whose
/// tags all fall on one slot. The system's random bytes where it has them,
/// else the time, the process number and where the program was loaded.
uint64_t UnforeseeableValue();

}  // namespace platform
