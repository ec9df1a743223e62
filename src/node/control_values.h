// ControlSettings: the sixteen values of the control file QUORVIEL.CTL,
// named by their keywords, and the flag that turns the activity log on; the
// run-wide record that the log and every layer above read, and that the
// control file's reader (control_settings.h) fills.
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
