// The areas the setup files already hold, so that KNOWNAREAS SKIP can give
// a listed tag no second entry, the area numbers they hold, so that no new
// area is given one of them, and the tags this phase has given theirs.
#pragma once

#include <cstdint>

#include "text/bounded_string.h"
#include "text/tag_table.h"

/// True when the control file asks for known areas to be skipped
/// (KNOWNAREAS SKIP, the value in any letter case).
bool SkipsKnownAreas();

/// Reads the setup files named in ControlSettings: in every run the number
/// after NUMBER (any letter case, read as TakeNumber reads it) in each
/// AREABEGIN..AREAEND block of the message-area file, and with KNOWNAREAS
/// SKIP, in the same pass, every area both files hold: the tag after NAME in
/// such a block, and the word after ECHO at the start of a line of the
/// area-control file. Each file is read to the point where an append
/// truncates it (its first Ctrl-Z among the last 128 bytes, or its end): a
/// Ctrl-Z further back is read past, so every entry the program appended
/// behind it is found. A missing file holds none; a
/// file that is not a regular file (a FIFO, a device) is not read, and with
/// KNOWNAREAS SKIP a warning that its areas cannot be checked goes to the
/// standard error stream and the log; a file that cannot be looked up or
/// read ends the run.
void LoadKnownAreas();

/// Stores in `highest` the highest number a block of the message-area file
/// held when LoadKnownAreas read it; false when no block held one.
bool HighestHeldNumber(int32_t& highest);

/// True when a block of the message-area file, as LoadKnownAreas read it,
/// holds one of the numbers from `first` up to but not including `next`,
/// counted on from 2147483647 to -2147483648 where they wrap (none when
/// `first` equals `next`); the lowest such in that order goes in `held`.
bool HoldsNumberBetween(int32_t first, int32_t next, int32_t& held);

/// True when `tag`, trimmed and with a to z upper-cased, is a known area:
/// one the setup files hold or one given its entry in this phase
/// (AddKnownArea, GiveEntryTo); without KNOWNAREAS SKIP it is always false.
/// Changes nothing.
bool IsKnownArea(const BoundedString& tag);

/// Notes that `tag` (trimmed, a to z upper-cased) is given its entry now:
/// with KNOWNAREAS SKIP it is a known area from now on. LoadKnownAreas
/// forgets it.
void AddKnownArea(const BoundedString& tag);

/// True when the setup files, as LoadKnownAreas read them with KNOWNAREAS
/// SKIP, hold the area of `key` (MakeTagKey); none without it.
bool IsHeldArea(const TagKey& key);

/// Notes that the area of `key` is given its entry in this phase, whatever
/// KNOWNAREAS says; false, with nothing changed, when it was given one
/// already: a list left by an older program may hold one tag on lines that
/// differ in blanks or case. LoadKnownAreas forgets it.
bool GiveEntryTo(const TagKey& key);

/// Makes room among the areas given an entry for `keys` keys of `bytes`
/// bytes (as TagTable::Reserve), so that a phase of many areas fills the
/// table without growing it by copies; an empty table first takes the
/// closed list's memory (TakeListRoom).
void ReserveGivenTags(int32_t keys, int64_t bytes);

/// Gives back the memory of the known areas and of the tags given their
/// entry, once the phase has chosen its tags: IsKnownArea is false from
/// then on until LoadKnownAreas reads them again. The held numbers stay.
void ForgetKnownTags();

/// The number of distinct areas LoadKnownAreas found in the setup files.
int32_t KnownAreaCount();
