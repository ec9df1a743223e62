// The control-file reader: keyword lines, '%' comments, the last line of a
// keyword wins, and $DEFPATH$ filled in the three file names. What the
// reading finds beside the settings is judged once the file is read: a
// mistake (a line that is no keyword line, bytes that are no text, a value
// that would make the run write where it must not) stops the run before any
// other file is read or written; a warning (a keyword given again, entries
// that go to the standard output) is told and the run goes on.
#include "node/control_settings.h"

#include <cstring>
#include <initializer_list>

#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/run_codes.h"

#include "lines/console.h"
#include "lines/line_file.h"
#include "lines/named_files.h"
#include "lines/node_directory.h"
#include "node/sysop_notice.h"
#include "stop/failure_exit.h"
#include "stop/io_error.h"
#include "text/string_helpers.h"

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
constexpr int32_t kAreaControl = 0;
constexpr int32_t kMessageAreas = 1;
constexpr int32_t kLog = 2;
constexpr int32_t kEcho = 3;
constexpr int32_t kProtect = 4;
constexpr int32_t kKnownAreas = 15;
static_assert(kKeywords[kAreaControl].field == &ControlSettingsValues::AREACONTROL &&
                  kKeywords[kMessageAreas].field == &ControlSettingsValues::MESSAGEAREAS &&
                  kKeywords[kLog].field == &ControlSettingsValues::LOG &&
                  kKeywords[kEcho].field == &ControlSettingsValues::ECHO &&
                  kKeywords[kProtect].field == &ControlSettingsValues::PROTECT &&
                  kKeywords[kKnownAreas].field == &ControlSettingsValues::KNOWNAREAS,
              "the named rows of the keyword table");

// The files of the node directory that no setup file and no log may be:
// the control file, and the kept files with their new copies (the names
// of lines/kept_names.cc's table, which IsKeptFile answers for).
constexpr const char* kNodeOwnFileNames[] = {
    "QUORVIEL.CTL", "QUORVIEL.TMP", "START.NUMBER", "START.NUMBER.NEW", "QUORVIEL.JNL",
    "QUORVIEL.JNL.NEW",
};

enum class FindingKind : uint8_t {
  kGivenAgain,      // a warning: the last line counts
  kNotAKeyword,     // the mistakes from here on
  kJoinedByTab,
  kNulByte,
  kNulInName,
  kWideText,
  kKnownAreasValue,
  kEmptyTemplate,
  kNodeOwnFile,
  kLogIsSetupFile,
};

bool IsMistake(FindingKind kind) { return kind != FindingKind::kGivenAgain; }

struct Finding {
  FindingKind kind = FindingKind::kNotAKeyword;
  int32_t line = 0;
  int32_t earlierLine = 0;  // kGivenAgain: the line whose value this one replaces
  BoundedString word;       // the word as written, or the keyword's name
  BoundedString other;      // the other keyword, the node file or the byte-order mark's name
};

// The findings shown one by one; a file with more gets one line for the rest.
constexpr int32_t kShownFindings = 100;

// What the reading of the control file found beside the settings.
struct ControlFileReading {
  BoundedString path;
  int32_t line = 0;      // the number of the line being applied
  bool lineCut = false;  // that line lost characters beyond the 255th
  bool wide = false;     // the file is UTF-16 or UTF-32: no line of it is read
  bool given[kKeywordCount] = {};
  int32_t lineOf[kKeywordCount] = {};  // the line whose value counts
  bool cut[kKeywordCount] = {};        // that value lost characters at 255
  Finding findings[kShownFindings];
  int32_t findingCount = 0;  // all of them, also those beyond the shown ones
  int32_t mistakeCount = 0;
};

ControlFileReading gReading;

int32_t KeywordIndex(const BoundedString& word) {
  BoundedString upper = UpperCase(word);
  for (int32_t k = 0; k < kKeywordCount; ++k) {
    if (upper == Text(kKeywords[k].name)) return k;
  }
  return -1;
}

void Find(FindingKind kind, int32_t line, const BoundedString& word,
          const BoundedString& other = BoundedString(), int32_t earlierLine = 0) {
  int32_t n = gReading.findingCount;
  if (n < kShownFindings) {
    gReading.findings[n].kind = kind;
    gReading.findings[n].line = line;
    gReading.findings[n].earlierLine = earlierLine;
    gReading.findings[n].word = word;
    gReading.findings[n].other = other;
  }
  if (n < INT32_MAX) gReading.findingCount = n + 1;
  if (IsMistake(kind) && gReading.mistakeCount < INT32_MAX) ++gReading.mistakeCount;
}

