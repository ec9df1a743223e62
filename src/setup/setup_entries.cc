// The bytes of the setup entries, one area at a time.
#include "setup/setup_entries.h"

#include "setup/known_areas.h"
#include "setup/safe_tag.h"
#include "text/activity_log.h"
#include "text/control_settings.h"
#include "text/io_error.h"
#include "text/string_helpers.h"

namespace {

void PutLine(SetupStream& s, const BoundedString& text) {
  PutText(s, text);
  PutLineEnd(s);
}

// A labelled line whose label and value are put separately, so it is never cut.
void PutLabelled(SetupStream& s, const char* label, const BoundedString& value) {
  PutText(s, Text(label));
  PutText(s, value);
  PutLineEnd(s);
}

void PutOptional(SetupStream& s, const char* label, const BoundedString& value) {
  if (value.length != 0) PutLabelled(s, label, value);
}

void PutAreaControlLines(SetupStream& s, const BoundedString& tag, int32_t number) {
  BoundedString echo = ControlSettings.ECHO;
  BoundedString protect = ControlSettings.PROTECT;
  ReplaceText(echo, Text("$NAME$"), tag);
  ReplaceText(protect, Text("$NAME$"), tag);
  ReplaceText(echo, Text("$NUMBER$"), IntToStr(number));
  PutLine(s, Text("ECHO ") + echo);
  PutLine(s, Text("PROTECT ") + protect);
}

void PutMessageAreaBlock(SetupStream& s, const BoundedString& tag, int32_t number) {
  const ControlSettingsRecord& c = ControlSettings;
  PutLine(s, Text("AREABEGIN"));
  PutLine(s, Text("   NAME    ") + tag);
  PutLabelled(s, "   NUMBER  ", IntToStr(number));
  PutLabelled(s, "   DESC    ", tag);
  PutOptional(s, "   ORIGIN  ", c.ORIGIN);
  PutOptional(s, "   RSEC1   ", c.RSEC1);
  PutOptional(s, "   RSEC2   ", c.RSEC2);
  PutOptional(s, "   WSEC1   ", c.WSEC1);
  PutOptional(s, "   WSEC2   ", c.WSEC2);
  PutOptional(s, "   SSEC1   ", c.SSEC1);
  PutOptional(s, "   SSEC2   ", c.SSEC2);
  PutLabelled(s, "   FLAGS   ", c.FLAGS);
  PutLabelled(s, "   ADDRESS ", c.ADDRESS);
  PutOptional(s, "   PATH    ", c.PATH);
  PutLine(s, Text("AREAEND"));
}

bool BothDecided(const SetupStream& areaControl, const SetupStream& messageAreas) {
  return areaControl.mode == SetupStreamMode::kCompare && ComparisonDecided(areaControl) &&
         ComparisonDecided(messageAreas);
}

}  // namespace

int32_t PutListEntries(LineFile& list, int32_t number, SetupStream& areaControl,
                       SetupStream& messageAreas, bool log) {
  BoundedString tag;
  while (!BothDecided(areaControl, messageAreas) && ReadNextLine(list, tag)) {
    TrimSpaces(tag);
    // A tag comes from another node: one that is empty, could point a path
    // elsewhere, add words or lines to the setup, or have a line of its
    // entry cut at 255 characters gets no entry and no number.
    if (!IsSafeTag(tag, ControlSettings.ECHO, ControlSettings.PROTECT, number)) {
      if (log) LogStep(" Skipping tag   : ", tag);
      continue;
    }
    // The check of a stopped run's entries asks as its writing asked, from
    // the areas known when it began, so that both skip the same tags.
    if (IsKnownArea(tag)) {
      if (log) LogStep(" Known area     : ", tag);
      continue;
    }
    if (log) LogStep(" Adding to setup: ", tag);
    EndOldLastLine(areaControl);
    PutAreaControlLines(areaControl, tag, number);
    EndOldLastLine(messageAreas);
    PutMessageAreaBlock(messageAreas, tag, number);
    IoCheck();
    number = AddWrapping(number, 1);
  }
  return number;
}
