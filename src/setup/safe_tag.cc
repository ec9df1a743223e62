// The unsafe-tag rule: a tag that is empty, could point a path elsewhere,
// add words or lines to a setup file, or lose part of its entry to the cut
// at 255 characters gets no entry.
#include "setup/safe_tag.h"

#include <cstring>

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

// Splits `text` in one pass from left to right: each "$NAME$", and with
// `withNumber` each "$NUMBER$", in any letter case, is a placeholder; the
// characters between them are literal pieces.
void Split(const BoundedString& text, bool withNumber, TemplatePieces& out) {
  out.text = text;
  out.count = 0;
  out.literalLength = 0;
  out.names = 0;
  out.numbers = 0;
  auto literal = [&out](int32_t at) {
    ++out.literalLength;
    TemplatePieces::Piece* last = out.count > 0 ? &out.pieces[out.count - 1] : nullptr;
    if (last != nullptr && last->kind == TemplatePieces::kLiteral) {
      ++last->length;
    } else {
      out.pieces[out.count++] = {TemplatePieces::kLiteral, static_cast<uint8_t>(at), 1};
    }
  };
  for (int32_t at = 0; at < text.length;) {
    if (PlaceholderAt(text, at, "$NAME$")) {
      out.pieces[out.count++] = {TemplatePieces::kName, 0, 0};
      ++out.names;
      at += 6;
    } else if (withNumber && PlaceholderAt(text, at, "$NUMBER$")) {
      out.pieces[out.count++] = {TemplatePieces::kNumber, 0, 0};
      ++out.numbers;
      at += 8;
    } else {
      literal(at);
      ++at;
    }
  }
}

// Fills the split template: what a value puts in is never searched, so a
// tag holding a placeholder stays as it is. Returns false when the result
// had to be cut at 255 characters.
bool Fill(const TemplatePieces& t, const BoundedString& tag, const BoundedString& number,
          BoundedString& out) {
  out.length = 0;
  bool whole = true;
  for (int32_t i = 0; i < t.count; ++i) {
    const TemplatePieces::Piece& piece = t.pieces[i];
    switch (piece.kind) {
      case TemplatePieces::kLiteral:
        whole = Append(out, t.text.chars + piece.start, piece.length) && whole;
        break;
      case TemplatePieces::kName:
        whole = Append(out, tag.chars, tag.length) && whole;
        break;
      case TemplatePieces::kNumber:
        whole = Append(out, number.chars, number.length) && whole;
        break;
    }
  }
  return whole;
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

void SplitAreaTemplates(const BoundedString& echo, const BoundedString& protect,
                        AreaTemplates& templates) {
  Split(echo, true, templates.echo);
  Split(protect, false, templates.protect);
}

bool FillSplitTemplates(const AreaTemplates& templates, const BoundedString& tag, int32_t number,
                        BoundedString& echo, BoundedString& protect) {
  BoundedString digits;
  if (templates.echo.numbers != 0) digits = IntToStr(number);
  bool echoWhole = Fill(templates.echo, tag, digits, echo);
  bool protectWhole = Fill(templates.protect, tag, digits, protect);
  return echoWhole && protectWhole;
}

bool FillAreaTemplates(const BoundedString& tag, int32_t number, BoundedString& echo,
                       BoundedString& protect) {
  AreaTemplates templates;
  SplitAreaTemplates(echo, protect, templates);
  return FillSplitTemplates(templates, tag, number, echo, protect);
}

int32_t FilledLength(const TemplatePieces& t, int32_t tagLength, int32_t numberLength) {
  // At most 255 literal characters and 42 placeholders: far from overflow.
  return t.literalLength + t.names * tagLength + t.numbers * numberLength;
}

bool IsSafeTag(const BoundedString& tag, const BoundedString& echo, const BoundedString& protect,
               bool filledWhole) {
  if (!IsSafeTagText(tag)) return false;
  // A template cut while it was filled has lost part of its text.
  return filledWhole && Fits(kEchoHead, echo.length) && Fits(kProtectHead, protect.length);
}

bool IsSafeTagFor(const AreaTemplates& templates, const BoundedString& tag, int32_t number) {
  if (!IsSafeTagText(tag)) return false;
  // Both lines fit only below the 255 at which a fill is cut, so the
  // lengths before the cut decide, and no fill was cut.
  const int32_t digits = templates.echo.numbers != 0 ? DecimalLength(number) : 0;
  return Fits(kEchoHead, FilledLength(templates.echo, tag.length, digits)) &&
         Fits(kProtectHead, FilledLength(templates.protect, tag.length, 0));
}
