// The run-wide record of the control file's values, empty until the control
// file is read.
#include "node/control_values.h"

ControlSettingsValues ControlSettings;
bool LogEnabled = false;
