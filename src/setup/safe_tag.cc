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

// True when `head` characters and `text` fit in one string. A filled
// template that was itself cut holds 255 characters, so it never fits.
bool Fits(int32_t head, const BoundedString& text) { return text.length <= kStringCapacity - head; }

}  // namespace

bool IsSafeTag(const BoundedString& tag, const BoundedString& echoTemplate,
               const BoundedString& protectTemplate, int32_t number) {
  if (tag.length == 0 || tag == Text(".") || tag == Text("..")) return false;
  if (!HoldsOnlySafeBytes(tag) || !Fits(kNameHead, tag)) return false;
  // Filled as the setup writer fills them: the name in both, then the
  // number in the ECHO line, over the tag already put in. A filling that
  // grows the text leaves 255 characters whenever it cut, and the number
  // may shorten the text again afterwards: so an ECHO template that holds
  // 255 characters once the name is in counts as cut.
  BoundedString echo = echoTemplate;
  BoundedString protect = protectTemplate;
  ReplaceText(echo, Text("$NAME$"), tag);
  if (echo.length >= kStringCapacity) return false;
  ReplaceText(protect, Text("$NAME$"), tag);
  ReplaceText(echo, Text("$NUMBER$"), IntToStr(number));
  return Fits(kEchoHead, echo) && Fits(kProtectHead, protect);
}
