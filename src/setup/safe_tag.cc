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

}  // namespace

bool FillAreaTemplates(const BoundedString& tag, int32_t number, BoundedString& echo,
                       BoundedString& protect) {
  static const BoundedString kName = Text("$NAME$");
  static const BoundedString kNumber = Text("$NUMBER$");
  // Every replacement is made, also after a cut one, as the entry has them.
  bool echoWhole = ReplaceText(echo, kName, tag);
  bool protectWhole = ReplaceText(protect, kName, tag);
  bool numberWhole = ReplaceText(echo, kNumber, IntToStr(number));
  return echoWhole && protectWhole && numberWhole;
}

bool IsSafeTag(const BoundedString& tag, const BoundedString& echo, const BoundedString& protect,
               bool filledWhole) {
  // Empty, "." or "..".
  if (tag.length == 0 || (tag.length <= 2 && tag.chars[0] == '.' && tag.chars[tag.length - 1] == '.')) {
    return false;
  }
  if (!HoldsOnlySafeBytes(tag) || !Fits(kNameHead, tag)) return false;
  // A template cut while it is filled counts as cut even when the number
  // makes it short again: the entry would have lost part of its text.
  return filledWhole && Fits(kEchoHead, echo) && Fits(kProtectHead, protect);
}
