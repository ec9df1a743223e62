// The string helpers, with every limit and overflow rule written out.
#include "text/string_helpers.h"

#include <cstring>

#include "stop/char_output.h"

namespace {

constexpr unsigned char kBlank = ' ';

// The 1-based position of the first occurrence of `search` in `text` at or
// after `from`, both already upper-cased; 0 when there is none.
int32_t PositionFrom(const BoundedString& search, const BoundedString& text, int32_t from) {
  int32_t found = Position(search, Substring(text, from, kStringCapacity));
  return found == 0 ? 0 : found + from - 1;
}

// `text` with the `removed` characters at `p` replaced by `replacement`;
// clears `whole` when the result had to be cut at 255 characters.
BoundedString ReplaceAt(const BoundedString& text, int32_t p, int32_t removed,
                        const BoundedString& replacement, bool& whole) {
  BoundedString shorter = Delete(text, p, removed);
  if (shorter.length + replacement.length > kStringCapacity) whole = false;
  return Insert(replacement, shorter, p);
}


// The index of the first occurrence of the `n` upper-cased bytes `search`
// in the `length` bytes of `text`, ignoring the case of a to z; -1 when there is none.
int32_t FindFolded(const unsigned char* text, int32_t length, const unsigned char* search,
                   int32_t n) {
  if (n <= 0 || n > length) return -1;
  const unsigned char first = search[0];
  // A first character that is no letter has one form, so memchr finds its places.
  const bool letter = first >= 'A' && first <= 'Z';
  const int32_t lastStart = length - n;
  for (int32_t i = 0; i <= lastStart; ++i) {
    if (!letter) {
      const void* at = std::memchr(text + i, first, static_cast<size_t>(lastStart - i + 1));
      if (at == nullptr) return -1;
      i = static_cast<int32_t>(static_cast<const unsigned char*>(at) - text);
    } else if (UpCaseChar(text[i]) != first) {
      continue;
    }
    int32_t k = 1;
    while (k < n && UpCaseChar(text[i + k]) == search[k]) ++k;
    if (k == n) return i;
  }
  return -1;
}

// The specified loop's result built in one pass over `text`, for a
// replacement that holds no occurrence: each occurrence, from the left, is
// replaced and the text after it searched next, with the cut at 255 kept
// as the loop makes it. That equals the loop's result as long as no
// occurrence starts within the text just inserted or in the n - 1 bytes in
// front of it; when one does, false is returned and `text` and `whole` are
// left alone. Otherwise `whole` is cleared when a replacement was cut.
bool ReplaceInOnePass(BoundedString& text, const BoundedString& upperSearch,
                      const BoundedString& replacement, bool& whole) {
  bool cut = false;
  const int32_t n = upperSearch.length;
  const int32_t r = replacement.length;
  unsigned char out[kStringCapacity];
  int32_t k = 0;  // bytes of `out`
  int32_t i = 0;  // the next byte of `text` to take
  // The loop's text is `out` then text[i, limit): what lies beyond was cut.
  int32_t limit = text.length;
  for (;;) {
    int32_t found = FindFolded(text.chars + i, limit - i, upperSearch.chars, n);
    if (found < 0) break;
    int32_t p = i + found;
    std::memcpy(out + k, text.chars + i, static_cast<size_t>(p - i));
    k += p - i;
    i = p + n;
    int32_t inserted = r < kStringCapacity - k ? r : kStringCapacity - k;
    if (inserted < r) cut = true;
    std::memcpy(out + k, replacement.chars, static_cast<size_t>(inserted));
    int32_t at = k;
    k += inserted;
    if (limit - i > kStringCapacity - k) {
      limit = i + (kStringCapacity - k);
      cut = true;
    }
    // The bytes an occurrence starting in the inserted text or just in
    // front of it would cover: n - 1 before it, it, n - 1 of the rest.
    unsigned char window[3 * kStringCapacity];
    int32_t from = at - (n - 1) > 0 ? at - (n - 1) : 0;
    int32_t w = k - from;
    std::memcpy(window, out + from, static_cast<size_t>(w));
    int32_t after = limit - i < n - 1 ? limit - i : n - 1;
    std::memcpy(window + w, text.chars + i, static_cast<size_t>(after));
    if (FindFolded(window, w + after, upperSearch.chars, n) >= 0) return false;
  }
  std::memcpy(out + k, text.chars + i, static_cast<size_t>(limit - i));
  k += limit - i;
  text.length = k;
  std::memcpy(text.chars, out, static_cast<size_t>(k));
  if (cut) whole = false;
  return true;
}

}  // namespace

int32_t HexDigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool TakeDecimal(const unsigned char* digits, int32_t count, uint64_t largest, uint64_t& value) {
  value = 0;
  if (count <= 0) return false;
  for (int32_t i = 0; i < count; ++i) {
    unsigned char c = digits[i];
    if (c < '0' || c > '9') {
      value = 0;
      return false;
    }
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Checked before the digit is taken in, so that value * 10 + digit never
    // passes the largest number and the arithmetic cannot wrap.
    if (value > (largest - digit) / 10 || digit > largest) {
      value = 0;
      return false;
    }
    value = value * 10 + digit;
  }
  return true;
}

int32_t PutIntText(int32_t value, unsigned char (&out)[kIntTextCapacity]) {
  char* text = reinterpret_cast<char*>(out);
  int32_t count = 0;
  if (value < 0) text[count++] = '-';
  // The magnitude as an unsigned value, so that -2147483648 needs no negation.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  return PutDecimal(text, count, kIntTextCapacity, magnitude);
}

