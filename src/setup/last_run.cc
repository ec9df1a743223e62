// The last run's areas, held in a tag table for the setup phase's lookups.
#include "setup/last_run.h"

#include "lines/node_directory.h"
#include "text/tag_table.h"

namespace {

// The tags as the entries hold them, compared byte for byte: an entry's tag
// is the list's line trimmed, in the case the list gave it.
TagTable gAreas;
EntryTags gMetAgain;
int32_t gStart = 0;
int32_t gEnd = 0;

void AddAll(const EntryTags& tags) {
  BoundedString tag;
  TagKey key;
  size_t offset = 0;
  while (NextEntryTag(tags, offset, tag)) {
    MakeExactKey(tag.chars, tag.length, key);
    gAreas.Insert(key);
  }
}

}  // namespace

void RememberLastRun(const SetupRecord& record) {
  gAreas.Clear();
  AddAll(record.tags);
  AddAll(record.remembered);
  gStart = record.start;
  gEnd = record.end;
}

bool WasAddedByLastRun(const BoundedString& tag) {
  if (gAreas.Count() == 0) return false;
  TagKey key;
  MakeExactKey(tag.chars, tag.length, key);
  return gAreas.Contains(key);
}

void NoteMetAgain(const BoundedString& tag) { AddEntryTag(gMetAgain, tag); }

const EntryTags& TagsMetAgain() { return gMetAgain; }

int32_t LastRunStart() { return gStart; }
int32_t LastRunEnd() { return gEnd; }

BoundedString LastRunPath() { return NodeDirectory() + Text("QUORVIEL.DON"); }
