// A setup stream: one setup file's share of the entries, either written out
// in large pieces or collected in memory, where a stopped run's entries are
// rebuilt from its record to be found in the file, so that the same entries
// serve both.
#pragma once

#include <cstdint>
#include <string>

#include "text/bounded_string.h"

inline constexpr int32_t kSetupStreamBufferSize = 64 * 1024;

enum class SetupStreamMode : uint8_t { kWrite, kCollect };

struct SetupStream {
  SetupStreamMode mode = SetupStreamMode::kWrite;
  BoundedString name;      // the setup file's path, for the failure's detail
  int32_t handle = -1;
  bool writeOutAtLineEnd = false;  // a device or pipe gets every line at once
  bool needsLineEnd = false;       // the old last line has no line end yet
  bool endsAfterCarriageReturn = false;  // ... and lacks only its LF
  unsigned char buffer[kSetupStreamBufferSize] = {};
  int32_t used = 0;        // writing: bytes waiting
  std::string* collected = nullptr;  // collecting: where the bytes go
};

/// Makes `s` a stream that writes to the open file `handle` named `name`; a
/// device or pipe (`writeOutAtLineEnd`) is written at every line end, a disk
/// file when the buffer is full and at WriteOutSetupStream.
void BeginWriting(SetupStream& s, const BoundedString& name, int32_t handle,
                  bool writeOutAtLineEnd);

/// Makes `s` a stream that appends every byte put into it to `into`.
void BeginCollecting(SetupStream& s, std::string& into);

/// Notes how the text before the first new byte ends, from its last byte
/// (`hasLastByte` false for an empty file): text that ends without a line end
/// gets CR LF before the first entry, a CR alone gets its LF.
void NoteOldLastLine(SetupStream& s, bool hasLastByte, unsigned char lastByte);

/// Ends the old last line when it has no line end, once, before the first entry.
void EndOldLastLine(SetupStream& s);

/// Puts CR LF.
void PutLineEnd(SetupStream& s);

/// Puts the `count` bytes of one line that ends with its CR LF, written out
/// at once for a device or pipe, as PutLineEnd is. A failed write-out leaves
/// its code pending.
void PutWholeLine(SetupStream& s, const unsigned char* line, int32_t count);

/// Writes out what waits in a writing stream. The code of a failure (101
/// for a disk file that took fewer bytes) stays pending.
void WriteOutSetupStream(SetupStream& s);
