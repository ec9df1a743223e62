// Cutting files back to their last whole line.
#include "text/whole_lines.h"

#include "platform/file_system.h"
#include "text/io_error.h"
#include "text/kept_files.h"
#include "text/line_file.h"

namespace {

// Shortens a text file to its whole CR LF lines. CutUnfinishedLastLine searches from the end for
// the last CR LF and, when bytes follow it or none is found, closes the file and has CutFile open
// it again for writing. Failures of either cut go to RecordIoError and are not returned, while
// SizeOfFile reports its own as -1.
constexpr int32_t kChunk = kLineBufferSize;

}  // namespace

int32_t SizeOfFile(const BoundedString& path) {
  char name[kStringCapacity + 1];
  ToSystemName(path, name);
  platform::FileIdentity identity;
  // The range check comes before the cast, so a file over INT32_MAX bytes gives -1 too.
  if (!platform::IdentifyPath(name, identity) || identity.size > INT32_MAX) return -1;
  return static_cast<int32_t>(identity.size);
}

void CutFile(const BoundedString& path, int32_t size) {
  int32_t handle = -1;
  int32_t code = OpenNamedFile(path, platform::FileAccess::kReadWrite, handle);
  if (code == 0) code = platform::TruncateFile(handle, size);
  if (handle >= 0) {
    int32_t closing = platform::CloseFile(handle);
    if (code == 0) code = closing;
  }
  if (code != 0) RecordIoError(code, path, "cutting back to its last whole line");
}

void CutUnfinishedLastLine(const BoundedString& path) {
  int32_t handle = -1;
  int32_t code = OpenNamedFile(path, platform::FileAccess::kRead, handle);
  if (code != 0) {
    RecordIoError(code, path, OpeningOperation(platform::FileAccess::kRead));
    return;
  }
  int64_t size = 0;
  code = platform::FileSizeOf(handle, size);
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
    // A short read leaves `keep` at -1, so the file is not cut on incomplete evidence.
    if (code != 0 || got != end - start) break;
    chunk[got] = following;
    for (int32_t i = got - 1; i >= 0; --i) {
      bool pairEnds = chunk[i] == kCarriageReturn && (i + 1 < got || end < size) && chunk[i + 1] == kLineFeed;
      if (pairEnds) {
        // The cut falls just after the LF: in "ab\r\ncd" the CR is at 2, so 4 bytes stay.
        keep = start + i + 2;
        break;
      }
    }
    following = chunk[0];
    // Without a CR LF anywhere the whole file is one unfinished line and is cut to 0 bytes.
    if (start == 0 && keep < 0) keep = 0;
    end = start;
  }
  if (code != 0) RecordIoError(code, path, "reading");
  platform::CloseFile(handle);
  if (code != 0) return;
  if (keep >= 0 && keep < size) CutFile(path, static_cast<int32_t>(keep));
}
