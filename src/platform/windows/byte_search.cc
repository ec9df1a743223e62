// The zero-led pattern search on Windows: the portable step alone. The
// compiler does not align the stack to 32 bytes there, so a function that
// keeps 256-bit values on its stack may fault; the portable step needs none.
#include "platform/byte_search.h"

namespace platform {

const unsigned char* FindZeroLedPattern(const unsigned char* at, const unsigned char* last,
                                        const unsigned char* pattern) {
  return FindZeroLedPatternPortable(at, last, pattern);
}

bool TakesVectorByteSearch() { return false; }

void UsePortableByteSearch(bool) {}

}  // namespace platform
