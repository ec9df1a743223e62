// Reading and writing START.NUMBER.
#include "setup/area_number_store.h"

#include "platform/file_system.h"
#include "platform/run_codes.h"
#include "node/activity_log.h"
#include "stop/failure_exit.h"
#include "lines/named_files.h"
#include "node/node_directory.h"
#include "stop/io_error.h"
#include "node/kept_files.h"
#include "lines/line_file.h"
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
  int32_t at = 0;
  for (const char* c = "the first line \""; *c != '\0'; ++c) gBadNumberReason[at++] = *c;
  at = PutShown(gBadNumberReason, at, limit, line.chars, line.length);
  for (const char* c = "\" is not a number from -2147483648 to 2147483647"; *c != '\0' && at < limit; ++c) {
    gBadNumberReason[at++] = *c;
  }
  gBadNumberReason[at] = '\0';
  SetIoRefusal(codes::kNotANumber, path, "reading", gBadNumberReason);
  IoCheck();
  InvariantBroken();  // IoCheck ends the run with the code just recorded
}

}  // namespace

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

int32_t LoadAreaNumber() {
  if (!FileExists(StorePath())) return 1;
  LogStep(" Reading        : ", Text("START.NUMBER file"));
  int32_t number = 1;
  ReadAreaNumber(number);
  return number;
}
