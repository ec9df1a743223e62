// Splitting the templates: one pass from left to right over each.
#include "setup/area_templates.h"

#include "text/string_helpers.h"

namespace {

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

}  // namespace

void SplitAreaTemplates(const BoundedString& echo, const BoundedString& protect,
                        AreaTemplates& templates) {
  Split(echo, true, templates.echo);
  Split(protect, false, templates.protect);
}

int32_t FilledLength(const TemplatePieces& t, int32_t tagLength, int32_t numberLength) {
  // At most 255 literal characters and 42 placeholders: far from overflow.
  return t.literalLength + t.names * tagLength + t.numbers * numberLength;
}