bool HoldsNul(const BoundedString& line) {
  return std::memchr(line.chars, 0, static_cast<size_t>(line.length)) != nullptr;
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
  if (HoldsNul(line)) {
    // A NUL would end a file name for the system, so the name would be
    // cut; anywhere else it shows a file that is no text.
    if (k >= 0 && kKeywords[k].fileName) {
      Find(FindingKind::kNulInName, gReading.line, Text(kKeywords[k].name));
    } else {
      Find(FindingKind::kNulByte, gReading.line, BoundedString());
    }
    return;
  }
  if (k < 0) {
    // "RSEC1<tab>10" looks like a keyword line but is none: a blank must
    // follow the keyword.
    int32_t tab = Position(Text("\t"), word);
    int32_t joined = tab > 1 ? KeywordIndex(Substring(word, 1, tab - 1)) : -1;
    if (joined >= 0) {
      Find(FindingKind::kJoinedByTab, gReading.line, Text(kKeywords[joined].name));
    } else {
      Find(FindingKind::kNotAKeyword, gReading.line, word);
    }
    return;
  }
  // A keyword without a value changes nothing.
  if (alone) return;
  if (gReading.given[k]) {
    Find(FindingKind::kGivenAgain, gReading.line, Text(kKeywords[k].name), BoundedString(),
         gReading.lineOf[k]);
  }
  gReading.given[k] = true;
  gReading.lineOf[k] = gReading.line;
  BoundedString& field = ControlSettings.*kKeywords[k].field;
  field = value;
  bool cut = gReading.lineCut;
  if (kKeywords[k].fileName && !ReplaceText(field, Text("$DEFPATH$"), NodeDirectory())) cut = true;
  gReading.cut[k] = cut;
  if (k == kLog) LogEnabled = true;
}

// ---- Which file a name names ----------------------------------------------

// A file as a name reaches it: the identity of its directory and its last
// part, and its own identity when it exists, so that two spellings of one
// file, or a link to it, are told apart from another file.
struct NamedFile {
  BoundedString directory;  // the directory part as written ("" for none)
  BoundedString base;       // the last part, upper-cased a to z
  bool directoryKnown = false;
  platform::FileIdentity directoryIdentity;
  bool exists = false;
  platform::FileIdentity identity;
};

NamedFile LookUp(const BoundedString& path) {
  NamedFile f;
  f.directory = DirectoryPart(path);
  f.base = UpperCase(Substring(path, f.directory.length + 1, kStringCapacity));
  char name[kStringCapacity + 1];
  ToSystemName(f.directory.length != 0 ? f.directory : Text("."), name);
  f.directoryKnown = platform::IdentifyPath(name, f.directoryIdentity) == 0;
  ToSystemName(path, name);
  f.exists = platform::IdentifyPath(name, f.identity) == 0;
  return f;
}

// True when both names reach one file: one existing file by its identity,
// or one last part (in any letter case) in one directory.
bool SameFile(const NamedFile& a, const NamedFile& b) {
  if (a.exists && b.exists) return platform::IsSameFile(a.identity, b.identity);
  if (!(a.base == b.base)) return false;
  if (a.directoryKnown && b.directoryKnown) {
    return platform::IsSameFile(a.directoryIdentity, b.directoryIdentity);
  }
  return UpperCase(a.directory) == UpperCase(b.directory);
}

