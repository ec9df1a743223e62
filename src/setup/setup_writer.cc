// The setup pass: the area-control lines and message-area blocks of every
// listed area, in the order of the list, with their log lines.
#include "setup/setup_writer.h"

#include "run/control_settings.h"
#include "run/run_driver.h"
#include "scan/new_area_list.h"
#include "scan/packet_scanner.h"
#include "setup/area_number_store.h"
#include "text/activity_log.h"
#include "text/file_helpers.h"
#include "text/io_error.h"
#include "text/line_file.h"
#include "text/string_helpers.h"

namespace {

// Written only at the top of a setup file that this run creates.
const char* const kHeaderLine = "; Quorviel v1.00/Alpha2";

void CreateIfMissing(const BoundedString& path) {
  if (FileExists(path)) return;
  LogStep(" Creating file  : ", path);
  LineFile f;
  SetName(f, path);
  OpenWrite(f);
  IoCheck();
  WriteText(f, Text(kHeaderLine));
  EndLine(f);
  IoCheck();
  Close(f);
  IoCheck();
}

// Opens a setup file for appending; it must be readable first.
void OpenForAppending(LineFile& f, const BoundedString& path) {
  LogStep(" Processing     : ", path);
  SetName(f, path);
  OpenRead(f);
  IoCheck();
  Close(f);
  IoCheck();
  OpenAppend(f);
  IoCheck();
}

// Ends an old last line that has no line end, so that the first new line does
// not run on from it: CR LF after text, the LF alone after a CR whose LF was
// cut off. Done only before a first new line: a file that gets no entry in
// this run is left as it was.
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

}  // namespace

bool IsSafeTag(const BoundedString& tag) {
  if (tag == Text(".") || tag == Text("..")) return false;
  for (int32_t i = 0; i < tag.length; ++i) {
    unsigned char c = tag.chars[i];
    if (c < 33 || c == 127 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?')
      return false;
  }
  return true;
}

void WriteSetup() {
  ScanPacket(PacketFileName);
  int32_t number = LoadAreaNumber();
  LogStep(" Start number is: ", IntToStr(number));
  BoundedString listPath = NewAreaListPath();
  if (!FileExists(listPath)) return;
  LineFile list;
  SetName(list, listPath);
  OpenRead(list);
  IoCheck();
  CreateIfMissing(ControlSettings.AREACONTROL);
  CreateIfMissing(ControlSettings.MESSAGEAREAS);
  LineFile areaControl;
  LineFile messageAreas;
  OpenForAppending(areaControl, ControlSettings.AREACONTROL);
  OpenForAppending(messageAreas, ControlSettings.MESSAGEAREAS);
  bool areaControlNeedsLineEnd = !areaControl.startsAtLineStart;
  bool messageAreasNeedsLineEnd = !messageAreas.startsAtLineStart;
  for (;;) {
    bool atEnd = AtEnd(list);
    IoCheck();
    if (atEnd) break;
    BoundedString tag = ReadLine(list);
    IoCheck();
    TrimSpaces(tag);
    // A tag comes from another node: one that could point a path elsewhere
    // or add words or lines to the setup gets no entry and no number.
    if (!IsSafeTag(tag)) {
      LogStep(" Skipping tag   : ", tag);
      continue;
    }
    LogStep(" Adding to setup: ", tag);
    EndOldLastLine(areaControl, areaControlNeedsLineEnd);
    WriteAreaControlLines(areaControl, tag, number);
    EndOldLastLine(messageAreas, messageAreasNeedsLineEnd);
    WriteMessageAreaBlock(messageAreas, tag, number);
    number = AddWrapping(number, 1);
  }
  Close(list);
  IoCheck();
  Close(areaControl);
  IoCheck();
  Close(messageAreas);
  IoCheck();
  LogStep(" Closing file   : ", ControlSettings.AREACONTROL);
  LogStep(" Closing file   : ", ControlSettings.MESSAGEAREAS);
  SaveAreaNumber(number);
  DeleteFiles(listPath);
  LogStep(" *************", BoundedString());
}
