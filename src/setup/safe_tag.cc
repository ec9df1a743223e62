// The unsafe-tag rule: a tag that is empty, could point a path elsewhere,
// add words or lines to a setup file, or lose part of its entry to the cut
// at 255 characters gets no entry.
#include "setup/safe_tag.h"

#include "setup/entry_format.h"
#include "text/string_helpers.h"

namespace {

// The bytes no tag may hold, as a table: one look-up a byte.
struct UnsafeBytes {
  bool unsafe[256] = {};
  constexpr UnsafeBytes() {
    for (int c = 0; c < 33; ++c) unsafe[c] = true;
    const char others[] = "\x7f/\\:*?";
    for (int i = 0; others[i] != '\0'; ++i) unsafe[static_cast<unsigned char>(others[i])] = true;
  }
};
constexpr UnsafeBytes kUnsafeBytes;

bool HoldsOnlySafeBytes(const BoundedString& tag) {
  for (int32_t i = 0; i < tag.length; ++i) {
    if (kUnsafeBytes.unsafe[tag.chars[i]]) return false;
  }
  return true;
}

// True when a line of `head` and a text of `length` characters, built as
// one string, is not cut.
bool Fits(EntryHead head, int32_t length) { return length <= kStringCapacity - head.length; }

// The rule on the tag's own bytes and its NAME line.
bool IsSafeTagText(const BoundedString& tag) {
  // Empty, "." or "..".
  if (tag.length == 0 || (tag.length <= 2 && tag.chars[0] == '.' && tag.chars[tag.length - 1] == '.')) {
    return false;
  }
  return HoldsOnlySafeBytes(tag) && Fits(kNameHead, tag.length);
}

}  // namespace

bool IsSafeTagFor(const AreaTemplates& templates, const BoundedString& tag, int32_t number) {
  if (!IsSafeTagText(tag)) return false;
  // Both lines fit only below the 255 at which a fill is cut, so the
  // lengths before the cut decide, and no fill was cut.
  const int32_t digits = templates.echo.numbers != 0 ? DecimalLength(number) : 0;
  return Fits(kEchoHead, FilledLength(templates.echo, tag.length, digits)) &&
         Fits(kProtectHead, FilledLength(templates.protect, tag.length, 0));
}