// The setup files and the log must be files of their own: a setup file that
// is the list, the counter or the record would have its entries destroyed,
// one that is the control file would change the next run's templates, and
// a log that is one of them, or a setup file, would get time-stamped lines.
void JudgeFileNames() {
  NamedFile named[3];
  for (int32_t k : {kAreaControl, kMessageAreas, kLog}) {
    const BoundedString& path = ControlSettings.*kKeywords[k].field;
    // An empty name is the standard output; a cut one is stopped for.
    if (path.length == 0 || gReading.cut[k]) continue;
    named[k] = LookUp(path);
    for (const char* own : kNodeOwnFileNames) {
      if (!SameFile(named[k], LookUp(NodeDirectory() + Text(own)))) continue;
      Find(FindingKind::kNodeOwnFile, gReading.lineOf[k], Text(kKeywords[k].name), Text(own));
      break;
    }
  }
  if (ControlSettings.LOG.length == 0 || gReading.cut[kLog]) return;
  for (int32_t k : {kAreaControl, kMessageAreas}) {
    const BoundedString& path = ControlSettings.*kKeywords[k].field;
    if (path.length == 0 || gReading.cut[k]) continue;
    if (SameFile(named[kLog], named[k])) {
      Find(FindingKind::kLogIsSetupFile, gReading.lineOf[kLog], Text("LOG"), Text(kKeywords[k].name));
    }
  }
}

// The mistakes that only the whole file shows, told after those of its lines.
void JudgeSettings() {
  if (gReading.given[kKnownAreas] && !(UpperCase(ControlSettings.KNOWNAREAS) == Text("SKIP"))) {
    Find(FindingKind::kKnownAreasValue, gReading.lineOf[kKnownAreas], ControlSettings.KNOWNAREAS);
  }
  if (ControlSettings.AREACONTROL.length != 0) {
    for (int32_t k : {kEcho, kProtect}) {
      if ((ControlSettings.*kKeywords[k].field).length != 0) continue;
      Find(FindingKind::kEmptyTemplate, gReading.lineOf[kAreaControl], Text("AREACONTROL"),
           Text(kKeywords[k].name));
    }
  }
  JudgeFileNames();
}

// ---- Telling what was found --------------------------------------------------

void BuildFinding(Notice& n, const Finding& f) {
  BeginNotice(n, gReading.path);
  AddToNotice(n, ":");
  AddNumberToNotice(n, f.line);
  AddToNotice(n, ": ");
  switch (f.kind) {
    case FindingKind::kGivenAgain:
      AddToNotice(n, f.word);
      AddToNotice(n, " is given again (before on line ");
      AddNumberToNotice(n, f.earlierLine);
      AddToNotice(n, "); the value of line ");
      AddNumberToNotice(n, f.line);
      AddToNotice(n, " counts");
      break;
    case FindingKind::kNotAKeyword:
      AddToNotice(n, f.word);
      AddToNotice(n, " is not a keyword");
      break;
    case FindingKind::kJoinedByTab:
      AddToNotice(n, f.word);
      AddToNotice(n, " is joined to its value by a tab; put a blank after the keyword");
      break;
    case FindingKind::kNulByte:
      AddToNotice(n, "the line holds a NUL byte, which no text holds; save the file as plain text");
      break;
    case FindingKind::kNulInName:
      AddToNotice(n, f.word);
      AddToNotice(n, " names a file with a NUL byte in it, which would cut the name there");
      break;
    case FindingKind::kWideText:
      AddToNotice(n, "the file begins with a ");
      AddToNotice(n, f.other);
      AddToNotice(n, " byte-order mark; save it as plain text (UTF-8 or an 8-bit character set)");
      break;
    case FindingKind::kKnownAreasValue:
      AddToNotice(n, "KNOWNAREAS ");
      AddToNotice(n, f.word);
      AddToNotice(n, " is not a value of KNOWNAREAS; its one value is SKIP (or leave the line out)");
      break;
    case FindingKind::kEmptyTemplate:
      AddToNotice(n, "AREACONTROL is set, but no ");
      AddToNotice(n, f.other);
      AddToNotice(n, " line gives the template of its ");
      AddToNotice(n, f.other);
      AddToNotice(n, " lines, which would be bare");
      break;
    case FindingKind::kNodeOwnFile:
      AddToNotice(n, f.word);
      AddToNotice(n, " names ");
      AddToNotice(n, f.other);
      AddToNotice(n, ", one of the node's own files; name a file of its own");
      break;
    case FindingKind::kLogIsSetupFile:
      AddToNotice(n, "LOG names the same file as ");
      AddToNotice(n, f.other);
      AddToNotice(n, "; name a file of its own");
      break;
  }
}

// The texts of the stop for a cut file name; they live for the whole run,
// as the detail of a stop needs.
constexpr int32_t kCutOperationCapacity = 2 * kStringCapacity;
char gCutOperation[kCutOperationCapacity];

