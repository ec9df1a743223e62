// The BlockFile operations over the platform's file services.
#include "scan/block_file.h"

#include "platform/file_system.h"
#include "text/io_error.h"

namespace {

constexpr int32_t kNotOpen = 103;
constexpr int32_t kNotBound = 102;
constexpr int32_t kValueTooLarge = 75;  // the system's code for a size that does not fit

bool IsOpen(BlockFile& f) {
  if (f.state == BlockFileState::kOpen) return true;
  PendingIoError = kNotOpen;
  return false;
}

}  // namespace

void SetName(BlockFile& f, const BoundedString& name) {
  f.name = name;
  f.state = BlockFileState::kClosed;
  f.handle = -1;
}

void OpenBlockFile(BlockFile& f, int32_t recordSize) {
  if (f.state == BlockFileState::kUnbound) {
    PendingIoError = kNotBound;
    return;
  }
  if (f.state == BlockFileState::kOpen) CloseBlockFile(f);
  char path[kStringCapacity + 1];
  ToSystemName(f.name, path);
  int32_t handle = -1;
  int32_t code = platform::OpenFile(path, platform::FileAccess::kReadWrite, handle);
  if (code != 0) {
    PendingIoError = code;
    return;
  }
  f.handle = handle;
  f.recordSize = recordSize < 1 ? 1 : recordSize;
  f.state = BlockFileState::kOpen;
}

int32_t BlockFileSize(BlockFile& f) {
  if (!IsOpen(f)) return 0;
  int64_t size = 0;
  int32_t code = platform::FileSizeOf(f.handle, size);
  if (code != 0) {
    PendingIoError = code;
    return 0;
  }
  int64_t records = size / f.recordSize;
  if (records > 2147483647) {
    PendingIoError = kValueTooLarge;
    return 0;
  }
  return static_cast<int32_t>(records);
}

int32_t ReadBlock(BlockFile& f, unsigned char* buffer, int32_t count) {
  if (!IsOpen(f)) return 0;
  if (count <= 0) return 0;
  // The byte count of one read must fit 32 bits: ask for fewer whole records then.
  int64_t bytes = static_cast<int64_t>(count) * f.recordSize;
  if (bytes > INT32_MAX) bytes = INT32_MAX / f.recordSize * f.recordSize;
  int32_t got = 0;
  int32_t code = platform::ReadFile(f.handle, buffer, static_cast<int32_t>(bytes), got);
  if (code != 0) {
    PendingIoError = code;
    return 0;
  }
  return got / f.recordSize;
}

void CloseBlockFile(BlockFile& f) {
  if (!IsOpen(f)) return;
  int32_t code = platform::CloseFile(f.handle);
  if (code != 0) PendingIoError = code;
  f.handle = -1;
  f.state = BlockFileState::kClosed;
}
