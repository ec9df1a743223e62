// Reading and writing START.NUMBER.
#include "setup/area_number_store.h"

#include "text/activity_log.h"
#include "text/file_helpers.h"
#include "text/io_error.h"
#include "text/line_file.h"
#include "text/string_helpers.h"

namespace {

BoundedString StorePath() { return ProgramDirectory() + Text("START.NUMBER"); }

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
  LineFile store;
  SetName(store, StorePath());
  OpenWrite(store);
  IoCheck();
  WriteNumber(store, number);
  EndLine(store);
  IoCheck();
  Close(store);
  IoCheck();
}
