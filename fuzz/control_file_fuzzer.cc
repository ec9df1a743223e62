// Fuzz target for the control-file reader: arbitrary bytes are read as a
// whole control file (through the LineFile reader, as ReadControlFile reads
// QUORVIEL.CTL) and, split at every LF, as single lines handed to
// ApplyControlLine. The settings must be those the format rules give, every
// value at most 255 characters, never empty once set, without blanks at its
// ends, and the log on only with a LOG path.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "lines/line_file.h"
#include "node/control_settings.h"
#include "lines/node_directory.h"
#include "reference_rules.h"
#include "stop/io_error.h"

namespace {

// The fields of ControlSettings in the order of reference::kKeywords.
constexpr BoundedString ControlSettingsValues::*kFields[] = {
    &ControlSettingsValues::AREACONTROL, &ControlSettingsValues::MESSAGEAREAS,
    &ControlSettingsValues::LOG,         &ControlSettingsValues::ECHO,
    &ControlSettingsValues::PROTECT,     &ControlSettingsValues::PATH,
    &ControlSettingsValues::ORIGIN,      &ControlSettingsValues::RSEC1,
    &ControlSettingsValues::RSEC2,       &ControlSettingsValues::WSEC1,
    &ControlSettingsValues::WSEC2,       &ControlSettingsValues::SSEC1,
    &ControlSettingsValues::SSEC2,       &ControlSettingsValues::FLAGS,
    &ControlSettingsValues::ADDRESS};
static_assert(sizeof kFields / sizeof kFields[0] == reference::kKeywords.size());

void ResetSettings() {
  ControlSettings = ControlSettingsValues();
  LogEnabled = false;
}

void CheckSettings(const reference::ControlValues& expected, const std::string& input,
                   const char* how) {
  for (size_t k = 0; k < reference::kKeywords.size(); ++k) {
    std::string value = fuzz::Str(ControlSettings.*kFields[k]);
    if (value != expected.values[k]) {
      fuzz::Fail("%s: %s is %s, the rules give %s; input %s", how, reference::kKeywords[k],
                 fuzz::Shown(value).c_str(), fuzz::Shown(expected.values[k]).c_str(),
                 fuzz::Shown(input).c_str());
    }
    // The log keeps its blanks; a file name that $DEFPATH$ made longer
    // than 255 characters is cut there, which a run refuses, so its last
    // byte may be any byte of the value.
    const bool cutFileName = k <= 2 && value.size() == static_cast<size_t>(kStringCapacity);
    if (k != 2 && !value.empty() && (value.front() == ' ' || (value.back() == ' ' && !cutFileName))) {
      fuzz::Fail("%s: %s keeps blanks at its ends: %s", how, reference::kKeywords[k],
                 fuzz::Shown(value).c_str());
    }
  }
  if (LogEnabled != expected.logEnabled) {
    fuzz::Fail("%s: LogEnabled is %d, the rules give %d; input %s", how, LogEnabled,
               expected.logEnabled, fuzz::Shown(input).c_str());
  }
  if (LogEnabled && ControlSettings.LOG.length == 0)
    fuzz::Fail("%s: the log is on without a path", how);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string programDirectory = fuzz::Str(ProgramDirectory());

  // As a whole file, read the way ReadControlFile reads QUORVIEL.CTL.
  std::string path = fuzz::PrivateDirectory() + "QUORVIEL.CTL";
  fuzz::WriteWholeFile(path, bytes);
  ResetSettings();
  LineFile control;
  SetName(control, fuzz::Bounded(path));
  control.lineFeedEndsLine = true;
  OpenRead(control);
  while (!AtEnd(control)) ApplyControlLine(ReadLine(control));
  Close(control);
  if (TakeIoError() != 0) fuzz::Fail("reading the control file recorded an error");
  reference::ControlValues fromFile;
  for (const std::string& line : reference::ReadLines(bytes, true)) {
    reference::ApplyControlLine(fromFile, line, programDirectory);
  }
  CheckSettings(fromFile, bytes, "control file");

  // As single lines of any bytes, CR and Ctrl-Z included.
  ResetSettings();
  reference::ControlValues fromLines;
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start).substr(0, 255);
    ApplyControlLine(fuzz::Bounded(line));
    reference::ApplyControlLine(fromLines, line, programDirectory);
    start = end + 1;
  }
  CheckSettings(fromLines, bytes, "single lines");
  return 0;
}
