// The bytes of the setup entries, one area at a time.
#include "setup/setup_entries.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "setup/entry_format.h"
#include "setup/known_areas.h"
#include "setup/last_run.h"
#include "setup/safe_tag.h"
#include "node/activity_log.h"
#include "node/control_settings.h"
#include "stop/failure_exit.h"
#include "stop/require.h"
#include "stop/io_error.h"
#include "lines/line_file.h"
#include "text/string_helpers.h"
#include "text/tag_table.h"

namespace {

// The head's characters at `at`; returns the place after them.
unsigned char* PutHead(unsigned char* at, EntryHead head) {
  Require(head.length >= 0 && head.length <= kEntryHeadCapacity);
  std::memcpy(at, head.text, static_cast<size_t>(head.length));
  return at + head.length;
}

// At most `room` of the `count` bytes at `at`; lowers `room` by what was put.
unsigned char* PutCut(unsigned char* at, const unsigned char* bytes, int32_t count, int32_t& room) {
  const int32_t taken = count < room ? count : room;
  std::memcpy(at, bytes, static_cast<size_t>(taken));
  room -= taken;
  return at + taken;
}

// The CR LF at `at`, and the line from `line` to them put into `s`.
void EndLine(SetupStream& s, unsigned char* line, unsigned char* at) {
  at[0] = kCarriageReturn;
  at[1] = kLineFeed;
  PutLineBuilt(s, line, static_cast<int32_t>(at + 2 - line));
}

// A line built as one string of `head` and `value`, so cut at 255
// characters as that string would be.
void PutJoinedLine(SetupStream& s, EntryHead head, const unsigned char* value, int32_t count) {
  unsigned char* line = LineRoom(s);
  int32_t room = kStringCapacity - head.length;
  EndLine(s, line, PutCut(PutHead(line, head), value, count, room));
}

// A labelled line whose label and value are put separately, so it is never cut.
void PutLabelled(SetupStream& s, EntryHead label, const unsigned char* value, int32_t count) {
  Require(count >= 0 && count <= kStringCapacity);
  unsigned char* line = LineRoom(s);
  unsigned char* at = PutHead(line, label);
  std::memcpy(at, value, static_cast<size_t>(count));
  EndLine(s, line, at + count);
}

// "ECHO " or "PROTECT " and the template filled for `tag` and the
// `digits`, in one pass over its pieces, straight into the line: the filled
// template is cut at 255 characters, and the line as one string of the
// head and it, so at 255 in all.
void PutFilledLine(SetupStream& s, EntryHead head, const TemplatePieces& t,
                   const BoundedString& tag, const unsigned char* digits, int32_t digitCount) {
  unsigned char* line = LineRoom(s);
  unsigned char* at = PutHead(line, head);
  int32_t room = kStringCapacity - head.length;
  for (int32_t i = 0; i < t.count && room > 0; ++i) {
    const TemplatePieces::Piece& piece = t.pieces[i];
    switch (piece.kind) {
      case TemplatePieces::kLiteral:
        at = PutCut(at, t.text.chars + piece.start, piece.length, room);
        break;
      case TemplatePieces::kName:
        at = PutCut(at, tag.chars, tag.length, room);
        break;
      case TemplatePieces::kNumber:
        at = PutCut(at, digits, digitCount, room);
        break;
    }
  }
  EndLine(s, line, at);
}

// The lines of a block that are the same for every area: its first line
// alone, and, after the DESC line, the setting lines and its last line.
struct FixedBlockLines {
  std::string begin;
  std::string rest;
  // Where each line of `rest` ends, for a stream that writes out every line.
  int32_t ends[sizeof kBlockSettingLines / sizeof kBlockSettingLines[0] + 1] = {};
  int32_t lines = 0;
};

void AddFixedLine(std::string& out, EntryHead head, const BoundedString& value) {
  out.append(head.text, static_cast<size_t>(head.length));
  out.append(reinterpret_cast<const char*>(value.chars), static_cast<size_t>(value.length));
  out.append("\r\n", 2);
}

void MakeFixedBlockLines(const ControlSettingsValues& values, FixedBlockLines& fixed) {
  AddFixedLine(fixed.begin, kAreaBegin, BoundedString());
  for (const BlockSettingLine& line : kBlockSettingLines) {
    const BoundedString& value = values.*line.setting;
    if (line.optional && value.length == 0) continue;
    AddFixedLine(fixed.rest, line.head, value);
    fixed.ends[fixed.lines++] = static_cast<int32_t>(fixed.rest.size());
  }
  AddFixedLine(fixed.rest, kAreaEnd, BoundedString());
  fixed.ends[fixed.lines++] = static_cast<int32_t>(fixed.rest.size());
}

void PutFixedLines(SetupStream& s, const std::string& lines, const int32_t* ends, int32_t count) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(lines.data());
  int32_t from = 0;
  for (int32_t i = 0; i < count; ++i) {
    PutWholeLine(s, bytes + from, ends[i] - from);
    from = ends[i];
  }
}

