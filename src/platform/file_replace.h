// Replacing a file by a finished copy in one step, so that a run killed at
// any moment leaves either the old content or the new, never a torn file.
#pragma once

#include <cstdint>

namespace platform {

/// Moves the closed file `from` over `to` in one step.
/// Returns 0 or the program's I/O code; 5 when `to` is a read-only file,
/// which is then left as it was (and `from` removed).
int32_t ReplaceFile(const char* from, const char* to);

}  // namespace platform
