// The unsafe-tag rule: which area tags from another node may be written
// into the setup files, judged on the entry lines they would give.
#pragma once

#include <cstdint>

#include "setup/area_templates.h"
#include "text/bounded_string.h"

/// True when the trimmed `tag`, given its entry as area `number` with the
/// split templates, may be written into the setup files: it is not empty,
/// not "." or "..", holds no byte below 33, no 127, no '/', '\', ':', '*' or
/// '?', and no line of its entry would be cut at 255 characters: "ECHO " and
/// the filled ECHO template, "PROTECT " and the filled PROTECT template,
/// "   NAME    " and the tag. Judged from the lengths the filled templates
/// would have, so that nothing is filled.
bool IsSafeTagFor(const AreaTemplates& templates, const BoundedString& tag, int32_t number);
