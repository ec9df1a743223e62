// The known areas: the tags of the entries in both setup files, read once
// before the first entry of a run, in the form the new-area list stores.
#include "setup/known_areas.h"

#include <set>
#include <string>

#include "platform/file_system.h"
#include "setup/entry_format.h"
#include "node/activity_log.h"
#include "node/control_settings.h"
#include "node/sysop_notice.h"
#include "lines/named_files.h"
#include "stop/io_error.h"
#include "lines/line_file.h"
#include "text/string_helpers.h"

namespace {

std::set<std::string> gKnown;  // the areas the setup files hold
std::set<std::string> gGiven;  // the tags given their entry in this phase

// A tag as the list stores it: trimmed, a to z upper-cased.
std::string KeyOf(BoundedString tag) {
  TrimSpaces(tag);
  tag = UpperCase(tag);
  return std::string(reinterpret_cast<const char*>(tag.chars), static_cast<size_t>(tag.length));
}

// The first word of `line`, up to its first blank, or the whole line when
// it has none; `line` keeps the trimmed rest.
BoundedString TakeFirstWord(BoundedString& line) {
  TrimSpaces(line);
  int32_t end = 0;
  while (end < line.length && line.chars[end] != ' ') ++end;
  BoundedString word = Substring(line, 1, end);
  line = Substring(line, end + 1, kStringCapacity);
  TrimSpaces(line);
  return word;
}

// Says on the standard error stream and in the log that the areas of the
// setup file at `path` are not known to the run.
void WarnUnchecked(const BoundedString& path) {
  Notice n;
  BeginNotice(n, path);
  AddToNotice(n, ": not a regular file, so its areas cannot be checked");
  PutNotice(n, false);
  LogStep(" Areas unchecked: ", path);
}

// Reads every line of the setup file at `path`, when it exists, into `take`,
// the file ending after `size` bytes unless `size` is -1. A FIFO or device
// is not read: it may never end, or be the file the run itself writes, and
// the run warns that its areas are not checked.
template <typename Take>
void ReadSetupFile(const BoundedString& path, int64_t size, Take take) {
  if (!FileExists(path)) return;
  LineFile f;
  SetName(f, path);
  OpenRead(f);
  IoCheck();
  bool isDiskFile = false;
  int64_t fileSize = 0;
  platform::DescribeFile(f.handle, isDiskFile, fileSize);
  if (!isDiskFile) {
    Close(f);
    IoCheck();
    WarnUnchecked(path);
    return;
  }
  f.readLimit = size;
  BoundedString line;
  while (ReadNextLine(f, line)) take(line);
  IoCheck();
  Close(f);
  IoCheck();
}

}  // namespace

bool SkipsKnownAreas() { return UpperCase(ControlSettings.KNOWNAREAS) == Text("SKIP"); }

void LoadKnownAreas(int64_t areaControlSize, int64_t messageAreasSize) {
  gKnown.clear();
  gGiven.clear();
  if (!SkipsKnownAreas()) return;
  // "ECHO TAG ...": the tag is the word after ECHO.
  const BoundedString echo = KeywordOf(kEchoHead);
  ReadSetupFile(ControlSettings.AREACONTROL, areaControlSize, [&echo](BoundedString line) {
    if (!(UpperCase(TakeFirstWord(line)) == echo)) return;
    BoundedString tag = TakeFirstWord(line);
    if (tag.length != 0) gKnown.insert(KeyOf(tag));
  });
  // "NAME TAG" inside AREABEGIN..AREAEND: the tag is the rest of the line.
  const BoundedString begin = KeywordOf(kAreaBegin);
  const BoundedString end = KeywordOf(kAreaEnd);
  const BoundedString name = KeywordOf(kNameHead);
  bool inBlock = false;
  ReadSetupFile(ControlSettings.MESSAGEAREAS, messageAreasSize, [&](BoundedString line) {
    BoundedString word = UpperCase(TakeFirstWord(line));
    if (word == begin) {
      inBlock = true;
    } else if (word == end) {
      inBlock = false;
    } else if (inBlock && word == name && line.length != 0) {
      gKnown.insert(KeyOf(line));
    }
  });
}

bool IsKnownArea(const BoundedString& tag) {
  if (!SkipsKnownAreas()) return false;
  std::string key = KeyOf(tag);
  return gKnown.count(key) != 0 || gGiven.count(key) != 0;
}

bool WasGivenAnEntry(const BoundedString& tag) { return gGiven.count(KeyOf(tag)) != 0; }

void AddKnownArea(const BoundedString& tag) { gGiven.insert(KeyOf(tag)); }

int32_t KnownAreaCount() {
  return gKnown.size() < static_cast<size_t>(INT32_MAX) ? static_cast<int32_t>(gKnown.size()) : INT32_MAX;
}
