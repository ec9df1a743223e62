// Output into plain character buffers.
#include "stop/char_output.h"

int32_t PutText(char* out, int32_t at, int32_t limit, const char* text) {
  while (*text != '\0' && at < limit) out[at++] = *text++;
  return at;
}

int32_t PutDecimal(char* out, int32_t at, int32_t limit, uint32_t value) {
  char digits[10];  // 4294967295 has ten
  int32_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (count > limit - at) return at;
  while (count > 0) out[at++] = digits[--count];
  return at;
}

int32_t PutHex(char* out, int32_t at, int32_t limit, uint32_t value, int32_t count) {
  if (count < 1 || count > 8 || count > limit - at) return at;
  for (int32_t shift = 4 * (count - 1); shift >= 0; shift -= 4) out[at++] = kHexDigits[(value >> shift) & 0xFu];
  return at;
}
