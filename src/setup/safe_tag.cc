// The unsafe-tag rule: a tag that is empty, could point a path elsewhere,
// add words or lines to a setup file, or lose part of its entry to the cut
// at 255 characters gets no entry.
#include "setup/safe_tag.h"

#include <cstring>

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

// True when the upper-cased text at `at` of `text` begins with `upper`
// (upper case, NUL-terminated).
bool PlaceholderAt(const BoundedString& text, int32_t at, const char* upper) {
  for (int32_t i = 0; upper[i] != '\0'; ++i) {
    if (at + i >= text.length || UpCaseChar(text.chars[at + i]) != static_cast<unsigned char>(upper[i])) {
      return false;
    }
  }
  return true;
}

// Appends `value` to `out`, cut at 255 characters; false when it was cut.
bool Append(BoundedString& out, const unsigned char* value, int32_t length) {
  int32_t room = kStringCapacity - out.length;
  int32_t taken = length < room ? length : room;
  std::memcpy(out.chars + out.length, value, static_cast<size_t>(taken));
  out.length += taken;
  return taken == length;
}

// Fills `text` in one pass from left to right: each "$NAME$", and with
// `number` each "$NUMBER$", in any letter case, is replaced; what a value
// puts in is never searched again, so a tag holding a placeholder stays as
// it is. Returns false when the result had to be cut at 255 characters.
bool FillTemplate(BoundedString& text, const BoundedString& tag, const BoundedString* number) {
  BoundedString out;
  bool whole = true;
  for (int32_t at = 0; at < text.length;) {
    if (PlaceholderAt(text, at, "$NAME$")) {
      whole = Append(out, tag.chars, tag.length) && whole;
      at += 6;
    } else if (number != nullptr && PlaceholderAt(text, at, "$NUMBER$")) {
      whole = Append(out, number->chars, number->length) && whole;
      at += 8;
    } else {
      whole = Append(out, text.chars + at, 1) && whole;
      ++at;
    }
  }
  text = out;
  return whole;
}

// True when `head` characters and `text` fit in one string.
bool Fits(int32_t head, const BoundedString& text) { return text.length <= kStringCapacity - head; }

}  // namespace

bool FillAreaTemplates(const BoundedString& tag, int32_t number, BoundedString& echo,
                       BoundedString& protect) {
  const BoundedString digits = IntToStr(number);
  bool echoWhole = FillTemplate(echo, tag, &digits);
  bool protectWhole = FillTemplate(protect, tag, nullptr);
  return echoWhole && protectWhole;
}

bool IsSafeTag(const BoundedString& tag, const BoundedString& echo, const BoundedString& protect,
               bool filledWhole) {
  // Empty, "." or "..".
  if (tag.length == 0 || (tag.length <= 2 && tag.chars[0] == '.' && tag.chars[tag.length - 1] == '.')) {
    return false;
  }
  if (!HoldsOnlySafeBytes(tag) || !Fits(kNameHead, tag)) return false;
  // A template cut while it was filled has lost part of its text.
  return filledWhole && Fits(kEchoHead, echo) && Fits(kProtectHead, protect);
}
