// The bytes of the setup entries, one area at a time.
#include "setup/setup_entries.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "lines/line_file.h"
#include "lines/list_file.h"
#include "node/activity_log.h"
#include "node/control_settings.h"
#include "setup/area_number_store.h"
#include "setup/entry_format.h"
#include "setup/known_areas.h"
#include "setup/last_run.h"
#include "setup/safe_tag.h"
#include "stop/failure_exit.h"
#include "stop/io_error.h"
#include "stop/require.h"
#include "text/string_helpers.h"
#include "text/tag_table.h"

namespace {

// The lines are built at `at`, in the stream's buffer or beside it, each
// builder returning the place after the line's CR LF.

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

unsigned char* PutCrLf(unsigned char* at) {
  at[0] = kCarriageReturn;
  at[1] = kLineFeed;
  return at + 2;
}

// A line built as one string of `head` and `value`, so cut at 255
// characters as that string would be.
unsigned char* BuildJoinedLine(unsigned char* at, EntryHead head, const unsigned char* value,
                               int32_t count) {
  int32_t room = kStringCapacity - head.length;
  return PutCrLf(PutCut(PutHead(at, head), value, count, room));
}

// A labelled line whose label and value are put separately, so it is never cut.
unsigned char* BuildLabelledLine(unsigned char* at, EntryHead label, const unsigned char* value,
                                 int32_t count) {
  Require(count >= 0 && count <= kStringCapacity);
  at = PutHead(at, label);
  std::memcpy(at, value, static_cast<size_t>(count));
  return PutCrLf(at + count);
}

// "ECHO " or "PROTECT " and the template filled for `tag` and the
// `digits`, in one pass over its pieces, straight into the line: the filled
// template is cut at 255 characters, and the line as one string of the
// head and it, so at 255 in all.
unsigned char* BuildFilledLine(unsigned char* at, EntryHead head, const TemplatePieces& t,
                               const BoundedString& tag, const unsigned char* digits,
                               int32_t digitCount) {
  at = PutHead(at, head);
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
  return PutCrLf(at);
}

// The most bytes of a line: a head, 255 characters and CR LF.
constexpr int32_t kMostLineBytes = kEntryHeadCapacity + kStringCapacity + 2;
static_assert(kMostLineBytes <= kSetupLineCapacity, "an entry line fits the stream's side buffer");

// What an area's entry is made of besides its tag and number: the split
// templates, and the lines of a block that are the same for every area,
// its first line and, after the DESC line, the setting lines and its last.
struct EntryParts {
  AreaTemplates templates;
  std::string begin;
  std::string rest;
  // Where each line of `rest` ends, for a stream that takes them one by one.
  int32_t ends[sizeof kBlockSettingLines / sizeof kBlockSettingLines[0] + 1] = {};
  int32_t lines = 0;
};

void AddFixedLine(std::string& out, EntryHead head, const BoundedString& value) {
  out.append(head.text, static_cast<size_t>(head.length));
  out.append(reinterpret_cast<const char*>(value.chars), static_cast<size_t>(value.length));
  out.append("\r\n", 2);
}

void MakeEntryParts(const ControlSettingsValues& values, EntryParts& parts) {
  SplitAreaTemplates(values.ECHO, values.PROTECT, parts.templates);
  AddFixedLine(parts.begin, kAreaBegin, BoundedString());
  for (const BlockSettingLine& line : kBlockSettingLines) {
    const BoundedString& value = values.*line.setting;
    if (line.optional && value.length == 0) continue;
    AddFixedLine(parts.rest, line.head, value);
    parts.ends[parts.lines++] = static_cast<int32_t>(parts.rest.size());
  }
  AddFixedLine(parts.rest, kAreaEnd, BoundedString());
  parts.ends[parts.lines++] = static_cast<int32_t>(parts.rest.size());
}

unsigned char* PutFixed(unsigned char* at, const std::string& lines) {
  std::memcpy(at, lines.data(), lines.size());
  return at + lines.size();
}

// Puts the one line `build` makes at the place LineRoom gives.
template <typename Build>
void PutLine(SetupStream& s, Build build) {
  unsigned char* line = LineRoom(s);
  PutLineBuilt(s, line, static_cast<int32_t>(build(line) - line));
}

// The area's two lines of the area-control file, into the buffer at once
// when it has room for them, else line by line.
void PutAreaControlLines(SetupStream& s, const EntryParts& parts, const BoundedString& tag,
                         const unsigned char* digits, int32_t digitCount) {
  auto echo = [&](unsigned char* at) {
    return BuildFilledLine(at, kEchoHead, parts.templates.echo, tag, digits, digitCount);
  };
  auto protect = [&](unsigned char* at) {
    return BuildFilledLine(at, kProtectHead, parts.templates.protect, tag, digits, digitCount);
  };
  unsigned char* const lines = LinesRoom(s, 2 * kMostLineBytes);
  if (lines != nullptr) {
    PutLinesBuilt(s, lines, static_cast<int32_t>(protect(echo(lines)) - lines));
    return;
  }
  PutLine(s, echo);
  PutLine(s, protect);
}

// The area's block of the message-area file, into the buffer at once when
// it has room for it, else line by line.
void PutMessageAreaBlock(SetupStream& s, const EntryParts& parts, const BoundedString& tag,
                         const unsigned char* digits, int32_t digitCount) {
  auto name = [&](unsigned char* at) {
    return BuildJoinedLine(at, kNameHead, tag.chars, tag.length);
  };
  auto number = [&](unsigned char* at) {
    return BuildLabelledLine(at, kNumberHead, digits, digitCount);
  };
  auto desc = [&](unsigned char* at) {
    return BuildLabelledLine(at, kDescHead, tag.chars, tag.length);
  };
  const size_t fixed = parts.begin.size() + parts.rest.size();
  unsigned char* const block = LinesRoom(s, static_cast<int32_t>(fixed) + 3 * kMostLineBytes);
  if (block != nullptr) {
    unsigned char* at = desc(number(name(PutFixed(block, parts.begin))));
    PutLinesBuilt(s, block, static_cast<int32_t>(PutFixed(at, parts.rest) - block));
    return;
  }
  PutWholeLine(s, reinterpret_cast<const unsigned char*>(parts.begin.data()),
               static_cast<int32_t>(parts.begin.size()));
  PutLine(s, name);
  PutLine(s, number);
  PutLine(s, desc);
  const unsigned char* rest = reinterpret_cast<const unsigned char*>(parts.rest.data());
  int32_t from = 0;
  for (int32_t i = 0; i < parts.lines; ++i) {
    PutWholeLine(s, rest + from, parts.ends[i] - from);
    from = parts.ends[i];
  }
}

}  // namespace

