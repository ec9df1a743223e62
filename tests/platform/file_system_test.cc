// Tests of how the file services report failures: the I/O code each kind of
// failure records, from real failing operations and from the mapping rule.
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/run_codes.h"
#include "support/unit_support.h"

namespace {

using platform::FileAccess;

int32_t OpenCode(const std::string& path, FileAccess access) {
  int32_t handle = -1;
  int32_t code = platform::OpenFile(path.c_str(), access, handle);
  if (handle >= 0) platform::CloseFile(handle);
  return code;
}

TEST(FileSystemFailure, EachKindOfFailedOpenRecordsItsCode) {
  unit::TempDir dir;
  dir.Write("READONLY", "x");
  dir.SetMode("READONLY", 0444);
  dir.Write("PLAIN", "x");
  dir.MakeDirectory("SUB");
  const struct {
    const char* what;
    std::string path;
    FileAccess access;
    int32_t code;
  } kCases[] = {
      {"a missing file", dir.PathOf("MISSING"), FileAccess::kRead, codes::kFileNotFound},
      {"a file in a missing directory", dir.PathOf("NODIR/FILE"), FileAccess::kRead,
       codes::kPathNotFound},
      {"a file under a plain file", dir.PathOf("PLAIN/FILE"), FileAccess::kRead,
       codes::kPathNotFound},
      {"creating in a missing directory", dir.PathOf("NODIR/FILE"), FileAccess::kCreate,
       codes::kPathNotFound},
      {"writing a read-only file", dir.PathOf("READONLY"), FileAccess::kReadWrite,
       codes::kAccessDenied},
      {"emptying a read-only file", dir.PathOf("READONLY"), FileAccess::kCreate,
       codes::kAccessDenied},
      {"reading a directory", dir.PathOf("SUB"), FileAccess::kRead, codes::kAccessDenied},
      {"reading a read-only file is fine", dir.PathOf("READONLY"), FileAccess::kRead, 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(OpenCode(c.path, c.access), c.code) << c.what;
  EXPECT_EQ(dir.Read("READONLY"), "x") << "the refused create left the file as it was";
}

TEST(FileSystemFailure, NoHandleLeftIsTooManyOpenFiles) {
  unit::TempDir dir;
  dir.Write("FILE", "x");
  unit::ChildOutcome child = unit::RunInChild([&] {
    struct rlimit limit = {3, 3};  // the standard handles only
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(100);
    _exit(OpenCode(dir.PathOf("FILE"), FileAccess::kRead));
  });
  EXPECT_EQ(child.exitCode, codes::kTooManyOpenFiles);
}

TEST(FileSystemFailure, AFullDiskIsTheDiskFullCode) {
  int32_t handle = -1;
  ASSERT_EQ(platform::OpenFile("/dev/full", FileAccess::kReadWrite, handle), 0);
  const unsigned char byte = 'x';
  int32_t written = -1;
  EXPECT_EQ(platform::WriteFile(handle, &byte, 1, written), codes::kDiskFull);
  EXPECT_EQ(written, 0);
  platform::CloseFile(handle);
  EXPECT_EQ(ExitCodeOf(codes::kDiskFull), 144);
}

TEST(FileSystemFailure, OtherSystemCodesKeepTheirNumberUpTo88AndAreNegatedAbove) {
  EXPECT_EQ(platform::IoCodeOfSystemError(EPIPE), codes::kBrokenPipe);
  EXPECT_EQ(platform::IoCodeOfSystemError(EOVERFLOW), codes::kValueTooLarge);
  EXPECT_EQ(platform::IoCodeOfSystemError(EIO), 5) << "an I/O error reads as access denied";
  EXPECT_EQ(platform::IoCodeOfSystemError(88), 88);
  EXPECT_EQ(platform::IoCodeOfSystemError(89), -89);
  EXPECT_EQ(platform::IoCodeOfSystemError(ENOSPC), codes::kDiskFull);
  EXPECT_EQ(platform::IoCodeOfSystemError(EDQUOT), codes::kDiskFull);
  EXPECT_EQ(platform::IoCodeOfSystemError(EFBIG), codes::kShortWrite);
}

}  // namespace
