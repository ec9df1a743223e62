// The setup transaction: the setup files opened, created and locked, the
// record QUORVIEL.JNL that lets a stopped setup phase be taken back, the
// commit that makes its entries count, and both take-backs. The states and
// rules it keeps are set out at the top of setup_transaction.cc.
#pragma once

#include <cstdint>

#include "platform/file_system.h"
#include "setup/setup_entries.h"
#include "setup/setup_stream.h"
#include "text/bounded_string.h"

// At most this many bytes after a Ctrl-Z are cut off a setup file opened
// for appending: the Ctrl-Z must lie among the file's last 128 bytes.
inline constexpr int32_t kEndMarkWindow = 128;

// One setup file while the setup phase holds it.
struct SetupFile {
  BoundedString path;          // empty: the standard output
  int32_t handle = -1;
  bool regular = false;        // a disk file: recorded, written through, taken back
  bool created = false;        // this run made it, with its header line
  platform::FileIdentity identity;
  int64_t size = 0;            // its size when the phase began
  int64_t cut = 0;             // where the entries begin: at a Ctrl-Z, or the size
  unsigned char cutOff[kEndMarkWindow] = {};  // the bytes from the cut to the size
  int32_t cutOffLength = 0;
  uint64_t hash = 0;           // identifies the bytes before the cut
  bool hasLastByte = false;    // the byte before the cut, when there is one
  unsigned char lastByte = 0;
};

struct SetupFiles {
  SetupFile areaControl;
  SetupFile messageAreas;
  bool oneFile = false;        // both paths name one file: its entries go through one stream
};

/// Creates a missing setup file whole with its header line (logging
/// " Creating file  : "), opens both for appending (logging " Processing     : ")
/// and locks them, in an order that depends only on the files themselves.
/// A failing step ends the run.
void OpenSetupFiles(SetupFiles& files);

/// Makes the record of the phase durable: the numbers `start` to `end`
/// (the number after the last entry), each setup file's state, the entry
/// values of `values` and `tags`; then cuts each file at its Ctrl-Z and begins the writing
/// streams. From here a run-time error stop takes the entries back. A
/// failing step ends the run.
void BeginSetupTransaction(SetupFiles& files, int32_t start, int32_t end,
                           const ControlSettingsValues& values, const EntryTags& tags,
                           SetupStream& areaControl, SetupStream& messageAreas);

/// Writes the streams out and through to the disk with the new START.NUMBER
/// holding `end`, then renames it into place (the commit), removes the list
/// and the record, and closes the setup files. A failure before the rename
/// takes the entries back; one after it says that they count.
void CommitSetupTransaction(SetupFiles& files, int32_t end, SetupStream& areaControl,
                            SetupStream& messageAreas);

/// When a setup record is left: finishes a committed run's removals, or
/// takes a stopped run's entries back. A failing step ends the run and
/// keeps the record and the list.
void TakeBackStoppedRun();

/// The hash that identifies the bytes of the open file `handle` (named
/// `name`) before `size`: their last 4 KiB and their count. Stores the last
/// of them in `lastByte` and sets `hasLastByte` when there is one. A failed
/// read leaves its code pending.
uint64_t HashBefore(const BoundedString& name, int32_t handle, int64_t size, bool& hasLastByte,
                    unsigned char& lastByte);

/// The record's path: the node directory and "QUORVIEL.JNL".
BoundedString SetupRecordPath();