int32_t SelectListTags(NewAreaListPass& pass, int32_t number, EntryTags& tags) {
  AreaTemplates templates;
  SplitAreaTemplates(ControlSettings.ECHO, ControlSettings.PROTECT, templates);
  const bool skip = SkipsKnownAreas();
  // The scan's list knew how many keys the pass can give and their bytes:
  // room made for them at once, in the table and the tags alike, holds no
  // old and new copy of either while they fill.
  int32_t listKeys = 0;
  int64_t listBytes = 0;
  ListExtent(listKeys, listBytes);
  ReserveGivenTags(listKeys, listBytes);
  if (listBytes > static_cast<int64_t>(tags.bytes.capacity())) {
    tags.bytes.reserve(static_cast<size_t>(listBytes));
  }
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
    number = NextAreaNumber(number);
  }
  return number;
}

void PutTagEntries(const ControlSettingsValues& values, const EntryTags& tags, int32_t number,
                   SetupStream& areaControl, SetupStream& messageAreas) {
  EntryParts parts;
  MakeEntryParts(values, parts);
  BoundedString tag;
  unsigned char digits[kIntTextCapacity];
  size_t offset = 0;
  while (NextEntryTag(tags, offset, tag)) {
    const int32_t digitCount = PutIntText(number, digits);
    EndOldLastLine(areaControl);
    PutAreaControlLines(areaControl, parts, tag, digits, digitCount);
    EndOldLastLine(messageAreas);
    PutMessageAreaBlock(messageAreas, parts, tag, digits, digitCount);
    IoCheck();
    number = NextAreaNumber(number);
  }
}
