// The areas the setup files already hold, so that KNOWNAREAS SKIP can give
// a listed tag no second entry, and the tags this phase has given theirs.
#pragma once

#include <cstdint>

#include "text/bounded_string.h"

/// True when the control file asks for known areas to be skipped
/// (KNOWNAREAS SKIP, the value in any letter case).
bool SkipsKnownAreas();

/// With KNOWNAREAS SKIP, reads both setup files named in ControlSettings and
/// remembers every area they hold: the tag after NAME (any letter case) in
/// an AREABEGIN..AREAEND block of the message-area file, and the word after
/// ECHO at the start of a line of the area-control file. Each file is read
/// as if it ended after its first `areaControlSize` or `messageAreasSize`
/// bytes (-1: to its end), so that a stopped run's entries can be checked
/// against the areas it knew. A missing file holds none; a file that is not
/// a regular file (a FIFO, a device) is not read, and a warning that its
/// areas cannot be checked goes to the standard error stream and the log;
/// a file that cannot be read ends the run. Without the keyword it does
/// nothing.
void LoadKnownAreas(int64_t areaControlSize, int64_t messageAreasSize);

/// True when `tag`, trimmed and with a to z upper-cased, is a known area;
/// without KNOWNAREAS SKIP it is always false. Changes nothing.
bool IsKnownArea(const BoundedString& tag);

/// True when `tag`, trimmed and with a to z upper-cased, was given its entry
/// in this phase (AddKnownArea), whatever KNOWNAREAS says: a list left by an
/// older program may hold one tag on lines that differ in blanks or case.
bool WasGivenAnEntry(const BoundedString& tag);

/// Notes that `tag` (trimmed, a to z upper-cased) is given its entry now:
/// WasGivenAnEntry is true for it from now on, and with KNOWNAREAS SKIP it is
/// a known area too. LoadKnownAreas forgets it.
void AddKnownArea(const BoundedString& tag);

/// The number of distinct areas LoadKnownAreas found in the setup files.
int32_t KnownAreaCount();
