// The setup writer: the second half of a run, which scans the packet and
// gives every area of the new-area list its entries in the two setup files.
#pragma once

#include "text/bounded_string.h"

/// Scans the packet, numbers the listed areas from START.NUMBER, appends the
/// ECHO and PROTECT lines and the AREABEGIN to AREAEND block of each, stores
/// the next number and deletes the list. A failing file operation ends the
/// run; what was written stays, and the list is kept for the next run.
void WriteSetup();

/// True when `tag` may be written into the setup files: no byte below 33,
/// no 127, no '/', '\', ':', '*' or '?', and not "." or "..". The empty tag is safe.
bool IsSafeTag(const BoundedString& tag);
