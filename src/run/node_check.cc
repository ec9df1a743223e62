// The check of a node: the control file judged, the node's files looked
// at, nothing written, and one line for each thing a sysop asks about.
#include "run/node_check.h"

#include "lines/line_file.h"
#include "lines/named_files.h"
#include "lines/node_directory.h"
#include "lines/whole_lines.h"
#include "node/control_settings.h"
#include "node/strict_modes.h"
#include "platform/confinement.h"
#include "platform/process.h"
#include "platform/run_codes.h"
#include "setup/area_number_store.h"
#include "setup/known_areas.h"
#include "setup/last_run.h"
#include "setup/setup_transaction.h"
#include "stop/failure_exit.h"
#include "stop/io_error.h"
#include "text/string_helpers.h"

namespace {

LineFile gOut;

// A value from outside, its control bytes shown as ^X, written in pieces
// that a string holds.
void WriteShown(const BoundedString& value) {
  char shown[kStringCapacity];
  int32_t at = 0;
  while (at < value.length) {
    int32_t take = value.length - at < 60 ? value.length - at : 60;
    int32_t length = PutShown(shown, 0, kStringCapacity, value.chars + at, take);
    WriteText(gOut, TextOfBytes(reinterpret_cast<unsigned char*>(shown), length));
    at += take;
  }
}

void Line(const char* label, const BoundedString& value) {
  WriteText(gOut, Text(label));
  WriteShown(value);
  EndLine(gOut);
  IoCheck();
}

void Line(const char* label, const char* text) {
  WriteText(gOut, Text(label));
  WriteText(gOut, Text(text));
  EndLine(gOut);
  IoCheck();
}

// "LABEL        : " with the label padded to the width of the longest keyword.
BoundedString Label(const char* name) {
  BoundedString label = Text(name);
  while (label.length < 14) label = label + Text(" ");
  return label + Text(": ");
}

void WriteSettings() {
  Line("Node directory: ", NodeDirectory());
  for (int32_t k = 0; k < ControlKeywordCount(); ++k) {
    WriteText(gOut, Label(ControlKeywordName(k)));
    BoundedString value = ControlKeywordValue(k);
    if (value.length == 0) {
      WriteText(gOut, Text("(not set)"));
    } else {
      WriteShown(value);
      WriteText(gOut, Text(" (line "));
      WriteNumber(gOut, ControlKeywordLine(k));
      WriteText(gOut, Text(")"));
    }
    EndLine(gOut);
    IoCheck();
  }
}

void WriteSetupFile(const char* keyword, const BoundedString& path) {
  WriteText(gOut, Label(keyword));
  if (path.length == 0) {
    WriteText(gOut, Text("the standard output"));
  } else {
    WriteShown(path);
    if (!FileExists(path)) {
      WriteText(gOut, Text(": missing; a run creates it"));
    } else {
      // A look-up that fails is no answer about the file: it ends the check.
      char name[kStringCapacity + 1];
      ToSystemName(path, name);
      platform::FileIdentity identity;
      CheckIoResult(platform::IdentifyPath(name, identity), path, "looking up");
      const int64_t size = identity.size;
      WriteText(gOut, Text(": "));
      WriteText(gOut, IsPastReadBound(size) ? Text("more than 2147483647") : IntToStr(static_cast<int32_t>(size)));
      WriteText(gOut, Text(" bytes"));
    }
  }
  EndLine(gOut);
  IoCheck();
}

void WriteNode(bool sound) {
  WriteText(gOut, Text("Setup files:"));
  EndLine(gOut);
  WriteSetupFile("  AREACONTROL", ControlSettings.AREACONTROL);
  WriteSetupFile("  MESSAGEAREAS", ControlSettings.MESSAGEAREAS);
  int32_t number = 0;
  if (ReadAreaNumber(number)) {
    Line("START.NUMBER  : ", IntToStr(number));
  } else {
    Line("START.NUMBER  : ", "missing; numbering starts at 1");
  }
  if (sound) {
    // Read as the setup phase reads them, the files only opened for
    // reading; not while a setup file may be one of the node's own.
    LoadKnownAreas();
    if (SkipsKnownAreas()) Line("Known areas   : ", IntToStr(KnownAreaCount()));
    int32_t highest = 0;
    if (HighestHeldNumber(highest)) {
      Line("Highest number: ", IntToStr(highest) + Text(", held by a block of MESSAGEAREAS"));
    } else {
      Line("Highest number: ", "none; MESSAGEAREAS holds no numbered block");
    }
  }
  Line("Stopped run   : ", FileExists(SetupRecordPath())
                              ? "QUORVIEL.JNL is waiting: the next run settles it first "
                                "(quorviel --take-back settles it alone)"
                              : "none");
  Line("Last run      : ", FileExists(LastRunPath())
                              ? "QUORVIEL.DON: its areas get no entry again without KNOWNAREAS SKIP"
                              : "none kept");
  Line("Confinement   : ", platform::CanConfine() ? "a run confines itself to its own files (Landlock)"
                                                  : "not available here; a run goes on unconfined");
}

}  // namespace

void CheckNode() {
  SetName(gOut, BoundedString());
  OpenWrite(gOut);
  IoCheck();
  LoadControlFile();
  // A check writes no log line.
  LogEnabled = false;
  WriteSettings();
  const int32_t mistakes = ControlFileMistakes();
  WriteNode(mistakes == 0);
  TellControlFindings(false);
  Line("Mistakes      : ", IntToStr(mistakes));
  Line("Warnings      : ", IntToStr(ControlFileFindings() - mistakes));
  int32_t cut = CutFileNameKeyword();
  if (cut >= 0) {
    Line("Too long      : ", Text(ControlKeywordName(cut)) +
                               Text(" is longer than 255 characters with $DEFPATH$ filled in"));
  }
  bool starts = mistakes == 0 && cut < 0;
  if (starts) {
    // As root a node another account may change stops here, with the
    // run's own message and exit status 1.
    CheckNodeModes();
    CheckNamedDirectoryModes();
    Line("Strict modes  : ", platform::RunsAsSuperuser() ? "passed" : "not checked (not root)");
  }
  Line("Verdict       : ", starts ? "a run would start" : "a run would not start");
  Close(gOut);
  IoCheck();
  EndRun(starts ? codes::kSuccess : codes::kUsageOrNotFound);
}
