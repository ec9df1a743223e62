// The new-area list file: one pass over it per tag, an appended line per new tag.
#include "scan/new_area_list.h"

#include "run/run_driver.h"
#include "text/file_helpers.h"
#include "text/io_error.h"
#include "text/line_file.h"
#include "text/string_helpers.h"
#include "text/whole_lines.h"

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

void RepairNewAreaList() {
  BoundedString path = NewAreaListPath();
  if (!FileExists(path)) return;
  CutUnfinishedLastLine(path);
  IoCheck();
}

void AddToNewAreaList(const BoundedString& foundTag) {
  BoundedString tag = UpperCase(foundTag);
  if (HoldsEndOfFileMark(tag)) return;
  BoundedString path = NewAreaListPath();
  LineFile list;
  SetName(list, path);
  int32_t wholeSize = 0;  // the list's size before this tag's line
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
    wholeSize = SizeOfFile(path);
    OpenAppend(list);
    IoCheck();
  } else {
    RunStatistics.AreasFound = AddWrapping(RunStatistics.AreasFound, 1);
    OpenWrite(list);
    IoCheck();
  }
  WriteText(list, tag);
  EndLine(list);
  if (PendingIoError == 0) Close(list);
  // A line the disk took only in part is taken off again, so that the list
  // the next run takes up holds whole lines only.
  if (PendingIoError != 0 && wholeSize >= 0) {
    int32_t code = TakeIoError();
    CutFile(path, wholeSize);
    PendingIoError = code;
  }
  IoCheck();
}
