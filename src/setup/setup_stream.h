// A setup stream: one setup file's share of the entries, either written out
// in large pieces or collected in memory, where a stopped run's entries are
// rebuilt from its record to be found in the file, so that the same entries
// serve both.
#pragma once

#include <cstdint>
#include <string>

#include "text/bounded_string.h"

inline constexpr int32_t kSetupStreamBufferSize = 64 * 1024;
/// The most bytes of one line built in place (LineRoom).
inline constexpr int32_t kSetupLineCapacity = 512;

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
  // Where a line is built when the buffer has no room for it, or the
  // stream collects or has failed; it is then put as PutWholeLine puts.
  unsigned char side[kSetupLineCapacity] = {};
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

/// Where the next line, of at most kSetupLineCapacity bytes, is to be built
/// for PutLineBuilt: in the buffer, behind the bytes waiting, when it has
/// room for that, else in the stream's side buffer. Nothing else may be
/// put into `s` before PutLineBuilt.
unsigned char* LineRoom(SetupStream& s);

/// Puts the line of `count` bytes, ending with its CR LF, built at the
/// place LineRoom gave, as PutWholeLine puts it: the bytes and write-outs
/// are those PutWholeLine would give the same line.
void PutLineBuilt(SetupStream& s, const unsigned char* line, int32_t count);

/// Where whole lines of at most `most` bytes in all may be built for
/// PutLinesBuilt: in the buffer, behind the bytes waiting, when it has room
/// for more than that and the stream writes out only when it is full;
/// nullptr when they are to be put line by line (the buffer nearly full, a
/// device or pipe, a collecting stream, a failure pending).
unsigned char* LinesRoom(SetupStream& s, int32_t most);

/// Puts the `count` bytes of whole lines built at the place LinesRoom gave,
/// as PutWholeLine, line by line, would have put them.
void PutLinesBuilt(SetupStream& s, const unsigned char* lines, int32_t count);

/// Writes out what waits in a writing stream. The code of a failure (101
/// for a disk file that took fewer bytes) stays pending.
void WriteOutSetupStream(SetupStream& s);
