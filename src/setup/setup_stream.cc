// The setup stream's writing in large pieces and its collecting in memory.
#include "setup/setup_stream.h"

#include <cstring>

#include "lines/line_file.h"
#include "platform/file_system.h"
#include "platform/run_codes.h"
#include "stop/failure_exit.h"
#include "stop/io_error.h"
#include "text/buffer_fill.h"

namespace {

// The buffer is emptied whatever happens, so a failed write is never repeated.
void WriteOutWaiting(SetupStream& s) {
  int32_t count = s.used;
  s.used = 0;
  if (count == 0 || PendingIoError != 0) return;
  int32_t written = 0;
  int32_t code = platform::WriteFile(s.handle, s.buffer, count, written);
  if (code != 0) {
    SetIoError(code, s.name, "writing");
  } else if (written < count && !s.writeOutAtLineEnd) {
    SetIoError(codes::kShortWrite, s.name, "writing");
  }
}

void PutBytes(SetupStream& s, const unsigned char* bytes, int32_t count) {
  if (PendingIoError != 0) return;
  if (s.mode == SetupStreamMode::kCollect) {
    s.collected->append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
    return;
  }
  // Most pieces fit into the room left: one copy.
  Require(s.used >= 0 && s.used < kSetupStreamBufferSize);
  if (count < kSetupStreamBufferSize - s.used) {
    std::memcpy(s.buffer + s.used, bytes, static_cast<size_t>(count));
    s.used += count;
    return;
  }
  FillBuffer(s.buffer, kSetupStreamBufferSize, s.used, bytes, count, [&s] {
    WriteOutWaiting(s);
    return PendingIoError == 0;
  });
}

// Makes `s` an empty stream of `mode` over the open file `handle` named `name`.
void StartStream(SetupStream& s, SetupStreamMode mode, const BoundedString& name, int32_t handle) {
  s.mode = mode;
  s.name = name;
  s.handle = handle;
  s.writeOutAtLineEnd = false;
  s.needsLineEnd = false;
  s.endsAfterCarriageReturn = false;
  s.used = 0;
  s.collected = nullptr;
}

}  // namespace

void BeginWriting(SetupStream& s, const BoundedString& name, int32_t handle,
                  bool writeOutAtLineEnd) {
  StartStream(s, SetupStreamMode::kWrite, name, handle);
  s.writeOutAtLineEnd = writeOutAtLineEnd;
}

void BeginCollecting(SetupStream& s, std::string& into) {
  StartStream(s, SetupStreamMode::kCollect, BoundedString(), -1);
  s.collected = &into;
}

void NoteOldLastLine(SetupStream& s, bool hasLastByte, unsigned char lastByte) {
  s.needsLineEnd = hasLastByte && lastByte != kLineFeed;
  s.endsAfterCarriageReturn = hasLastByte && lastByte == kCarriageReturn;
}

void EndOldLastLine(SetupStream& s) {
  if (!s.needsLineEnd) return;
  s.needsLineEnd = false;
  if (s.endsAfterCarriageReturn) {
    const unsigned char lineFeed = kLineFeed;
    PutBytes(s, &lineFeed, 1);
  } else {
    PutLineEnd(s);
  }
}

void PutLineEnd(SetupStream& s) {
  const unsigned char lineEnd[2] = {kCarriageReturn, kLineFeed};
  PutBytes(s, lineEnd, 2);
  if (s.mode == SetupStreamMode::kWrite && s.writeOutAtLineEnd) WriteOutWaiting(s);
}

void PutWholeLine(SetupStream& s, const unsigned char* line, int32_t count) {
  Require(count >= 2 && line[count - 2] == kCarriageReturn && line[count - 1] == kLineFeed);
  PutBytes(s, line, count);
  if (s.mode == SetupStreamMode::kWrite && s.writeOutAtLineEnd) WriteOutWaiting(s);
}

unsigned char* LineRoom(SetupStream& s) {
  // With more room than a line, a line built there is what PutBytes would
  // have copied there: it never fills the buffer, so never writes it out.
  if (s.mode == SetupStreamMode::kWrite && PendingIoError == 0 &&
      kSetupStreamBufferSize - s.used > kSetupLineCapacity) {
    return s.buffer + s.used;
  }
  return s.side;
}

void PutLineBuilt(SetupStream& s, const unsigned char* line, int32_t count) {
  Require(count >= 2 && count <= kSetupLineCapacity && line[count - 2] == kCarriageReturn &&
          line[count - 1] == kLineFeed);
  if (line == s.side) {
    PutWholeLine(s, line, count);
    return;
  }
  // Built in the buffer by LineRoom, which gave room for more than `count`.
  Require(line == s.buffer + s.used && count < kSetupStreamBufferSize - s.used);
  s.used += count;
  if (s.writeOutAtLineEnd) WriteOutWaiting(s);
}

unsigned char* LinesRoom(SetupStream& s, int32_t most) {
  // As in LineRoom: bytes that leave room behind them fill no buffer, so
  // none is written out between the lines.
  if (s.mode == SetupStreamMode::kWrite && PendingIoError == 0 && !s.writeOutAtLineEnd &&
      most >= 0 && kSetupStreamBufferSize - s.used > most) {
    return s.buffer + s.used;
  }
  return nullptr;
}

void PutLinesBuilt(SetupStream& s, const unsigned char* lines, int32_t count) {
  Require(lines == s.buffer + s.used && count >= 2 && count < kSetupStreamBufferSize - s.used &&
          lines[count - 2] == kCarriageReturn && lines[count - 1] == kLineFeed);
  s.used += count;
}

void WriteOutSetupStream(SetupStream& s) {
  if (s.mode == SetupStreamMode::kWrite) WriteOutWaiting(s);
}
