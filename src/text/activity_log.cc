// The activity log lines: the stamp is taken before the file is touched,
// and each line opens, appends to and closes the log file.
#include "text/activity_log.h"

#include "platform/clock.h"
#include "text/control_settings.h"
#include "text/io_error.h"
#include "text/line_file.h"
#include "text/string_helpers.h"

BoundedString LogTimestamp() {
  platform::TimeOfDay now = platform::ReadTimeOfDay();
  return ZeroPad(now.hours, 2) + Text(":") + ZeroPad(now.minutes, 2) + Text(":") +
         ZeroPad(now.seconds, 2) + Text(".") + ZeroPad(now.hundredths, 2);
}

void AppendLog(const BoundedString& path, const BoundedString& text) {
  LineFile log;
  OpenForAppending(log, path, true);
  WriteText(log, text);
  EndLine(log);
  IoCheck();
  Close(log);
  IoCheck();
}

void LogStep(const char* message, const BoundedString& value) {
  if (!LogEnabled) return;
  // The value is a tag or a name that came from outside (a packet, the
  // control file, the command line): its control bytes are shown, so that
  // no value can end the line and write lines of its own into the log.
  BoundedString line = LogTimestamp() + Text(message);
  char shown[kStringCapacity];
  int32_t length = PutShown(shown, 0, kStringCapacity - line.length, value.chars, value.length);
  line = line + TextOfBytes(reinterpret_cast<unsigned char*>(shown), length);
  AppendLog(ControlSettings.LOG, line);
}
