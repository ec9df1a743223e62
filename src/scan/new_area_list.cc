// The new-area list file: read once when the scan begins, its lines kept in
// memory, and the new lines of each block appended in one write.
#include "scan/new_area_list.h"

#include <cstring>
#include <string>

#include "lines/line_file.h"
#include "lines/named_files.h"
#include "lines/whole_lines.h"
#include "platform/file_system.h"
#include "platform/run_codes.h"
#include "scan/run_statistics.h"
#include "stop/failure_exit.h"
#include "stop/io_error.h"
#include "text/string_helpers.h"
#include "text/tag_table.h"

namespace {


// The list of this run's scan, from OpenNewAreaList to CloseNewAreaList.
// The run lock makes the file the run's own, so what the run read and
// wrote is what the file holds: the start-up repair leaves it empty or
// ending with CR LF, and every line added ends so, so a line appended adds
// exactly that line to what a pass reads.
struct ListState {
  bool open = false;
  BoundedString path;
  bool exists = false;
  // Opened at the first lines written and held to the end of the scan;
  // `size` is the file's size while it is open.
  int32_t handle = -1;
  int64_t size = 0;
  // The lines added since the list was last written, each with its CR LF,
  // waiting for the end of the block.
  std::string pending;
  // The keys of exactly the lines a pass over the file, with `pending`
  // after it, would read.
  TagTable lines;
  // A preview's scan: the file is only read, and the lines that would be
  // appended are kept here.
  bool inMemory = false;
  std::string kept;
  // The last tag's key, made and its slot fetched ahead, but not yet looked
  // up: it goes in when the next tag comes or the block ends, so that the
  // scan of one message hides the memory latency of the look-up.
  TagKey keys[2];
  int32_t waiting = -1;  // the key in `keys` that waits, or -1
};

ListState gList;


// One pass over the list file: the lines in memory are made those of the file.
void Pass() {
  NewAreaListPass pass;
  OpenListPass(pass);
  gList.lines.Clear();
  // The lines are told apart by their area keys, as the setup writer
  // tells them: a list written by this program holds keys only, but one
  // left by an older one may not.
  BoundedString line;
  TagKey key;
  while (NextListLine(pass, line)) {
    MakeTagKey(line, key);
    gList.lines.Insert(key);
  }
  CloseListPass(pass);
}

// Appends the pending lines to the list in one write, never cutting the
// file anywhere first: its bytes are data, a Ctrl-Z among them too. Lines
// the disk took only in part are taken off again before the run stops: the
// list the next run takes up holds whole lines only.
void WritePending() {
  if (gList.pending.empty()) return;
  if (gList.inMemory) {
    gList.kept += gList.pending;
    gList.pending.clear();
    return;
  }
  if (gList.handle < 0) {
    const platform::FileAccess access =
        gList.exists ? platform::FileAccess::kAppend : platform::FileAccess::kCreate;
    gList.handle = OpenByNameOrStop(gList.path, access);
    gList.exists = true;
    bool regular = false;
    platform::FileIdentity identity;
    int32_t code = platform::QueryOpenFile(gList.handle, regular, gList.size, identity);
    CheckIoResult(code, gList.path, "reading");
  }
  // A block's lines are far fewer bytes than the block.
  Require(gList.pending.size() <= static_cast<size_t>(INT32_MAX));
  const int32_t count = static_cast<int32_t>(gList.pending.size());
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(gList.pending.data());
  int32_t written = 0;
  int32_t code = platform::WriteFile(gList.handle, bytes, count, written);
  // The list is a kept file, so a regular file: a short write is a failure.
  if (code == 0 && written < count) code = codes::kShortWrite;
  if (code != 0) {
    SetIoError(code, gList.path, "writing");
    // The file keeps the whole lines the disk took. No tag holds a CR, so
    // every CR ends a line, and its LF follows it.
    int32_t whole = 0;
    for (int32_t i = 0; i + 1 < written; ++i) {
      if (bytes[i] == kCarriageReturn) whole = i + 2;
    }
    platform::TruncateFile(gList.handle, gList.size + whole);
    gList.pending.clear();
    IoCheck();
  }
  gList.pending.clear();
  gList.size += count;
}

}  // namespace

void RepairNewAreaList() {
  BoundedString path = NewAreaListPath();
  if (!FileExists(path)) return;
  // What follows the last CR LF is a line whose write a stopped run did not
  // finish: the start of a tag of the block it was scanning. It is cut off,
  // so that no tag appended now runs on from it; the packet's next run
  // finds that tag again and lists it whole.
  TakeOffUnfinishedLastLine(path);
  IoCheck();
}

void KeepNewAreaListInMemory() {
  gList.inMemory = true;
  gList.kept.clear();
}

const std::string& NewAreaLinesKept() { return gList.kept; }

void OpenNewAreaList() {
  if (!gList.inMemory) RepairNewAreaList();
  gList.path = NewAreaListPath();
  gList.exists = FileExists(gList.path);
  gList.handle = -1;
  gList.size = 0;
  gList.pending.clear();
  gList.waiting = -1;
  gList.lines.Clear();
  if (gList.exists) Pass();
  gList.open = true;
}

namespace {

// The waiting key, if any, becomes a line unless the list holds its area.
void SettleWaitingKey() {
  if (gList.waiting < 0) return;
  const TagKey& key = gList.keys[gList.waiting];
  gList.waiting = -1;
  if (std::memchr(key.chars, kEndOfFileMark, static_cast<size_t>(key.length)) != nullptr) return;
  if (!gList.lines.Insert(key)) return;
  RunStatistics.AreasFound = AddWrapping(RunStatistics.AreasFound, 1);
  gList.pending.append(reinterpret_cast<const char*>(key.chars), static_cast<size_t>(key.length));
  gList.pending.append("\r\n", 2);
}

}  // namespace

void AddToNewAreaList(const unsigned char* tag, int32_t length) {
  Require(gList.open);
  Require(length >= 0 && length <= kStringCapacity);
  // The list holds the tag's area key, trimmed and upper-cased, as the
  // setup writer takes it, so that tags that differ only in their outer
  // blanks or the case of a letter are one line.
  const int32_t next = gList.waiting == 0 ? 1 : 0;
  MakeTagKey(tag, length, gList.keys[next]);
  gList.lines.Prefetch(gList.keys[next]);
  SettleWaitingKey();
  gList.waiting = next;
}

void WriteNewAreaLines() {
  Require(gList.open);
  SettleWaitingKey();
  WritePending();
}

void CloseNewAreaList() {
  Require(gList.open);
  SettleWaitingKey();
  WritePending();
  gList.open = false;
  if (gList.handle >= 0) {
    int32_t code = platform::CloseFile(gList.handle);
    gList.handle = -1;
    CheckIoResult(code, gList.path, "closing");
  }
  const int32_t keys = gList.lines.Count();
  const int64_t bytes = gList.lines.KeyBytes();
  gList.lines.Empty();
  KeepListRoom(gList.lines, keys, bytes);
}

