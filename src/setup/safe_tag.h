// The unsafe-tag rule: which area tags from another node may be written
// into the setup files, judged on the entry lines they would give.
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

/// Splits `echo` and `protect` as FillAreaTemplates reads them: "$NAME$" in
/// both and "$NUMBER$" in `echo`, in any letter case, from left to right.
void SplitAreaTemplates(const BoundedString& echo, const BoundedString& protect,
                        AreaTemplates& templates);

/// As FillAreaTemplates, from the split templates.
bool FillSplitTemplates(const AreaTemplates& templates, const BoundedString& tag, int32_t number,
                        BoundedString& echo, BoundedString& protect);

/// The length `t` filled with a tag of `tagLength` characters and a number
/// of `numberLength` characters would have before any cut at 255.
int32_t FilledLength(const TemplatePieces& t, int32_t tagLength, int32_t numberLength);

/// Fills `echo` and `protect`, which hold the ECHO and PROTECT templates, as
/// the entry of `tag` as area `number` has them, in one pass over each
/// template: "$NAME$" in both and "$NUMBER$" in the ECHO template, in any
/// letter case, are replaced where the template holds them, never where the
/// tag or the number put them in. Returns false when a filled template had
/// to be cut at 255 characters, true when none was.
bool FillAreaTemplates(const BoundedString& tag, int32_t number, BoundedString& echo,
                       BoundedString& protect);

/// True when the trimmed `tag`, whose ECHO and PROTECT templates
/// FillAreaTemplates filled into `echo` and `protect` (`filledWhole` its
/// result), may be written into the setup files: it is not empty, not "."
/// or "..", holds no byte below 33, no 127, no '/', '\', ':', '*' or '?',
/// and no line of its entry would be cut at 255 characters: "ECHO " and the
/// filled ECHO template, "PROTECT " and the filled PROTECT template,
/// "   NAME    " and the tag; a template that was cut while it was filled
/// counts as cut.
bool IsSafeTag(const BoundedString& tag, const BoundedString& echo, const BoundedString& protect,
               bool filledWhole);

/// As IsSafeTag of the trimmed `tag` with the split templates filled for it
/// as area `number`, judged from the lengths the filled templates would
/// have, so that nothing is filled.
bool IsSafeTagFor(const AreaTemplates& templates, const BoundedString& tag, int32_t number);
