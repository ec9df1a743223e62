// The setup phase: the entries of every listed area written to the two
// setup files as one step with a recorded start and one commit point.
#include "setup/setup_writer.h"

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
#include "setup/stopped_run.h"
#include "text/activity_log.h"
#include "text/control_settings.h"
#include "text/failure_exit.h"
#include "text/file_helpers.h"
#include "text/io_error.h"
#include "text/kept_files.h"
#include "text/line_file.h"
#include "text/string_helpers.h"

namespace {

// The two setup files while the entries are written. They stay open, and
// locked, until the entries count; when both paths name one file, the
// message-area entries go through the area-control file's stream, so that
// each area's lines stand together and the file is locked once.
struct SetupFiles {
  LineFile areaControl;
  LineFile messageAreas;
  bool oneFile = false;
};

SetupStream gAreaControlStream;
SetupStream gMessageAreasStream;

// A missing setup file is made whole with its header line beside its place
// and moved there only if no file has come meanwhile, so that a run killed
// while making it leaves no empty or headless file, and a second program
// copy never replaces the file the first one made.
void CreateIfMissing(const BoundedString& path) {
  if (FileExists(path)) return;
  LogStep(" Creating file  : ", path);
  // Written only at the top of a setup file that this run creates.
  BoundedString header = Text("; ") + Text(kProgramTitle) + Text("\r\n");
  // A name of the program's own beside the file, so that no file of the
  // sysop's is taken for a leftover of this one and removed.
  BoundedString newPath = path + Text(".QUORVIEL-NEW");
  if (path.length == 0 || newPath == path) {
    // The standard output gets the header where the entries go; a path too
    // long for a name beside it is made in place.
    LineFile f;
    SetName(f, path);
    OpenWrite(f);
    IoCheck();
    WriteText(f, header);
    Close(f);
    IoCheck();
    return;
  }
  char name[kStringCapacity + 1];
  char newName[kStringCapacity + 1];
  ToSystemName(path, name);
  ToSystemName(newPath, newName);
  bool created = false;
  int32_t code = WriteNewFile(newName, header.chars, header.length, false, created);
  bool existed = false;
  if (code == 0) code = platform::MoveFileWhereNone(newName, name, existed);
  if (code != 0) RecordIoError(code, path, "creating");
  IoCheck();
}

// Creates a missing setup file with its header line, opens both for
// appending and locks them.
void OpenSetupFiles(SetupFiles& files) {
  CreateIfMissing(ControlSettings.AREACONTROL);
  CreateIfMissing(ControlSettings.MESSAGEAREAS);
  LogStep(" Processing     : ", ControlSettings.AREACONTROL);
  OpenForAppending(files.areaControl, ControlSettings.AREACONTROL, false);
  LogStep(" Processing     : ", ControlSettings.MESSAGEAREAS);
  OpenForAppending(files.messageAreas, ControlSettings.MESSAGEAREAS, false);
  files.oneFile = AreOneFile(files.areaControl.handle, files.messageAreas.handle);
  LockSetupFile(files.areaControl.handle);
  if (!files.oneFile) LockSetupFile(files.messageAreas.handle);
}

// The state of one open setup file for the record, after the lock is held
// and the end-of-file mark is cut; the stream then writes to it.
SetupFileState BeginSetupStream(SetupStream& s, const LineFile& f) {
  bool hasLastByte = false;
  unsigned char lastByte = 0;
  SetupFileState state;
  // The standard output keeps what it got: it belongs to whoever redirected it.
  if (f.name.length != 0) state = StateOfOpenFile(f.name, f.handle, hasLastByte, lastByte);
  IoCheck();
  BeginWriting(s, f.name.length != 0 ? f.name : Text("standard output"), f.handle,
               f.writeOutAtLineEnd);
  if (state.regular) {
    NoteOldLastLine(s, hasLastByte, lastByte);
  } else {
    NoteOldLastLine(s, !f.startsAtLineStart, f.endsAfterCarriageReturn ? kCarriageReturn : 0);
  }
  return state;
}

// Records where the phase starts and arms the take-back of a failing stop.
void RecordStart(SetupFiles& files, int32_t number) {
  SetupRecord record;
  record.startNumber = number;
  record.storeExisted = IdentifyAreaNumberStore(record.storeDevice, record.storeInode);
  record.areaControl = BeginSetupStream(gAreaControlStream, files.areaControl);
  if (files.oneFile) {
    record.messageAreas = record.areaControl;
  } else {
    record.messageAreas = BeginSetupStream(gMessageAreasStream, files.messageAreas);
  }
  WriteSetupRecord(record);
  IoCheck();
  int32_t handles[2] = {record.areaControl.regular ? files.areaControl.handle : -1,
                        record.messageAreas.regular && !files.oneFile ? files.messageAreas.handle : -1};
  int64_t sizes[2] = {record.areaControl.size, record.messageAreas.size};
  ArmStopTakeBack(handles, sizes, SetupRecordPath());
}

// Writes out what the streams hold and, for disk files, writes it through
// to the disk, so that the commit that follows never counts entries a power
// cut could still take away.
void WriteThrough(SetupFiles& files) {
  WriteOutSetupStream(gAreaControlStream);
  IoCheck();
  if (!files.oneFile) WriteOutSetupStream(gMessageAreasStream);
  IoCheck();
  for (LineFile* f : {&files.areaControl, &files.messageAreas}) {
    if (f == &files.messageAreas && files.oneFile) continue;
    if (!platform::IsDiskFile(f->handle)) continue;
    int32_t code = platform::SyncFile(f->handle);
    if (code != 0) RecordIoError(code, f->name, "writing through");
    IoCheck();
  }
}

void CloseSetupFiles(SetupFiles& files) {
  Close(files.areaControl);
  IoCheck();
  Close(files.messageAreas);
  IoCheck();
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
  OpenSetupFiles(files);
  // Read under the setup files' locks, before the first entry: the areas a
  // stopped run's check will read back up to the recorded sizes.
  LoadKnownAreas(-1, -1);
  RecordStart(files, number);
  SetupStream& messageAreas = files.oneFile ? gAreaControlStream : gMessageAreasStream;
  number = PutListEntries(list, number, gAreaControlStream, messageAreas, true);
  WriteThrough(files);
  Close(list);
  IoCheck();
  LogStep(" Closing file   : ", ControlSettings.AREACONTROL);
  LogStep(" Closing file   : ", ControlSettings.MESSAGEAREAS);
  SaveAreaNumber(number);
  CloseSetupFiles(files);
  RemoveListAndRecord();
  LogStep(" *************", BoundedString());
}
