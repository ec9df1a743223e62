// Output into plain character buffers: a NUL-terminated text and the digits
// of a number put at a position, with no allocation, so that the fault
// path's report can use them as well as every layer above.
#pragma once

#include <cstdint>

/// The digits of hexadecimal output, upper case.
inline constexpr char kHexDigits[] = "0123456789ABCDEF";

/// Puts the characters of `text` (NUL-terminated) into `out` from `at` on,
/// as many as fit before `limit`; returns the new position.
int32_t PutText(char* out, int32_t at, int32_t limit, const char* text);

/// Puts the decimal digits of `value` (as few as it needs) into `out` from
/// `at` on; returns the new position, or `at` with nothing put when they do
/// not fit before `limit`.
int32_t PutDecimal(char* out, int32_t at, int32_t limit, uint32_t value);

/// Puts the lowest `count` (1 to 8) hexadecimal digits of `value`, upper
/// case and leading zeros included, into `out` from `at` on; returns the new
/// position, or `at` with nothing put when they do not fit before `limit`.
int32_t PutHex(char* out, int32_t at, int32_t limit, uint32_t value, int32_t count);
