// A pass over the list file's lines, in 64 KiB reads, through one buffer.
#include "lines/list_file.h"

#include <cstring>

#include "lines/line_file.h"
#include "lines/named_files.h"
#include "lines/node_directory.h"
#include "platform/file_system.h"
#include "platform/run_codes.h"
#include "stop/io_error.h"
#include "stop/require.h"
#include "text/string_helpers.h"

namespace {

// The list is read in reads of this size.
constexpr int32_t kListReadSize = 65536;

// The one buffer of a pass: no two passes are open at once.
unsigned char gPassBuffer[kListReadSize];

// What the scan's list held when it closed, and its key table's room.
struct ListRoom {
  TagTable table;
  int32_t keys = 0;
  int64_t bytes = 0;
};
ListRoom gRoom;
bool gPassOpen = false;

// Adds the `count` bytes to the line being read; a line longer than a
// string holds is no line this program wrote, and ends the run, the list kept.
void AppendListBytes(const NewAreaListPass& pass, BoundedString& line, const unsigned char* bytes,
                     int32_t count) {
  if (count > kStringCapacity - line.length) {
    SetIoRefusal(codes::kBadFileContent, pass.path, "reading",
                 "a line longer than 255 bytes, which this program never writes; the list "
                 "was left as it is");
    IoCheck();
  }
  std::memcpy(line.chars + line.length, bytes, static_cast<size_t>(count));
  line.length += count;
}

}  // namespace

BoundedString NewAreaListPath() { return NodeDirectory() + Text("QUORVIEL.TMP"); }

void OpenListPass(NewAreaListPass& pass) {
  Require(!gPassOpen);
  pass.path = NewAreaListPath();
  pass.handle = -1;
  pass.at = 0;
  pass.end = 0;
  pass.handle = OpenByNameOrStop(pass.path, platform::FileAccess::kRead);
  gPassOpen = true;
}

void OpenTextListPass(NewAreaListPass& pass, const std::string& text) {
  Require(!gPassOpen);
  pass = NewAreaListPass();
  pass.path = NewAreaListPath();
  pass.text = &text;
  gPassOpen = true;
}

bool NextListLine(NewAreaListPass& pass, BoundedString& line) {
  Require(gPassOpen && (pass.handle >= 0 || pass.text != nullptr));
  line.length = 0;
  bool afterCarriageReturn = false;
  const unsigned char carriageReturn = kCarriageReturn;
  for (;;) {
    if (pass.at == pass.end) {
      int32_t got = 0;
      if (pass.text != nullptr) {
        size_t left = pass.text->size() - pass.textAt;
        got = static_cast<int32_t>(left < kListReadSize ? left : kListReadSize);
        pass.text->copy(reinterpret_cast<char*>(gPassBuffer), static_cast<size_t>(got), pass.textAt);
        pass.textAt += static_cast<size_t>(got);
      } else {
        int32_t code = platform::ReadFile(pass.handle, gPassBuffer, kListReadSize, got);
        CheckIoResult(code, pass.path, "reading");
      }
      // Bytes after the last CR LF are no line: the start-up repair cuts
      // them before anything is appended.
      if (got == 0) return false;
      pass.at = 0;
      pass.end = got;
    }
    if (afterCarriageReturn) {
      afterCarriageReturn = false;
      if (gPassBuffer[pass.at] == kLineFeed) {
        ++pass.at;
        return true;
      }
      // A CR without its LF is a byte of the line.
      AppendListBytes(pass, line, &carriageReturn, 1);
    }
    // The bytes up to the next CR are bytes of the line, taken in one copy.
    const unsigned char* from = gPassBuffer + pass.at;
    const void* found = std::memchr(from, kCarriageReturn, static_cast<size_t>(pass.end - pass.at));
    const int32_t count = found == nullptr ? pass.end - pass.at
                                           : static_cast<int32_t>(static_cast<const unsigned char*>(found) - from);
    AppendListBytes(pass, line, from, count);
    pass.at += count;
    if (found == nullptr) continue;
    ++pass.at;
    afterCarriageReturn = true;
  }
}

void CloseListPass(NewAreaListPass& pass) {
  Require(gPassOpen);
  gPassOpen = false;
  if (pass.text != nullptr) return;
  int32_t code = platform::CloseFile(pass.handle);
  pass.handle = -1;
  CheckIoResult(code, pass.path, "closing");
}

void KeepListRoom(TagTable& emptied, int32_t keys, int64_t bytes) {
  Require(emptied.Count() == 0);
  gRoom.table.Swap(emptied);
  gRoom.keys = keys;
  gRoom.bytes = bytes;
}

void ListExtent(int32_t& keys, int64_t& bytes) {
  keys = gRoom.keys;
  bytes = gRoom.bytes;
}

void TakeListRoom(TagTable& table) {
  Require(table.Count() == 0);
  table.Swap(gRoom.table);
}
