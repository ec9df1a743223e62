// A notice to the sysop: one line "quorviel: WHERE: WHAT" on the standard
// error stream, where a tosser's hook keeps it, and in the activity log.
#pragma once

#include <cstdint>

#include "text/bounded_string.h"

// Room for a full path of the system's length and the text after it.
inline constexpr int32_t kNoticeCapacity = 4352;

struct Notice {
  char text[kNoticeCapacity];
  int32_t length = 0;  // the line's bytes, without its line end
};

/// Starts `n` as "quorviel: " and `where` (NUL-terminated, such as a full
/// path), its control bytes written as ^X.
void BeginNotice(Notice& n, const char* where);

/// As BeginNotice, for a name held as a string.
void BeginNotice(Notice& n, const BoundedString& where);

/// Adds the program's own `text` to the line.
void AddToNotice(Notice& n, const char* text);

/// Adds `text`, a value from outside, with its control bytes written as ^X.
void AddToNotice(Notice& n, const BoundedString& text);

/// Adds `number` in decimal.
void AddNumberToNotice(Notice& n, int32_t number);

/// Writes the line and CR LF to the standard error stream and, when
/// `toLog` and logging is on, as a line of the activity log (cut at 255
/// characters). A failing log write ends the run with its run-time error.
void PutNotice(const Notice& n, bool toLog);

/// Writes the line and CR LF to the standard output, for an answer a
/// script reads there, such as what --take-back did. A failed write ends
/// the run.
void PutNoticeOnStandardOutput(const Notice& n);