BoundedString IntToStr(int32_t value) {
  unsigned char text[kIntTextCapacity];
  int32_t count = PutIntText(value, text);
  return TextOfBytes(text, count);
}

int32_t DecimalLength(int32_t value) {
  int32_t length = value < 0 ? 2 : 1;
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  while (magnitude >= 10) {
    magnitude /= 10;
    ++length;
  }
  return length;
}

bool TakeNumber(const BoundedString& text, int32_t& value) {
  value = 0;
  int32_t i = 0;
  while (i < text.length && text.chars[i] == kBlank) ++i;
  if (i == text.length) return false;
  bool negative = false;
  if (text.chars[i] == '+' || text.chars[i] == '-') {
    negative = text.chars[i] == '-';
    ++i;
    if (i == text.length) return false;
  }
  uint32_t magnitude = 0;
  if (text.chars[i] == '$') {
    ++i;
    if (i == text.length) return false;
    for (; i < text.length; ++i) {
      int32_t digit = HexDigitValue(text.chars[i]);
      if (digit < 0) return false;
      if ((magnitude & 0xF0000000u) != 0) return false;  // a fifth nibble would be lost
      magnitude = (magnitude << 4) | static_cast<uint32_t>(digit);
    }
  } else {
    // A negative number may reach 2147483648, a positive one 2147483647.
    uint64_t decimal = 0;
    if (!TakeDecimal(text.chars + i, text.length - i, uint64_t{INT32_MAX} + (negative ? 1u : 0u),
                     decimal)) {
      return false;
    }
    magnitude = static_cast<uint32_t>(decimal);
  }
  if (negative) magnitude = 0u - magnitude;
  value = static_cast<int32_t>(magnitude);  // two's complement: $FFFFFFFF is -1
  return true;
}

int32_t PutShown(char* out, int32_t at, int32_t limit, const unsigned char* bytes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    unsigned char c = bytes[i];
    if (c >= 32 && c != 127) {
      if (at >= limit) return at;
      out[at++] = static_cast<char>(c);
      continue;
    }
    if (at + 2 > limit) return at;
    out[at++] = '^';
    out[at++] = c == 127 ? '?' : static_cast<char>(c + 64);
  }
  return at;
}

BoundedString UpperCase(const BoundedString& text) {
  BoundedString upper = text;
  for (int32_t i = 0; i < upper.length; ++i) upper.chars[i] = UpCaseChar(upper.chars[i]);
  return upper;
}

void TrimSpaces(BoundedString& text) {
  int32_t first = 0;
  while (first < text.length && text.chars[first] == kBlank) ++first;
  int32_t last = text.length;
  while (last > first && text.chars[last - 1] == kBlank) --last;
  if (first == 0 && last == text.length) return;
  text = Substring(text, first + 1, last - first);
}

BoundedString SplitFirstWord(const BoundedString& delimiter, BoundedString& text) {
  int32_t p = Position(delimiter, text);
  BoundedString rest = p == 0 ? text : Substring(text, p + 1, kStringCapacity);
  BoundedString word = p <= 1 ? BoundedString() : Substring(text, 1, p - 1);
  TrimSpaces(rest);
  text = rest;
  TrimSpaces(word);
  return word;
}

BoundedString ZeroPad(int32_t value, uint8_t width) {
  BoundedString s = IntToStr(value);
  while (s.length < width) s = CharToString('0') + s;
  return s;
}

bool ReplaceText(BoundedString& text, const BoundedString& search,
                 const BoundedString& replacement) {
  if (search.length == 0) return true;
  // Upper-cased as UpperCase does it, without copying the unused rest.
  BoundedString upperSearch;
  upperSearch.length = search.length;
  for (int32_t i = 0; i < search.length; ++i) upperSearch.chars[i] = UpCaseChar(search.chars[i]);
  bool whole = true;
  if (FindFolded(replacement.chars, replacement.length, upperSearch.chars, upperSearch.length) >= 0) {
    // Searching again from the start would find the inserted text and might
    // never end, so each occurrence is replaced once and the search goes on
    // behind the text just inserted.
    int32_t from = 1;
    for (;;) {
      int32_t p = PositionFrom(upperSearch, UpperCase(text), from);
      if (p == 0) return whole;
      text = ReplaceAt(text, p, search.length, replacement, whole);
      from = p + replacement.length;
      if (from > text.length) return whole;
    }
  }
  if (ReplaceInOnePass(text, upperSearch, replacement, whole)) return whole;
  // The replacement holds no occurrence, so an inserted replacement can only
  // take part in a new occurrence together with the text around it. When the
  // replacement is shorter than the search text every pass shortens the
  // text, so at most 255 passes run. Otherwise the passes move text about:
  // an exhaustive search over every search text, replacement and text on two
  // and three letters (lengths up to 4, 8 and 16, with the cut) found no
  // cycle, and the longest chain was the swap of 'BA' into 'AB', which sorts
  // the text in about (length / 2)^2 passes, some 16,000 at 255 characters.
  // The pass count is bounded all the same, far above that, so the loop ends
  // for every input.
  constexpr int32_t kMaxPasses = 1 << 20;
  for (int32_t pass = 0; pass < kMaxPasses; ++pass) {
    int32_t p = Position(upperSearch, UpperCase(text));
    if (p == 0) return whole;
    text = ReplaceAt(text, p, search.length, replacement, whole);
  }
  return whole;
}

int32_t AddWrapping(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
