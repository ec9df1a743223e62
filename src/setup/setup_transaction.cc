// The setup transaction in one place: how the entries of a setup phase get
// into the setup files exactly once, whatever stops the run, a power cut
// included, and whatever people and other nodes did to the files since.
//
// Phases of a run, and the call that makes each move (EnterPhase is the one
// place the phase changes; each entry point asserts the phase it needs):
//   kIdle        No record of this run. QUORVIEL.JNL, when there, is a
//                stopped run's; QUORVIEL.DON is the last committed run's.
//   kTakingBack  TakeBackStoppedRun: a stopped run's record is being
//                settled; a failure keeps the record and the list.
//   kCreated     OpenSetupFiles: a missing setup file has been made with its
//                header line; a stop removes it again while it holds no
//                more than that. No other setup byte has changed yet.
//   kRecorded    BeginSetupTransaction: QUORVIEL.JNL is on the disk. It
//                holds the first and the next number, each setup file's
//                size, the point where its entries begin (a Ctrl-Z in its
//                last 128 bytes, or its end), the bytes cut off there, the
//                byte before that point and a hash of the bytes before it,
//                the entry values, the tags that get entries and those the
//                last run gave that were met again.
//   kWriting     BeginSetupTransaction, after the record: the Ctrl-Z cuts
//                are made and the entries appended. A stop takes them back.
//   kCommitted   CommitSetupTransaction: START.NUMBER was renamed into
//                place; from here the entries count and a stop says so.
//                Once the rename is on the disk the list goes and the
//                record becomes QUORVIEL.DON.
//   kIdle        CommitSetupTransaction, at its end.
// A node left with QUORVIEL.JNL is settled by the next run's
// TakeBackStoppedRun: a committed run is finished, any other taken back.
//
// (1) No entry byte, and no cut at a Ctrl-Z, is written before the record
//     and its directory entry are on the disk.
// (2) START.NUMBER is renamed into place only when every entry byte, the
//     new number and a created setup file with its directory entry are on
//     the disk.
// (3) Whether a stopped run committed is judged from everything the node
//     holds: START.NUMBER against the record's first and next numbers, the
//     list's presence and the run's bytes in the setup files. A node whose
//     parts contradict each other stops before anything is written.
// (4) The list is removed only after the new START.NUMBER is on the disk,
//     and before the record is kept as the last run's; the removal and the
//     rename are written through together.
// (5) The record goes only after a take-back has succeeded and is on the disk.
// (6) A failed call while taking back ends the run with its run-time error
//     and keeps the record and the list; it is never taken for "no record".
// (7) A stopped run's bytes are found by what they are, where the bytes
//     before them end as recorded or, after an edit there, where a beginning
//     of them runs to the file's end; exactly those bytes are taken back and
//     every other byte kept. When they cannot be told apart, the run stops
//     before writing anything, naming where they stand.
// (8) Setup files are locked in the order of their identities, whatever
//     order the control file names them in, and used only while their path
//     still names the file that is locked.
// (9) A take-back that must keep bytes after the stopped run's records
//     those bytes first, so that a take-back stopped halfway is redone.
// (10) A run never appends after a torn entry: a setup file ending inside a
//     line or inside a block, which only a stopped run leaves, stops it.
//
// The barriers of a setup phase, in order; each is a wait until the disk
// holds what came before it, and none can go:
//   [created] A setup file the phase makes is written through whole with
//             its directory entry before it is used (CreateWholeFile): the
//             commit must not count entries in a file whose name a power
//             cut could still lose (2).
//   [record]  QUORVIEL.JNL.NEW written through, renamed to QUORVIEL.JNL,
//             the node directory written through. The record's presence
//             is what tells the next run (and --check) that a phase may
//             have left bytes, so its data and its name must both be on the
//             disk before the first entry byte or Ctrl-Z cut (1).
//   [entries] The entries and START.NUMBER.NEW, all written first, their
//             writeback started together, then each waited for: setup
//             files, then the new number. The rename is the commit, and a
//             commit that reached the disk before an entry byte or the new
//             number would count entries the disk does not hold (2). The
//             started writeback is no barrier; only the waits are.
//   [commit]  The node directory written through after the rename: the
//             list may go only once the new number is on the disk, or a
//             power cut could leave the old number without the list that
//             the stopped run's areas came from (4).
//   [final]   The node directory written through after the list's removal
//             and the record's rename to QUORVIEL.DON: a run that reports
//             success leaves a node at rest, which the next run does not
//             take for a stopped one, and whose last run's areas are known.
// A take-back writes each file through before the record goes (5), and a
// planned move is in the record on the disk before its cut (9).
#include "setup/setup_transaction.h"

