// Truncating files to their last whole line.
#include "lines/whole_lines.h"

#include <cstdint>

#include "lines/line_file.h"
#include "lines/named_files.h"
#include "platform/file_system.h"
#include "platform/run_codes.h"
#include "stop/io_error.h"

namespace {

constexpr int32_t kChunk = kLineBufferSize;

}  // namespace

void TruncateFileTo(const BoundedString& path, int64_t size) {
  constexpr const char* kCutting = "cutting back to its last whole line";
  int32_t handle = -1;
  const char* refusal = nullptr;
  int32_t code = OpenByName(path, platform::FileAccess::kReadWrite, handle, &refusal);
  if (code != 0) return SetOpenFailure(code, path, kCutting, refusal);
  code = platform::TruncateFile(handle, size);
  int32_t closing = platform::CloseFile(handle);
  if (code == 0) code = closing;
  if (code != 0) SetIoError(code, path, kCutting);
}

void TakeOffUnfinishedLastLine(const BoundedString& path) {
  int32_t handle = -1;
  int32_t code = OpenByNameNoting(path, platform::FileAccess::kRead, handle);
  if (code != 0) return;
  bool isDiskFile = false;
  int64_t size = 0;
  code = platform::DescribeFile(handle, isDiskFile, size);
  // A file no line file may read is left as it is: its last line is not
  // looked for, and nothing is truncated. So is one that cannot be measured.
  if (code != 0 || IsPastReadBound(size)) {
    platform::CloseFile(handle);
    SetIoError(code != 0 ? code : codes::kValueTooLarge, path, "measuring");
    return;
  }
  // Searched backwards chunk by chunk for the last CR LF; the line after it,
  // if any, is unfinished.
  int64_t keep = -1;
  unsigned char chunk[kChunk + 1];
  unsigned char following = 0;  // the byte after the chunk, to see a CR LF across chunks
  for (int64_t end = size; code == 0 && end > 0 && keep < 0;) {
    int64_t start = end > kChunk ? end - kChunk : 0;
    int32_t got = 0;
    code = platform::SeekFile(handle, start);
    if (code == 0) code = platform::ReadFile(handle, chunk, static_cast<int32_t>(end - start), got);
    if (code != 0 || got != end - start) break;
    chunk[got] = following;
    for (int32_t i = got - 1; i >= 0; --i) {
      bool pairEnds = chunk[i] == kCarriageReturn && (i + 1 < got || end < size) && chunk[i + 1] == kLineFeed;
      if (pairEnds) {
        keep = start + i + 2;
        break;
      }
    }
    following = chunk[0];
    if (start == 0 && keep < 0) keep = 0;
    end = start;
  }
  if (code != 0) SetIoError(code, path, "reading");
  platform::CloseFile(handle);
  if (code != 0) return;
  if (keep >= 0 && keep < size) TruncateFileTo(path, keep);
}
