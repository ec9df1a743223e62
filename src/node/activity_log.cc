// The activity log lines: the stamp is taken before the file is touched,
// and each line opens, appends to and closes the log file. The open is one
// call that creates the file or writes after its end: nothing is looked up
// before it, so no file can be put in the log's place between a look and
// the open, and no file is ever emptied or cut.
#include "node/activity_log.h"

#include "lines/line_file.h"
#include "lines/named_files.h"
#include "node/control_values.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/run_codes.h"
#include "stop/io_error.h"
#include "text/string_helpers.h"

#include <cstring>

BoundedString LogTimestamp() {
  platform::TimeOfDay now = platform::ReadTimeOfDay();
  return ZeroPad(now.hours, 2) + Text(":") + ZeroPad(now.minutes, 2) + Text(":") +
         ZeroPad(now.seconds, 2) + Text(".") + ZeroPad(now.hundredths, 2);
}

void AppendLog(const BoundedString& path, const BoundedString& text) {
  constexpr platform::FileAccess kAccess = platform::FileAccess::kAppendOrCreate;
  int32_t handle = OpenByNameOrStop(path, kAccess);
  // The line and its CR LF in one write, so that lines of runs of other
  // node directories that share the log never mix within a line.
  unsigned char line[kStringCapacity + 2];
  std::memcpy(line, text.chars, static_cast<size_t>(text.length));
  line[text.length] = kCarriageReturn;
  line[text.length + 1] = kLineFeed;
  const int32_t count = text.length + 2;
  int32_t written = 0;
  int32_t code = platform::WriteFile(handle, line, count, written);
  // As for a line file, a device or pipe may take fewer bytes.
  if (code == 0 && written < count) {
    bool isDiskFile = false;
    int64_t size = 0;
    code = platform::DescribeFile(handle, isDiskFile, size);
    if (code == 0 && isDiskFile) code = codes::kShortWrite;
  }
  if (code != 0) {
    SetIoError(code, path, "writing");
    platform::CloseFile(handle);
    IoCheck();
  }
  CheckIoResult(platform::CloseFile(handle), path, "closing");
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
