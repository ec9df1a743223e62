// The control-file reader: keyword lines, '%' comments, the last line of a
// keyword wins, and $DEFPATH$ filled in the LOG value only.
#include "text/control_settings.h"

#include <cstring>

#include "platform/process.h"
#include "platform/run_codes.h"

#include "text/failure_exit.h"
#include "text/console.h"
#include "text/file_helpers.h"
#include "text/io_error.h"
#include "text/line_file.h"
#include "text/string_helpers.h"

ControlSettingsRecord ControlSettings;
bool LogEnabled = false;

namespace {

struct Keyword {
  const char* name;
  BoundedString ControlSettingsRecord::*field;
};

constexpr Keyword kKeywords[] = {
    {"AREACONTROL", &ControlSettingsRecord::AREACONTROL},
    {"MESSAGEAREAS", &ControlSettingsRecord::MESSAGEAREAS},
    {"LOG", &ControlSettingsRecord::LOG},
    {"ECHO", &ControlSettingsRecord::ECHO},
    {"PROTECT", &ControlSettingsRecord::PROTECT},
    {"PATH", &ControlSettingsRecord::PATH},
    {"ORIGIN", &ControlSettingsRecord::ORIGIN},
    {"RSEC1", &ControlSettingsRecord::RSEC1},
    {"RSEC2", &ControlSettingsRecord::RSEC2},
    {"WSEC1", &ControlSettingsRecord::WSEC1},
    {"WSEC2", &ControlSettingsRecord::WSEC2},
    {"SSEC1", &ControlSettingsRecord::SSEC1},
    {"SSEC2", &ControlSettingsRecord::SSEC2},
    {"FLAGS", &ControlSettingsRecord::FLAGS},
    {"ADDRESS", &ControlSettingsRecord::ADDRESS},
    {"KNOWNAREAS", &ControlSettingsRecord::KNOWNAREAS},
};

}  // namespace

void ApplyControlLine(BoundedString line) {
  TrimSpaces(line);
  if (line.length == 0 || line.chars[0] == '%') return;
  BoundedString keyword = UpperCase(SplitFirstWord(Text(" "), line));
  for (const Keyword& k : kKeywords) {
    if (!(keyword == Text(k.name))) continue;
    BoundedString& field = ControlSettings.*k.field;
    field = line;
    if (k.field == &ControlSettingsRecord::LOG) {
      ReplaceText(field, Text("$DEFPATH$"), NodeDirectory());
      LogEnabled = true;
    }
    return;
  }
}

namespace {

// Says on the standard error why a node directory is not used: no name of
// the node is ever cut into the name of another file.
void WriteTooLongDirectoryLine() {
  static const char kHead[] = "quorviel: ";
  static const char kWhy[] =
      ": too long for a node directory: its file names would be cut at 255 characters\r\n";
  char line[sizeof kHead + kStringCapacity + sizeof kWhy];
  BoundedString directory = NodeDirectory();
  size_t length = 0;
  std::memcpy(line, kHead, sizeof kHead - 1);
  length += sizeof kHead - 1;
  std::memcpy(line + length, directory.chars, static_cast<size_t>(directory.length));
  length += static_cast<size_t>(directory.length);
  std::memcpy(line + length, kWhy, sizeof kWhy - 1);
  length += sizeof kWhy - 1;
  platform::WriteStandardError(line, static_cast<int32_t>(length));
}

}  // namespace

void ReadControlFile() {
  BoundedString path = NodeDirectory() + Text("QUORVIEL.CTL");
  if (!NodeDirectoryIsUsable() || !FileExists(path)) {
    // A node directory named by QUORVIEL_DIR is shown, so that the sysop
    // sees which node's control file is missing.
    WriteText(Console, NodeDirectoryIsNamed() ? Text("File not found : ") + path
                                              : Text("File not found : QUORVIEL.CTL"));
    EndLine(Console);
    IoCheck();
    if (!NodeDirectoryIsUsable()) WriteTooLongDirectoryLine();
    EndRun(codes::kUsageOrNotFound);
  }
  LineFile control;
  SetName(control, path);
  // A control file written by a Unix editor reads as the same file with CR LF.
  control.lineFeedEndsLine = true;
  OpenRead(control);
  IoCheck();
  BoundedString line;
  while (ReadNextLine(control, line)) ApplyControlLine(line);
  Close(control);
  IoCheck();
}
