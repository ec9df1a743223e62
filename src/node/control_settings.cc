// The control-file reader: keyword lines, '%' comments, the last line of a
// keyword wins, and $DEFPATH$ filled in the three file names. A line that
// is ignored for a reason the sysop would not see (an unknown word, a tab
// after the keyword, a keyword given again) is told on the standard error
// stream and in the log, and a file name that 255 characters would cut
// stops the run before anything is written.
#include "node/control_settings.h"

#include <cstring>

#include "platform/process.h"
#include "platform/run_codes.h"

#include "lines/console.h"
#include "lines/line_file.h"
#include "lines/named_files.h"
#include "node/node_directory.h"
#include "node/sysop_notice.h"
#include "stop/failure_exit.h"
#include "stop/io_error.h"
#include "text/string_helpers.h"

ControlSettingsValues ControlSettings;
bool LogEnabled = false;

namespace {

struct Keyword {
  const char* name;
  BoundedString ControlSettingsValues::*field;
  bool fileName;  // $DEFPATH$ is filled in, and the name must not be cut
};

constexpr Keyword kKeywords[] = {
    {"AREACONTROL", &ControlSettingsValues::AREACONTROL, true},
    {"MESSAGEAREAS", &ControlSettingsValues::MESSAGEAREAS, true},
    {"LOG", &ControlSettingsValues::LOG, true},
    {"ECHO", &ControlSettingsValues::ECHO, false},
    {"PROTECT", &ControlSettingsValues::PROTECT, false},
    {"PATH", &ControlSettingsValues::PATH, false},
    {"ORIGIN", &ControlSettingsValues::ORIGIN, false},
    {"RSEC1", &ControlSettingsValues::RSEC1, false},
    {"RSEC2", &ControlSettingsValues::RSEC2, false},
    {"WSEC1", &ControlSettingsValues::WSEC1, false},
    {"WSEC2", &ControlSettingsValues::WSEC2, false},
    {"SSEC1", &ControlSettingsValues::SSEC1, false},
    {"SSEC2", &ControlSettingsValues::SSEC2, false},
    {"FLAGS", &ControlSettingsValues::FLAGS, false},
    {"ADDRESS", &ControlSettingsValues::ADDRESS, false},
    {"KNOWNAREAS", &ControlSettingsValues::KNOWNAREAS, false},
};
constexpr int32_t kKeywordCount = static_cast<int32_t>(sizeof kKeywords / sizeof kKeywords[0]);

enum class WarningKind : uint8_t { kNotAKeyword, kJoinedByTab, kGivenAgain };

struct Warning {
  WarningKind kind = WarningKind::kNotAKeyword;
  int32_t line = 0;
  int32_t earlierLine = 0;  // kGivenAgain: the line whose value this one replaces
  BoundedString word;       // the word as written, or the keyword's name
};

// The warnings shown one by one; a file with more gets one line for the rest.
constexpr int32_t kShownWarnings = 100;

// What the reading of the control file found beside the settings.
struct ControlFileReading {
  int32_t line = 0;      // the number of the line being applied
  bool lineCut = false;  // that line lost characters beyond the 255th
  bool given[kKeywordCount] = {};
  int32_t lineOf[kKeywordCount] = {};  // the line whose value counts
  bool cut[kKeywordCount] = {};        // that value lost characters at 255
  Warning warnings[kShownWarnings];
  int32_t warningCount = 0;  // all of them, also those beyond the shown ones
};

ControlFileReading gReading;

int32_t KeywordIndex(const BoundedString& word) {
  BoundedString upper = UpperCase(word);
  for (int32_t k = 0; k < kKeywordCount; ++k) {
    if (upper == Text(kKeywords[k].name)) return k;
  }
  return -1;
}

void Warn(WarningKind kind, const BoundedString& word, int32_t earlierLine) {
  int32_t n = gReading.warningCount;
  if (n < kShownWarnings) {
    gReading.warnings[n].kind = kind;
    gReading.warnings[n].line = gReading.line;
    gReading.warnings[n].earlierLine = earlierLine;
    gReading.warnings[n].word = word;
  }
  if (n < INT32_MAX) gReading.warningCount = n + 1;
}

// Applies a trimmed line that is neither empty nor a comment. Its first
// word, up to the first blank (the whole line when it has none), is the
// keyword, and the rest is the value.
void Apply(BoundedString line) {
  BoundedString value = line;
  BoundedString word = SplitFirstWord(Text(" "), value);
  const bool alone = word.length == 0;
  if (alone) word = line;
  int32_t k = KeywordIndex(word);
  if (k < 0) {
    // "RSEC1<tab>10" looks like a keyword line but is none: a blank must
    // follow the keyword.
    int32_t tab = Position(Text("\t"), word);
    int32_t joined = tab > 1 ? KeywordIndex(Substring(word, 1, tab - 1)) : -1;
    if (joined >= 0) {
      Warn(WarningKind::kJoinedByTab, Text(kKeywords[joined].name), 0);
    } else {
      Warn(WarningKind::kNotAKeyword, word, 0);
    }
    return;
  }
  // A keyword without a value changes nothing.
  if (alone) return;
  if (gReading.given[k]) Warn(WarningKind::kGivenAgain, Text(kKeywords[k].name), gReading.lineOf[k]);
  gReading.given[k] = true;
  gReading.lineOf[k] = gReading.line;
  BoundedString& field = ControlSettings.*kKeywords[k].field;
  field = value;
  bool cut = gReading.lineCut;
  if (kKeywords[k].fileName && !ReplaceText(field, Text("$DEFPATH$"), NodeDirectory())) cut = true;
  gReading.cut[k] = cut;
  if (kKeywords[k].field == &ControlSettingsValues::LOG) LogEnabled = true;
}

void PutWarning(const BoundedString& path, const Warning& w, bool toLog) {
  Notice n;
  BeginNotice(n, path);
  AddToNotice(n, ":");
  AddNumberToNotice(n, w.line);
  AddToNotice(n, ": ");
  AddToNotice(n, w.word);
  switch (w.kind) {
    case WarningKind::kNotAKeyword:
      AddToNotice(n, " is not a keyword; the line is ignored");
      break;
    case WarningKind::kJoinedByTab:
      AddToNotice(n, " is joined to its value by a tab; the line is ignored (put a blank after the keyword)");
      break;
    case WarningKind::kGivenAgain:
      AddToNotice(n, " is given again (before on line ");
      AddNumberToNotice(n, w.earlierLine);
      AddToNotice(n, "); the value of line ");
      AddNumberToNotice(n, w.line);
      AddToNotice(n, " counts");
      break;
  }
  PutNotice(n, toLog);
}

// The lines about what was ignored, then the one about setup files that go
// to the standard output, which a tosser's hook would throw away unseen.
void PutWarnings(const BoundedString& path, bool toLog) {
  int32_t shown = gReading.warningCount < kShownWarnings ? gReading.warningCount : kShownWarnings;
  for (int32_t i = 0; i < shown; ++i) PutWarning(path, gReading.warnings[i], toLog);
  Notice n;
  if (gReading.warningCount > shown) {
    BeginNotice(n, path);
    AddToNotice(n, ": ");
    AddNumberToNotice(n, gReading.warningCount - shown);
    AddToNotice(n, " more lines ignored or given again, not shown");
    PutNotice(n, toLog);
  }
  const bool noAreaControl = ControlSettings.AREACONTROL.length == 0;
  const bool noMessageAreas = ControlSettings.MESSAGEAREAS.length == 0;
  if (!noAreaControl && !noMessageAreas) return;
  BeginNotice(n, path);
  if (noAreaControl && noMessageAreas) {
    AddToNotice(n, ": AREACONTROL and MESSAGEAREAS are not set; their entries go to the standard output");
  } else {
    AddToNotice(n, noAreaControl ? ": AREACONTROL" : ": MESSAGEAREAS");
    AddToNotice(n, " is not set; its entries go to the standard output");
  }
  PutNotice(n, toLog);
}

// The texts of the stop for a cut file name; they live for the whole run,
// as the detail of a stop needs.
constexpr int32_t kCutOperationCapacity = 2 * kStringCapacity;
char gCutOperation[kCutOperationCapacity];

// Ends the run with kNameTooLong when the value of a file name keyword was
// cut at 255 characters: the cut name could be another file. Returns when
// no name was cut.
void StopAtCutName(const BoundedString& path) {
  for (int32_t k = 0; k < kKeywordCount; ++k) {
    if (!kKeywords[k].fileName || !gReading.cut[k]) continue;
    // A cut name stops the run before anything is written, the log
    // included: the warnings go to the standard error stream only.
    PutWarnings(path, false);
    Notice where;
    AddToNotice(where, kKeywords[k].name);
    AddToNotice(where, " on line ");
    AddNumberToNotice(where, gReading.lineOf[k]);
    AddToNotice(where, " of ");
    AddToNotice(where, path);
    int32_t length = where.length < kCutOperationCapacity - 1 ? where.length : kCutOperationCapacity - 1;
    for (int32_t i = 0; i < length; ++i) gCutOperation[i] = where.text[i];
    gCutOperation[length] = '\0';
    SetIoRefusal(codes::kNameTooLong, ControlSettings.*kKeywords[k].field, gCutOperation,
                 "longer than 255 characters (with $DEFPATH$ filled in), so it would name "
                 "another file");
    IoCheck();
  }
}

// The console line of today, then the full path looked for on the standard
// error stream, so that a hook's log shows which file was missing.
[[noreturn]] void StopAtMissingControlFile(const BoundedString& path) {
  WriteText(Console, NodeDirectoryIsNamed() ? Text("File not found : ") + path
                                            : Text("File not found : QUORVIEL.CTL"));
  EndLine(Console);
  IoCheck();
  static char full[kNoticeCapacity];
  NodeFileInFull("QUORVIEL.CTL", full, kNoticeCapacity);
  Notice n;
  BeginNotice(n, full);
  // A directory whose files' names would be cut is never used, wherever
  // its name comes from.
  AddToNotice(n, NodeDirectoryIsUsable()
                     ? ": not found; set QUORVIEL_DIR to the node directory"
                     : ": not used, as the node directory is too long for its file names, "
                       "which would be cut at 255 characters; set QUORVIEL_DIR to a shorter "
                       "path of the node directory");
  PutNotice(n, false);
  EndRun(codes::kUsageOrNotFound);
}

// A UTF-8 byte-order mark, which some editors put at the start of a file.
bool StartsWithByteOrderMark(const BoundedString& line) {
  return line.length >= 3 && line.chars[0] == 0xEF && line.chars[1] == 0xBB && line.chars[2] == 0xBF;
}

}  // namespace

void ApplyControlLine(BoundedString line) {
  TrimSpaces(line);
  if (line.length == 0 || line.chars[0] == '%') return;
  Apply(line);
}

namespace {

}  // namespace

void ReadControlFile() {
  BoundedString path = NodeDirectory() + Text("QUORVIEL.CTL");
  if (!NodeDirectoryIsUsable() || !FileExists(path)) StopAtMissingControlFile(path);
  gReading = ControlFileReading();
  LineFile control;
  SetName(control, path);
  // A control file written by a Unix editor reads as the same file with CR LF.
  control.lineFeedEndsLine = true;
  OpenRead(control);
  IoCheck();
  BoundedString line;
  while (ReadNextLine(control, line)) {
    // A file of at most 2147483647 bytes has no more lines than that.
    if (gReading.line < INT32_MAX) ++gReading.line;
    gReading.lineCut = control.lastLineCut;
    if (gReading.line == 1 && StartsWithByteOrderMark(line)) line = Substring(line, 4, kStringCapacity);
    ApplyControlLine(line);
  }
  Close(control);
  IoCheck();
  StopAtCutName(path);
  PutWarnings(path, true);
}
