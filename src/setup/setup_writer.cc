// The setup pass: the area-control lines and message-area blocks of every
// listed area, in the order of the list, with their log lines.
#include "setup/setup_writer.h"

#include "scan/new_area_list.h"
#include "setup/area_number_store.h"
#include "setup/known_areas.h"
#include "setup/safe_tag.h"
#include "text/activity_log.h"
#include "text/control_settings.h"
#include "text/file_helpers.h"
#include "text/io_error.h"
#include "text/line_file.h"
#include "text/string_helpers.h"

namespace {

// The two setup files while the entries are written. An old last line
// without a line end gets one before the file's first new line only, so a
// file that gets no entry in this run is left as it was.
struct SetupFiles {
  LineFile areaControl;
  LineFile messageAreas;
  bool areaControlNeedsLineEnd = false;
  bool messageAreasNeedsLineEnd = false;
};

void CreateIfMissing(const BoundedString& path) {
  if (FileExists(path)) return;
  LogStep(" Creating file  : ", path);
  LineFile f;
  SetName(f, path);
  OpenWrite(f);
  IoCheck();
  // Written only at the top of a setup file that this run creates.
  WriteText(f, Text("; ") + Text(kProgramTitle));
  EndLine(f);
  IoCheck();
  Close(f);
  IoCheck();
}

// Ends an old last line that has no line end, so that the first new line does
// not run on from it: CR LF after text, the LF alone after a CR whose LF was
// cut off.
void EndOldLastLine(LineFile& f, bool& pending) {
  if (!pending) return;
  pending = false;
  if (f.endsAfterCarriageReturn) {
    WriteText(f, CharToString(kLineFeed));
  } else {
    EndLine(f);
  }
  IoCheck();
}

void WriteLine(LineFile& f, const BoundedString& text) {
  WriteText(f, text);
  EndLine(f);
  IoCheck();
}

// A labelled line whose label and value are written separately, so it is never cut.
void WriteLabelled(LineFile& f, const char* label, const BoundedString& value) {
  WriteText(f, Text(label));
  WriteText(f, value);
  EndLine(f);
  IoCheck();
}

void WriteOptional(LineFile& f, const char* label, const BoundedString& value) {
  if (value.length != 0) WriteLabelled(f, label, value);
}

void WriteAreaControlLines(LineFile& f, const BoundedString& tag, int32_t number) {
  BoundedString echo = ControlSettings.ECHO;
  BoundedString protect = ControlSettings.PROTECT;
  ReplaceText(echo, Text("$NAME$"), tag);
  ReplaceText(protect, Text("$NAME$"), tag);
  ReplaceText(echo, Text("$NUMBER$"), IntToStr(number));
  WriteLine(f, Text("ECHO ") + echo);
  WriteLine(f, Text("PROTECT ") + protect);
}

void WriteMessageAreaBlock(LineFile& f, const BoundedString& tag, int32_t number) {
  const ControlSettingsRecord& s = ControlSettings;
  WriteLine(f, Text("AREABEGIN"));
  WriteLine(f, Text("   NAME    ") + tag);
  WriteText(f, Text("   NUMBER  "));
  WriteNumber(f, number);
  EndLine(f);
  IoCheck();
  WriteLabelled(f, "   DESC    ", tag);
  WriteOptional(f, "   ORIGIN  ", s.ORIGIN);
  WriteOptional(f, "   RSEC1   ", s.RSEC1);
  WriteOptional(f, "   RSEC2   ", s.RSEC2);
  WriteOptional(f, "   WSEC1   ", s.WSEC1);
  WriteOptional(f, "   WSEC2   ", s.WSEC2);
  WriteOptional(f, "   SSEC1   ", s.SSEC1);
  WriteOptional(f, "   SSEC2   ", s.SSEC2);
  WriteLabelled(f, "   FLAGS   ", s.FLAGS);
  WriteLabelled(f, "   ADDRESS ", s.ADDRESS);
  WriteOptional(f, "   PATH    ", s.PATH);
  WriteLine(f, Text("AREAEND"));
}

// Creates a missing setup file with its header line and opens both for appending.
void OpenSetupFiles(SetupFiles& files) {
  CreateIfMissing(ControlSettings.AREACONTROL);
  CreateIfMissing(ControlSettings.MESSAGEAREAS);
  LogStep(" Processing     : ", ControlSettings.AREACONTROL);
  OpenForAppending(files.areaControl, ControlSettings.AREACONTROL, false);
  LogStep(" Processing     : ", ControlSettings.MESSAGEAREAS);
  OpenForAppending(files.messageAreas, ControlSettings.MESSAGEAREAS, false);
  files.areaControlNeedsLineEnd = !files.areaControl.startsAtLineStart;
  files.messageAreasNeedsLineEnd = !files.messageAreas.startsAtLineStart;
}

// Gives every listed area its entries, numbered from `number`; returns the
// number after the last one used.
int32_t WriteEntries(LineFile& list, SetupFiles& files, int32_t number) {
  BoundedString tag;
  while (ReadNextLine(list, tag)) {
    TrimSpaces(tag);
    // A tag comes from another node: one that is empty, could point a path
    // elsewhere, add words or lines to the setup, or have a line of its
    // entry cut at 255 characters gets no entry and no number.
    if (!IsSafeTag(tag, ControlSettings.ECHO, ControlSettings.PROTECT, number)) {
      LogStep(" Skipping tag   : ", tag);
      continue;
    }
    if (IsKnownArea(tag)) {
      LogStep(" Known area     : ", tag);
      continue;
    }
    LogStep(" Adding to setup: ", tag);
    EndOldLastLine(files.areaControl, files.areaControlNeedsLineEnd);
    WriteAreaControlLines(files.areaControl, tag, number);
    EndOldLastLine(files.messageAreas, files.messageAreasNeedsLineEnd);
    WriteMessageAreaBlock(files.messageAreas, tag, number);
    number = AddWrapping(number, 1);
  }
  return number;
}

void CloseSetupFiles(SetupFiles& files) {
  Close(files.areaControl);
  IoCheck();
  Close(files.messageAreas);
  IoCheck();
  LogStep(" Closing file   : ", ControlSettings.AREACONTROL);
  LogStep(" Closing file   : ", ControlSettings.MESSAGEAREAS);
}

}  // namespace

void WriteSetup() {
  int32_t number = LoadAreaNumber();
  LogStep(" Start number is: ", IntToStr(number));
  BoundedString listPath = NewAreaListPath();
  if (!FileExists(listPath)) return;
  LineFile list;
  SetName(list, listPath);
  OpenRead(list);
  IoCheck();
  SetupFiles files;
  LoadKnownAreas();
  OpenSetupFiles(files);
  number = WriteEntries(list, files, number);
  Close(list);
  IoCheck();
  CloseSetupFiles(files);
  SaveAreaNumber(number);
  DeleteFiles(listPath);
  LogStep(" *************", BoundedString());
}
