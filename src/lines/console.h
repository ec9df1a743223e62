// The console and the standard input: the two line files open from
// start-up to the end of the process.
#pragma once

#include "lines/line_file.h"

/// The line file of the screen; every console line goes through it.
extern LineFile Console;

/// The standard input line file, opened at start-up and closed at the end.
extern LineFile StandardInput;

/// Opens the standard input for reading and the console for writing, and
/// registers their close with the stop (SetEndRoutine), so that every end of
/// the run writes out what the console still holds.
void OpenStandardFiles();

/// Drops every later console line: the banner, the report and the console's
/// messages of a quiet run. The standard error stream is not touched.
void SilenceConsole();
