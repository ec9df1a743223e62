// Tests of how the file services report failures: the I/O code each kind of
// failure records, from real failing operations and from the mapping rule.
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/run_codes.h"
#include "support/unit_support.h"

namespace {

using platform::FileAccess;

// A refused open leaves the handle at -1, so only a handle that was really given is closed and a
// loop over many cases leaks none.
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
  // The codes tell a missing last name from a missing directory on the way: MISSING gives
  // kFileNotFound, NODIR/FILE gives kPathNotFound, and so does PLAIN/FILE, since a plain file
  // cannot hold entries. Linux lets a directory be opened for reading, so the refusal of SUB has
  // to come from the service.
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

// The limit holds for a whole process, and an ordinary one cannot raise a lowered hard limit
// again, so it is set in a child and the test process keeps its handles.
TEST(FileSystemFailure, NoHandleLeftIsTooManyOpenFiles) {
  unit::TempDir dir;
  dir.Write("FILE", "x");
  unit::ChildOutcome child = unit::RunInChild([&] {
    // The limit is one more than the highest number allowed: 3 leaves 0, 1 and 2, which are taken,
    // and the open would need 3.
    struct rlimit limit = {3, 3};  // the standard handles only
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(100);
    _exit(OpenCode(dir.PathOf("FILE"), FileAccess::kRead));
  });
  EXPECT_EQ(child.exitCode, codes::kTooManyOpenFiles);
}

// /dev/full opens like other files but refuses each write as if the device had no space left, so
// the failure is a real one without filling a disk.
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

// Covers the rule from both sides: 88 stays 88 and 89 becomes -89. Some numbers have a code of
// their own, and that goes first: EDQUOT is 122 on Linux, which the rule alone would turn into
// -122, yet it reads as a full disk like ENOSPC.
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

namespace {

// A kept file's open refuses what is not a regular file with one link, with
// what it found and the system's reason where the system gave one, and
// leaves the file it refused as it was; a lone regular file opens, and
// kCreate empties it only then.
TEST(KeptFileOpen, RefusesWhatIsNotARegularFileWithOneLink) {
  unit::TempDir dir;
  dir.Write("OUTSIDE", "outside bytes");
  dir.Write("LONE", "lone bytes");
  ASSERT_EQ(symlink(dir.PathOf("OUTSIDE").c_str(), dir.PathOf("LINK").c_str()), 0);
  // From here on OUTSIDE has two names for the same bytes, so its text, read after the loop, shows
  // whether a kCreate row on LINK or on HARD emptied it.
  ASSERT_EQ(link(dir.PathOf("OUTSIDE").c_str(), dir.PathOf("HARD").c_str()), 0);
  // Opening a FIFO with no process at the other end normally waits, so the FIFO rows also show
  // that the service does not: the test would hang there.
  ASSERT_EQ(mkfifo(dir.PathOf("FIFO").c_str(), 0600), 0);
  dir.MakeDirectory("DIR");
  using platform::KeptFileFault;
  // systemError is 0 where the service refused on what it found itself, as with HARD and FIFO. It
  // is also 0 for MISSING, where the not-found code comes with no further reason.
  const struct {
    const char* name;
    FileAccess access;
    int32_t code;
    KeptFileFault fault;
    int32_t systemError;
  } kCases[] = {
      {"LINK", FileAccess::kCreate, codes::kAccessDenied, KeptFileFault::kSymbolicLink, ELOOP},
      {"LINK", FileAccess::kRead, codes::kAccessDenied, KeptFileFault::kSymbolicLink, ELOOP},
      {"HARD", FileAccess::kCreate, codes::kAccessDenied, KeptFileFault::kSeveralLinks, 0},
      {"FIFO", FileAccess::kRead, codes::kAccessDenied, KeptFileFault::kNotRegular, 0},
      {"FIFO", FileAccess::kAppend, codes::kAccessDenied, KeptFileFault::kNotRegular, 0},
      {"DIR", FileAccess::kRead, codes::kAccessDenied, KeptFileFault::kDirectory, EISDIR},
      {"DIR", FileAccess::kAppend, codes::kAccessDenied, KeptFileFault::kDirectory, EISDIR},
      {"LONE", FileAccess::kRead, 0, KeptFileFault::kNone, 0},
      {"MISSING", FileAccess::kRead, codes::kFileNotFound, KeptFileFault::kNone, 0},
  };
  for (const auto& c : kCases) {
    int32_t handle = -1;
    KeptFileFault fault = KeptFileFault::kNone;
    int32_t code = platform::OpenKeptFile(dir.PathOf(c.name).c_str(), c.access, handle, fault);
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(fault, c.fault) << c.name;
    if (code != 0) {
      EXPECT_EQ(handle, -1) << c.name;
      EXPECT_EQ(platform::LastSystemError(), c.systemError) << c.name;
    }
    if (handle >= 0) platform::CloseFile(handle);
    // Asked by path, the same finding must come back, but with code 0 even for a file that
    // OpenKeptFile refuses: the look itself succeeded, and the fault is its answer.
    platform::KeptFileFault looked = platform::KeptFileFault::kNone;
    EXPECT_EQ(platform::FaultOfKeptFile(dir.PathOf(c.name).c_str(), looked), 0) << c.name;
    EXPECT_EQ(looked, c.fault) << c.name;
  }
  EXPECT_EQ(dir.Read("OUTSIDE"), "outside bytes") << "a refused open emptied the file linked to";
  char reason[160];
  platform::IoFailureReason(codes::kAccessDenied, ELOOP, reason, sizeof reason);
  EXPECT_STREQ(reason, std::strerror(ELOOP)) << "a refused link is named as the system names it";

  int32_t handle = -1;
  KeptFileFault fault = KeptFileFault::kNone;
  ASSERT_EQ(platform::OpenKeptFile(dir.PathOf("LONE").c_str(), FileAccess::kCreate, handle, fault), 0);
  platform::CloseFile(handle);
  EXPECT_EQ(dir.Read("LONE"), "") << "kCreate empties a lone regular file";
}

// Strict modes look at the owner and the group and others' write bits.
// Only "no such entry" and "not a directory" are nothing there; any other
// failed look-up gives its code, for the name and for a kept file's look.
TEST(PathLookUp, AFailedLookUpIsNeverNothingThere) {
  unit::TempDir dir;
  dir.Write("PLAIN", "x");
  dir.MakeDirectory("SUB");
  // The target is relative, so the link leads back to itself, and following it fails with ELOOP
  // rather than finding nothing.
  ASSERT_EQ(symlink("LOOP", dir.PathOf("LOOP").c_str()), 0);
  // The last two rows give kNothing together with a code, so a caller has to look at the code
  // first: kNothing means absent only when the code is 0. A name of 300 characters is past the 255
  // bytes that Linux file systems commonly allow.
  const struct {
    const char* what;
    std::string path;
    platform::PathKind kind;
    int32_t code;
  } cases[] = {
      {"a file", dir.PathOf("PLAIN"), platform::PathKind::kFile, 0},
      {"a directory", dir.PathOf("SUB"), platform::PathKind::kDirectory, 0},
      {"nothing", dir.PathOf("MISSING"), platform::PathKind::kNothing, 0},
      {"a missing directory", dir.PathOf("NOWHERE/FILE"), platform::PathKind::kNothing, 0},
      {"a file as a directory", dir.PathOf("PLAIN/FILE"), platform::PathKind::kNothing, 0},
      {"the empty name", "", platform::PathKind::kNothing, 0},
      {"a link to itself", dir.PathOf("LOOP"), platform::PathKind::kNothing, ELOOP},
      {"a name too long", dir.PathOf(std::string(300, 'N')), platform::PathKind::kNothing,
       codes::kNameTooLong},
  };
  for (const auto& c : cases) {
    platform::PathKind kind = platform::PathKind::kFile;
    EXPECT_EQ(platform::LookUpPath(c.path.c_str(), kind), c.code) << c.what;
    EXPECT_EQ(kind, c.kind) << c.what;
  }
  platform::KeptFileFault fault = platform::KeptFileFault::kNone;
  EXPECT_EQ(platform::FaultOfKeptFile(dir.PathOf(std::string(300, 'N')).c_str(), fault),
            codes::kNameTooLong);
  EXPECT_EQ(platform::FaultOfKeptFile(dir.PathOf("PLAIN/FILE").c_str(), fault), 0);
  EXPECT_EQ(fault, platform::KeptFileFault::kNone);
}

// The group's write bit and the others' are each enough alone: 0664 has the first, 0606 the
// second, and both give kGroupOrOthers, while 0644 has neither.
TEST(PathOpenness, TellsWhoElseMayChangeAPath) {
  unit::TempDir dir;
  dir.Write("OWN", "x");
  dir.SetMode("OWN", 0644);
  dir.Write("GROUP", "x");
  dir.SetMode("GROUP", 0664);
  dir.Write("OTHERS", "x");
  dir.SetMode("OTHERS", 0606);
  EXPECT_EQ(platform::OpennessOf(dir.PathOf("OWN").c_str()), platform::PathOpenness::kOwnOnly);
  EXPECT_EQ(platform::OpennessOf(dir.PathOf("GROUP").c_str()), platform::PathOpenness::kGroupOrOthers);
  EXPECT_EQ(platform::OpennessOf(dir.PathOf("OTHERS").c_str()), platform::PathOpenness::kGroupOrOthers);
  EXPECT_EQ(platform::OpennessOf(dir.PathOf("MISSING").c_str()), platform::PathOpenness::kMissing);
  // Giving a file to another owner takes root's rights. The mode of OWN is still 0644, so the
  // changed verdict comes from the owner alone.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(dir.PathOf("OWN").c_str(), 4242, 4242), 0);
    EXPECT_EQ(platform::OpennessOf(dir.PathOf("OWN").c_str()), platform::PathOpenness::kOtherOwner);
  }
}

}  // namespace
