// The string helpers shared by the control-file reader, the scanner, the
// list and the setup writer: number conversion, case folding, trimming,
// splitting, zero padding and placeholder replacement. None of them fails.
#pragma once

#include <cstdint>

#include "text/bounded_string.h"

/// The value of a hexadecimal digit (0-9, A-F, a-f), or -1 for any other byte.
int32_t HexDigitValue(unsigned char c);

/// Stores in `value` the number the `count` decimal digits of `digits`
/// write and returns true; false, with `value` 0, when there is no digit, a
/// byte that is no digit, or a number past `largest`.
bool TakeDecimal(const unsigned char* digits, int32_t count, uint64_t largest, uint64_t& value);

/// The most characters IntToStr gives: those of -2147483648.
inline constexpr int32_t kIntTextCapacity = 11;

/// The decimal form of `value`, with a minus sign when negative.
BoundedString IntToStr(int32_t value);

/// Puts IntToStr of `value` into `out`, for a caller that builds its text
/// in place; returns its length.
int32_t PutIntText(int32_t value, unsigned char (&out)[kIntTextCapacity]);

/// The length of IntToStr of `value`: its digits, and its minus sign.
int32_t DecimalLength(int32_t value);

/// Stores in `value` the number `text` writes and returns true when it is
/// wholly a decimal or '$'-hexadecimal number after leading blanks, with an
/// optional sign: decimal from -2147483648 to 2147483647, hexadecimal of at
/// most eight significant digits read as 32 bits in two's complement
/// ($FFFFFFFF is -1). Returns false, with `value` 0, for any other text.
bool TakeNumber(const BoundedString& text, int32_t& value);

/// Puts `count` bytes into `out` from `at` on, up to `limit`, each byte
/// below 32 and the byte 127 as '^' and a character (^@ to ^_, ^?), so that
/// no byte of the text can end or move a line; returns the new position.
int32_t PutShown(char* out, int32_t at, int32_t limit, const unsigned char* bytes, int32_t count);

/// A copy of `text` with a to z made upper case.
BoundedString UpperCase(const BoundedString& text);

/// Removes the leading and trailing blanks of `text` in place.
void TrimSpaces(BoundedString& text);

/// Returns the text before the first occurrence of `delimiter`, trimmed, and
/// leaves in `text` the trimmed text after the delimiter's first character
/// (the whole trimmed text when the delimiter is absent or empty).
BoundedString SplitFirstWord(const BoundedString& delimiter, BoundedString& text);

/// `IntToStr` of `value` with '0's in front up to `width` characters; never cut.
BoundedString ZeroPad(int32_t value, uint8_t width);

/// Replaces every occurrence of `search` in `text` (a to z compared without
/// case) by `replacement`, searching again from the start after each one;
/// when `replacement` itself holds `search`, each occurrence of the original
/// text is replaced once, left to right. The result is cut at 255 characters;
/// returns false when a replacement had to be cut, true when none was.
bool ReplaceText(BoundedString& text, const BoundedString& search,
                 const BoundedString& replacement);

/// `a` + `b` in two's-complement arithmetic: past 2147483647 it goes on at -2147483648.
int32_t AddWrapping(int32_t a, int32_t b);
