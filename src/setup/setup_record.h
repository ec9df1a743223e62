// The setup record: QUORVIEL.JNL in the node directory, written before
// the first entry of a setup phase, so that the next run can take back what
// a stopped run left in the setup files.
#pragma once

#include <cstdint>

#include "text/bounded_string.h"

// How one setup file stood when the setup phase began.
struct SetupFileState {
  bool regular = false;   // only a regular file is taken back
  int64_t size = 0;       // its size before the first entry
  uint64_t tailHash = 0;  // identifies the last bytes before that size
};

struct SetupRecord {
  int32_t startNumber = 0;   // the START.NUMBER the phase starts from
  bool storeExisted = false; // START.NUMBER existed, with this identity:
  uint64_t storeDevice = 0;
  uint64_t storeInode = 0;
  SetupFileState areaControl;
  SetupFileState messageAreas;
};

/// The record's path: the node directory and "QUORVIEL.JNL".
BoundedString SetupRecordPath();

/// The state of the open file `handle` (named `name`) now: regular or not, its size and
/// the hash of the bytes before it. Stores the last byte before the size in
/// `lastByte` and sets `hasLastByte` when there is one. A failing read
/// leaves its code pending.
SetupFileState StateOfOpenFile(const BoundedString& name, int32_t handle, bool& hasLastByte,
                               unsigned char& lastByte);

/// The hash of the bytes of `handle` before `size` that identifies them
/// (their last 4 KiB); the last of them in `lastByte`. A failing read
/// leaves its code pending.
uint64_t TailHashOf(const BoundedString& name, int32_t handle, int64_t size, bool& hasLastByte,
                    unsigned char& lastByte);

/// Writes the record whole: into a temporary file beside it, synced, then
/// renamed into place. A failure leaves its code pending.
void WriteSetupRecord(const SetupRecord& record);

/// Reads the record; false when there is none or it is not one.
bool ReadSetupRecord(SetupRecord& record);

/// Removes the record; a missing one is no failure, any other ends the run.
void RemoveSetupRecord();