#include <cstring>
#include <string>
#include <utility>

#include "lines/kept_names.h"
#include "lines/line_file.h"
#include "lines/list_file.h"
#include "lines/named_files.h"
#include "lines/node_directory.h"
#include "node/activity_log.h"
#include "node/control_settings.h"
#include "node/kept_files.h"
#include "node/sysop_notice.h"
#include "platform/file_system.h"
#include "platform/run_codes.h"
#include "setup/area_number_store.h"
#include "setup/last_run.h"
#include "setup/setup_entries.h"
#include "setup/stopped_bytes.h"
#include "stop/failure_exit.h"
#include "stop/io_error.h"
#include "stop/require.h"
#include "text/string_helpers.h"

namespace {

using namespace codes;

// A record is small: a tag line per area. One past this is no record.
constexpr int64_t kLargestRecord = 1024 * 1024 * 1024;

constexpr const char* kCommittedNote =
    "quorviel: the new entries are in the setup files and START.NUMBER holds the next "
    "number: do not run these packets again\r\n";

BoundedString StorePath() { return NodeDirectory() + Text("START.NUMBER"); }

enum class Phase : uint8_t { kIdle, kTakingBack, kCreated, kRecorded, kWriting, kCommitted };

Phase gPhase = Phase::kIdle;
// The setup files of this run's phase, for its stop.
SetupFiles* gActive = nullptr;
// Whether this run's record names any area, so that it is kept as the last run's.
bool gRecordHasAreas = false;

void RemoveCreatedOnStop() {
  if (gActive != nullptr) RemoveOwnCreatedFiles(*gActive);
  gActive = nullptr;
}

void TakeBackOwnEntries();

// The one place the phase changes, with the stop routine of the new phase.
void EnterPhase(Phase next, SetupFiles* files = nullptr) {
  gPhase = next;
  gActive = files;
  switch (next) {
    case Phase::kCreated:
      SetStopRoutine(RemoveCreatedOnStop);
      break;
    case Phase::kRecorded:
    case Phase::kWriting:
      SetStopRoutine(TakeBackOwnEntries);
      break;
    case Phase::kCommitted:
      SetStopRoutine(nullptr);
      SetStopNote(kCommittedNote);
      break;
    case Phase::kIdle:
    case Phase::kTakingBack:
      SetStopRoutine(nullptr);
      break;
  }
}

void RequirePhase(Phase want) { Require(gPhase == want); }

// ---- The record ----------------------------------------------------------

// The record's text on its way into its new copy; one longer than a record
// may be is dropped and refused.
void PutRecordPiece(void* context, const unsigned char* bytes, int32_t count) {
  KeptFileCopy& copy = *static_cast<KeptFileCopy*>(context);
  if (copy.written + count > kLargestRecord) {
    DropKeptFileCopy(copy);
    SetIoRefusal(kValueTooLarge, copy.path, "writing", "too many areas for one setup phase");
    IoCheck();
  }
  WriteKeptFileCopy(copy, bytes, count);
}

// Writes the record whole and durably: before this returns, a power cut
// leaves either no record or the whole one (1). Its text goes out in pieces
// as it is made, so that a phase of many areas holds no second copy of
// their tags.
void WriteRecord(const SetupRecord& record) {
  KeptFileCopy copy;
  BeginKeptFileCopy(SetupRecordPath(), copy);
  RecordSink sink;
  sink.put = PutRecordPiece;
  sink.context = &copy;
  PutRecordText(record, sink);
  EndKeptFileCopy(copy);
}

// Reads the record at `path` into `record`. False when there is none; a
// record that cannot be read, or does not read whole, ends the run and stays.
bool ReadRecordAt(const BoundedString& path, SetupRecord& record) {
  int32_t handle = -1;
  int32_t code = OpenByName(path, platform::FileAccess::kRead, handle);
  if (code == kFileNotFound) return false;
  CheckIoResult(code, path, OpeningOperation(platform::FileAccess::kRead));
  CheckOwnWriterOnly(path, handle);
  bool isDiskFile = false;
  int64_t size = 0;
  code = platform::DescribeFile(handle, isDiskFile, size);
  if (code != 0) {
    platform::CloseFile(handle);
    SetIoError(code, path, "reading");
    IoCheck();
  }
  if (size > kLargestRecord) {
    platform::CloseFile(handle);
    SetIoRefusal(kBadFileContent, path, "reading", "not a setup record; it was left as it is");
    IoCheck();
  }
  std::string text(static_cast<size_t>(size), '\0');
  int32_t got = 0;
  while (code == 0 && got < size) {
    int32_t n = 0;
    code = platform::ReadFileAt(handle, got, reinterpret_cast<unsigned char*>(text.data()) + got,
                                static_cast<int32_t>(size) - got, n);
    if (n == 0) break;
    got += n;
  }
  int32_t closed = platform::CloseFile(handle);
  if (code == 0) code = closed;
  CheckIoResult(code, path, "reading");
  if (got != size || !ParseRecord(text, record)) {
    SetIoRefusal(kBadFileContent, path, "reading",
                 "not a whole setup record of this version; it and the setup files were left as they are");
    IoCheck();
  }
  return true;
}

// Whether a committed record is kept as the last run's: it names areas, and
// some went into a disk file (the standard output or a pipe keeps nothing
// a rerun could double).
bool RemembersAreas(const SetupRecord& record) {
  return record.tags.count + record.remembered.count > 0 &&
         (record.areaControl.regular || record.messageAreas.regular);
}

// Keeps the committed record as the last run's, in one rename, or removes
// it when it names no area, so that the last run's areas stay known.
void KeepAsLastRun(bool hasAreas) {
  BoundedString record = SetupRecordPath();
  if (!hasAreas) {
    RemoveKeptFile(record);
    return;
  }
  const BoundedString kept = LastRunPath();
  char from[kStringCapacity + 1];
  char to[kStringCapacity + 1];
  ToSystemName(record, from);
  ToSystemName(kept, to);
  CheckIoResult(platform::ReplaceFile(from, to), kept, "replacing with the record of the run");
  SyncNodeDirectory();
}


// ---- Taking back ---------------------------------------------------------

// Cuts the file at `at`, puts the `count` bytes there and writes it
// through. The handle appends. Returns 0 or the code of the failed call.
int32_t CutAndPut(const SetupFile& f, int64_t at, const unsigned char* bytes, int32_t count) {
  int32_t code = platform::TruncateFile(f.handle, at);
  if (code == 0 && count > 0) {
    int32_t written = 0;
    code = platform::WriteFile(f.handle, bytes, count, written);
    if (code == 0 && written < count) code = kShortWrite;
  }
  if (code == 0) code = platform::SyncFile(f.handle);
  return code;
}

// Puts the bytes a run cut off at its Ctrl-Z back after `at`, so that the
// file ends as it did before the run.
int32_t RestoreCutOff(const SetupFile& f, int64_t at, const RecordedFile& r) {
  return CutAndPut(f, at, r.cutOff, r.cutOffLength);
}

// The stop routine while the phase writes: every setup file back to what it
// held, and the record removed only when all of that succeeded, so that
// otherwise the next run finds it and takes back what is left (5).
void TakeBackOwnEntries() {
  SetupFiles* files = gActive;
  gActive = nullptr;
  if (files == nullptr) return;
  bool back = true;
  for (SetupFile* f : {&files->areaControl, &files->messageAreas}) {
    if (f == &files->messageAreas && files->oneFile) continue;
    if (!f->regular) continue;
    if (RestoreCutOff(*f, f->state.cut, f->state) != 0 || RemoveCreatedFile(*f) != 0) back = false;
  }
  if (!back) return;
  char record[kStringCapacity + 1];
  ToSystemName(SetupRecordPath(), record);
  platform::DeletePath(record);
}

// Cuts the file at `keep` and puts `after` there, written through (9).
void MoveBack(const SetupFile& f, int64_t keep, const std::string& after) {
  CheckIoResult(CutAndPut(f, keep, reinterpret_cast<const unsigned char*>(after.data()),
                          static_cast<int32_t>(after.size())),
                f.path, "taking back");
}

// Redoes a take-back the record planned: the kept bytes must still be the
// recorded ones.
void RedoMove(const SetupFile& f, const RecordedMove& m) {
  int64_t size = SizeOfSetupFile(f);
  int32_t n = m.keep < kTailBytes ? static_cast<int32_t>(m.keep) : kTailBytes;
  unsigned char tail[kTailBytes];
  bool read = size >= m.keep && ReadSetupFileAt(f, m.keep - n, tail, n);
  if (!read || TailHash(tail, n, m.keep) != m.keptHash) {
    SetIoRefusal(kBadFileContent, f.path, "taking back",
                 "changed while a take-back of a stopped run was under way; nothing was written");
    IoCheck();
  }
  LogStep(" Taking back    : ", f.path);
  MoveBack(f, m.keep, m.after);
}

// What a stopped run left in one setup file.
struct LeftFile {
  SetupFile* file = nullptr;
  const RecordedFile* recorded = nullptr;
  bool used = false;        // open, a disk file then and now
  bool moved = false;       // a planned take-back was redone
  std::string bytes;        // the file now
  std::string expected;     // every byte the stopped run would have written
  StoppedBytes found;
};

BoundedString NumberText(int64_t number) {
  return IntToStr(static_cast<int32_t>(number < INT32_MAX ? number : INT32_MAX));
}

// Tells the sysop, for each setup file, where the stopped run's bytes stand.
void NoticeWhereTheyStand(const LeftFile* lefts, int32_t count, const SetupRecord& record) {
  for (int32_t i = 0; i < count; ++i) {
    const LeftFile& left = lefts[i];
    if (!left.used || left.expected.empty()) continue;
    Notice n;
    BeginNotice(n, left.file->path);
    AddToNotice(n, ": ");
    const StoppedBytes& f = left.found;
    if (f.kind == StoppedBytesKind::kFound) {
      AddToNotice(n, "lines ");
      AddToNotice(n, NumberText(LineNumberAt(left.bytes, f.at)));
      AddToNotice(n, " to ");
      AddToNotice(n, NumberText(LineNumberAt(left.bytes, f.at + f.length - 1)));
      AddToNotice(n, f.whole ? " hold the stopped run's entries, whole" : " hold the stopped run's entries, torn");
    } else if (f.kind == StoppedBytesKind::kUnclear) {
      if (f.located) {
        AddToNotice(n, "from line ");
        AddToNotice(n, NumberText(LineNumberAt(left.bytes, f.at)));
        AddToNotice(n, ": ");
      }
      AddToNotice(n, f.why);
    } else {
      AddToNotice(n, "holds none of the stopped run's entries");
    }
    AddToNotice(n, "; its areas are numbered from ");
    AddNumberToNotice(n, record.start);
    PutNotice(n, false);
  }
}

// Ends the run with 100 and `reason` for `where`, after the notices.
void StopUnsettled(const LeftFile* lefts, int32_t count, const SetupRecord& record,
                                const BoundedString& where, const char* reason) {
  NoticeWhereTheyStand(lefts, count, record);
  SetIoRefusal(kBadFileContent, where, "taking back", reason);
  IoCheck();
}

// The stopped run's expected bytes in each file, rebuilt from its record.
SetupStream gCollected[2];

void RebuildExpected(LeftFile* lefts, const SetupRecord& record) {
  for (int32_t i = 0; i < 2; ++i) {
    BeginCollecting(gCollected[i], lefts[i].expected);
    NoteOldLastLine(gCollected[i], lefts[i].recorded->hasLastByte, lefts[i].recorded->lastByte);
  }
  PutTagEntries(record.values, record.tags, record.start, gCollected[0],
                record.oneFile ? gCollected[0] : gCollected[1]);
  IoCheck();
}

// Finishes a run stopped after its commit: its entries count (3, 4).
void FinishCommitted(const SetupRecord& record) {
  LogStep(" Finishing run  : ", SetupRecordPath());
  Notice n;
  BeginNotice(n, SetupRecordPath());
  AddToNotice(n, ": the last run stopped after its entries counted (numbers from ");
  AddNumberToNotice(n, record.start);
  AddToNotice(n, " to before ");
  AddNumberToNotice(n, record.end);
  AddToNotice(n, "); its end was finished, and its packets give no entry again");
  PutNotice(n, true);
  RemoveKeptFile(NewAreaListPath());
  SyncNodeDirectory();
  KeepAsLastRun(RemembersAreas(record));
}

// Takes each file's stopped-run bytes back, keeping every other byte (7, 9).
void TakeBackLeftFiles(LeftFile* lefts, SetupRecord& record) {
  bool planned = false;
  for (int32_t i = 0; i < 2; ++i) {
    LeftFile& left = lefts[i];
    if (!left.used || left.moved) continue;
    const StoppedBytes& f = left.found;
    if (f.kind != StoppedBytesKind::kFound || f.endsFile) continue;
    RecordedMove& m = record.moves[i];
    m.planned = true;
    m.keep = f.at;
    int32_t n = f.at < kTailBytes ? static_cast<int32_t>(f.at) : kTailBytes;
    m.keptHash = TailHash(reinterpret_cast<const unsigned char*>(left.bytes.data()) + (f.at - n), n, f.at);
    m.after = left.bytes.substr(static_cast<size_t>(f.at + f.length));
    planned = true;
  }
  if (planned) WriteRecord(record);
  for (int32_t i = 0; i < 2; ++i) {
    LeftFile& left = lefts[i];
    if (!left.used || left.moved) continue;
    const StoppedBytes& f = left.found;
    const SetupFile& file = *left.file;
    int32_t code = 0;
    if (f.kind == StoppedBytesKind::kFound && !f.endsFile) {
      LogStep(" Taking back    : ", file.path);
      MoveBack(file, record.moves[i].keep, record.moves[i].after);
    } else if (f.kind == StoppedBytesKind::kFound ||
               (f.kind == StoppedBytesKind::kNone && f.endsAtCut && left.recorded->cutOffLength > 0)) {
      LogStep(" Taking back    : ", file.path);
      code = RestoreCutOff(file, f.kind == StoppedBytesKind::kFound ? f.at
                                                                   : static_cast<int64_t>(left.bytes.size()),
                           *left.recorded);
    }
    CheckIoResult(code, file.path, "taking back");
  }
  for (int32_t i = 0; i < 2; ++i) {
    if (!lefts[i].used) continue;
    SetupFile created = *lefts[i].file;
    created.created = lefts[i].recorded->created;
    int32_t code = RemoveCreatedFile(created);
    CheckIoResult(code, created.path, "removing");
  }
  RemoveKeptFile(SetupRecordPath());
}

StoppedRunOutcome SettleStoppedRun(SetupRecord& record) {
  SetupFiles files;
  OpenAndLockSetupFiles(files, false, true, false);
  LeftFile lefts[2];
  lefts[0].file = &files.areaControl;
  lefts[1].file = &files.messageAreas;
  lefts[0].recorded = &record.areaControl;
  lefts[1].recorded = &record.messageAreas;
  RebuildExpected(lefts, record);
  if (files.oneFile != record.oneFile) {
    StopUnsettled(lefts, 0, record, SetupRecordPath(),
                  "the control file names the setup files otherwise than the stopped run had them; "
                  "nothing was written");
  }
  bool allWhole = true;
  const SetupFile* unclear = nullptr;
  for (int32_t i = 0; i < 2; ++i) {
    LeftFile& left = lefts[i];
    if (i == 1 && record.oneFile) continue;
    if (!left.recorded->regular) continue;
    left.used = left.file->regular;
    if (!left.used && left.file->handle >= 0) {
      // A device or FIFO in place of a file the stopped run wrote to: its
      // bytes cannot be looked at, nor the file taken back.
      StopUnsettled(lefts, 0, record, left.file->path,
                    "is no regular file now, as it was when the stopped run wrote to it; nothing "
                    "was written: put the file back, then run again");
    }
    if (!left.used) {
      allWhole = allWhole && left.expected.empty();
      continue;
    }
    if (record.moves[i].planned) {
      RedoMove(*left.file, record.moves[i]);
      left.moved = true;
      allWhole = allWhole && left.expected.empty();
      continue;
    }
    ReadWholeSetupFile(*left.file, left.bytes);
    left.found = FindStoppedBytes(left.bytes, left.expected, *left.recorded);
    if (left.found.kind == StoppedBytesKind::kUnclear && unclear == nullptr) unclear = left.file;
    bool whole = left.expected.empty() ||
                 (left.found.kind == StoppedBytesKind::kFound && left.found.whole);
    allWhole = allWhole && whole;
  }

  if (unclear != nullptr) {
    StopUnsettled(lefts, 2, record, unclear->path,
                  "the stopped run's entries cannot be told apart from other lines; nothing was "
                  "written: put them back as the run wrote them or remove them, then run again");
  }

  // (3) START.NUMBER, the list and the bytes must tell one story.
  int32_t number = 0;
  bool storeThere = ReadAreaNumber(number);
  bool listThere = FileExists(NewAreaListPath());
  bool committed = false;
  bool notCommitted = false;
  if (record.start == record.end && record.storeExisted) {
    // START.NUMBER's number is the same either way: the list tells.
    committed = storeThere && number == record.end && !listThere;
    notCommitted = storeThere && number == record.start && listThere;
  } else {
    committed = storeThere && number == record.end;
    notCommitted = storeThere ? number == record.start : !record.storeExisted;
  }
  bool anyEntries = record.tags.count > 0;
  if (committed && !allWhole) {
    StopUnsettled(lefts, 2, record, StorePath(),
                  "holds the stopped run's next number, but its entries are not whole in the setup "
                  "files; nothing was written: set it back to the run's first number to take them back");
  }
  if (notCommitted && anyEntries && allWhole && !listThere) {
    StopUnsettled(lefts, 2, record, StorePath(),
                  "holds the stopped run's first number, but its entries are whole and its list is "
                  "gone; nothing was written: set it to the run's next number if they count");
  }
  if (!committed && !notCommitted) {
    StopUnsettled(lefts, 2, record, StorePath(),
                  "holds neither the first number of the stopped run in QUORVIEL.JNL nor its next "
                  "one; nothing was written: set it to the one that is true");
  }
  if (committed) {
    FinishCommitted(record);
  } else {
    TakeBackLeftFiles(lefts, record);
  }
  CloseSetupFile(files.areaControl);
  CloseSetupFile(files.messageAreas);
  return committed ? StoppedRunOutcome::kFinished : StoppedRunOutcome::kTakenBack;
}

// Runs the moment START.NUMBER is renamed into place: from here the
// entries count, so a failure must not take them back.
void EntriesCount() { EnterPhase(Phase::kCommitted); }

}  // namespace

