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
/// and the filled PROTECT template, "   NAME    " and the tag; a template
/// that is cut while it is filled counts as cut, even when the number
/// shortens it again afterwards.
bool IsSafeTag(const BoundedString& tag, const BoundedString& echoTemplate,
               const BoundedString& protectTemplate, int32_t number);
