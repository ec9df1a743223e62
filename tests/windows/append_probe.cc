// A program that appends numbered records to one file through the platform
// layer's appending opens, taking turns with a second copy of itself, so
// that the test under wine sees where the writes of two processes land.
//
// Usage: quorviel_append_probe log|setup FILE A|B COUNT START
// Opens FILE as the activity log is opened (log: created when missing) or
// as a setup file is (setup: it must exist), checks that the handle may
// write only at the end, and writes COUNT records "ID:NNNNNN\r\n" with one
// write each, holding the handle open: A when the records past the START
// bytes are even in number, B when they are odd. Each write thus comes
// after the other process has moved the end, which a write at the handle's
// own position would overwrite.
#include <windows.h>
#include <winternl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_system.h"
#include "platform/windows/handle_table.h"

namespace {

constexpr int64_t kRecordLength = 10;  // "A:000000\r\n"

// True when the handle has no right to write anywhere but at the end: the
// right that makes Windows itself put every write at the end, in one step,
// whoever else appends.
bool AppendsOnly(int32_t handle) {
  PUBLIC_OBJECT_BASIC_INFORMATION info = {};
  if (NtQueryObject(platform::SystemHandleOf(handle), ObjectBasicInformation, &info,
                    sizeof info, nullptr) != 0) {
    return false;
  }
  return (info.GrantedAccess & FILE_APPEND_DATA) != 0 && (info.GrantedAccess & FILE_WRITE_DATA) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  const bool log = std::strcmp(argv[1], "log") == 0;
  const int turn = std::strcmp(argv[3], "A") == 0 ? 0 : 1;
  const int count = std::atoi(argv[4]);
  const int64_t start = std::atoll(argv[5]);
  int32_t handle = -1;
  const platform::FileAccess access =
      log ? platform::FileAccess::kAppendOrCreate : platform::FileAccess::kAppend;
  if (platform::OpenFile(argv[2], access, handle) != 0) return 3;
  if (!AppendsOnly(handle)) return 4;
  for (int i = 0; i < count; ++i) {
    // Waits for its turn; a partner that has stopped ends the wait.
    for (int waited = 0;; ++waited) {
      bool disk = false;
      int64_t size = 0;
      if (platform::DescribeFile(handle, disk, size) != 0) return 5;
      if ((size - start) % kRecordLength != 0) return 6;
      if ((size - start) / kRecordLength % 2 == turn) break;
      if (waited > 120000) return 7;
      Sleep(waited < 100 ? 0 : 1);
    }
    char record[32];
    int length = std::snprintf(record, sizeof record, "%s:%06d\r\n", argv[3], i);
    int32_t written = 0;
    if (platform::WriteFile(handle, reinterpret_cast<const unsigned char*>(record), length,
                            written) != 0 ||
        written != length) {
      return 8;
    }
  }
  return platform::CloseFile(handle) == 0 ? 0 : 9;
}
