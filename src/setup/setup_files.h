// The setup files while a run holds them: made when missing, opened for
// appending, locked in the order of their identities, and checked for a
// torn end that another node's stopped run left.
#pragma once

#include <cstdint>

#include "platform/file_system.h"
#include "setup/setup_record.h"
#include "text/bounded_string.h"

// One setup file while the run holds it.
struct SetupFile {
  BoundedString path;          // empty: the standard output
  int32_t handle = -1;
  bool regular = false;        // a disk file: recorded, written through, taken back
  bool created = false;        // this run made it, with its header line
  platform::FileIdentity identity;
  RecordedFile state;          // as the phase found it, for the record
};

struct SetupFiles {
  SetupFile areaControl;
  SetupFile messageAreas;
  bool oneFile = false;        // both paths name one file: its entries go through one stream
};

/// The header line of a setup file the program makes, with its CR LF.
BoundedString SetupHeaderLine();

/// Opens both setup files the control settings name and locks them, in an
/// order that depends only on the files themselves. With `create` a missing
/// one is first made whole with its header line (logging " Creating file  : ")
/// and marked `created`; with `mayBeMissing` (a stopped run's files) a
/// missing one, or an empty path, is left closed. With `log` each open is
/// logged (" Processing     : "). A file replaced while the run waited for
/// its lock is opened again. A failing step ends the run.
void OpenAndLockSetupFiles(SetupFiles& files, bool create, bool mayBeMissing, bool log);

/// Closes the file when it is open; a failure ends the run.
void CloseSetupFile(SetupFile& f);

/// Removes a file this run made (`created`) when it holds its header line
/// alone and its path still names it, and writes its directory through.
/// Returns 0 or the code of the failed call.
int32_t RemoveCreatedFile(const SetupFile& f);

/// For a stop: removes each file of `files` this run made and has written
/// nothing into but its header. Failures are passed over: the stop goes on.
void RemoveOwnCreatedFiles(SetupFiles& files);

/// The size of the open disk file; a failure ends the run.
int64_t SizeOfSetupFile(const SetupFile& f);

/// Reads `count` bytes at `offset` of the open file whole; false when the
/// file ends first. A failed read ends the run.
bool ReadSetupFileAt(const SetupFile& f, int64_t offset, unsigned char* bytes, int32_t count);

/// Reads the whole open disk file into `bytes`; a failure, or a file that
/// changes size meanwhile, ends the run.
void ReadWholeSetupFile(const SetupFile& f, std::string& bytes);

/// Stops the run with 100 before anything is written when a setup file
/// ends torn, as only a stopped run leaves it: its last byte (before a
/// Ctrl-Z among its last 128 bytes) neither a line feed nor nothing, or its
/// last AREABEGIN line without an AREAEND line after it. Such a run is
/// another node's (this node's own was taken back before), and its own
/// next run must take it back first.
void RefuseTornEnds(const SetupFiles& files);
