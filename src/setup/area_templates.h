// The ECHO and PROTECT templates split once into literal pieces and
// placeholders, so that each area's lines are filled by copying pieces and
// their lengths are known before any is filled.
#pragma once

#include <cstdint>

#include "text/bounded_string.h"

/// A template split once into literal pieces and placeholders, so that each
/// entry is filled by copying pieces.
struct TemplatePieces {
  enum Kind : uint8_t { kLiteral, kName, kNumber };
  struct Piece {
    Kind kind;
    uint8_t start;   // a literal's first character in `text`
    uint8_t length;  // a literal's length
  };
  BoundedString text;
  // At most one piece per character, and a placeholder joins two.
  Piece pieces[kStringCapacity];
  int32_t count = 0;
  // What the length of a fill is made of: the literal characters, and how
  // many times the tag and the number are put in.
  int32_t literalLength = 0;
  int32_t names = 0;
  int32_t numbers = 0;
};

/// The ECHO and the PROTECT template, split.
struct AreaTemplates {
  TemplatePieces echo;
  TemplatePieces protect;
};

/// Splits `echo` and `protect`, the ECHO and PROTECT templates: "$NAME$" in
/// both and "$NUMBER$" in `echo`, in any letter case, from left to right,
/// each a placeholder; what lies between them is literal.
void SplitAreaTemplates(const BoundedString& echo, const BoundedString& protect,
                        AreaTemplates& templates);

/// The length `t` filled with a tag of `tagLength` characters and a number
/// of `numberLength` characters would have before any cut at 255.
int32_t FilledLength(const TemplatePieces& t, int32_t tagLength, int32_t numberLength);
