// ControlSettings: the sixteen values of the control file QUORVIEL.CTL,
// named by their keywords, and the flag that turns the activity log on.
#pragma once

#include "text/bounded_string.h"

struct ControlSettingsValues {
  BoundedString AREACONTROL;   // path of the area-control file, $DEFPATH$ replaced
  BoundedString MESSAGEAREAS;  // path of the message-area setup file, $DEFPATH$ replaced
  BoundedString LOG;           // path of the activity log, $DEFPATH$ replaced
  BoundedString ECHO;          // template of the ECHO line
  BoundedString PROTECT;       // template of the PROTECT line
  BoundedString PATH;
  BoundedString ORIGIN;
  BoundedString RSEC1;
  BoundedString RSEC2;
  BoundedString WSEC1;
  BoundedString WSEC2;
  BoundedString SSEC1;
  BoundedString SSEC2;
  BoundedString FLAGS;
  BoundedString ADDRESS;
  BoundedString KNOWNAREAS;    // SKIP: areas the setup files hold get no entry
};

/// The settings of this run; empty until ReadControlFile fills them.
extern ControlSettingsValues ControlSettings;

/// Set by a LOG line that carries a value.
extern bool LogEnabled;

/// Reads QUORVIEL.CTL from the node directory into ControlSettings, a
/// UTF-8 byte-order mark at its start skipped. When the file is missing it
/// writes "File not found : QUORVIEL.CTL" to the console, naming the file's
/// full path instead when QUORVIEL_DIR names the directory, and the line
/// "quorviel: FULL-PATH: not found; set QUORVIEL_DIR to the node directory"
/// to the standard error stream, and ends the run with exit code 1; a
/// failing read ends it with the run-time error. A line ignored as no
/// keyword line, a keyword joined to its value by a tab, a keyword given
/// again, and an AREACONTROL or MESSAGEAREAS left empty, are each told by a
/// line "quorviel: PATH:LINE: ..." on the standard error stream and in the
/// log. An AREACONTROL, MESSAGEAREAS or LOG value cut at 255 characters
/// ends the run with run-time error 36 (kNameTooLong) before anything is
/// written.
void ReadControlFile();

/// Applies one line of a control file to ControlSettings and LogEnabled:
/// the last line of a keyword wins, $DEFPATH$ is filled in the three file
/// names (AREACONTROL, MESSAGEAREAS, LOG), and a LOG value turns logging on.
void ApplyControlLine(BoundedString line);