// Ends the run with kNameTooLong when the value of a file name keyword was
// cut at 255 characters: the cut name could be another file. Returns when
// no name was cut.
void StopAtCutName() {
  int32_t k = CutFileNameKeyword();
  if (k < 0) return;
  // A cut name stops the run before anything is written, the log
  // included: the warnings go to the standard error stream only.
  TellControlFindings(false);
  Notice where;
  AddToNotice(where, kKeywords[k].name);
  AddToNotice(where, " on line ");
  AddNumberToNotice(where, gReading.lineOf[k]);
  AddToNotice(where, " of ");
  AddToNotice(where, gReading.path);
  int32_t length = where.length < kCutOperationCapacity - 1 ? where.length : kCutOperationCapacity - 1;
  for (int32_t i = 0; i < length; ++i) gCutOperation[i] = where.text[i];
  gCutOperation[length] = '\0';
  SetIoRefusal(codes::kNameTooLong, ControlSettings.*kKeywords[k].field, gCutOperation,
               "longer than 255 characters (with $DEFPATH$ filled in), so it would name "
               "another file");
  IoCheck();
}

// The console line of today, then what was looked at on the standard error
// stream, so that a hook's log shows which file was missing.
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
  if (!NodeDirectoryIsUsable()) {
    AddToNotice(n, ": not used, as the node directory is too long for its file names, "
                   "which would be cut at 255 characters; set QUORVIEL_DIR to a shorter "
                   "path of the node directory");
  } else if (NodeDirectoryIsNamed()) {
    AddToNotice(n, ": not found in the node directory that QUORVIEL_DIR names");
  } else {
    AddToNotice(n, ": not found; set QUORVIEL_DIR to the node directory");
  }
  PutNotice(n, false);
  EndRun(codes::kUsageOrNotFound);
}

// A UTF-8 byte-order mark, which some editors put at the start of a file.
bool StartsWithByteOrderMark(const BoundedString& line) {
  return line.length >= 3 && line.chars[0] == 0xEF && line.chars[1] == 0xBB && line.chars[2] == 0xBF;
}

bool StartsWith(const BoundedString& line, const unsigned char* bytes, int32_t count) {
  return line.length >= count && std::memcmp(line.chars, bytes, static_cast<size_t>(count)) == 0;
}

// The name of the UTF-16 or UTF-32 byte-order mark the first line begins
// with; empty for none. UTF-32's little-endian mark begins as UTF-16's does.
BoundedString WideByteOrderMark(const BoundedString& line) {
  static constexpr unsigned char k32Little[] = {0xFF, 0xFE, 0x00, 0x00};
  static constexpr unsigned char k32Big[] = {0x00, 0x00, 0xFE, 0xFF};
  static constexpr unsigned char k16Little[] = {0xFF, 0xFE};
  static constexpr unsigned char k16Big[] = {0xFE, 0xFF};
  if (StartsWith(line, k32Little, 4) || StartsWith(line, k32Big, 4)) return Text("UTF-32");
  if (StartsWith(line, k16Little, 2) || StartsWith(line, k16Big, 2)) return Text("UTF-16");
  return BoundedString();
}

}  // namespace

void ApplyControlLine(BoundedString line) {
  TrimSpaces(line);
  if (line.length == 0) return;
  if (line.chars[0] == '%') {
    if (HoldsNul(line)) Find(FindingKind::kNulByte, gReading.line, BoundedString());
    return;
  }
  Apply(line);
}

void LoadControlFile() {
  BoundedString path = NodeDirectory() + Text("QUORVIEL.CTL");
  if (!NodeDirectoryIsUsable() || !FileExists(path)) StopAtMissingControlFile(path);
  ControlSettings = ControlSettingsValues();
  LogEnabled = false;
  gReading = ControlFileReading();
  gReading.path = path;
  LineFile control;
  SetName(control, path);
  // A control file written by a Unix editor reads as the same file with CR LF.
  control.lineFeedEndsLine = true;
  OpenRead(control);
  IoCheck();
  BoundedString line;
  while (!gReading.wide && ReadNextLine(control, line)) {
    // A file of at most 2147483647 bytes has no more lines than that.
    if (gReading.line < INT32_MAX) ++gReading.line;
    gReading.lineCut = control.lastLineCut;
    if (gReading.line == 1) {
      BoundedString mark = WideByteOrderMark(line);
      if (mark.length != 0) {
        // Every line of such a file is a word of NUL-separated bytes: one
        // mistake tells it.
        Find(FindingKind::kWideText, 1, BoundedString(), mark);
        gReading.wide = true;
        break;
      }
      if (StartsWithByteOrderMark(line)) line = Substring(line, 4, kStringCapacity);
    }
    ApplyControlLine(line);
  }
  Close(control);
  IoCheck();
  if (!gReading.wide) JudgeSettings();
}

