// The templates filled into whole strings, as the entry format states
// them, and the unsafe-tag rule judged on those strings: what the tests hold
// the program's length-judged rule and its entries built in place against.
#pragma once

#include <cstdint>

#include "setup/area_templates.h"
#include "text/bounded_string.h"

/// As FillAreaTemplates, from the split templates.
bool FillSplitTemplates(const AreaTemplates& templates, const BoundedString& tag, int32_t number,
                        BoundedString& echo, BoundedString& protect);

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
