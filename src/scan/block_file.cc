// The BlockFile operations over the platform's file services.
#include "scan/block_file.h"

#include "lines/line_file.h"
#include "lines/named_files.h"
#include "platform/file_system.h"
#include "platform/run_codes.h"
#include "stop/io_error.h"

namespace {

// The packet is only read, so a packet the run may read but not write is
// scanned all the same. A FIFO is read without waiting: what it holds is
// scanned, and a read that finds it empty while a writer holds it ends the
// run instead of holding the run, and the node's lock, for ever.
constexpr platform::FileAccess kAccess = platform::FileAccess::kReadNoWait;

bool IsOpen(BlockFile& f, const char* operation) {
  if (f.state == BlockFileState::kOpen) return true;
  SetIoError(codes::kNotOpen, f.name, operation);
  return false;
}

}  // namespace

void SetName(BlockFile& f, const BoundedString& name) {
  f.name = name;
  f.state = BlockFileState::kClosed;
  f.handle = -1;
  f.bytesRead = 0;
}

void OpenBlockFile(BlockFile& f) {
  if (f.state == BlockFileState::kUnbound) {
    SetIoError(codes::kNotBound, f.name, OpeningOperation(kAccess));
    return;
  }
  if (f.state == BlockFileState::kOpen) CloseBlockFile(f);
  int32_t handle = -1;
  if (OpenByNameNoting(f.name, kAccess, handle) != 0) return;
  f.handle = handle;
  f.state = BlockFileState::kOpen;
  f.bytesRead = 0;
}

int32_t BlockFileSize(BlockFile& f) {
  if (!IsOpen(f, "measuring")) return 0;
  bool isDiskFile = false;
  int64_t size = 0;
  int32_t code = platform::DescribeFile(f.handle, isDiskFile, size);
  if (code != 0) {
    SetIoError(code, f.name, "measuring");
    return 0;
  }
  if (IsPastReadBound(size)) {
    SetIoError(codes::kValueTooLarge, f.name, "measuring");
    return 0;
  }
  return static_cast<int32_t>(size);
}

int32_t ReadBlock(BlockFile& f, unsigned char* buffer, int32_t count) {
  if (!IsOpen(f, "reading")) return 0;
  if (count <= 0) return 0;
  int32_t got = 0;
  int32_t code = platform::ReadFile(f.handle, buffer, count, got);
  if (code != 0) {
    SetIoError(code, f.name, "reading");
    return 0;
  }
  // The same bound as the size of a disk file: what lies beyond it is
  // never scanned.
  if (got > INT32_MAX - f.bytesRead) {
    SetIoError(codes::kValueTooLarge, f.name, "reading");
    return 0;
  }
  f.bytesRead += got;
  return got;
}

void CloseBlockFile(BlockFile& f) {
  if (!IsOpen(f, "closing")) return;
  int32_t code = platform::CloseFile(f.handle);
  if (code != 0) SetIoError(code, f.name, "closing");
  f.handle = -1;
  f.state = BlockFileState::kClosed;
}
