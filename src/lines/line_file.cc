// The LineFile operations: buffered reading with the CR / CR LF / Ctrl-Z
// rules, buffered writing, and the truncation at the Ctrl-Z of a file
// opened for appending.
#include "lines/line_file.h"

#include <cstring>

#include "lines/named_files.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/run_codes.h"
#include "stop/io_error.h"
#include "stop/require.h"
#include "text/buffer_fill.h"
#include "text/string_helpers.h"

namespace {

using namespace codes;

// The operations that a failure's detail line names.
constexpr const char* kReading = "reading";
constexpr const char* kWriting = "writing";
constexpr const char* kClosing = "closing";
constexpr const char* kOpening = "opening";

// Records `code` with the file and the operation that failed. A file without
// a name is the standard input or output.
void NoteFailure(const LineFile& f, int32_t code, const char* operation) {
  if (f.name.length != 0) return SetIoError(code, f.name, operation);
  bool input = f.handle == platform::kStandardInput;
  SetIoError(code, Text(input ? "standard input" : "standard output"), operation);
}

// Writes out the buffer. The buffer is emptied whatever happens, so a
// failed write is never repeated.
void WriteOut(LineFile& f) {
  int32_t count = f.position;
  f.position = 0;
  if (count == 0) return;
  int32_t written = 0;
  int32_t code = platform::WriteFile(f.handle, f.buffer, count, written);
  if (code != 0) {
    NoteFailure(f, code, kWriting);
  } else if (written < count && !f.writeOutAtLineEnd) {
    NoteFailure(f, kShortWrite, kWriting);
  }
}

void CloseHandle(LineFile& f) {
  if (f.state == LineFileState::kWriting) WriteOut(f);
  int32_t code = platform::CloseFile(f.handle);
  if (code != 0) NoteFailure(f, code, kClosing);
  f.state = LineFileState::kClosed;
  f.handle = -1;
  f.position = 0;
  f.end = 0;
}

// Prepares one of the three opens: closes an open file, refuses an unbound
// one. Returns false when the open must not go ahead.
bool BeginOpen(LineFile& f) {
  if (f.state == LineFileState::kUnbound) {
    NoteFailure(f, kNotBound, kOpening);
    return false;
  }
  if (f.state != LineFileState::kClosed) CloseHandle(f);
  f.position = 0;
  f.end = 0;
  f.bytesRead = 0;
  f.startsAtLineStart = true;
  f.endsAfterCarriageReturn = false;
  return true;
}

// Opens the system file; on failure the state stays Closed and the code is recorded.
bool OpenSystemFile(LineFile& f, platform::FileAccess access) {
  int32_t handle = -1;
  if (OpenByNameNoting(f.name, access, handle) != 0) return false;
  f.handle = handle;
  return true;
}

// True, with the code recorded and the file closed again, when the open
// file cannot be measured, or is a disk file past 2147483647 bytes (75): no
// line file reads or writes one, so it is left as it is.
bool RefuseTooLarge(LineFile& f) {
  bool isDiskFile = false;
  int64_t size = 0;
  int32_t code = platform::DescribeFile(f.handle, isDiskFile, size);
  if (code == 0 && (!isDiskFile || !IsPastReadBound(size))) return false;
  platform::CloseFile(f.handle);
  f.handle = -1;
  NoteFailure(f, code != 0 ? code : kValueTooLarge, "measuring");
  return true;
}

// Makes an open file Writing; stores a disk file's size in `size`. A file
// that cannot be measured (the standard output may be closed) is written as
// a device is, line by line, so that its failure shows at the first write.
void BecomeWriting(LineFile& f, int64_t& size) {
  f.state = LineFileState::kWriting;
  bool isDiskFile = false;
  f.writeOutAtLineEnd = platform::DescribeFile(f.handle, isDiskFile, size) != 0 || !isDiskFile;
}

// Truncates a disk file opened for appending, of `size` bytes, at its Ctrl-Z
// (EndOfFileMarkIn). Stores in `tail` and `kept` the bytes the file now ends
// with (the window searched and the one byte before it, at most), so that
// the caller can see how its last line ends.
void TruncateAtEndOfFileMark(LineFile& f, int64_t size, unsigned char (&tail)[kEndOfFileMarkWindow + 1],
                        int32_t& kept) {
  kept = 0;
  int64_t wanted = size < kEndOfFileMarkWindow + 1 ? size : kEndOfFileMarkWindow + 1;
  int64_t tailStart = size - wanted;
  int32_t got = 0;
  if (wanted > 0) {
    int32_t code = platform::ReadFileAt(f.handle, tailStart, tail, static_cast<int32_t>(wanted), got);
    if (code != 0) return NoteFailure(f, code, kReading);
  }
  kept = EndOfFileMarkIn(tail, got);
  if (kept < got) {
    int32_t code = platform::TruncateFile(f.handle, tailStart + kept);
    if (code != 0) return NoteFailure(f, code, "cutting at its end-of-file mark");
  }
  // No seek: the file is open for appending, so every write goes to its end,
  // which after the truncation is right behind the kept bytes.
}

// Notes how the text before the writing position ends: at a line start (an
// LF, or nothing at all), or right after a CR whose LF is missing, a line end
// cut in two that needs only the LF.
void NoteLastLineEnd(LineFile& f, int64_t size, const unsigned char* tail, int32_t kept) {
  bool empty = kept == 0 && size <= kEndOfFileMarkWindow + 1;
  unsigned char last = kept > 0 ? tail[kept - 1] : 0;
  f.startsAtLineStart = empty || last == kLineFeed;
  f.endsAfterCarriageReturn = !empty && last == kCarriageReturn;
}

// Loads the next buffer when the current one is used up. A failed read
// records its code and counts as the end of the file.
void LoadBuffer(LineFile& f) {
  Require(f.position >= 0 && f.end >= 0 && f.end <= kLineBufferSize);
  if (f.position < f.end) return;
  f.position = 0;
  f.end = 0;
  int32_t got = 0;
  int32_t code = platform::ReadFile(f.handle, f.buffer, kLineBufferSize, got);
  if (code != 0) return NoteFailure(f, code, kReading);
  if (got > INT32_MAX - f.bytesRead) return NoteFailure(f, kValueTooLarge, kReading);
  f.bytesRead += got;
  f.end = got;
}

// True when the next byte exists and is `c`; loads a buffer when needed.
bool NextIs(LineFile& f, unsigned char c) {
  LoadBuffer(f);
  return f.position < f.end && f.buffer[f.position] == c;
}

// A reading or writing operation does nothing while a code is pending, so
// the pending code is the first failure's and is never replaced by 104 or 105.
bool CanRead(LineFile& f) {
  if (PendingIoError != 0) return false;
  if (f.state != LineFileState::kReading) {
    NoteFailure(f, kNotOpenForReading, kReading);
    return false;
  }
  return true;
}

bool CanWrite(LineFile& f) {
  if (PendingIoError != 0 || f.dropsWrites) return false;
  if (f.state != LineFileState::kWriting) {
    NoteFailure(f, kNotOpenForWriting, kWriting);
    return false;
  }
  return true;
}

// Buffers the bytes; a failed write-out stops it, so no byte goes behind a gap.
void BufferBytes(LineFile& f, const unsigned char* bytes, int32_t count) {
  FillBuffer(f.buffer, kLineBufferSize, f.position, bytes, count, [&f] {
    WriteOut(f);
    return PendingIoError == 0;
  });
}

}  // namespace

