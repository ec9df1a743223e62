// The setup transaction in one place: how the entries of a setup phase get
// into the setup files exactly once, whatever stops the run, a power cut
// included.
//
// States of a node, and the call that makes each move:
//   IDLE       No record. The setup files hold only entries that count.
//   RECORDED   BeginSetupTransaction: QUORVIEL.JNL is on the disk. It holds
//              the first and the next number, each setup file's size, the
//              point where its entries begin (a Ctrl-Z in its last 128
//              bytes, or its end), the bytes it cuts off there, a hash of
//              the bytes before that point, the entry values and the tags
//              that get entries. No setup file has changed yet.
//   WRITING    BeginSetupTransaction, after the record: the Ctrl-Z cuts are
//              made and the entries appended.
//   COMMITTED  CommitSetupTransaction: the entries, the new START.NUMBER and
//              any created setup file are on the disk; START.NUMBER is
//              renamed into place; the list is removed; the node directory
//              is written through.
//   IDLE       CommitSetupTransaction removes the record.
//   RECORDED or WRITING -> IDLE by a take-back: a failed run's own, at its
//              run-time error stop (TakeBackOwnEntries), or the next run's
//              (TakeBackStoppedRun). COMMITTED -> IDLE by the next run's
//              TakeBackStoppedRun when the record was left.
//
// (1) No entry byte, and no cut at a Ctrl-Z, is written before the record
//     and its directory entry are on the disk.
// (2) START.NUMBER is renamed into place only when every entry byte, the
//     new number and a created setup file with its directory entry are on
//     the disk.
// (3) Whether a stopped run committed is read from START.NUMBER's number
//     against the record's first and next numbers, never from a file's
//     identity, so a node copied file by file is judged as the original.
// (4) The list is removed, and the removal is on the disk, before the
//     record goes: a committed run's list never outlives its record.
// (5) The record goes only after a take-back has succeeded and is on the disk.
// (6) A failed call while taking back ends the run with its run-time error
//     and keeps the record and the list; it is never taken for "no record"
//     or "edited".
// (7) A stopped run's bytes are taken back only when the bytes before its
//     cut are unchanged and those after it are exactly a beginning of the
//     entries its record gives. " Left as edited" is logged only for a file
//     that was read whole and differs.
// (8) Setup files are locked in the order of their identities, whatever
//     order the control file names them in, and used only while their path
//     still names the file that is locked.
#include "setup/setup_transaction.h"

#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/run_codes.h"
#include "scan/new_area_list.h"
#include "setup/area_number_store.h"
#include "setup/entry_format.h"
#include "setup/setup_writer.h"
#include "text/program_title.h"
#include "node/activity_log.h"
#include "node/control_settings.h"
#include "stop/failure_exit.h"
#include "lines/named_files.h"
#include "node/node_directory.h"
#include "stop/io_error.h"
#include "node/kept_files.h"
#include "text/string_helpers.h"

