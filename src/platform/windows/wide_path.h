// Paths as the program holds them (bytes of the system's ANSI code page, as
// typed on the command line and written in the control file) turned into
// the UTF-16 paths of the Windows file services, and back.
#pragma once

#include <cstdint>

namespace platform {

// Room for the longest path the Windows services take without the "\\?\" form.
inline constexpr int32_t kWidePathCapacity = 32768;

/// Converts the NUL-terminated `path` into `wide`; false when it cannot be
/// converted (then `wide` is empty).
bool ToWidePath(const char* path, wchar_t* wide, int32_t capacity);

/// Converts the NUL-terminated `wide` into `path`; returns its length, 0
/// when it does not fit or holds a character the code page cannot show.
int32_t FromWidePath(const wchar_t* wide, char* path, int32_t capacity);

}  // namespace platform
