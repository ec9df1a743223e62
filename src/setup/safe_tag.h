// The unsafe-tag rule: which area tags from another node may be written
// into the setup files.
#pragma once

#include "text/bounded_string.h"

/// True when `tag` may be written into the setup files: no byte below 33,
/// no 127, no '/', '\', ':', '*' or '?', and not "." or "..". The empty tag is safe.
bool IsSafeTag(const BoundedString& tag);
