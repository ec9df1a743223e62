// A pass over the list file's lines, in 64 KiB reads, through one buffer.
#include "lines/list_file.h"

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
bool gPassOpen = false;

// Adds the byte `c` to the line being read; a line longer than a string
// holds is no line this program wrote, and ends the run, the list kept.
void AppendListByte(const NewAreaListPass& pass, BoundedString& line, unsigned char c) {
  if (line.length == kStringCapacity) {
    SetIoRefusal(codes::kBadFileContent, pass.path, "reading",
                 "a line longer than 255 bytes, which this program never writes; the list "
                 "was left as it is");
    IoCheck();
  }
  line.chars[line.length++] = c;
}

}  // namespace

BoundedString NewAreaListPath() { return NodeDirectory() + Text("QUORVIEL.TMP"); }

void OpenListPass(NewAreaListPass& pass) {
  Require(!gPassOpen);
  pass.path = NewAreaListPath();
  pass.handle = -1;
  pass.at = 0;
  pass.end = 0;
  const char* refusal = nullptr;
  int32_t code = OpenByName(pass.path, platform::FileAccess::kRead, pass.handle, &refusal);
  if (code != 0) {
    pass.handle = -1;
    SetOpenFailure(code, pass.path, OpeningOperation(platform::FileAccess::kRead), refusal);
    IoCheck();
  }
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
  line = BoundedString();
  bool afterCarriageReturn = false;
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
    unsigned char c = gPassBuffer[pass.at++];
    if (afterCarriageReturn) {
      if (c == kLineFeed) return true;
      // A CR without its LF is a byte of the line.
      afterCarriageReturn = false;
      AppendListByte(pass, line, kCarriageReturn);
    }
    if (c == kCarriageReturn) {
      afterCarriageReturn = true;
      continue;
    }
    AppendListByte(pass, line, c);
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
