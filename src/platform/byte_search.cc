// The portable step of the zero-led pattern search: 32 bytes a step in four
// 64-bit words, a hand-over to memchr where a step holds no zero byte, and a
// plain memchr walk over the last bytes. Both systems build it; the vector
// step of a system hands its last bytes to it.
#include "platform/byte_search.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform {

namespace {

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;

// The high bit of every zero byte of `word`, and of no other byte.
inline uint64_t ZeroBytes(uint64_t word) { return ~(((word & kLow7) + kLow7) | word | kLow7); }

inline bool MatchesAt(const unsigned char* z, uint32_t tail4, unsigned char last) {
  uint32_t word;
  std::memcpy(&word, z + 1, sizeof word);
  return word == tail4 && z[5] == last;
}

}  // namespace

const unsigned char* FindZeroLedPatternPortable(const unsigned char* at, const unsigned char* last,
                                                const unsigned char* pattern) {
  uint32_t tail4;
  std::memcpy(&tail4, pattern + 1, sizeof tail4);
  const unsigned char fifth = pattern[5];
  // Where zero bytes are dense (the message headers) the bytes are gone over
  // 32 a step, in which only zero bytes followed by the pattern's second
  // byte are looked at closer; a step without a zero byte hands over to
  // memchr, which crosses a sparse packet's long texts faster. A
  // little-endian word holds its first byte lowest, which the steps need.
  if constexpr (std::endian::native == std::endian::little) {
    const uint64_t second = kOnes * pattern[1];
    // Each step reads 32 bytes and the byte after them.
    while (last - at >= 32) {
      uint64_t w[4];
      std::memcpy(w, at, sizeof w);
      uint64_t any = ((w[0] - kOnes) & ~w[0]) | ((w[1] - kOnes) & ~w[1]) |
                     ((w[2] - kOnes) & ~w[2]) | ((w[3] - kOnes) & ~w[3]);
      if ((any & ~kLow7) == 0) {
        const void* zero = std::memchr(at + 32, 0, static_cast<size_t>(last - at - 32) + 1);
        if (zero == nullptr) return last + 1;
        at = static_cast<const unsigned char*>(zero);
        continue;
      }
      for (int k = 0; k < 4; ++k) {
        uint64_t zeros = ZeroBytes(w[k]);
        // The byte after each byte of the word: the word moved down one
        // byte, with the next word's first byte on top.
        uint64_t next = (w[k] >> 8) | (static_cast<uint64_t>(at[8 * k + 8]) << 56);
        uint64_t pairs = zeros & ZeroBytes(next ^ second);
        while (pairs != 0) {
          const unsigned char* z = at + 8 * k + (std::countr_zero(pairs) >> 3);
          if (MatchesAt(z, tail4, fifth)) return z;
          pairs &= pairs - 1;
        }
      }
      at += 32;
    }
  }
  // Fewer than 33 starts are left: memchr jumps from one zero byte to the next.
  while (at <= last) {
    const void* zero = std::memchr(at, 0, static_cast<size_t>(last - at) + 1);
    if (zero == nullptr) break;
    at = static_cast<const unsigned char*>(zero);
    if (MatchesAt(at, tail4, fifth)) return at;
    ++at;
  }
  return last + 1;
}

}  // namespace platform
