// The bytes of the setup entries, one area at a time.
#include "setup/setup_entries.h"

#include "setup/last_run.h"

#include <cstddef>
#include <cstring>

#include "setup/area_number_store.h"
#include "setup/entry_format.h"
#include "setup/known_areas.h"
#include "setup/last_run.h"
#include "setup/safe_tag.h"
#include "node/activity_log.h"
#include "node/control_settings.h"
#include "stop/failure_exit.h"
#include "stop/io_error.h"
#include "lines/line_file.h"
#include "text/string_helpers.h"

namespace {

// One line of an entry, assembled before it is put in one piece: a head,
// a value of at most 255 characters and the CR LF.
struct EntryLine {
  unsigned char bytes[kEntryHeadCapacity + kStringCapacity + 2];
  int32_t length = 0;
};

void StartLine(EntryLine& line, EntryHead head) {
  Require(head.length >= 0 && head.length <= kEntryHeadCapacity);
  std::memcpy(line.bytes, head.text, static_cast<size_t>(head.length));
  line.length = head.length;
}

// Takes `count` characters of `value` after the head, and the CR LF, and puts the line.
void EndAndPutLine(SetupStream& s, EntryLine& line, const BoundedString& value, int32_t count) {
  std::memcpy(line.bytes + line.length, value.chars, static_cast<size_t>(count));
  line.length += count;
  line.bytes[line.length++] = kCarriageReturn;
  line.bytes[line.length++] = kLineFeed;
  PutWholeLine(s, line.bytes, line.length);
}

// A line built as one string of `head` and `value`, so cut at 255
// characters as that string would be.
void PutJoinedLine(SetupStream& s, EntryHead head, const BoundedString& value) {
  EntryLine line;
  StartLine(line, head);
  int32_t room = kStringCapacity - line.length;
  EndAndPutLine(s, line, value, value.length < room ? value.length : room);
}

// A labelled line whose label and value are put separately, so it is never cut.
void PutLabelled(SetupStream& s, EntryHead label, const BoundedString& value) {
  EntryLine line;
  StartLine(line, label);
  EndAndPutLine(s, line, value, value.length);
}

// `echo` and `protect` are the templates as FillSplitTemplates filled them.
void PutAreaControlLines(SetupStream& s, const BoundedString& echo, const BoundedString& protect) {
  PutJoinedLine(s, kEchoHead, echo);
  PutJoinedLine(s, kProtectHead, protect);
}

void PutMessageAreaBlock(SetupStream& s, const ControlSettingsValues& values,
                         const BoundedString& tag, const BoundedString& number) {
  PutLabelled(s, kAreaBegin, BoundedString());
  PutJoinedLine(s, kNameHead, tag);
  PutLabelled(s, kNumberHead, number);
  PutLabelled(s, kDescHead, tag);
  for (const BlockSettingLine& line : kBlockSettingLines) {
    const BoundedString& value = values.*line.setting;
    if (!line.optional || value.length != 0) PutLabelled(s, line.head, value);
  }
  PutLabelled(s, kAreaEnd, BoundedString());
}

}  // namespace

int32_t SelectListTags(NewAreaListPass& pass, int32_t number, EntryTags& tags) {
  AreaTemplates templates;
  SplitAreaTemplates(ControlSettings.ECHO, ControlSettings.PROTECT, templates);
  BoundedString tag;
  BoundedString echo;
  BoundedString protect;
  while (NextListLine(pass, tag)) {
    TrimSpaces(tag);
    bool filledWhole = FillSplitTemplates(templates, tag, number, echo, protect);
    // A tag comes from another node: one that is empty, could point a path
    // elsewhere, add words or lines to the setup, or have a line of its
    // entry cut at 255 characters gets no entry and no number.
    if (!IsSafeTag(tag, echo, protect, filledWhole)) {
      LogStep(" Skipping tag   : ", tag);
      continue;
    }
    if (WasGivenAnEntry(tag)) {
      LogStep(" Listed twice   : ", tag);
      continue;
    }
    if (IsKnownArea(tag)) {
      LogStep(" Known area     : ", tag);
      continue;
    }
    // A rerun of the last run's packets gives none of its areas again; a
    // node that reads its setup files for known areas trusts them instead.
    if (!SkipsKnownAreas() && WasAddedByLastRun(tag)) {
      LogStep(" Added last run : ", tag);
      NoteMetAgain(tag);
      AddKnownArea(tag);
      continue;
    }
    LogStep(" Adding to setup: ", tag);
    AddEntryTag(tags, tag);
    AddKnownArea(tag);
    number = NextAreaNumber(number);
  }
  return number;
}

void PutTagEntries(const ControlSettingsValues& values, const EntryTags& tags, int32_t number,
                   SetupStream& areaControl, SetupStream& messageAreas) {
  AreaTemplates templates;
  SplitAreaTemplates(values.ECHO, values.PROTECT, templates);
  BoundedString tag;
  BoundedString echo;
  BoundedString protect;
  size_t offset = 0;
  while (NextEntryTag(tags, offset, tag)) {
    FillSplitTemplates(templates, tag, number, echo, protect);
    EndOldLastLine(areaControl);
    PutAreaControlLines(areaControl, echo, protect);
    EndOldLastLine(messageAreas);
    PutMessageAreaBlock(messageAreas, values, tag, IntToStr(number));
    IoCheck();
    number = NextAreaNumber(number);
  }
}
