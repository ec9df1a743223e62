// The node directory, which holds the control file and the files the
// program keeps, and the program's own directory it defaults to. None of
// them reports or leaves an error.
#pragma once

#include <cstdint>

#include "text/bounded_string.h"

/// The directory of the running program's own file, ending with '/'. A
/// directory path longer than 255 characters is cut there like any string.
BoundedString ProgramDirectory();

/// False when the program's directory was too long for a string and cut.
bool ProgramDirectoryIsWhole();

/// The node directory, ending with '/', that holds QUORVIEL.CTL,
/// QUORVIEL.TMP and START.NUMBER and stands for $DEFPATH$: the directory the
/// environment variable QUORVIEL_DIR names, or the program's directory when
/// it is unset or empty.
BoundedString NodeDirectory();

/// Stores in `out` (NUL-terminated, cut to `capacity`) the full path of the
/// node directory's file `fileName` as the system names it, never cut at 255
/// characters, for the line that tells which file was looked for. Returns
/// its length.
int32_t NodeFileInFull(const char* fileName, char* out, int32_t capacity);

/// True when the node directory comes from QUORVIEL_DIR.
bool NodeDirectoryIsNamed();

/// False when the node directory is too long to join with the node's file
/// names (the longest has 16 characters) within 255 characters; no file of
/// it may then be used, since a cut name could be another file.
bool NodeDirectoryIsUsable();