namespace {

using namespace codes;

constexpr int32_t kTailBytes = 4096;
constexpr const char* kRecordHead = "QUORVIEL SETUP RECORD 2";
// A record is small: a tag line per area. One past this is no record.
constexpr int64_t kLargestRecord = 1024 * 1024 * 1024;

constexpr const char* kCommittedNote =
    "quorviel: the new entries are in the setup files and START.NUMBER holds the next "
    "number: do not run these packets again\r\n";

BoundedString StorePath() { return NodeDirectory() + Text("START.NUMBER"); }

// The setup files of this run's phase, for its stop's take-back.
SetupFiles* gActive = nullptr;

// ---- Bytes of a file ----------------------------------------------------

// FNV-1a, 64 bits: the hash of the record's text and of a setup file's
// bytes before its cut.
constexpr uint64_t kHashBasis = 14695981039346656037ull;

uint64_t HashOfBytes(uint64_t hash, const unsigned char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

// Reads up to `count` bytes at `offset` into `bytes` and returns how many
// there were before the file's end; -1, with the code pending, when a read
// fails.
int32_t ReadUpTo(const BoundedString& name, int32_t handle, int64_t offset, unsigned char* bytes,
                 int32_t count) {
  int32_t got = 0;
  while (got < count) {
    int32_t n = 0;
    int32_t code = platform::ReadFileAt(handle, offset + got, bytes + got, count - got, n);
    if (code != 0) {
      SetIoError(code, name, "reading");
      return -1;
    }
    if (n == 0) break;
    got += n;
  }
  return got;
}

}  // namespace

uint64_t HashBefore(const BoundedString& name, int32_t handle, int64_t size, bool& hasLastByte,
                    unsigned char& lastByte) {
  hasLastByte = false;
  lastByte = 0;
  unsigned char tail[kTailBytes];
  int32_t wanted = size < kTailBytes ? static_cast<int32_t>(size) : kTailBytes;
  int32_t got = ReadUpTo(name, handle, size - wanted, tail, wanted);
  if (got < 0) return 0;
  uint64_t hash = HashOfBytes(kHashBasis ^ static_cast<uint64_t>(size), tail, got);
  // A file shorter than it was has other bytes before the size.
  if (got < wanted) hash ^= 1;
  if (got > 0) {
    hasLastByte = true;
    lastByte = tail[got - 1];
  }
  return hash;
}

namespace {

// Reads `count` bytes at `offset` whole into `bytes`; false, with the code
// pending, when a read fails, and false alone when the file ends first.
bool ReadWholeAt(const BoundedString& name, int32_t handle, int64_t offset, unsigned char* bytes,
                 int32_t count) {
  return ReadUpTo(name, handle, offset, bytes, count) == count;
}

// The size of the open disk file; a failure ends the run.
int64_t SizeOf(const BoundedString& name, int32_t handle) {
  bool isDiskFile = false;
  int64_t size = 0;
  int32_t code = platform::DescribeFile(handle, isDiskFile, size);
  if (code != 0) SetIoError(code, name, "reading");
  IoCheck();
  return size;
}

void SyncOrStop(const BoundedString& name, int32_t handle) {
  int32_t code = platform::SyncFile(handle);
  if (code != 0) SetIoError(code, name, "writing through");
  IoCheck();
}

// ---- Opening and locking the setup files --------------------------------

BoundedString HeaderLine() { return Text("; ") + Text(kProgramTitle) + Text("\r\n"); }

// A missing setup file is made whole with its header line and takes its
// name only where no file is, so that a run killed meanwhile leaves no
// empty or headless file, and of two runs that make it at once one makes
// it and the other uses that file.
bool CreateIfMissing(const BoundedString& path) {
  if (FileExists(path)) return false;
  LogStep(" Creating file  : ", path);
  BoundedString header = HeaderLine();
  if (path.length == 0) {
    // The standard output gets the header where the entries go.
    int32_t written = 0;
    int32_t code = platform::WriteFile(platform::kStandardOutput, header.chars, header.length,
                                       written);
    if (code != 0) SetIoError(code, Text("standard output"), "writing");
    IoCheck();
    return false;
  }
  char name[kStringCapacity + 1];
  ToSystemName(path, name);
  bool existed = false;
  int32_t code = platform::CreateWholeFile(name, header.chars, header.length, existed);
  if (code != 0) SetIoError(code, path, "creating");
  IoCheck();
  return !existed;
}

// Opens the setup file at `path` (the standard output for an empty one).
// False when it does not exist and `mayBeMissing`; any other failed open
// ends the run, so that a failed call is never taken for a missing file.
bool OpenOne(SetupFile& f, const BoundedString& path, bool mayBeMissing = false) {
  f.path = path;
  f.handle = -1;
  f.regular = false;
  f.identity = platform::FileIdentity();
  if (path.length == 0) {
    f.handle = platform::kStandardOutput;
  } else {
    // Open for reading too, so that a file that cannot be read is never written.
    int32_t code = OpenNamedFile(path, platform::FileAccess::kAppend, f.handle);
    if (code != 0) f.handle = -1;
    if (code == codes::kFileNotFound && mayBeMissing) return false;
    if (code != 0) SetIoError(code, path, OpeningOperation(platform::FileAccess::kAppend));
    IoCheck();
  }
  int64_t size = 0;
  int32_t code = platform::QueryOpenFile(f.handle, f.regular, size, f.identity);
  if (code != 0) SetIoError(code, path.length != 0 ? path : Text("standard output"), "reading");
  IoCheck();
  // The standard output keeps what it gets: it belongs to whoever redirected it.
  if (path.length == 0) f.regular = false;
  f.size = size;
  // A setup file is a line file, none of which is used past 2 GiB - 1.
  if (f.regular && size > INT32_MAX) {
    SetIoError(kValueTooLarge, path, "measuring");
    IoCheck();
  }
  return true;
}

void CloseOne(SetupFile& f) {
  if (f.handle < 0) return;
  int32_t code = platform::CloseFile(f.handle);
  f.handle = -1;
  if (code != 0) SetIoError(code, f.path.length != 0 ? f.path : Text("standard output"), "closing");
  IoCheck();
}

bool SameIdentity(const platform::FileIdentity& a, const platform::FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

// True when both setup files are open and are one file.
bool SameFile(const SetupFile& a, const SetupFile& b) {
  return a.handle >= 0 && b.handle >= 0 && SameIdentity(a.identity, b.identity);
}

// Locks the open setup file when it is a disk file, waiting a bounded
// time; a file the system cannot lock is used unlocked.
void LockOne(const SetupFile& f) {
  if (f.regular) LockSharedFile(f.handle, f.path);
}

bool Before(const platform::FileIdentity& a, const platform::FileIdentity& b) {
  return a.device != b.device ? a.device < b.device : a.inode < b.inode;
}

// True when the path of the open disk file still names it; a file that is
// no disk file, or is left closed, has nothing to check.
bool StillNamed(const SetupFile& f) {
  if (!f.regular) return true;
  char name[kStringCapacity + 1];
  ToSystemName(f.path, name);
  platform::FileIdentity now;
  return platform::IdentifyPath(name, now) && SameIdentity(now, f.identity);
}

// Locks the open files of `files` in the order of their identities, so that
// two nodes naming the same files in either order never wait for each
// other. False when a path has come to name another file meanwhile.
bool LockInOrder(SetupFiles& files) {
  SetupFile* first = &files.areaControl;
  SetupFile* second = &files.messageAreas;
  if (!files.oneFile && Before(second->identity, first->identity)) {
    first = &files.messageAreas;
    second = &files.areaControl;
  }
  LockOne(*first);
  if (!files.oneFile) LockOne(*second);
  return StillNamed(*first) && (files.oneFile || StillNamed(*second));
}

void RemoveOwnCreatedFiles();

// Opens both setup files and locks them. With `create` a missing one is
// made first; with `mayBeMissing` (a stopped run's files) a missing one, or
// an empty path, is left closed. A file replaced while this run waited for
// its lock (another run took its own new file back, or an editor saved it)
// is opened again.
void OpenAndLock(SetupFiles& files, bool create, bool mayBeMissing, bool log) {
  const BoundedString& areaControl = ControlSettings.AREACONTROL;
  const BoundedString& messageAreas = ControlSettings.MESSAGEAREAS;
  for (int32_t attempt = 0;; ++attempt) {
    if (create) {
      // From here until the record a run-time error stop removes a file
      // this run made.
      files.areaControl.created = false;
      files.messageAreas.created = false;
      files.areaControl.path = areaControl;
      files.messageAreas.path = messageAreas;
      gActive = &files;
      SetStopRoutine(RemoveOwnCreatedFiles);
      files.areaControl.created = CreateIfMissing(areaControl);
      files.messageAreas.created = CreateIfMissing(messageAreas);
    }
    for (SetupFile* f : {&files.areaControl, &files.messageAreas}) {
      const BoundedString& path = f == &files.areaControl ? areaControl : messageAreas;
      if (log) LogStep(" Processing     : ", path);
      if (mayBeMissing && path.length == 0) {
        *f = SetupFile();
        continue;
      }
      OpenOne(*f, path, mayBeMissing);
    }
    files.oneFile = SameFile(files.areaControl, files.messageAreas);
    if (LockInOrder(files)) return;
    CloseOne(files.areaControl);
    CloseOne(files.messageAreas);
    if (attempt == 100) {
      SetIoRefusal(kAccessDenied, areaControl, "locking",
                   "a setup file kept being replaced while the run waited for it");
      IoCheck();
    }
  }
}

// ---- The record ----------------------------------------------------------

void AddHex(std::string& out, const unsigned char* bytes, int32_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  if (count == 0) out += '-';
  for (int32_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
}

void AddNumber(std::string& out, uint64_t value) { out += std::to_string(value); }

uint64_t HashOfText(const std::string& text, size_t count) {
  return HashOfBytes(kHashBasis, reinterpret_cast<const unsigned char*>(text.data()), count);
}

void AddFileLine(std::string& out, const char* name, const SetupFile& f) {
  out += name;
  if (!f.regular) {
    out += " OTHER\r\n";
    return;
  }
  out += f.created ? " CREATED " : " KEPT ";
  AddNumber(out, static_cast<uint64_t>(f.size));
  out += ' ';
  AddNumber(out, static_cast<uint64_t>(f.cut));
  out += ' ';
  AddNumber(out, f.hash);
  out += ' ';
  AddHex(out, f.cutOff, f.cutOffLength);
  out += "\r\n";
}

// What the record holds.
struct SetupRecord {
  int32_t start = 0;
  int32_t end = 0;
  bool storeExisted = false;
  SetupFile areaControl;       // path, handle and identity unused
  SetupFile messageAreas;
  bool oneFile = false;
  // Read back from a record; written from the phase's own, not copied here.
  ControlSettingsValues values;  // the entry values (kEntryValueFields)
  EntryTags tags;
};

std::string RecordText(const SetupRecord& r, const ControlSettingsValues& values,
                       const EntryTags& tags) {
  std::string out = kRecordHead;
  out += "\r\nSTART ";
  // Numbers are stored as their 32-bit pattern, so that no sign is needed.
  AddNumber(out, static_cast<uint32_t>(r.start));
  out += "\r\nEND ";
  AddNumber(out, static_cast<uint32_t>(r.end));
  out += r.storeExisted ? "\r\nSTORE KEPT\r\n" : "\r\nSTORE NONE\r\n";
  AddFileLine(out, "AREACONTROL", r.areaControl);
  if (r.oneFile) {
    out += "MESSAGEAREAS SAME\r\n";
  } else {
    AddFileLine(out, "MESSAGEAREAS", r.messageAreas);
  }
  out += "VALUES";
  for (BoundedString ControlSettingsValues::*field : kEntryValueFields) {
    out += ' ';
    AddHex(out, (values.*field).chars, (values.*field).length);
  }
  out += "\r\n";
  BoundedString tag;
  size_t offset = 0;
  // A tag that gets an entry holds no blank and no control byte (the
  // unsafe-tag rule), so it stands in the record as it is.
  while (NextEntryTag(tags, offset, tag)) {
    for (int32_t i = 0; i < tag.length; ++i) Require(tag.chars[i] >= 33 && tag.chars[i] != 127);
    out += "TAG ";
    out.append(reinterpret_cast<const char*>(tag.chars), static_cast<size_t>(tag.length));
    out += "\r\n";
  }
  uint64_t check = HashOfText(out, out.size());
  out += "CHECK ";
  AddNumber(out, check);
  out += "\r\n";
  return out;
}

// Reads the words of a record's text one by one; any word out of place
// makes it no record.
struct Reader {
  const std::string& text;
  size_t at = 0;
  bool ok = true;

  bool AtLineEnd() const {
    return at + 2 <= text.size() && text[at] == '\r' && text[at + 1] == '\n';
  }

  std::string Word() {
    if (at < text.size() && text[at] == ' ') ++at;
    size_t begin = at;
    while (at < text.size() && text[at] != ' ' && text[at] != '\r') ++at;
    if (at == begin) ok = false;
    return text.substr(begin, at - begin);
  }

  void EndLine() {
    if (AtLineEnd()) {
      at += 2;
    } else {
      ok = false;
      at = text.size();
    }
  }

  void Expect(const char* word) {
    if (Word() != word) ok = false;
  }

  uint64_t Unsigned(uint64_t largest) {
    std::string w = Word();
    uint64_t value = 0;
    if (w.empty() || w.size() > 20) ok = false;
    for (char c : w) {
      if (c < '0' || c > '9') {
        ok = false;
        return 0;
      }
      uint64_t digit = static_cast<uint64_t>(c - '0');
      if (value > (largest - digit) / 10) {
        ok = false;
        return 0;
      }
      value = value * 10 + digit;
    }
    return value;
  }

  // A hex word of at most `capacity` bytes into `bytes`; "-" is none.
  int32_t Hex(unsigned char* bytes, int32_t capacity) {
    std::string w = Word();
    if (w == "-") return 0;
    if (w.size() % 2 != 0 || w.size() / 2 > static_cast<size_t>(capacity)) {
      ok = false;
      return 0;
    }
    for (size_t i = 0; i < w.size(); i += 2) {
      int high = HexDigit(w[i]);
      int low = HexDigit(w[i + 1]);
      if (high < 0 || low < 0) {
        ok = false;
        return 0;
      }
      bytes[i / 2] = static_cast<unsigned char>(high * 16 + low);
    }
    return static_cast<int32_t>(w.size() / 2);
  }

  BoundedString HexText() {
    BoundedString s;
    s.length = Hex(s.chars, kStringCapacity);
    return s;
  }

  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
};

void ReadFileLine(Reader& r, const char* name, SetupFile& f) {
  r.Expect(name);
  std::string kind = r.Word();
  f.regular = kind == "KEPT" || kind == "CREATED";
  f.created = kind == "CREATED";
  if (!f.regular && kind != "OTHER") r.ok = false;
  if (f.regular) {
    f.size = static_cast<int64_t>(r.Unsigned(INT64_MAX));
    f.cut = static_cast<int64_t>(r.Unsigned(INT64_MAX));
    f.hash = r.Unsigned(UINT64_MAX);
    f.cutOffLength = r.Hex(f.cutOff, kEndMarkWindow);
    if (f.cut > f.size || f.size - f.cut != f.cutOffLength) r.ok = false;
  }
  r.EndLine();
}

bool ParseRecord(const std::string& text, SetupRecord& record) {
  Reader r{text};
  for (const char* word : {"QUORVIEL", "SETUP", "RECORD", "2"}) r.Expect(word);
  r.EndLine();
  r.Expect("START");
  record.start = static_cast<int32_t>(static_cast<uint32_t>(r.Unsigned(UINT32_MAX)));
  r.EndLine();
  r.Expect("END");
  record.end = static_cast<int32_t>(static_cast<uint32_t>(r.Unsigned(UINT32_MAX)));
  r.EndLine();
  r.Expect("STORE");
  std::string store = r.Word();
  record.storeExisted = store == "KEPT";
  if (store != "KEPT" && store != "NONE") r.ok = false;
  r.EndLine();
  ReadFileLine(r, "AREACONTROL", record.areaControl);
  size_t saved = r.at;
  r.Expect("MESSAGEAREAS");
  record.oneFile = r.Word() == "SAME";
  if (record.oneFile) {
    r.EndLine();
  } else {
    r.at = saved;
    ReadFileLine(r, "MESSAGEAREAS", record.messageAreas);
  }
  r.Expect("VALUES");
  for (BoundedString ControlSettingsValues::*field : kEntryValueFields) record.values.*field = r.HexText();
  r.EndLine();
  while (r.ok && r.at + 4 <= text.size() && text.compare(r.at, 4, "TAG ") == 0) {
    r.Expect("TAG");
    std::string word = r.Word();
    size_t kept = word.size() < static_cast<size_t>(kStringCapacity) ? word.size() : kStringCapacity;
    BoundedString tag = TextOfBytes(reinterpret_cast<const unsigned char*>(word.data()),
                                    static_cast<int32_t>(kept));
    for (char c : word) {
      if (static_cast<unsigned char>(c) < 33 || static_cast<unsigned char>(c) == 127) r.ok = false;
    }
    if (word.size() > static_cast<size_t>(kStringCapacity)) r.ok = false;
    AddEntryTag(record.tags, tag);
    r.EndLine();
  }
  size_t checked = r.at;
  r.Expect("CHECK");
  uint64_t check = r.Unsigned(UINT64_MAX);
  r.EndLine();
  return r.ok && r.at == text.size() && check == HashOfText(text, checked);
}

// Writes the record whole and durably: before this returns, a power cut
// leaves either no record or the whole one.
void WriteRecord(const SetupRecord& record, const ControlSettingsValues& values,
                 const EntryTags& tags) {
  std::string text = RecordText(record, values, tags);
  BoundedString path = SetupRecordPath();
  if (text.size() > static_cast<size_t>(kLargestRecord)) {
    SetIoRefusal(kValueTooLarge, path, "writing", "too many areas for one setup phase");
    IoCheck();
  }
  ReplaceKeptFile(path, reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int32_t>(text.size()));
}

// Reads the record into `record`. False when there is none; a record that
// cannot be read, or does not read whole, ends the run and stays.
bool ReadRecord(SetupRecord& record) {
  BoundedString path = SetupRecordPath();
  int32_t handle = -1;
  int32_t code = OpenNamedFile(path, platform::FileAccess::kRead, handle);
  if (code == kFileNotFound) return false;
  if (code != 0) SetIoError(code, path, OpeningOperation(platform::FileAccess::kRead));
  IoCheck();
  CheckOwnWriterOnly(path, handle);
  int64_t size = SizeOf(path, handle);
  if (size > kLargestRecord) {
    platform::CloseFile(handle);
    SetIoRefusal(kBadFileContent, path, "reading", "not a setup record; it was left as it is");
    IoCheck();
  }
  std::string text(static_cast<size_t>(size), '\0');
  bool whole = size == 0 || ReadWholeAt(path, handle, 0, reinterpret_cast<unsigned char*>(text.data()),
                                        static_cast<int32_t>(size));
  IoCheck();
  code = platform::CloseFile(handle);
  if (code != 0) SetIoError(code, path, "closing");
  IoCheck();
  if (!whole || !ParseRecord(text, record)) {
    SetIoRefusal(kBadFileContent, path, "reading",
                 "not a whole setup record; it and the setup files were left as they are");
    IoCheck();
  }
  return true;
}

// ---- START.NUMBER --------------------------------------------------------

// ---- Taking back ---------------------------------------------------------

// Puts the bytes a run cut off at its Ctrl-Z back after the cut, so that
// the file is as it was before the run. The handle appends.
int32_t RestoreCutOff(const SetupFile& f) {
  int32_t code = platform::TruncateFile(f.handle, f.cut);
  if (code == 0 && f.cutOffLength > 0) {
    int32_t written = 0;
    code = platform::WriteFile(f.handle, f.cutOff, f.cutOffLength, written);
    if (code == 0 && written < f.cutOffLength) code = kShortWrite;
  }
  if (code == 0) code = platform::SyncFile(f.handle);
  return code;
}

// True when the open file holds the header line alone: a file this run
// made and has taken back to nothing of its own. A failed read leaves its
// code in `code`.
bool HoldsHeaderOnly(const SetupFile& f, int32_t& code) {
  BoundedString header = HeaderLine();
  bool isDiskFile = false;
  int64_t size = 0;
  code = platform::DescribeFile(f.handle, isDiskFile, size);
  if (code != 0 || size != header.length) return false;
  unsigned char bytes[kStringCapacity];
  int32_t got = 0;
  code = platform::ReadFileAt(f.handle, 0, bytes, header.length, got);
  return code == 0 && got == header.length &&
         std::memcmp(bytes, header.chars, static_cast<size_t>(got)) == 0;
}

// Removes a setup file a run made, when it holds only its header and its
// path still names it. Returns 0 or the code of the failed call.
int32_t RemoveCreated(const SetupFile& f) {
  if (!f.created) return 0;
  int32_t code = 0;
  if (!HoldsHeaderOnly(f, code) || !StillNamed(f)) return code;
  char name[kStringCapacity + 1];
  ToSystemName(f.path, name);
  code = platform::DeletePath(name);
  if (code != 0) return code;
  char directory[kStringCapacity + 1];
  ToSystemName(DirectoryPart(f.path), directory);
  return platform::SyncDirectory(directory);
}

// The stop routine from the creation of a setup file to the record: a file
// this run made and has written nothing into but its header goes again, so
// that a failed run leaves no file that was not there.
void RemoveOwnCreatedFiles() {
  SetupFiles* files = gActive;
  gActive = nullptr;
  if (files == nullptr) return;
  for (SetupFile* f : {&files->areaControl, &files->messageAreas}) {
    if (!f->created) continue;
    if (f->handle >= 0) {
      RemoveCreated(*f);
      continue;
    }
    SetupFile opened = *f;
    if (OpenNamedFile(f->path, platform::FileAccess::kRead, opened.handle) != 0) continue;
    int64_t size = 0;
    if (platform::QueryOpenFile(opened.handle, opened.regular, size, opened.identity) == 0 &&
        opened.regular) {
      RemoveCreated(opened);
    }
    platform::CloseFile(opened.handle);
  }
}

// The stop routine while the phase writes: every setup file back to what it
// held, and the record removed only when all of that succeeded, so that
// otherwise the next run finds it and takes back what is left.
void TakeBackOwnEntries() {
  SetupFiles* files = gActive;
  gActive = nullptr;
  if (files == nullptr) return;
  bool back = true;
  for (SetupFile* f : {&files->areaControl, &files->messageAreas}) {
    if (f == &files->messageAreas && files->oneFile) continue;
    if (!f->regular) continue;
    if (RestoreCutOff(*f) != 0 || RemoveCreated(*f) != 0) back = false;
  }
  if (!back) return;
  char record[kStringCapacity + 1];
  ToSystemName(SetupRecordPath(), record);
  platform::DeletePath(record);
}

SetupStream gAreaControlCheck;
SetupStream gMessageAreasCheck;

// One setup file of a stopped run, compared with the record and taken back
// or left. The file is open and locked.
struct LeftFile {
  SetupFile* file = nullptr;       // path, handle, identity as opened now
  const SetupFile* recorded = nullptr;
  SetupStream* check = nullptr;
  int64_t size = 0;                // its size now
  bool untouched = false;          // it holds what it held before the run
  bool unchangedBefore = false;    // the bytes before the recorded cut are the recorded ones
};

// Compares what stands before the recorded cut and begins the comparison
// of what follows it. Any failed read ends the run.
void BeginCheck(LeftFile& left) {
  SetupFile& f = *left.file;
  const SetupFile& r = *left.recorded;
  left.size = SizeOf(f.path, f.handle);
  BeginComparing(*left.check, f.path, f.handle, r.cut, r.cut);
  left.check->matches = false;
  if (left.size < r.cut) return;
  bool hasLastByte = false;
  unsigned char lastByte = 0;
  uint64_t hash = HashBefore(f.path, f.handle, r.cut, hasLastByte, lastByte);
  IoCheck();
  if (hash != r.hash) return;
  left.unchangedBefore = true;
  if (left.size == r.size) {
    unsigned char after[kEndMarkWindow];
    bool read = ReadWholeAt(f.path, f.handle, r.cut, after, r.cutOffLength);
    IoCheck();
    left.untouched = read && std::memcmp(after, r.cutOff, static_cast<size_t>(r.cutOffLength)) == 0;
  }
  BeginComparing(*left.check, f.path, f.handle, r.cut, left.size);
  NoteOldLastLine(*left.check, hasLastByte, lastByte);
}

// Takes the stopped run's bytes back when they alone follow the cut, or
// leaves the file and says so. Every failed call ends the run.
void TakeBackOrLeave(LeftFile& left) {
  SetupFile& f = *left.file;
  const SetupFile& r = *left.recorded;
  if (!left.untouched) {
    if (!left.unchangedBefore || !FileIsBeginningOfStream(*left.check)) {
      LogStep(" Left as edited : ", f.path);
      return;
    }
    LogStep(" Taking back    : ", f.path);
    SetupFile restore = r;
    restore.handle = f.handle;
    int32_t code = RestoreCutOff(restore);
    if (code != 0) SetIoError(code, f.path, "taking back");
    IoCheck();
  }
  SetupFile created = f;
  created.created = r.created;
  int32_t code = RemoveCreated(created);
  if (code != 0) SetIoError(code, f.path, "removing");
  IoCheck();
}

void TakeBackSetupFiles(const SetupRecord& record) {
  // The files as the control file names them now, as the stopped run had
  // them: a node copied with its setup files takes back its own copies.
  SetupFiles files;
  OpenAndLock(files, false, true, false);
  SetupFile* opened[2] = {&files.areaControl, &files.messageAreas};

  LeftFile lefts[2];
  const SetupFile* recorded[2] = {&record.areaControl,
                                  record.oneFile ? &record.areaControl : &record.messageAreas};
  SetupStream* checks[2] = {&gAreaControlCheck, &gMessageAreasCheck};
  bool used[2] = {false, false};
  for (int32_t i = 0; i < 2; ++i) {
    // One file named twice is taken back once, through one comparison.
    if (i == 1 && files.oneFile) continue;
    // A file left closed, or no disk file, has nothing to take back.
    if (!opened[i]->regular || !recorded[i]->regular) continue;
    lefts[i] = {opened[i], recorded[i], checks[i]};
    BeginCheck(lefts[i]);
    used[i] = true;
  }
  SetupStream& areaControlCheck = gAreaControlCheck;
  SetupStream& messageAreasCheck = files.oneFile ? gAreaControlCheck : gMessageAreasCheck;
  // A file that was not used gets a stream that is decided at once.
  for (int32_t i = 0; i < 2; ++i) {
    if (used[i] || (i == 1 && files.oneFile)) continue;
    BeginComparing(*checks[i], opened[i]->path, -1, 0, 0);
    checks[i]->matches = false;
  }
  PutTagEntries(record.values, record.tags, record.start, areaControlCheck, messageAreasCheck);
  IoCheck();
  for (int32_t i = 0; i < 2; ++i) {
    if (used[i]) TakeBackOrLeave(lefts[i]);
  }
  CloseOne(files.areaControl);
  CloseOne(files.messageAreas);
}

// Runs the moment START.NUMBER is renamed into place: from here the
// entries count, so a failure must not take them back, and a rerun of the
// same packets would write them again. The list goes before the node
// directory is written through, so that its removal is on the disk before
// the record goes.
void EntriesCount() {
  gActive = nullptr;
  SetStopRoutine(nullptr);
  SetStopNote(kCommittedNote);
  RemoveKeptFile(NewAreaListPath());
}

}  // namespace

BoundedString SetupRecordPath() { return NodeDirectory() + Text("QUORVIEL.JNL"); }

void OpenSetupFiles(SetupFiles& files) { OpenAndLock(files, true, false, true); }

void BeginSetupTransaction(SetupFiles& files, int32_t start, int32_t end,
                           const ControlSettingsValues& values, const EntryTags& tags,
                           SetupStream& areaControl, SetupStream& messageAreas) {
  SetupRecord record;
  record.start = start;
  record.end = end;
  char store[kStringCapacity + 1];
  ToSystemName(StorePath(), store);
  record.storeExisted = platform::PathIsFile(store);
  record.oneFile = files.oneFile;
  for (SetupFile* f : {&files.areaControl, &files.messageAreas}) {
    if (f == &files.messageAreas && files.oneFile) continue;
    if (!f->regular) continue;
    // The cut point: the first Ctrl-Z among the last 128 bytes, if any.
    f->size = SizeOf(f->path, f->handle);
    f->cut = f->size;
    f->cutOffLength = 0;
    int32_t wanted = f->size < kEndMarkWindow ? static_cast<int32_t>(f->size) : kEndMarkWindow;
    unsigned char tail[kEndMarkWindow];
    bool read = ReadWholeAt(f->path, f->handle, f->size - wanted, tail, wanted);
    IoCheck();
    if (!read) {
      SetIoRefusal(kAccessDenied, f->path, "reading", "it changed while it was locked");
      IoCheck();
    }
    for (int32_t i = 0; i < wanted; ++i) {
      if (tail[i] != kEndOfFileMark) continue;
      f->cut = f->size - wanted + i;
      f->cutOffLength = wanted - i;
      std::memcpy(f->cutOff, tail + i, static_cast<size_t>(f->cutOffLength));
      break;
    }
    f->hash = HashBefore(f->path, f->handle, f->cut, f->hasLastByte, f->lastByte);
    IoCheck();
  }
  record.areaControl = files.areaControl;
  record.messageAreas = files.messageAreas;
  WriteRecord(record, values, tags);

  // From here a run-time error stop takes the files back to this state.
  gActive = &files;
  SetStopRoutine(TakeBackOwnEntries);
  for (SetupFile* f : {&files.areaControl, &files.messageAreas}) {
    if (f == &files.messageAreas && files.oneFile) continue;
    if (!f->regular || f->cutOffLength == 0) continue;
    int32_t code = platform::TruncateFile(f->handle, f->cut);
    if (code != 0) SetIoError(code, f->path, "cutting at its end-of-file mark");
    IoCheck();
  }
  SetupStream* streams[2] = {&areaControl, &messageAreas};
  SetupFile* opened[2] = {&files.areaControl, &files.messageAreas};
  for (int32_t i = 0; i < 2; ++i) {
    if (i == 1 && files.oneFile) continue;
    SetupFile& f = *opened[i];
    // A device or pipe gets every line at once; the standard output keeps
    // what it got, since it belongs to whoever redirected it.
    BeginWriting(*streams[i], f.path.length != 0 ? f.path : Text("standard output"), f.handle,
                 !f.regular);
    NoteOldLastLine(*streams[i], f.regular && f.hasLastByte, f.lastByte);
  }
}

void CommitSetupTransaction(SetupFiles& files, int32_t end, SetupStream& areaControl,
                            SetupStream& messageAreas) {
  WriteOutSetupStream(areaControl);
  IoCheck();
  if (!files.oneFile) WriteOutSetupStream(messageAreas);
  IoCheck();
  for (SetupFile* f : {&files.areaControl, &files.messageAreas}) {
    if (f == &files.messageAreas && files.oneFile) continue;
    if (f->regular) SyncOrStop(f->path, f->handle);
  }
  // The new number is made whole and on the disk beside the store, then
  // renamed over it in one step: the commit.
  BoundedString line = IntToStr(end) + Text("\r\n");
  ReplaceKeptFile(StorePath(), line.chars, line.length, EntriesCount);
  RemoveKeptFile(SetupRecordPath());
  CloseOne(files.areaControl);
  CloseOne(files.messageAreas);
}

void TakeBackStoppedRun() {
  SetupRecord record;
  if (!ReadRecord(record)) return;
  int32_t number = 0;
  bool exists = ReadAreaNumber(number);
  bool committed = exists && number == record.end &&
                   (record.end != record.start || !record.storeExisted);
  bool notCommitted = exists ? number == record.start : !record.storeExisted;
  if (!committed && !notCommitted) {
    SetIoRefusal(kBadFileContent, StorePath(), "reading",
                 "holds neither the first number of the stopped run in QUORVIEL.JNL nor "
                 "its next one; the setup files were left as they are");
    IoCheck();
  }
  if (committed) {
    RemoveKeptFile(NewAreaListPath());
    SyncNodeDirectory();
  } else {
    TakeBackSetupFiles(record);
  }
  RemoveKeptFile(SetupRecordPath());
}
