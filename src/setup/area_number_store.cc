// Reading and writing START.NUMBER.
#include "setup/area_number_store.h"

#include "platform/file_system.h"
#include "platform/run_codes.h"
#include "text/activity_log.h"
#include "text/failure_exit.h"
#include "text/file_helpers.h"
#include "text/io_error.h"
#include "text/kept_files.h"
#include "text/line_file.h"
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
  RecordIoRefusal(codes::kNotANumber, path, "reading", gBadNumberReason);
  IoCheck();
  InvariantBroken();  // IoCheck ends the run with the code just recorded
}

}  // namespace

int32_t LoadAreaNumber() {
  BoundedString path = StorePath();
  if (!FileExists(path)) return 1;
  LogStep(" Reading        : ", Text("START.NUMBER file"));
  LineFile store;
  SetName(store, path);
  // "echo 500 > START.NUMBER" ends its line with an LF alone.
  store.lineFeedEndsLine = true;
  OpenRead(store);
  IoCheck();
  BoundedString line = ReadLine(store);
  IoCheck();
  Close(store);
  IoCheck();
  // A number that is not there is never guessed: numbering on from 0 would
  // give new areas the numbers of existing ones. Not trimmed: a blank after
  // the digits makes the line no number.
  int32_t number = 0;
  if (!TakeNumber(line, number)) StopAtBadNumber(path, line);
  return number;
}

void SaveAreaNumber(int32_t number) {
  // The number is written to a new file beside the store and moved over it
  // in one step, so a run killed meanwhile leaves the old number, never an
  // empty or half-written one.
  BoundedString path = StorePath();
  char from[kStringCapacity + 1];
  char to[kStringCapacity + 1];
  ToSystemName(path + Text(".NEW"), from);
  ToSystemName(path, to);
  BoundedString line = IntToStr(number) + Text("\r\n");
  BoundedString failed = path + Text(".NEW");
  // The entries were written through before this; the number follows them
  // to the disk before the rename makes it the store.
  bool created = false;
  int32_t code = WriteNewFile(from, line.chars, line.length, true, created);
  const char* operation = created ? "writing" : "creating";
  if (code == 0) {
    failed = path;
    operation = "replacing with its new copy";
    code = platform::ReplaceFile(from, to);
    // From here the entries count: a failure after the rename must not
    // take them back, and the next run only finishes the removals.
    if (code == 0) DisarmStopTakeBack();
  }
  if (code == 0) {
    char directory[kStringCapacity + 1];
    ToSystemName(NodeDirectory(), directory);
    failed = NodeDirectory();
    operation = "writing through";
    code = platform::SyncDirectory(directory);
  }
  if (code != 0) RecordIoError(code, failed, operation);
  IoCheck();
}

bool IdentifyAreaNumberStore(uint64_t& device, uint64_t& inode) {
  char path[kStringCapacity + 1];
  ToSystemName(StorePath(), path);
  platform::FileIdentity identity;
  device = 0;
  inode = 0;
  if (!platform::IdentifyPath(path, identity)) return false;
  device = identity.device;
  inode = identity.inode;
  return true;
}
