// Tests of the setup stream's comparison with what a stopped run left after
// a recorded size, and of the tail hash that identifies the bytes before it.
#include "setup/setup_stream.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/file_system.h"
#include "setup/setup_transaction.h"
#include "stop/io_error.h"
#include "support/unit_support.h"

namespace {

struct CompareCase {
  const char* name;
  std::string before;  // the file up to the recorded size
  std::string after;   // what follows it in the file
  std::string entries; // what the stream is given
  // True when `after` is a beginning of what the stream makes: the line end the old last line
  // lacks, if any, then the entries.
  bool takenBack;
};

// Entries must end in CR LF, as the test cuts them into lines there.
const std::string kEntries = "ECHO A 1\r\nPROTECT A\r\nECHO B 2\r\nPROTECT B\r\n";
// One line longer than the stream's buffer.
const std::string kLong = std::string(3 * kSetupStreamBufferSize / 2, 'x') + "\r\n";

// In "ADifferentByte" the eighth byte is 9 where the stream has 1. The long rows compare one and a
// half buffers, so the file's bytes must be loaded more than once; the last one differs only in
// its final byte.
const CompareCase kCompareCases[] = {
    {"NothingWritten", "old\r\n", "", kEntries, true},
    {"PartOfALine", "old\r\n", "ECHO A", kEntries, true},
    {"EveryEntry", "old\r\n", kEntries, kEntries, true},
    {"ALineAddedAfterTheEntries", "old\r\n", kEntries + "; mine\r\n", kEntries, false},
    {"ADifferentByte", "old\r\n", "ECHO A 9", kEntries, false},
    {"OldLineWithoutLineEndGetsCrLf", "old", "\r\nECHO A 1\r\n", kEntries, true},
    {"OldLineWithoutLineEndNeverRunsOn", "old", "ECHO A 1\r\n", kEntries, false},
    {"CrWithoutLfGetsTheLfAlone", "old\r", "\nECHO A", kEntries, true},
    {"EmptyFileGetsNoLineEnd", "", "ECHO A 1", kEntries, true},
    {"BeyondOneLoad", "old\r\n", kLong.substr(0, kLong.size() - 7), kLong, true},
    {"DifferenceBeyondOneLoad", "old\r\n", kLong.substr(0, kLong.size() - 1) + "y", kLong, false},
};

// Prints the name alone, which keeps the long rows out of the test listings.
void PrintTo(const CompareCase& c, std::ostream* os) { *os << c.name; }

class StreamComparison : public testing::TestWithParam<CompareCase> {};

TEST_P(StreamComparison, TakesBackOnlyABeginningOfTheEntries) {
  const CompareCase& c = GetParam();
  unit::TempDir dir;
  dir.Write("SETUP.TXT", c.before + c.after);
  int32_t handle = -1;
  ASSERT_EQ(platform::OpenFile(dir.PathOf("SETUP.TXT").c_str(), platform::FileAccess::kRead, handle), 0);
  const int64_t size = static_cast<int64_t>(c.before.size());
  bool hasLastByte = false;
  unsigned char lastByte = 0;
  // The hash is not needed here; the call serves to fetch the last byte before the size, which an
  // empty `before` does not have.
  HashBefore(Text("SETUP.TXT"), handle, size, hasLastByte, lastByte);
  // Static, so the rows run in one process share it: BeginComparing must clear what the row before
  // left.
  static SetupStream s;
  BeginComparing(s, Text("SETUP.TXT"), handle, size, size + static_cast<int64_t>(c.after.size()));
  // The last byte has to be noted before the line is ended, and both come before the first entry:
  // "old" then gets CR LF, "old\r" only LF.
  NoteOldLastLine(s, hasLastByte, lastByte);
  EndOldLastLine(s);
  for (size_t at = 0; at < c.entries.size();) {
    // For "ECHO A 1\r\n" the CR is found at 8, so the line ends at 10 and the next one starts
    // there.
    size_t end = c.entries.find("\r\n", at) + 2;
    PutWholeLine(s, reinterpret_cast<const unsigned char*>(c.entries.data() + at),
                 static_cast<int32_t>(end - at));
    at = end;
  }
  EXPECT_EQ(PendingIoError, 0);
  // Asked only after the last entry, since bytes in the file beyond the whole stream also make the
  // answer false.
  EXPECT_EQ(FileIsBeginningOfStream(s), c.takenBack);
  platform::CloseFile(handle);
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamComparison, testing::ValuesIn(kCompareCases),
                         [](const testing::TestParamInfo<CompareCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(TailHash, TellsAChangeBeforeTheSizeAndOnlyInTheLast4KiB) {
  unit::TempDir dir;
  const std::string head(10000, 'h');
  // Rewrites the same file each time, so two hashes can differ only through the bytes and the size
  // given.
  auto hashOf = [&](const std::string& bytes, int64_t size) {
    dir.Write("F", bytes);
    int32_t handle = -1;
    EXPECT_EQ(platform::OpenFile(dir.PathOf("F").c_str(), platform::FileAccess::kRead, handle), 0);
    bool hasLastByte = false;
    unsigned char lastByte = 0;
    uint64_t hash = HashBefore(Text("F"), handle, size, hasLastByte, lastByte);
    platform::CloseFile(handle);
    return hash;
  };
  const uint64_t original = hashOf(head + "tail", 10004);
  EXPECT_EQ(hashOf(head + "tail" + "appended", 10004), original) << "bytes after the size";
  EXPECT_NE(hashOf(head + "tai!", 10004), original) << "the last byte before the size";
  std::string early = head + "tail";
  // Index 5908: the 4096 bytes from there to 10003 end at the size.
  early[10004 - 4096] = '!';
  EXPECT_NE(hashOf(early, 10004), original) << "the first byte of the last 4 KiB";
  // The file has 10002 bytes, two fewer than the size asked for.
  EXPECT_NE(hashOf(head + "ta", 10004), original) << "a file cut before the size";
}

}  // namespace
