// The templates filled piece by piece into strings cut at 255 characters.
#include "support/filled_templates.h"

#include <cstring>

#include "setup/entry_format.h"
#include "setup/safe_tag.h"
#include "text/string_helpers.h"

namespace {

// Appends `value` to `out`, cut at 255 characters; false when it was cut.
bool Append(BoundedString& out, const unsigned char* value, int32_t length) {
  int32_t room = kStringCapacity - out.length;
  int32_t taken = length < room ? length : room;
  std::memcpy(out.chars + out.length, value, static_cast<size_t>(taken));
  out.length += taken;
  return taken == length;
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

}  // namespace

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

bool IsSafeTag(const BoundedString& tag, const BoundedString& echo, const BoundedString& protect,
               bool filledWhole) {
  // The tag's own bytes and its NAME line, as the program judges them: the
  // rule with templates that add nothing.
  AreaTemplates bare;
  SplitAreaTemplates(BoundedString(), BoundedString(), bare);
  if (!IsSafeTagFor(bare, tag, 0)) return false;
  // A template cut while it was filled has lost part of its text.
  return filledWhole && Fits(kEchoHead, echo.length) && Fits(kProtectHead, protect.length);
}