void SetName(LineFile& f, const BoundedString& name) {
  f.name = name;
  f.state = LineFileState::kClosed;
  f.handle = -1;
  f.position = 0;
  f.end = 0;
  f.startsAtLineStart = true;
  f.endsAfterCarriageReturn = false;
}

void OpenRead(LineFile& f) {
  if (!BeginOpen(f)) return;
  if (f.name.length == 0) {
    f.handle = platform::kStandardInput;
  } else if (!OpenSystemFile(f, platform::FileAccess::kRead) || RefuseTooLarge(f)) {
    return;
  }
  f.state = LineFileState::kReading;
}

void OpenWrite(LineFile& f) {
  if (!BeginOpen(f)) return;
  if (f.name.length == 0) {
    f.handle = platform::kStandardOutput;
  } else if (!OpenSystemFile(f, platform::FileAccess::kCreate)) {
    return;
  }
  int64_t size = 0;
  BecomeWriting(f, size);
}

void OpenAppend(LineFile& f) {
  if (!BeginOpen(f)) return;
  // Every write goes to the end the file has at that moment, so that text
  // another appender added meanwhile (the other setup file or the log under
  // the same name) is never overwritten.
  if (f.name.length == 0) {
    f.handle = platform::kStandardOutput;
  } else if (!OpenSystemFile(f, platform::FileAccess::kAppend) || RefuseTooLarge(f)) {
    return;
  }
  int64_t size = 0;
  BecomeWriting(f, size);
  // The standard output is written where it stands: it may be open for
  // writing only, and its file belongs to whoever redirected it.
  if (f.writeOutAtLineEnd || f.name.length == 0) return;
  unsigned char tail[kEndOfFileMarkWindow + 1];
  int32_t kept = 0;
  TruncateAtEndOfFileMark(f, size, tail, kept);
  if (PendingIoError == 0) NoteLastLineEnd(f, size, tail, kept);
}

