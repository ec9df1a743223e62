// The detail of a failed file operation: the line that names the file, the
// operation and the system's reason, and when no such line belongs to a stop.
#include "stop/io_error.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/file_system.h"
#include "platform/run_codes.h"
#include "support/unit_support.h"

namespace {

using unit::Bounded;

std::string DetailLine(int32_t exitCode) {
  char out[kIoDetailLineCapacity];
  int32_t length = FormatIoErrorDetail(exitCode, out);
  return std::string(out, static_cast<size_t>(length));
}

class IoErrorDetailTest : public testing::Test {
 protected:
  void TearDown() override { TakeIoError(); }
};

TEST_F(IoErrorDetailTest, NamesFileOperationAndTheSystemsReason) {
  SetIoError(codes::kAccessDenied, Bounded("/var/spool/ftn/in/0000ABCE.PKT"),
             "opening for reading and writing");
  EXPECT_EQ(PendingIoError, codes::kAccessDenied);
  EXPECT_EQ(DetailLine(5),
            "quorviel: /var/spool/ftn/in/0000ABCE.PKT: opening for reading and writing: "
            "Permission denied\r\n");
}

// A code the system gave keeps the system's own reason; a code of the
// program's own rule gets the reason it stands for.
TEST_F(IoErrorDetailTest, ReasonOfEachKindOfCode) {
  struct Row {
    int32_t code;
    const char* reason;
  };
  const Row rows[] = {
      {codes::kFileNotFound, "No such file or directory"},
      {codes::kPathNotFound, "No such file or directory"},
      {codes::kTooManyOpenFiles, "Too many open files"},
      {codes::kDiskFull, "No space left on device"},
      {codes::kValueTooLarge, "Value too large for defined data type"},
      {codes::kShortWrite, "fewer bytes written than given"},
      {codes::kNotOpenForWriting, "file not open for writing"},
  };
  for (const Row& row : rows) {
    SetIoError(row.code, Bounded("F"), "writing");
    EXPECT_EQ(DetailLine(ExitCodeOf(row.code)), std::string("quorviel: F: writing: ") + row.reason + "\r\n")
        << "code " << row.code;
  }
}

TEST_F(IoErrorDetailTest, SystemErrorOfTheFailureGivesItsOwnText) {
  // A failing open of a path through a file: the system says why.
  unit::TempDir dir;
  dir.Write("file.txt", "x");
  int32_t handle = -1;
  int32_t code = platform::OpenFile(dir.PathOf("file.txt/X").c_str(), platform::FileAccess::kRead, handle);
  ASSERT_EQ(code, codes::kPathNotFound);
  SetIoError(code, Bounded("file.txt/X"), "opening for reading");
  EXPECT_EQ(DetailLine(3), "quorviel: file.txt/X: opening for reading: Not a directory\r\n");
}

// No line for another stop than the recorded one, nor after the code was
// taken, nor for a code recorded without a detail after an older one.
TEST_F(IoErrorDetailTest, NoLineThatBelongsToAnotherStop) {
  SetIoError(codes::kAccessDenied, Bounded("F"), "writing");
  EXPECT_EQ(DetailLine(codes::kHeapOverflow), "") << "a stop for another reason";
  TakeIoError();
  EXPECT_EQ(DetailLine(5), "") << "a failure that was taken and ignored";
  SetIoError(codes::kAccessDenied, Bounded("OLD"), "writing");
  PendingIoError = codes::kFileNotFound;  // recorded without a detail
  unit::ChildOutcome child = unit::RunInChild([] { IoCheck(); });
  EXPECT_EQ(child.exitCode, 2);
  EXPECT_EQ(child.standardError.find("quorviel:"), std::string::npos)
      << "no detail of the older failure: " << child.standardError;
}

TEST_F(IoErrorDetailTest, LongestNameStillEndsTheLine) {
  SetIoError(codes::kAccessDenied, Bounded(std::string(300, 'n')), "opening for appending");
  std::string line = DetailLine(5);
  ASSERT_GE(line.size(), 2u);
  EXPECT_LE(line.size(), static_cast<size_t>(kIoDetailLineCapacity));
  EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
  EXPECT_NE(line.find(std::string(255, 'n') + ": opening for appending: Permission denied"),
            std::string::npos);
}

}  // namespace