int32_t ControlFileMistakes() { return gReading.mistakeCount; }

int32_t ControlFileFindings() { return gReading.findingCount; }

int32_t CutFileNameKeyword() {
  if (gReading.mistakeCount != 0) return -1;
  for (int32_t k = 0; k < kKeywordCount; ++k) {
    if (kKeywords[k].fileName && gReading.cut[k]) return k;
  }
  return -1;
}

void TellControlFindings(bool toLog) {
  int32_t shown = gReading.findingCount < kShownFindings ? gReading.findingCount : kShownFindings;
  Notice n;
  for (int32_t i = 0; i < shown; ++i) {
    const Finding& f = gReading.findings[i];
    BuildFinding(n, f);
    PutNotice(n, toLog && !IsMistake(f.kind));
  }
  if (gReading.findingCount > shown) {
    BeginNotice(n, gReading.path);
    AddToNotice(n, ": ");
    AddNumberToNotice(n, gReading.findingCount - shown);
    AddToNotice(n, " more mistakes or warnings, not shown");
    PutNotice(n, toLog && gReading.mistakeCount == 0);
  }
  // Setup files that go to the standard output, which a tosser's hook
  // would throw away unseen.
  if (gReading.wide) return;
  const bool noAreaControl = ControlSettings.AREACONTROL.length == 0;
  const bool noMessageAreas = ControlSettings.MESSAGEAREAS.length == 0;
  if (!noAreaControl && !noMessageAreas) return;
  BeginNotice(n, gReading.path);
  if (noAreaControl && noMessageAreas) {
    AddToNotice(n, ": AREACONTROL and MESSAGEAREAS are not set; their entries go to the standard output");
  } else {
    AddToNotice(n, noAreaControl ? ": AREACONTROL" : ": MESSAGEAREAS");
    AddToNotice(n, " is not set; its entries go to the standard output");
  }
  PutNotice(n, toLog && gReading.mistakeCount == 0);
}

void TellControlMistakesOnConsole() {
  int32_t shown = gReading.findingCount < kShownFindings ? gReading.findingCount : kShownFindings;
  Notice n;
  for (int32_t i = 0; i < shown; ++i) {
    const Finding& f = gReading.findings[i];
    if (!IsMistake(f.kind)) continue;
    BuildFinding(n, f);
    // The console takes the line in pieces of a string's length.
    for (int32_t at = 0; at < n.length; at += kStringCapacity) {
      int32_t count = n.length - at < kStringCapacity ? n.length - at : kStringCapacity;
      WriteText(Console, TextOfBytes(reinterpret_cast<const unsigned char*>(n.text + at), count));
    }
    EndLine(Console);
    IoCheck();
  }
}

void ReadControlFile() {
  LoadControlFile();
  if (gReading.mistakeCount != 0) {
    // Nothing but the control file has been touched: the log gets no line.
    TellControlFindings(false);
    TellControlMistakesOnConsole();
    WriteText(Console, Text("QUORVIEL.CTL has mistakes, so the run did nothing: mend them and "
                            "run quorviel --check"));
    EndLine(Console);
    IoCheck();
    EndRun(codes::kUsageOrNotFound);
  }
  StopAtCutName();
  TellControlFindings(true);
}

const char* ControlKeywordName(int32_t keyword) {
  return keyword >= 0 && keyword < kKeywordCount ? kKeywords[keyword].name : "";
}

int32_t ControlKeywordLine(int32_t keyword) {
  return keyword >= 0 && keyword < kKeywordCount && gReading.given[keyword] ? gReading.lineOf[keyword]
                                                                            : 0;
}

int32_t ControlKeywordCount() { return kKeywordCount; }

BoundedString ControlKeywordValue(int32_t keyword) {
  return keyword >= 0 && keyword < kKeywordCount ? ControlSettings.*kKeywords[keyword].field
                                                 : BoundedString();
}
