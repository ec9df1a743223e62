// ControlSettings: the sixteen values of the control file QUORVIEL.CTL,
// named by their keywords, and the flag that turns the activity log on.
#pragma once

#include "text/bounded_string.h"

struct ControlSettingsRecord {
  BoundedString AREACONTROL;   // path of the area-control file
  BoundedString MESSAGEAREAS;  // path of the message-area setup file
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
extern ControlSettingsRecord ControlSettings;

/// Set by a LOG line that carries a value.
extern bool LogEnabled;

/// Reads QUORVIEL.CTL from the node directory into ControlSettings.
/// When the file is missing it writes "File not found : QUORVIEL.CTL" to
/// the console, naming the file's full path instead when QUORVIEL_DIR names
/// the directory, and ends the run with exit code 1; a failing read ends it
/// with the run-time error.
void ReadControlFile();

/// Applies one line of a control file to ControlSettings and LogEnabled.
void ApplyControlLine(BoundedString line);
