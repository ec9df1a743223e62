// The new-area list file: one pass over it per tag, an appended line per new tag.
#include "scan/new_area_list.h"

#include "run/run_driver.h"
#include "text/file_helpers.h"
#include "text/io_error.h"
#include "text/line_file.h"
#include "text/string_helpers.h"

namespace {

constexpr unsigned char kEndOfFileMark = 26;

bool HoldsEndOfFileMark(const BoundedString& tag) {
  for (int32_t i = 0; i < tag.length; ++i) {
    if (tag.chars[i] == kEndOfFileMark) return true;
  }
  return false;
}

}  // namespace

BoundedString NewAreaListPath() { return ProgramDirectory() + Text("QUORVIEL.TMP"); }

void AddToNewAreaList(const BoundedString& foundTag) {
  BoundedString tag = UpperCase(foundTag);
  if (HoldsEndOfFileMark(tag)) return;
  BoundedString path = NewAreaListPath();
  LineFile list;
  SetName(list, path);
  if (FileExists(path)) {
    OpenRead(list);
    IoCheck();
    bool found = false;
    for (;;) {
      bool atEnd = AtEnd(list);
      IoCheck();
      if (atEnd) break;
      BoundedString line = ReadLine(list);
      IoCheck();
      if (line == tag) found = true;
    }
    Close(list);
    IoCheck();
    if (found) return;
    RunStatistics.AreasFound = AddWrapping(RunStatistics.AreasFound, 1);
    OpenAppend(list);
    IoCheck();
  } else {
    RunStatistics.AreasFound = AddWrapping(RunStatistics.AreasFound, 1);
    OpenWrite(list);
    IoCheck();
  }
  WriteText(list, tag);
  EndLine(list);
  IoCheck();
  Close(list);
  IoCheck();
}
