// Reading and writing START.NUMBER.
#include "setup/area_number_store.h"

#include "platform/file_system.h"
#include "text/activity_log.h"
#include "text/file_helpers.h"
#include "text/io_error.h"
#include "text/line_file.h"
#include "text/string_helpers.h"

namespace {

BoundedString StorePath() { return NodeDirectory() + Text("START.NUMBER"); }

}  // namespace

int32_t LoadAreaNumber() {
  BoundedString path = StorePath();
  if (!FileExists(path)) return 1;
  LogStep(" Reading        : ", Text("START.NUMBER file"));
  LineFile store;
  SetName(store, path);
  OpenRead(store);
  IoCheck();
  // Not trimmed: a trailing blank makes the line no number, and so 0.
  BoundedString line = ReadLine(store);
  IoCheck();
  Close(store);
  IoCheck();
  return StrToInt(line);
}

void SaveAreaNumber(int32_t number) {
  // The number is written to a new file beside the store and moved over it
  // in one step, so a run killed meanwhile leaves the old number, never an
  // empty or half-written one.
  BoundedString path = StorePath();
  BoundedString newPath = path + Text(".NEW");
  LineFile store;
  SetName(store, newPath);
  OpenWrite(store);
  IoCheck();
  WriteNumber(store, number);
  EndLine(store);
  IoCheck();
  Close(store);
  IoCheck();
  char from[kStringCapacity + 1];
  char to[kStringCapacity + 1];
  ToSystemName(newPath, from);
  ToSystemName(path, to);
  int32_t code = platform::ReplaceFile(from, to);
  if (code != 0) RecordIoError(code, path, "replacing with its new copy");
  IoCheck();
}
