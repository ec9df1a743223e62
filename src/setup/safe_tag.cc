// The unsafe-tag rule: a tag that is empty, could point a path elsewhere,
// add words or lines to a setup file, or lose part of its entry to the cut
// at 255 characters gets no entry.
#include "setup/safe_tag.h"

#include "text/string_helpers.h"

namespace {

// "ECHO ", "PROTECT " and "   NAME    ": the fixed heads of the entry's
// lines that are built as one string and so cut at 255 characters.
constexpr int32_t kEchoHead = 5;
constexpr int32_t kProtectHead = 8;
constexpr int32_t kNameHead = 11;

bool HoldsOnlySafeBytes(const BoundedString& tag) {
  for (int32_t i = 0; i < tag.length; ++i) {
    unsigned char c = tag.chars[i];
    if (c < 33 || c == 127 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?')
      return false;
  }
  return true;
}

// True when `head` characters and `text` fit in one string.
bool Fits(int32_t head, const BoundedString& text) { return text.length <= kStringCapacity - head; }

// `text` with `search` at `position` (from 1) replaced by `replacement`;
// the caller has made sure that the result fits.
BoundedString ReplacedAt(const BoundedString& text, int32_t position, int32_t count,
                         const BoundedString& replacement) {
  return Substring(text, 1, position - 1) + replacement +
         Substring(text, position + count, kStringCapacity);
}

// The position (from 1) of `search` in `text` at or after `from`; 0 when absent.
int32_t PositionFrom(const BoundedString& search, const BoundedString& text, int32_t from) {
  int32_t p = Position(search, Substring(text, from, kStringCapacity));
  return p == 0 ? 0 : p + from - 1;
}

// Fills `text` step by step exactly as ReplaceText does, but returns false
// at the first step whose result would be cut at 255 characters, where
// ReplaceText would cut it and go on.
bool FilledWithoutCut(BoundedString& text, const BoundedString& search,
                      const BoundedString& replacement) {
  BoundedString upperSearch = UpperCase(search);
  if (upperSearch.length == 0) return true;
  const int32_t growth = replacement.length - search.length;
  if (Position(upperSearch, UpperCase(replacement)) != 0) {
    int32_t from = 1;
    for (;;) {
      int32_t p = PositionFrom(upperSearch, UpperCase(text), from);
      if (p == 0) return true;
      if (text.length + growth > kStringCapacity) return false;
      text = ReplacedAt(text, p, search.length, replacement);
      from = p + replacement.length;
      if (from > text.length) return true;
    }
  }
  constexpr int32_t kMaxPasses = 1 << 20;  // as ReplaceText bounds its passes
  for (int32_t pass = 0; pass < kMaxPasses; ++pass) {
    int32_t p = Position(upperSearch, UpperCase(text));
    if (p == 0) return true;
    if (text.length + growth > kStringCapacity) return false;
    text = ReplacedAt(text, p, search.length, replacement);
  }
  return true;
}

}  // namespace

bool IsSafeTag(const BoundedString& tag, const BoundedString& echoTemplate,
               const BoundedString& protectTemplate, int32_t number) {
  if (tag.length == 0 || tag == Text(".") || tag == Text("..")) return false;
  if (!HoldsOnlySafeBytes(tag) || !Fits(kNameHead, tag)) return false;
  // Filled as the setup writer fills them: the name in both, then the
  // number in the ECHO line, over the tag already put in.
  BoundedString echo = echoTemplate;
  BoundedString protect = protectTemplate;
  return FilledWithoutCut(echo, Text("$NAME$"), tag) &&
         FilledWithoutCut(protect, Text("$NAME$"), tag) &&
         FilledWithoutCut(echo, Text("$NUMBER$"), IntToStr(number)) && Fits(kEchoHead, echo) &&
         Fits(kProtectHead, protect);
}