void PutMessageAreaBlock(SetupStream& s, const FixedBlockLines& fixed, const BoundedString& tag,
                         const unsigned char* digits, int32_t digitCount) {
  const int32_t beginEnd = static_cast<int32_t>(fixed.begin.size());
  PutFixedLines(s, fixed.begin, &beginEnd, 1);
  PutJoinedLine(s, kNameHead, tag.chars, tag.length);
  PutLabelled(s, kNumberHead, digits, digitCount);
  PutLabelled(s, kDescHead, tag.chars, tag.length);
  PutFixedLines(s, fixed.rest, fixed.ends, fixed.lines);
}

}  // namespace

int32_t SelectListTags(NewAreaListPass& pass, int32_t number, EntryTags& tags) {
  AreaTemplates templates;
  SplitAreaTemplates(ControlSettings.ECHO, ControlSettings.PROTECT, templates);
  const bool skip = SkipsKnownAreas();
  BoundedString tag;
  TagKey key;
  while (NextListLine(pass, tag)) {
    TrimSpaces(tag);
    // A tag comes from another node: one that is empty, could point a path
    // elsewhere, add words or lines to the setup, or have a line of its
    // entry cut at 255 characters gets no entry and no number.
    if (!IsSafeTagFor(templates, tag, number)) {
      LogStep(" Skipping tag   : ", tag);
      continue;
    }
    // The tag's area key, made once for every look-up. An area the setup
    // files hold is never given an entry in this phase, so it is asked
    // first: a tag can be known or given, never both.
    MakeTagKey(tag, key);
    if (skip && IsHeldArea(key)) {
      LogStep(" Known area     : ", tag);
      continue;
    }
    if (!GiveEntryTo(key)) {
      LogStep(" Listed twice   : ", tag);
      continue;
    }
    // A rerun of the last run's packets gives none of its areas again; a
    // node that reads its setup files for known areas trusts them instead.
    if (!skip && WasAddedByLastRun(tag)) {
      LogStep(" Added last run : ", tag);
      NoteMetAgain(tag);
      continue;
    }
    LogStep(" Adding to setup: ", tag);
    AddEntryTag(tags, tag);
    number = AddWrapping(number, 1);
  }
  return number;
}

void PutTagEntries(const ControlSettingsValues& values, const EntryTags& tags, int32_t number,
                   SetupStream& areaControl, SetupStream& messageAreas) {
  AreaTemplates templates;
  SplitAreaTemplates(values.ECHO, values.PROTECT, templates);
  FixedBlockLines fixed;
  MakeFixedBlockLines(values, fixed);
  BoundedString tag;
  unsigned char digits[kIntTextCapacity];
  size_t offset = 0;
  while (NextEntryTag(tags, offset, tag)) {
    const int32_t digitCount = PutIntText(number, digits);
    EndOldLastLine(areaControl);
    PutFilledLine(areaControl, kEchoHead, templates.echo, tag, digits, digitCount);
    PutFilledLine(areaControl, kProtectHead, templates.protect, tag, digits, digitCount);
    EndOldLastLine(messageAreas);
    PutMessageAreaBlock(messageAreas, fixed, tag, digits, digitCount);
    IoCheck();
    number = AddWrapping(number, 1);
  }
}
