// The dry run's setup phase: the same choice of tags and the same entries
// as a run's, put into setup streams that write to the standard output.
#include "run/dry_run.h"

#include <string>

#include "lines/line_file.h"
#include "lines/named_files.h"
#include "node/control_settings.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/run_codes.h"
#include "scan/new_area_list.h"
#include "setup/area_number_store.h"
#include "setup/known_areas.h"
#include "setup/setup_entries.h"
#include "setup/setup_files.h"
#include "setup/setup_stream.h"
#include "setup/setup_transaction.h"
#include "stop/io_error.h"

namespace {

SetupStream gShown;
SetupStream gDropped;

// The list as the setup phase would read it: the lines of the list file,
// each ended with CR LF (bytes after its last CR LF are no line: a run cuts
// them off first), then the lines the scan would have appended.
std::string ListText() {
  std::string text;
  if (FileExists(NewAreaListPath())) {
    NewAreaListPass pass;
    OpenListPass(pass);
    BoundedString line;
    while (NextListLine(pass, line)) {
      text.append(reinterpret_cast<const char*>(line.chars), static_cast<size_t>(line.length));
      text += "\r\n";
    }
    CloseListPass(pass);
  }
  text += NewAreaLinesKept();
  return text;
}

// The line that names the setup file whose lines follow.
void PutHeading(const char* keyword, const BoundedString& path) {
  BoundedString line = Text("==> ") + Text(keyword) + Text(" ") +
                       (path.length != 0 ? path : Text("(the standard output)")) + Text(" <==");
  unsigned char bytes[kStringCapacity + 2];
  for (int32_t i = 0; i < line.length; ++i) bytes[i] = line.chars[i];
  bytes[line.length] = 13;
  bytes[line.length + 1] = 10;
  PutWholeLine(gShown, bytes, line.length + 2);
}

// A file the run would create gets its header line first; one whose
// directory is missing stops the run as its creation would.
void PutHeaderWhenMissing(const BoundedString& path, bool listed) {
  if (!listed || FileExists(path)) return;
  if (path.length != 0) {
    BoundedString directory = DirectoryPart(path);
    char name[kStringCapacity + 1];
    ToSystemName(directory.length != 0 ? directory : Text("."), name);
    platform::FileIdentity identity;
    const int32_t code = platform::IdentifyPath(name, identity);
    // A directory that is not there stops the creation; a look-up that
    // fails otherwise is no answer, and ends the run as that failure.
    if (code == codes::kFileNotFound || code == codes::kPathNotFound) {
      SetIoError(codes::kPathNotFound, path, "creating");
      IoCheck();
    }
    CheckIoResult(code, directory.length != 0 ? directory : Text("."), "looking up");
  }
  BoundedString header = SetupHeaderLine();
  PutWholeLine(gShown, header.chars, header.length);
}

// Notes on the stream how the setup file's text before the entries ends, as
// the setup phase does: the entries begin at a Ctrl-Z among its last 128
// bytes (EndOfFileMarkIn), or at its end, and text that ends there without a
// line end gets CR LF (or the LF of a CR) before the first entry. A failed
// call ends the run, as the run's own would.
void NoteLastByteOf(SetupStream& s, const BoundedString& path) {
  NoteOldLastLine(s, false, 0);
  if (path.length == 0 || !FileExists(path)) return;
  int32_t handle = OpenByNameOrStop(path, platform::FileAccess::kRead);
  bool regular = false;
  int64_t size = 0;
  platform::FileIdentity identity;
  // The window and the one byte before it, which ends the text when the
  // window starts with its Ctrl-Z.
  unsigned char tail[kEndOfFileMarkWindow + 1];
  int32_t got = 0;
  const char* operation = "measuring";
  int32_t code = platform::QueryOpenFile(handle, regular, size, identity);
  if (code == 0 && regular && size > 0) {
    const int64_t from = size > kEndOfFileMarkWindow + 1 ? size - (kEndOfFileMarkWindow + 1) : 0;
    operation = "reading";
    code = platform::ReadFileAt(handle, from, tail, static_cast<int32_t>(size - from), got);
  }
  const int32_t closed = platform::CloseFile(handle);
  CheckIoResult(code, path, operation);
  CheckIoResult(closed, path, "closing");
  const int32_t mark = EndOfFileMarkIn(tail, got);
  if (mark > 0) NoteOldLastLine(s, true, tail[mark - 1]);
}

bool NameOneFile(const BoundedString& a, const BoundedString& b) {
  if (a == b) return true;
  if (a.length == 0 || b.length == 0) return false;
  char first[kStringCapacity + 1];
  char second[kStringCapacity + 1];
  ToSystemName(a, first);
  ToSystemName(b, second);
  platform::FileIdentity one;
  platform::FileIdentity other;
  return platform::IdentifyPath(first, one) == 0 && platform::IdentifyPath(second, other) == 0 &&
         platform::IsSameFile(one, other);
}

}  // namespace

void ShowSetupEntries() {
  bool stored = false;
  int32_t number = LoadAreaNumber(stored);
  // Without a list a run writes nothing, not even a missing file's header.
  const bool listed = FileExists(NewAreaListPath()) || !NewAreaLinesKept().empty();
  std::string text = listed ? ListText() : std::string();
  const ControlSettingsValues& values = ControlSettings;
  // As the run would: the last run's areas, the known areas and the numbers
  // the message-area file holds.
  ReadLastRun();
  if (listed) {
    // A run stops at a setup file that another node's stopped run left torn.
    SetupFiles files;
    OpenAndLockSetupFiles(files, false, true, false);
    RefuseTornEnds(files);
    CloseSetupFile(files.areaControl);
    CloseSetupFile(files.messageAreas);
  }
  LoadKnownAreas();
  number = NumberOnFromHeldAreas(number, stored);
  NewAreaListPass list;
  OpenTextListPass(list, text);
  EntryTags tags;
  int32_t next = SelectListTags(list, number, tags);
  CloseListPass(list);
  RefuseHeldNumbers(number, next);
  BeginWriting(gShown, Text("standard output"), platform::kStandardOutput, true);
  int32_t dropped = -1;
  int32_t code = platform::OpenDiscardingOutput(dropped);
  CheckIoResult(code, Text("null device"), "opening");
  BeginWriting(gDropped, Text("null device"), dropped, true);
  const bool oneFile = NameOneFile(values.AREACONTROL, values.MESSAGEAREAS);
  if (oneFile) {
    PutHeading("AREACONTROL and MESSAGEAREAS", values.AREACONTROL);
    PutHeaderWhenMissing(values.AREACONTROL, listed);
    NoteLastByteOf(gShown, values.AREACONTROL);
    PutTagEntries(values, tags, number, gShown, gShown);
  } else {
    // Each file's lines under its own heading: the other file's go nowhere.
    PutHeading("AREACONTROL", values.AREACONTROL);
    PutHeaderWhenMissing(values.AREACONTROL, listed);
    NoteLastByteOf(gShown, values.AREACONTROL);
    PutTagEntries(values, tags, number, gShown, gDropped);
    PutHeading("MESSAGEAREAS", values.MESSAGEAREAS);
    PutHeaderWhenMissing(values.MESSAGEAREAS, listed);
    NoteLastByteOf(gShown, values.MESSAGEAREAS);
    PutTagEntries(values, tags, number, gDropped, gShown);
  }
  WriteOutSetupStream(gShown);
  IoCheck();
  platform::CloseFile(dropped);
}
