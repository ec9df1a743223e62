// The block file over real files: the codes its opens record, sizes up to the
// largest signed 32-bit value, whole-record reads and the not-open code.
#include "scan/block_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "stop/io_error.h"
#include "support/program_dir.h"
#include "support/unit_support.h"

namespace {

// Exercises the block file on real files in a temporary directory, through the sequence of naming,
// opening, sizing, reading and closing. Failures are kept as a pending code that TakeIoError
// returns and clears, so the tests take it after the steps they check. The fixture clears it
// before and after each test, so that no code passes from one test to the next.
class BlockFileTest : public testing::Test {
 protected:
  void SetUp() override { TakeIoError(); }
  void TearDown() override { TakeIoError(); }
  std::string Path(const std::string& name) const { return dir_.PathOf(name); }
  BlockFile Bound(const std::string& name) const {
    BlockFile f;
    SetName(f, Text(Path(name).c_str()));
    return f;
  }

  unit::TempDir dir_{"quorviel-blockfile"};
};

TEST_F(BlockFileTest, OpenRecordsTheCodeOfEachRefusal) {
  e2e::WriteFileBytes(Path("READONLY.PKT"), "x");
  chmod(Path("READONLY.PKT").c_str(), 0444);
  mkdir(Path("DIR.PKT").c_str(), 0755);
  const struct {
    const char* what;
    std::string name;
    int32_t code;
  } cases[] = {
      {"a missing file", "MISSING.PKT", 2},
      {"a file in a missing directory", "NODIR/X.PKT", 3},
      {"a directory", "DIR.PKT", 5},
      {"a read-only file is only read, so it opens", "READONLY.PKT", 0},
  };
  for (const auto& c : cases) {
    BlockFile f = Bound(c.name);
    OpenBlockFile(f);
    EXPECT_EQ(TakeIoError(), c.code) << c.what;
    EXPECT_EQ(f.state, c.code == 0 ? BlockFileState::kOpen : BlockFileState::kClosed) << c.what;
    // Closing a file that is not open records 103, so a refused open is not followed by a close,
    // which would leave that code pending for the next row.
    if (f.state == BlockFileState::kOpen) CloseBlockFile(f);
  }
  EXPECT_FALSE(std::filesystem::exists(Path("MISSING.PKT"))) << "an open never creates the file";
}

TEST_F(BlockFileTest, OperationsOnAFileThatIsNotOpenRecord103) {
  BlockFile f = Bound("NEVER.PKT");
  unsigned char buffer[4];
  // Size and read return 0 here, as they also can on an open file, so only the recorded code tells
  // the two apart.
  EXPECT_EQ(BlockFileSize(f), 0);
  EXPECT_EQ(TakeIoError(), 103) << "size";
  EXPECT_EQ(ReadBlock(f, buffer, 4), 0);
  EXPECT_EQ(TakeIoError(), 103) << "read";
  CloseBlockFile(f);
  EXPECT_EQ(TakeIoError(), 103) << "close";
}

TEST_F(BlockFileTest, ReadsToTheEndAndLeavesTheFileUnchanged) {
  const std::string bytes = "0123456789";
  e2e::WriteFileBytes(Path("TEN.PKT"), bytes);
  BlockFile f = Bound("TEN.PKT");
  OpenBlockFile(f);
  ASSERT_EQ(TakeIoError(), 0);
  EXPECT_EQ(BlockFileSize(f), 10);
  unsigned char buffer[16] = {};
  EXPECT_EQ(ReadBlock(f, buffer, 4), 4) << "the size query left the position at the start";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "0123");
  // The request for 16 bytes gets the 10 - 4 = 6 that are left, and the read after it gets 0.
  // Neither records a code, so the count alone signals the end.
  EXPECT_EQ(ReadBlock(f, buffer, 16), 6) << "six bytes left";
  EXPECT_EQ(ReadBlock(f, buffer, 3), 0) << "the end of the file";
  EXPECT_EQ(TakeIoError(), 0);
  CloseBlockFile(f);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(f.state, BlockFileState::kClosed);
  EXPECT_EQ(e2e::ReadFileBytes(Path("TEN.PKT")), bytes) << "the packet is never written";
}

// Counts the entries of /proc/self/fd, which Linux provides. The descriptor that the iteration
// itself uses is counted too, but equally in each call, so only differences between counts have a
// meaning.
int OpenDescriptors() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST_F(BlockFileTest, OpeningAnOpenFileClosesItFirst) {
  e2e::WriteFileBytes(Path("A.PKT"), "abc");
  BlockFile f = Bound("A.PKT");
  int before = OpenDescriptors();
  OpenBlockFile(f);
  unsigned char buffer[3];
  // Moves the position to 2, so that the read of 3 bytes after the second open succeeds only if it
  // begins at offset 0.
  EXPECT_EQ(ReadBlock(f, buffer, 2), 2);
  OpenBlockFile(f);
  ASSERT_EQ(TakeIoError(), 0);
  EXPECT_EQ(OpenDescriptors(), before + 1) << "the first handle was left open";
  EXPECT_EQ(ReadBlock(f, buffer, 3), 3) << "the new open reads from the start";
  CloseBlockFile(f);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(OpenDescriptors(), before);
}

// Sizes beyond the signed 32-bit range do not fit the packet size; the file
// is sparse, so no data is written.
TEST_F(BlockFileTest, SizeUpToTheLargest32BitValueAndCode75Beyond) {
  const struct {
    off_t size;
    int32_t records;
    int32_t code;
  } cases[] = {
      {2147483647, 2147483647, 0},
      {2147483648, 0, 75},
  };
  for (const auto& c : cases) {
    int fd = open(Path("BIG.PKT").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Extends the emptied file to the row's size. 2147483648 is one more than the largest int32_t,
    // so the open still succeeds but the size comes back as 0 with code 75.
    ASSERT_EQ(ftruncate(fd, c.size), 0);
    close(fd);
    BlockFile f = Bound("BIG.PKT");
    OpenBlockFile(f);
    ASSERT_EQ(TakeIoError(), 0);
    EXPECT_EQ(BlockFileSize(f), c.records) << "size " << c.size;
    EXPECT_EQ(TakeIoError(), c.code) << "size " << c.size;
    CloseBlockFile(f);
    TakeIoError();
  }
}

}  // namespace
