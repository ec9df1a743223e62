// The activity log: one time-stamped line per step of a run, appended to
// the file named by the LOG setting when logging is on.
#pragma once

#include "text/bounded_string.h"

/// The local time of day as "HH:MM:SS.hh".
BoundedString LogTimestamp();

/// Appends `text` and CR LF to the file at `path` with one write, creating
/// the file when missing; the file is opened, in one call that never
/// empties it, and closed again within the call. A failing step ends the
/// run with its run-time error.
void AppendLog(const BoundedString& path, const BoundedString& text);

/// When logging is on: appends the time stamp, `message` and `value` as one
/// line (cut at 255 characters) to the log, each byte of `value` below 32
/// and the byte 127 written as '^' and a character (^J for LF, ^? for 127).
/// Does nothing otherwise.
void LogStep(const char* message, const BoundedString& value);
