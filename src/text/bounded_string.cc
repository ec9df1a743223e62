// The BoundedString operations, each cutting its result at the capacity.
#include "text/bounded_string.h"

#include <cstring>

#include "stop/require.h"

namespace {

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

}  // namespace

BoundedString Text(const char* literal) {
  size_t length = std::strlen(literal);
  // The length is compared as size_t before it is narrowed, so that a huge one cannot turn
  // negative.
  return TextOfBytes(reinterpret_cast<const unsigned char*>(literal),
                     length > static_cast<size_t>(kStringCapacity) ? kStringCapacity
                                                                   : static_cast<int32_t>(length));
}

// A negative count is taken as 0, and for 0 the bytes are not read at all.
BoundedString TextOfBytes(const unsigned char* bytes, int32_t count) {
  BoundedString s;
  if (count < 0) count = 0;
  s.length = Min(count, kStringCapacity);
  if (s.length > 0) std::memcpy(s.chars, bytes, static_cast<size_t>(s.length));
  return s;
}

BoundedString CharToString(unsigned char c) {
  BoundedString s;
  s.length = 1;
  s.chars[0] = c;
  return s;
}

// Bytes of `b` beyond the free room are dropped without an error: with 10 places left, a `b` of 25
// adds its first 10. The lengths are checked first because they size the copy.
BoundedString operator+(const BoundedString& a, const BoundedString& b) {
  Require(a.length >= 0 && a.length <= kStringCapacity);
  Require(b.length >= 0 && b.length <= kStringCapacity);
  BoundedString s = a;
  int32_t taken = Min(b.length, kStringCapacity - a.length);
  if (taken > 0) std::memcpy(s.chars + a.length, b.chars, static_cast<size_t>(taken));
  s.length = a.length + taken;
  return s;
}

// Positions count from 1. An index below 1 moves to 1 without shortening the count, unlike in
// Delete: "ABCDE" from -2 for 3 gives "ABC". From 4 for 10 it gives "DE", as only two bytes are
// available.
BoundedString Substring(const BoundedString& s, int32_t index, int32_t count) {
  if (index < 1) index = 1;
  if (count < 0) count = 0;
  if (index > s.length) return BoundedString();
  int32_t available = s.length - index + 1;
  return TextOfBytes(s.chars + (index - 1), Min(count, available));
}

// Returns the first place counted from 1, or 0 when there is none; an empty `t` is never found.
int32_t Position(const BoundedString& t, const BoundedString& s) {
  if (t.length == 0 || t.length > s.length) return 0;
  // Only the places that hold the first character are compared in full.
  const int32_t lastStart = s.length - t.length;
  for (int32_t i = 0; i <= lastStart;) {
    // The search ends at the last start where all of `t` still fits, which keeps the comparison
    // below inside `s`. For "AB" in "AAAB" that is offset 2; offsets 0 and 1 fail and the result
    // is 3.
    const void* first = std::memchr(s.chars + i, t.chars[0], static_cast<size_t>(lastStart - i + 1));
    if (first == nullptr) return 0;
    i = static_cast<int32_t>(static_cast<const unsigned char*>(first) - s.chars);
    if (std::memcmp(s.chars + i + 1, t.chars + 1, static_cast<size_t>(t.length - 1)) == 0) return i + 1;
    ++i;
  }
  return 0;
}

// Orders by unsigned byte values, so bytes from 128 up follow ASCII. When one text begins the
// other, the shorter is less: "AB" comes before "ABC".
int32_t Compare(const BoundedString& a, const BoundedString& b) {
  int32_t shorter = Min(a.length, b.length);
  for (int32_t i = 0; i < shorter; ++i) {
    if (a.chars[i] != b.chars[i]) return a.chars[i] < b.chars[i] ? -1 : 1;
  }
  return a.length == b.length ? 0 : (a.length < b.length ? -1 : 1);
}

bool operator==(const BoundedString& a, const BoundedString& b) { return Compare(a, b) == 0; }

// An index past the end appends: "X" into "ABC" at 2 gives "AXBC", at 9 "ABCX". When the result
// exceeds the capacity, its end is lost.
BoundedString Insert(const BoundedString& t, const BoundedString& s, int32_t index) {
  if (index < 1) index = 1;
  if (index > s.length + 1) index = s.length + 1;
  return Substring(s, 1, index - 1) + t + Substring(s, index, kStringCapacity);
}

BoundedString Delete(const BoundedString& s, int32_t index, int32_t count) {
  if (count <= 0 || index > s.length) return s;
  // Positions below 1 do not exist, so only the part of the range from 1 on removes anything.
  int64_t last = static_cast<int64_t>(index) + count - 1;
  // The end is computed in 64 bits, so a very large count meaning "to the end" cannot overflow.
  // For "ABCDE" with index -1 and count 4 it is 2, so "CDE" remains.
  if (last < 1) return s;
  int32_t first = index < 1 ? 1 : index;
  int32_t end = last > s.length ? s.length : static_cast<int32_t>(last);
  return Substring(s, 1, first - 1) + Substring(s, end + 1, kStringCapacity);
}

// A length out of range stops the run instead of being cut, since a shortened path could name
// another file. A full string still fits, as `out` has one place more for the NUL.
void ToSystemName(const BoundedString& s, char (&out)[kStringCapacity + 1]) {
  Require(s.length >= 0 && s.length <= kStringCapacity);
  std::memcpy(out, s.chars, static_cast<size_t>(s.length));
  out[s.length] = '\0';
}
