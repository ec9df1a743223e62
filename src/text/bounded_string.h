// BoundedString: the program's one text type, 0 to 255 one-byte characters,
// with the operations whose cut-at-255 rules the file formats rely on.
#pragma once

#include <cstdint>

inline constexpr int32_t kStringCapacity = 255;

struct BoundedString {
  int32_t length = 0;                        // 0 to kStringCapacity
  unsigned char chars[kStringCapacity] = {};  // only the first `length` count
};

/// The text of a NUL-terminated literal, cut at 255 characters.
BoundedString Text(const char* literal);

/// The first `count` bytes of `bytes` (a negative count counts as 0), cut at 255.
BoundedString TextOfBytes(const unsigned char* bytes, int32_t count);

/// A string of the single character `c`.
BoundedString CharToString(unsigned char c);

/// `a` followed by `b`, cut at 255 characters.
BoundedString operator+(const BoundedString& a, const BoundedString& b);

/// The characters of `s` from `index` (1-based; below 1 counts as 1), at most
/// `count` of them (negative counts as 0); empty when the index lies beyond the end.
BoundedString Substring(const BoundedString& s, int32_t index, int32_t count);

/// The 1-based position of the first `t` in `s`; 0 when `t` is empty, longer
/// than `s` or absent.
int32_t Position(const BoundedString& t, const BoundedString& s);

/// Compares byte by byte as unsigned values, then by length: negative, 0 or positive.
int32_t Compare(const BoundedString& a, const BoundedString& b);

/// True when length and bytes agree; case matters.
bool operator==(const BoundedString& a, const BoundedString& b);

/// `t` inserted into `s` before `index` (below 1 counts as 1, beyond the end
/// appends), the result cut at 255 characters.
BoundedString Insert(const BoundedString& t, const BoundedString& s, int32_t index);

/// `s` without the characters at positions `index` to `index` + `count` - 1
/// that exist; unchanged when `count` is 0 or negative.
BoundedString Delete(const BoundedString& s, int32_t index, int32_t count);

/// The upper-case form of one character: only a to z change. Inline, as the
/// searches that ignore case call it for every byte.
inline unsigned char UpCaseChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

/// Copies `s` into `out` with a closing NUL, for the system's file names. A
/// NUL inside `s` ends the name there, as it would for the system.
void ToSystemName(const BoundedString& s, char (&out)[kStringCapacity + 1]);