BoundedString SetupRecordPath() { return NodeDirectory() + Text("QUORVIEL.JNL"); }

void ReadLastRun() {
  SetupRecord last;
  if (ReadRecordAt(LastRunPath(), last)) RememberLastRun(last);
}

void OpenSetupFiles(SetupFiles& files) {
  RequirePhase(Phase::kIdle);
  EnterPhase(Phase::kCreated, &files);
  OpenAndLockSetupFiles(files, true, false, true);
  RefuseTornEnds(files);
}

void BeginSetupTransaction(SetupFiles& files, int32_t start, int32_t end,
                           const ControlSettingsValues& values, EntryTags& tags,
                           SetupStream& areaControl, SetupStream& messageAreas) {
  RequirePhase(Phase::kCreated);
  SetupRecord record;
  record.start = start;
  record.end = end;
  record.storeExisted = FileExists(StorePath());
  record.oneFile = files.oneFile;
  for (SetupFile* f : {&files.areaControl, &files.messageAreas}) {
    if (f == &files.messageAreas && files.oneFile) continue;
    RecordedFile& s = f->state;
    s = RecordedFile();
    s.regular = f->regular;
    s.created = f->created;
    if (!f->regular) continue;
    // The cut point: the first Ctrl-Z among the last 128 bytes, if any.
    s.size = SizeOfSetupFile(*f);
    s.cut = s.size;
    int32_t wanted = s.size < kEndOfFileMarkWindow ? static_cast<int32_t>(s.size) : kEndOfFileMarkWindow;
    unsigned char tail[kTailBytes];
    if (!ReadSetupFileAt(*f, s.size - wanted, tail, wanted)) {
      SetIoRefusal(kAccessDenied, f->path, "reading", "it changed while it was locked");
      IoCheck();
    }
    const int32_t mark = EndOfFileMarkIn(tail, wanted);
    if (mark < wanted) {
      s.cut = s.size - wanted + mark;
      s.cutOffLength = wanted - mark;
      std::memcpy(s.cutOff, tail + mark, static_cast<size_t>(s.cutOffLength));
    }
    int32_t before = s.cut < kTailBytes ? static_cast<int32_t>(s.cut) : kTailBytes;
    if (!ReadSetupFileAt(*f, s.cut - before, tail, before)) {
      SetIoRefusal(kAccessDenied, f->path, "reading", "it changed while it was locked");
      IoCheck();
    }
    s.tailHash = TailHash(tail, before, s.cut);
    s.hasLastByte = before > 0;
    s.lastByte = before > 0 ? tail[before - 1] : 0;
  }
  record.areaControl = files.areaControl.state;
  record.messageAreas = files.messageAreas.state;
  record.values = values;
  // The tags are lent to the record for its writing, not copied: at many
  // areas they are the phase's largest holding.
  record.tags = std::move(tags);
  record.remembered = TagsMetAgain();
  gRecordHasAreas = RemembersAreas(record);
  WriteRecord(record);
  tags = std::move(record.tags);

  // From here a run-time error stop takes the files back to this state.
  EnterPhase(Phase::kRecorded, &files);
  for (SetupFile* f : {&files.areaControl, &files.messageAreas}) {
    if (f == &files.messageAreas && files.oneFile) continue;
    if (!f->regular || f->state.cutOffLength == 0) continue;
    int32_t code = platform::TruncateFile(f->handle, f->state.cut);
    CheckIoResult(code, f->path, "cutting at its end-of-file mark");
  }
  EnterPhase(Phase::kWriting, &files);
  SetupStream* streams[2] = {&areaControl, &messageAreas};
  SetupFile* opened[2] = {&files.areaControl, &files.messageAreas};
  for (int32_t i = 0; i < 2; ++i) {
    if (i == 1 && files.oneFile) continue;
    SetupFile& f = *opened[i];
    // A device or pipe gets every line at once; the standard output keeps
    // what it got, since it belongs to whoever redirected it.
    BeginWriting(*streams[i], f.path.length != 0 ? f.path : Text("standard output"), f.handle,
                 !f.regular);
    NoteOldLastLine(*streams[i], f.regular && f.state.hasLastByte, f.state.lastByte);
  }
}

