// The last run whose entries count: the areas it gave entries, and those of
// its packets it found already given, kept in QUORVIEL.DON until a later run
// gives entries, so that running the same packets again adds none of them
// twice, whatever the earlier run printed or however it ended.
#pragma once

#include <cstdint>

#include "setup/setup_record.h"
#include "text/bounded_string.h"

/// Takes the areas of `record` (its entries' tags and those it remembered)
/// as the last run's, numbered from `record.start` to before `record.end`.
void RememberLastRun(const SetupRecord& record);

/// True when the last run gave `tag` (trimmed, as an entry holds it) an
/// entry or remembered it.
bool WasAddedByLastRun(const BoundedString& tag);

/// Notes that this run met `tag` again, so that its own record keeps it.
void NoteMetAgain(const BoundedString& tag);

/// The tags this run met again, for its record; how many there were.
const EntryTags& TagsMetAgain();

/// The last run's first number and the number after its last entry.
int32_t LastRunStart();
int32_t LastRunEnd();

/// The path of the last run's record: the node directory and "QUORVIEL.DON".
BoundedString LastRunPath();
