// The unsafe-tag rule: which area tags from another node may be written
// into the setup files.
#pragma once

#include <cstdint>

#include "text/bounded_string.h"

/// True when the trimmed `tag`, as area `number` with the ECHO and PROTECT
/// templates `echoTemplate` and `protectTemplate`, may be written into the
/// setup files: it is not empty, not "." or "..", holds no byte below 33,
/// no 127, no '/', '\', ':', '*' or '?', and no line of its entry would be
/// cut at 255 characters: "ECHO " and the filled ECHO template, "PROTECT "
/// and the filled PROTECT template, "   NAME    " and the tag. An ECHO
/// template that holds 255 characters once the tag is in, before the number
/// is, counts as cut, since the number could shorten a cut text again.
bool IsSafeTag(const BoundedString& tag, const BoundedString& echoTemplate,
               const BoundedString& protectTemplate, int32_t number);
