// The last run's areas, held in a hash set for the setup phase's lookups.
#include "setup/last_run.h"

#include <string>
#include <unordered_set>

#include "lines/node_directory.h"

namespace {

std::unordered_set<std::string> gAreas;
EntryTags gMetAgain;
int32_t gStart = 0;
int32_t gEnd = 0;

std::string KeyOf(const BoundedString& tag) {
  return std::string(reinterpret_cast<const char*>(tag.chars), static_cast<size_t>(tag.length));
}

void AddAll(const EntryTags& tags) {
  BoundedString tag;
  size_t offset = 0;
  while (NextEntryTag(tags, offset, tag)) gAreas.insert(KeyOf(tag));
}

}  // namespace

void RememberLastRun(const SetupRecord& record) {
  gAreas.clear();
  AddAll(record.tags);
  AddAll(record.remembered);
  gStart = record.start;
  gEnd = record.end;
}

bool WasAddedByLastRun(const BoundedString& tag) { return gAreas.count(KeyOf(tag)) != 0; }

void NoteMetAgain(const BoundedString& tag) { AddEntryTag(gMetAgain, tag); }

const EntryTags& TagsMetAgain() { return gMetAgain; }

int32_t LastRunStart() { return gStart; }
int32_t LastRunEnd() { return gEnd; }

BoundedString LastRunPath() { return NodeDirectory() + Text("QUORVIEL.DON"); }
