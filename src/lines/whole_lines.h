// Keeping a file that only this program writes made of whole lines: a line
// cut short by a failed write or a killed run is taken off again.
#pragma once

#include <cstdint>

#include "text/bounded_string.h"

/// Truncates the file at `path` to `size` bytes. Leaves the code pending when
/// the file cannot be opened or truncated.
void TruncateFileTo(const BoundedString& path, int64_t size);

/// When the file at `path` is not empty and does not end with CR LF,
/// truncates it to the end of its last CR LF (or to nothing), taking off a
/// line whose write was cut short. Leaves the code pending when it cannot, and 75
/// (kValueTooLarge) for a file past 2147483647 bytes, which no line file
/// reads and which is left as it is.
void TakeOffUnfinishedLastLine(const BoundedString& path);
