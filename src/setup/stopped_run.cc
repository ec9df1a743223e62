// Taking back a stopped setup phase by its record.
#include "setup/stopped_run.h"

#include <initializer_list>

#include "platform/file_system.h"
#include "platform/run_codes.h"
#include "scan/new_area_list.h"
#include "setup/area_number_store.h"
#include "setup/known_areas.h"
#include "setup/setup_entries.h"
#include "setup/setup_file_lock.h"
#include "setup/setup_record.h"
#include "setup/setup_stream.h"
#include "text/activity_log.h"
#include "text/control_settings.h"
#include "text/file_helpers.h"
#include "text/io_error.h"
#include "text/kept_files.h"
#include "text/line_file.h"

namespace {

// One setup file as the stopped run left it.
struct LeftFile {
  BoundedString path;
  // Stays -1 for a file that was not opened. The closing loop and the one-file test in
  // TakeBackSetupFiles go by it.
  int32_t handle = -1;
  int64_t size = 0;      // its size now
  // Each early return of OpenLeftFile leaves this false, and TakeBackOrLeave then does not cut the
  // file.
  bool unchangedBefore = false;  // the bytes before the recorded size are the recorded ones
};

SetupStream gAreaControlCheck;
SetupStream gMessageAreasCheck;

// Opens a regular setup file the record names and compares what stands
// before its recorded size; the stream then compares what follows it.
void OpenLeftFile(LeftFile& f, const BoundedString& path, const SetupFileState& recorded,
                  SetupStream& s) {
  // Set before any return, so that TakeBackOrLeave can name the file in the log even when it could
  // not be opened.
  f.path = path;
  // The stream starts without a file and as not matching, so a return below leaves nothing of an
  // earlier comparison in it.
  BeginComparing(s, path, -1, 0, 0);
  s.matches = false;
  if (!recorded.regular || path.length == 0) return;
  char name[kStringCapacity + 1];
  ToSystemName(path, name);
  if (platform::OpenFile(name, platform::FileAccess::kReadWrite, f.handle) != 0) {
    f.handle = -1;
    return;
  }
  // The handle stays open on this return and the ones below; TakeBackSetupFiles closes it.
  if (!platform::IsDiskFile(f.handle)) return;
  // Locked before the size is read, so that size, hash and comparison are all taken under the same
  // lock.
  LockSetupFile(f.handle);
  platform::IsDiskFileOfSize(f.handle, f.size);
  // A file shorter than recorded has lost bytes that stood there before the phase, so cutting
  // cannot restore it.
  if (f.size < recorded.size) return;
  bool hasLastByte = false;
  unsigned char lastByte = 0;
  uint64_t hash = TailHashOf(path, f.handle, recorded.size, hasLastByte, lastByte);
  IoCheck();
  if (hash != recorded.tailHash) return;
  f.unchangedBefore = true;
  // Only the bytes after the recorded size are compared: with 1000 recorded and 1300 now, the last
  // 300.
  BeginComparing(s, path, f.handle, recorded.size, f.size);
  NoteOldLastLine(s, hasLastByte, lastByte);
}

// Cuts the file back when the stopped run's bytes alone follow its recorded
// size, or leaves it and says so.
void TakeBackOrLeave(LeftFile& f, const SetupFileState& recorded, const SetupStream& s) {
  if (!recorded.regular || f.path.length == 0) return;
  if (f.unchangedBefore && FileIsBeginningOfStream(s)) {
    // The stopped run added nothing here, so there is neither a cut nor a log line.
    if (f.size == recorded.size) return;
    LogStep(" Taking back    : ", f.path);
    int32_t code = platform::TruncateFile(f.handle, recorded.size);
    if (code != 0) RecordIoError(code, f.path, "taking back");
    IoCheck();
  } else {
    LogStep(" Left as edited : ", f.path);
  }
}

// Produces the stopped run's entries again from the list and the recorded start number, and lets
// the streams compare them with what the files hold. Nothing is cut until both streams have
// received their entries.
void TakeBackSetupFiles(const SetupRecord& record) {
  LeftFile areaControl;
  LeftFile messageAreas;
  OpenLeftFile(areaControl, ControlSettings.AREACONTROL, record.areaControl, gAreaControlCheck);
  bool oneFile = false;
  if (areaControl.handle >= 0 && ControlSettings.MESSAGEAREAS.length != 0) {
    char name[kStringCapacity + 1];
    ToSystemName(ControlSettings.MESSAGEAREAS, name);
    int32_t handle = -1;
    if (platform::OpenFile(name, platform::FileAccess::kRead, handle) == 0) {
      oneFile = AreOneFile(areaControl.handle, handle);
      platform::CloseFile(handle);
    }
  }
  if (!oneFile) {
    OpenLeftFile(messageAreas, ControlSettings.MESSAGEAREAS, record.messageAreas, gMessageAreasCheck);
  }
  // With one file the entries for both paths stand mixed in it, so a single stream must receive
  // them in the order they were written.
  SetupStream& messageAreasCheck = oneFile ? gAreaControlCheck : gMessageAreasCheck;

  BoundedString listPath = NewAreaListPath();
  if (FileExists(listPath)) {
    LineFile list;
    SetName(list, listPath);
    OpenRead(list);
    IoCheck();
    LoadKnownAreas(record.areaControl.size, record.messageAreas.size);
    PutListEntries(list, record.startNumber, gAreaControlCheck, messageAreasCheck, false);
    Close(list);
    IoCheck();
  }

  TakeBackOrLeave(areaControl, record.areaControl, gAreaControlCheck);
  // With one file the first call has already decided for it, and messageAreas was never opened.
  if (!oneFile) TakeBackOrLeave(messageAreas, record.messageAreas, gMessageAreasCheck);
  for (LeftFile* f : {&areaControl, &messageAreas}) {
    if (f->handle < 0) continue;
    int32_t code = platform::CloseFile(f->handle);
    if (code != 0) RecordIoError(code, f->path, "closing");
    IoCheck();
  }
}

}  // namespace

// The record is removed last. A step that ends the run earlier leaves it in place, and the next
// run starts over; a file already cut then has its recorded size and is passed over.
void TakeBackStoppedRun() {
  if (!FileExists(SetupRecordPath())) return;
  SetupRecord record;
  if (ReadSetupRecord(record)) {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool exists = IdentifyAreaNumberStore(device, inode);
    // The commit renames a new START.NUMBER into place, which changes the file's identity. A store
    // recorded with inode 40 and now found with 57 was saved; so was one that did not exist and
    // now does.
    bool saved = exists != record.storeExisted ||
                 (exists && (device != record.storeDevice || inode != record.storeInode));
    if (saved) {
      // The entries count from the commit on, so the list must go, or its areas would be set up
      // again.
      RemoveKeptFile(NewAreaListPath());
    } else {
      TakeBackSetupFiles(record);
    }
  }
  RemoveSetupRecord();
}

void RemoveListAndRecord() {
  // The list goes first. With the record gone first, a stop in between would leave a list that
  // looks as if it had not been handled.
  RemoveKeptFile(NewAreaListPath());
  RemoveSetupRecord();
}
