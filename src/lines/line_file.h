// LineFile: a text file read and written line by line through a 128-byte
// buffer, with the line-end, length and Ctrl-Z rules the file formats rely on.
#pragma once

#include <cstdint>

#include "text/bounded_string.h"

inline constexpr int32_t kLineBufferSize = 128;
inline constexpr unsigned char kCarriageReturn = 13;
inline constexpr unsigned char kLineFeed = 10;
inline constexpr unsigned char kEndOfFileMark = 26;  // Ctrl-Z

/// A file opened for appending is cut at the first Ctrl-Z among this many
/// bytes at its end, the one rule for a line file and a setup file alike.
inline constexpr int32_t kEndOfFileMarkWindow = 128;

/// The index in `tail`, the last `count` bytes of a file, of the first
/// Ctrl-Z among its last kEndOfFileMarkWindow bytes: where appending cuts the
/// file; `count` when there is none.
int32_t EndOfFileMarkIn(const unsigned char* tail, int32_t count);

/// True for a file size past 2147483647 bytes: no file the program reads
/// may be that large, as its counts and positions are signed 32-bit.
inline constexpr bool IsPastReadBound(int64_t size) { return size > INT32_MAX; }

enum class LineFileState : uint8_t { kUnbound, kClosed, kReading, kWriting };

struct LineFile {
  BoundedString name;  // empty: the standard input or output stream
  LineFileState state = LineFileState::kUnbound;
  int32_t handle = -1;
  unsigned char buffer[kLineBufferSize] = {};
  int32_t position = 0;  // reading: next byte to hand out; writing: bytes waiting
  int32_t end = 0;       // reading: bytes loaded by the last read
  bool writeOutAtLineEnd = false;  // a device or pipe, not a disk file
  bool startsAtLineStart = true;   // writing begins after an LF or in an empty file
  bool endsAfterCarriageReturn = false;  // writing begins right after a CR without its LF
  // Reading: an LF alone ends a line too, as CR LF and CR do. Set by the
  // reader of a file that may come from a Unix editor; SetName keeps it.
  bool lineFeedEndsLine = false;
  // Reading: the last line read lost characters other than blanks beyond
  // its 255th, so that even a trimmed line is not what the file holds.
  bool lastLineCut = false;
  int64_t bytesRead = 0;  // reading: loaded since the open, at most 2147483647
  // Writing: every write is dropped (the console of a quiet run).
  bool dropsWrites = false;
};

/// Binds `name`, sets the state to Closed and empties the buffer; no system call.
void SetName(LineFile& f, const BoundedString& name);

/// Opens the existing file for reading (the standard input for an empty name).
/// Records 2 for a missing file, 3 for a missing directory, and 75
/// (kValueTooLarge) for a disk file past 2147483647 bytes. No file is read
/// past 2147483647 bytes: the read that would go further records 75, so
/// that an endless input (a device) ends the run.
void OpenRead(LineFile& f);

/// Creates the file, or empties it, and opens it for writing (the standard
/// output for an empty name).
void OpenWrite(LineFile& f);

/// Opens the existing file for writing after its last character (the
/// standard output for an empty name, written where it stands). A named disk
/// file past 2147483647 bytes records 75 and is left as it is; a smaller one
/// is first cut at the first Ctrl-Z among its last kEndOfFileMarkWindow bytes.
void OpenAppend(LineFile& f);

/// Writes out pending output and closes the file; records 103 when it is not open.
void Close(LineFile& f);

/// True when no character is left to read or the next one is Ctrl-Z; also
/// true while a code is pending. Never consumes a byte.
bool AtEnd(LineFile& f);

/// Reads the rest of the current line (at most 255 characters, up to CR or
/// Ctrl-Z) and moves past its CR and a directly following LF. With
/// `lineFeedEndsLine` an LF alone also ends the line and is moved past.
/// Sets `lastLineCut` when characters other than blanks were skipped.
BoundedString ReadLine(LineFile& f);

/// Writes the characters of `s`.
void WriteText(LineFile& f, const BoundedString& s);

/// Writes `n` in decimal, with a minus sign in front of a negative value.
void WriteNumber(LineFile& f, int32_t n);

/// Writes CR LF; a device or pipe then gets its buffer written out.
void EndLine(LineFile& f);

// Checked steps over the operations above: each ends the run with its
// run-time error when an operation fails.

/// Stores the next line of `f` in `line` and returns true, or returns false
/// at the end of its readable text.
bool ReadNextLine(LineFile& f, BoundedString& line);
