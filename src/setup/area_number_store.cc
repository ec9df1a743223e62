// Reading START.NUMBER, and the first number as the message-area file's
// blocks bear on it.
#include "setup/area_number_store.h"

#include "lines/line_file.h"
#include "lines/named_files.h"
#include "lines/node_directory.h"
#include "node/activity_log.h"
#include "node/control_settings.h"
#include "node/sysop_notice.h"
#include "platform/file_system.h"
#include "platform/run_codes.h"
#include "setup/known_areas.h"
#include "stop/char_output.h"
#include "stop/failure_exit.h"
#include "stop/io_error.h"
#include "text/string_helpers.h"

namespace {

BoundedString StorePath() { return NodeDirectory() + Text("START.NUMBER"); }

// The reason of the stop for a bad first line, quoting it; it lives for the
// whole run, as the detail of a stop needs.
char gBadNumberReason[3 * kStringCapacity];

// Ends the run with kNotANumber, the detail line quoting `line` with its
// control bytes shown as ^X.
[[noreturn]] void StopAtBadNumber(const BoundedString& path, const BoundedString& line) {
  constexpr int32_t limit = static_cast<int32_t>(sizeof gBadNumberReason) - 1;
  int32_t at = PutText(gBadNumberReason, 0, limit, "the first line \"");
  at = PutShown(gBadNumberReason, at, limit, line.chars, line.length);
  at = PutText(gBadNumberReason, at, limit, "\" is not a number from -2147483648 to 2147483647");
  gBadNumberReason[at] = '\0';
  SetIoRefusal(codes::kNotANumber, path, "reading", gBadNumberReason);
  IoCheck();
  InvariantBroken();  // IoCheck ends the run with the code just recorded
}

}  // namespace

int32_t NextAreaNumber(int32_t number) { return AddWrapping(number, 1); }

bool ReadAreaNumber(int32_t& number) {
  BoundedString path = StorePath();
  LineFile store;
  SetName(store, path);
  // "echo 500 > START.NUMBER" ends its line with an LF alone.
  store.lineFeedEndsLine = true;
  OpenRead(store);
  // Only a file that is not there is missing: any other failed open ends the run.
  if (PendingIoError == codes::kFileNotFound) {
    TakeIoError();
    return false;
  }
  IoCheck();
  BoundedString line = ReadLine(store);
  IoCheck();
  Close(store);
  IoCheck();
  // A number that is not there is never guessed: numbering on from 0 would
  // give new areas the numbers of existing ones. Not trimmed: a blank after
  // the digits makes the line no number.
  if (!TakeNumber(line, number)) StopAtBadNumber(path, line);
  return true;
}

int32_t LoadAreaNumber(bool& stored) {
  stored = FileExists(StorePath());
  if (!stored) return 1;
  LogStep(" Reading        : ", Text("START.NUMBER file"));
  int32_t number = 1;
  ReadAreaNumber(number);
  return number;
}

int32_t NumberOnFromHeldAreas(int32_t number, bool stored) {
  int32_t highest = 0;
  if (stored || !HighestHeldNumber(highest)) return number;
  number = NextAreaNumber(highest);
  LogStep(" Start number is: ", IntToStr(number));
  Notice n;
  BeginNotice(n, ControlSettings.MESSAGEAREAS);
  AddToNotice(n, ": there is no START.NUMBER, and the highest area number this file holds is ");
  AddNumberToNotice(n, highest);
  AddToNotice(n, ", so new areas are numbered from ");
  AddNumberToNotice(n, number);
  PutNotice(n, true);
  return number;
}

void RefuseHeldNumbers(int32_t first, int32_t next) {
  int32_t held = 0;
  int32_t highest = 0;
  if (!HoldsNumberBetween(first, next, held) || !HighestHeldNumber(highest)) return;
  // The reason lives for the whole run, as the detail of a stop needs.
  static char text[3 * kStringCapacity];
  constexpr int32_t limit = static_cast<int32_t>(sizeof text) - 1;
  int32_t at = 0;
  auto put = [&at](const char* c) { at = PutText(text, at, limit, c); };
  auto putNumber = [&at](int32_t number) {
    BoundedString digits = IntToStr(number);
    at = PutShown(text, at, limit, digits.chars, digits.length);
  };
  put("holds area number ");
  putNumber(held);
  put(", which this run would give a new area; its highest is ");
  putNumber(highest);
  put(": set START.NUMBER to ");
  putNumber(NextAreaNumber(highest));
  put(", nothing was written");
  text[at] = '\0';
  SetIoRefusal(codes::kBadFileContent, ControlSettings.MESSAGEAREAS, "reading", text);
  IoCheck();
}
