// The known areas: the tags of the entries in both setup files, read once
// before the first entry of a run, in the form the new-area list stores, and
// the area numbers the message-area file's blocks hold.
#include "setup/known_areas.h"

#include <algorithm>
#include <vector>

#include "lines/line_file.h"
#include "lines/list_file.h"
#include "lines/named_files.h"
#include "node/activity_log.h"
#include "node/control_settings.h"
#include "node/sysop_notice.h"
#include "platform/file_system.h"
#include "platform/run_codes.h"
#include "setup/entry_format.h"
#include "stop/io_error.h"
#include "text/string_helpers.h"
#include "text/tag_table.h"

namespace {

TagTable gKnown;  // the areas the setup files hold
TagTable gGiven;  // the tags given their entry in this phase
std::vector<int32_t> gNumbers;  // the numbers of the message-area file's blocks, sorted, once each

// Adds the area key of `tag` to the areas the setup files hold.
void AddHeldArea(const BoundedString& tag) {
  TagKey key;
  MakeTagKey(tag, key);
  gKnown.Insert(key);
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

// The end a setup file is read to: the first Ctrl-Z among its last 128
// bytes, which is the end-of-file mark an append cuts at, or its end. A
// Ctrl-Z further back is a byte of its line, and what follows it is read:
// the entries appended after it are there for the next run to find.
int64_t EndBeforeMark(const BoundedString& path, int32_t handle, int64_t size) {
  const int32_t wanted = size < kEndOfFileMarkWindow ? static_cast<int32_t>(size) : kEndOfFileMarkWindow;
  unsigned char tail[kEndOfFileMarkWindow];
  int32_t got = 0;
  while (got < wanted) {
    int32_t n = 0;
    int32_t code = platform::ReadFileAt(handle, size - wanted + got, tail + got, wanted - got, n);
    if (code != 0) {
      platform::CloseFile(handle);
      SetIoError(code, path, "reading");
      IoCheck();
    }
    if (n == 0) break;
    got += n;
  }
  const int32_t mark = EndOfFileMarkIn(tail, got);
  return mark < got ? size - wanted + mark : size;
}

// Reads every line of the setup file at `path`, when it exists, into `take`,
// up to the point where an append would truncate it (EndBeforeMark). Lines end at CR or CR LF and are
// read as a line file reads them (the first 255 characters count), but a
// Ctrl-Z is a byte like any other. A FIFO or device is not read: it may
// never end, or be the file the run itself writes; with `warn` the run says
// that its areas are not checked.
template <typename Take>
void ReadSetupFile(const BoundedString& path, bool warn, Take take) {
  if (!FileExists(path)) return;
  int32_t handle = OpenByNameOrStop(path, platform::FileAccess::kRead);
  bool regular = false;
  int64_t fileSize = 0;
  platform::FileIdentity identity;
  int32_t code = platform::QueryOpenFile(handle, regular, fileSize, identity);
  if (code == 0 && regular && IsPastReadBound(fileSize)) code = codes::kValueTooLarge;
  if (code != 0 || !regular) {
    platform::CloseFile(handle);
    CheckIoResult(code, path, code == codes::kValueTooLarge ? "measuring" : "reading");
    if (warn) WarnUnchecked(path);
    return;
  }
  const int64_t end = EndBeforeMark(path, handle, fileSize);
  static unsigned char buffer[65536];
  BoundedString line;
  bool inLine = false;       // bytes of a line not yet ended
  bool afterReturn = false;  // the byte before was the CR that ended a line
  for (int64_t offset = 0; offset < end;) {
    int64_t left = end - offset;
    int32_t wanted = left < static_cast<int64_t>(sizeof buffer) ? static_cast<int32_t>(left)
                                                                 : static_cast<int32_t>(sizeof buffer);
    int32_t got = 0;
    code = platform::ReadFileAt(handle, offset, buffer, wanted, got);
    if (code != 0) {
      platform::CloseFile(handle);
      SetIoError(code, path, "reading");
      IoCheck();
    }
    if (got == 0) break;
    for (int32_t i = 0; i < got; ++i) {
      unsigned char c = buffer[i];
      if (afterReturn) {
        afterReturn = false;
        if (c == kLineFeed) continue;
      }
      if (c == kCarriageReturn) {
        take(line);
        line.length = 0;
        inLine = false;
        afterReturn = true;
        continue;
      }
      inLine = true;
      if (line.length < kStringCapacity) line.chars[line.length++] = c;
    }
    offset += got;
  }
  // A last line without its line end is a line too.
  if (inLine) take(line);
  code = platform::CloseFile(handle);
  CheckIoResult(code, path, "closing");
}

}  // namespace

bool SkipsKnownAreas() { return UpperCase(ControlSettings.KNOWNAREAS) == Text("SKIP"); }

void LoadKnownAreas() {
  gKnown.Clear();
  gGiven.Clear();
  gNumbers.clear();
  const bool skip = SkipsKnownAreas();
  // "ECHO TAG ...": the tag is the word after ECHO.
  const BoundedString echo = KeywordOf(kEchoHead);
  if (skip) {
    ReadSetupFile(ControlSettings.AREACONTROL, true, [&echo](BoundedString line) {
      if (!(UpperCase(TakeFirstWord(line)) == echo)) return;
      BoundedString tag = TakeFirstWord(line);
      if (tag.length != 0) AddHeldArea(tag);
    });
  }
  // Inside AREABEGIN..AREAEND, "NAME TAG": the tag is the rest of the line;
  // "NUMBER N": the number that block holds, read in every run, since no
  // new area may get a number a block already holds.
  const BoundedString begin = KeywordOf(kAreaBegin);
  const BoundedString end = KeywordOf(kAreaEnd);
  const BoundedString name = KeywordOf(kNameHead);
  const BoundedString number = KeywordOf(kNumberHead);
  bool inBlock = false;
  ReadSetupFile(ControlSettings.MESSAGEAREAS, skip, [&](BoundedString line) {
    BoundedString word = UpperCase(TakeFirstWord(line));
    if (word == begin) {
      inBlock = true;
    } else if (word == end) {
      inBlock = false;
    } else if (inBlock && skip && word == name && line.length != 0) {
      AddHeldArea(line);
    } else if (inBlock && word == number) {
      int32_t held = 0;
      if (TakeNumber(line, held)) gNumbers.push_back(held);
    }
  });
  std::sort(gNumbers.begin(), gNumbers.end());
  gNumbers.erase(std::unique(gNumbers.begin(), gNumbers.end()), gNumbers.end());
}

bool HighestHeldNumber(int32_t& highest) {
  if (gNumbers.empty()) return false;
  highest = gNumbers.back();
  return true;
}

bool HoldsNumberBetween(int32_t first, int32_t next, int32_t& held) {
  if (first == next || gNumbers.empty()) return false;
  // The numbers from `first` up to `next`, or, when the numbering wrapped
  // after 2147483647, from `first` to the top and from the bottom to `next`.
  auto from = std::lower_bound(gNumbers.begin(), gNumbers.end(), first);
  if (first < next) {
    if (from == gNumbers.end() || *from >= next) return false;
    held = *from;
    return true;
  }
  if (from != gNumbers.end()) {
    held = *from;
    return true;
  }
  if (gNumbers.front() < next) {
    held = gNumbers.front();
    return true;
  }
  return false;
}

bool IsHeldArea(const TagKey& key) { return gKnown.Contains(key); }

bool GiveEntryTo(const TagKey& key) { return gGiven.Insert(key); }

void ReserveGivenTags(int32_t keys, int64_t bytes) {
  if (gGiven.Count() == 0) TakeListRoom(gGiven);
  gGiven.Reserve(keys, bytes);
}

bool IsKnownArea(const BoundedString& tag) {
  if (!SkipsKnownAreas()) return false;
  TagKey key;
  MakeTagKey(tag, key);
  return gKnown.Contains(key) || gGiven.Contains(key);
}

void AddKnownArea(const BoundedString& tag) {
  TagKey key;
  MakeTagKey(tag, key);
  gGiven.Insert(key);
}

void ForgetKnownTags() {
  gKnown.Clear();
  gGiven.Clear();
}

int32_t KnownAreaCount() { return gKnown.Count(); }
