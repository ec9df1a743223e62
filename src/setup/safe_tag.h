// The unsafe-tag rule: which area tags from another node may be written
// into the setup files, judged on the entry lines they would give.
#pragma once

#include <cstdint>

#include "text/bounded_string.h"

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
