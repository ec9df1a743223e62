// Filling a buffer of a fixed size from a run of bytes, the buffer written
// out each time it is full: the one way both kinds of buffered file output
// take their bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "stop/require.h"

/// Copies the `count` bytes into `buffer` (`capacity` bytes, the first
/// `used` of them waiting) piece by piece. Whenever the buffer is full it
/// calls `writeOut`, which empties it (sets `used` to 0) and returns false
/// when it failed: then the rest is not buffered, so that no later write-out
/// puts it in the file behind the bytes that were lost.
template <typename WriteOut>
void FillBuffer(unsigned char* buffer, int32_t capacity, int32_t& used, const unsigned char* bytes,
                int32_t count, WriteOut writeOut) {
  while (count > 0) {
    // Broken, the copy would run past the buffer.
    Require(used >= 0 && used < capacity);
    int32_t room = capacity - used;
    int32_t taken = count < room ? count : room;
    std::memcpy(buffer + used, bytes, static_cast<size_t>(taken));
    used += taken;
    bytes += taken;
    count -= taken;
    if (used == capacity && !writeOut()) return;
  }
}
