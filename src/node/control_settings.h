// The control file QUORVIEL.CTL: its reading into ControlSettings, its
// keyword table, and the mistakes and warnings found in it.
#pragma once

#include <cstdint>

#include "node/control_values.h"
#include "text/bounded_string.h"

/// Reads QUORVIEL.CTL from the node directory into ControlSettings (a
/// UTF-8 byte-order mark at its start skipped) and judges it, telling
/// nothing yet. When the file is missing it writes "File not found :
/// QUORVIEL.CTL" to the console, naming the file's full path instead when
/// QUORVIEL_DIR names the directory, and a line "quorviel: FULL-PATH: not
/// found..." that says where it was looked for to the standard error
/// stream, and ends the run with exit code 1; a failing read ends it with
/// the run-time error. Reads no other file than the control file; looks up
/// the identities of the files it names.
void LoadControlFile();

/// The mistakes LoadControlFile found: a first word that is no keyword, a
/// keyword joined to its value by a tab, a NUL byte (in a file name too), a
/// UTF-16 or UTF-32 byte-order mark, a KNOWNAREAS value other than SKIP, an
/// empty ECHO or PROTECT template with AREACONTROL set, a setup file or the
/// log that is one of the node's own files, or a log that is a setup file
/// (judged by the files' identities as well as by their names).
int32_t ControlFileMistakes();

/// The mistakes and warnings (a keyword given again) LoadControlFile found.
int32_t ControlFileFindings();

/// The keyword (its index, as ControlKeywordName takes it) of the first
/// file name that 255 characters cut, when the file has no mistakes; -1
/// otherwise.
int32_t CutFileNameKeyword();

/// Tells every mistake and warning LoadControlFile found, in the order of
/// the file, as "quorviel: PATH:LINE: ..." on the standard error stream,
/// and the line about setup files sent to the standard output; with
/// `toLog` the warnings also go to the log (mistakes never do).
void TellControlFindings(bool toLog);

/// Writes every mistake's line to the console too.
void TellControlMistakesOnConsole();

/// The reading of a run: LoadControlFile; mistakes are told on the standard
/// error stream and the console and end the run with exit code 1 before any
/// other file is read or written; an AREACONTROL, MESSAGEAREAS or LOG value
/// cut at 255 characters ends it with run-time error 36 (kNameTooLong);
/// otherwise the warnings are told on the standard error stream and in the
/// log.
void ReadControlFile();

/// Applies one line of a control file to ControlSettings and LogEnabled:
/// the last line of a keyword wins, $DEFPATH$ is filled in the three file
/// names (AREACONTROL, MESSAGEAREAS, LOG), and a LOG value turns logging
/// on. A line that is no keyword line, or holds a NUL byte, changes no
/// setting and is kept as a mistake.
void ApplyControlLine(BoundedString line);

/// The number of keywords, and for each (0 to that number - 1, in the order
/// of ControlSettingsValues) its name, the line whose value counts (0 when
/// none) and that value.
int32_t ControlKeywordCount();
const char* ControlKeywordName(int32_t keyword);
int32_t ControlKeywordLine(int32_t keyword);
BoundedString ControlKeywordValue(int32_t keyword);