void Close(LineFile& f) {
  if (f.state != LineFileState::kReading && f.state != LineFileState::kWriting) {
    NoteFailure(f, kNotOpen, kClosing);
    return;
  }
  CloseHandle(f);
}

bool AtEnd(LineFile& f) {
  if (!CanRead(f)) return true;
  LoadBuffer(f);
  return f.position >= f.end || f.buffer[f.position] == kEndOfFileMark;
}

BoundedString ReadLine(LineFile& f) {
  BoundedString line;
  f.lastLineCut = false;
  if (!CanRead(f)) return line;
  const bool lineFeedEnds = f.lineFeedEndsLine;
  // The text of the line, up to CR, Ctrl-Z, the end of the file or 255
  // characters, taken a buffer's stretch at a time.
  while (line.length < kStringCapacity) {
    LoadBuffer(f);
    if (f.position >= f.end) return line;
    const unsigned char* at = f.buffer + f.position;
    int32_t room = kStringCapacity - line.length;
    int32_t n = f.end - f.position < room ? f.end - f.position : room;
    int32_t i = 0;
    while (i < n) {
      unsigned char c = at[i];
      if (c == kCarriageReturn || c == kEndOfFileMark || (lineFeedEnds && c == kLineFeed)) break;
      ++i;
    }
    std::memcpy(line.chars + line.length, at, static_cast<size_t>(i));
    line.length += i;
    f.position += i;
    if (i < n) break;
  }
  // The rest of the line up to and including its CR, and one LF after it;
  // or up to and including an LF alone, when that ends a line.
  for (;;) {
    LoadBuffer(f);
    if (f.position >= f.end) return line;
    unsigned char c = f.buffer[f.position];
    if (c == kEndOfFileMark) return line;
    ++f.position;
    if (c == kCarriageReturn) break;
    if (lineFeedEnds && c == kLineFeed) return line;
    if (c != ' ') f.lastLineCut = true;
  }
  if (NextIs(f, kLineFeed)) ++f.position;
  return line;
}

void WriteText(LineFile& f, const BoundedString& s) {
  if (!CanWrite(f)) return;
  BufferBytes(f, s.chars, s.length);
}

void WriteNumber(LineFile& f, int32_t n) {
  if (!CanWrite(f)) return;
  BoundedString digits = IntToStr(n);
  BufferBytes(f, digits.chars, digits.length);
}

void EndLine(LineFile& f) {
  if (!CanWrite(f)) return;
  const unsigned char lineEnd[2] = {kCarriageReturn, kLineFeed};
  BufferBytes(f, lineEnd, 2);
  if (f.writeOutAtLineEnd) WriteOut(f);
}

int32_t EndOfFileMarkIn(const unsigned char* tail, int32_t count) {
  for (int32_t i = count > kEndOfFileMarkWindow ? count - kEndOfFileMarkWindow : 0; i < count; ++i) {
    if (tail[i] == kEndOfFileMark) return i;
  }
  return count;
}

bool ReadNextLine(LineFile& f, BoundedString& line) {
  bool atEnd = AtEnd(f);
  IoCheck();
  if (atEnd) return false;
  line = ReadLine(f);
  IoCheck();
  return true;
}
