// Where a stopped setup phase's bytes stand in a setup file as it is now:
// found by what they are (the entries its record gives) and by the bytes
// just before them, not by where the file ended, so that the sysop's edits
// above or below them and another node's entries after them are kept.
#pragma once

#include <cstdint>
#include <string>

#include "setup/setup_record.h"

enum class StoppedBytesKind : uint8_t {
  kUntouched,  // the file holds what it held before the phase, its Ctrl-Z tail too
  kNone,       // none of the phase's bytes are in the file
  kFound,      // they stand at `at`, `length` of them
  kUnclear,    // only part of them, or more than one place, or changed: `why`
};

struct StoppedBytes {
  StoppedBytesKind kind = StoppedBytesKind::kNone;
  int64_t at = 0;
  int64_t length = 0;
  bool whole = false;       // kFound: every byte the phase would have written
  bool endsFile = false;    // kFound: nothing follows them
  bool endsAtCut = false;   // kNone: the file ends where the phase cut it
  bool located = false;     // kUnclear: `at` is where they begin
  const char* why = nullptr;
};

/// Finds the bytes a stopped phase wrote into `file` (the setup file's
/// bytes now) after the point `recorded` names, where `expected` is every
/// byte the phase would have written there. The phase's bytes are a
/// beginning of `expected`; what follows them, if anything, begins after a
/// whole line of an ECHO or PROTECT pair or after a whole block. They are
/// taken to stand where the bytes before them end as the recorded ones did,
/// or, when an edit changed those, where a beginning of `expected` runs to
/// the file's end, found in one place only.
StoppedBytes FindStoppedBytes(const std::string& file, const std::string& expected,
                              const RecordedFile& recorded);

/// The number of the line of `text` that holds the byte at `offset` (1 for
/// the first).
int64_t LineNumberAt(const std::string& text, int64_t offset);