void CommitSetupTransaction(SetupFiles& files, int32_t end, SetupStream& areaControl,
                            SetupStream& messageAreas) {
  RequirePhase(Phase::kWriting);
  WriteOutSetupStream(areaControl);
  IoCheck();
  if (!files.oneFile) WriteOutSetupStream(messageAreas);
  IoCheck();
  // The new number is made whole beside the store before the barrier, so
  // that the entries and it go to the disk together.
  BoundedString line = IntToStr(end) + Text("\r\n");
  KeptFileCopy copy;
  BeginKeptFileCopy(StorePath(), copy);
  WriteKeptFileCopy(copy, line.chars, line.length);
  SetupFile* synced[2] = {nullptr, nullptr};
  int32_t count = 0;
  for (SetupFile* f : {&files.areaControl, &files.messageAreas}) {
    if (f == &files.messageAreas && files.oneFile) continue;
    if (f->regular) synced[count++] = f;
  }
  // Writeback of all of them started at once; a failure here is left to
  // the wait, which writes the data itself and tells.
  for (int32_t i = 0; i < count; ++i) platform::StartWriteback(synced[i]->handle);
  platform::StartWriteback(copy.handle);
  // (2) Every entry byte and the new number are on the disk before the commit.
  for (int32_t i = 0; i < count; ++i) {
    int32_t code = platform::SyncFile(synced[i]->handle);
    if (code != 0) {
      SetIoError(code, synced[i]->path, "writing through");
      DropKeptFileCopy(copy);
    }
    IoCheck();
  }
  // The rename over the store in one step is the commit.
  EndKeptFileCopy(copy, EntriesCount);
  // (4) The list goes only once the new START.NUMBER is on the disk, so
  // that no power cut leaves the old number with the list gone, and before
  // the record becomes the last run's; a list that outlives it is harmless,
  // as the last run's areas get no entry again.
  RemoveKeptFile(NewAreaListPath());
  KeepAsLastRun(gRecordHasAreas);
  CloseSetupFile(files.areaControl);
  CloseSetupFile(files.messageAreas);
  EnterPhase(Phase::kIdle);
}

StoppedRunOutcome TakeBackStoppedRun() {
  RequirePhase(Phase::kIdle);
  SetupRecord record;
  StoppedRunOutcome outcome = StoppedRunOutcome::kNone;
  if (ReadRecordAt(SetupRecordPath(), record)) {
    EnterPhase(Phase::kTakingBack);
    outcome = SettleStoppedRun(record);
    EnterPhase(Phase::kIdle);
  }
  return outcome;
}
