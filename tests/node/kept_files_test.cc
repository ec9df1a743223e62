// Tests of the whole and durable replacement of a kept file: the new bytes
// take the file's place in one rename, the caller acts at that moment, and
// no copy is left beside it; and of the lock wait QUORVIEL_LOCK_WAIT sets.
#include "node/kept_files.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>

#include "stop/io_error.h"
#include "support/unit_support.h"

namespace {

unit::TempDir* gDir = nullptr;
std::string gSeenAtRename;
int gRenames = 0;

void NoteRename() {
  ++gRenames;
  gSeenAtRename = gDir->Read("START.NUMBER");
}

class ReplaceKeptFileTest : public testing::Test {
 protected:
  void SetUp() override {
    PendingIoError = 0;
    gDir = &dir_;
    gRenames = 0;
    gSeenAtRename.clear();
    setenv("QUORVIEL_DIR", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QUORVIEL_DIR");
    gDir = nullptr;
    PendingIoError = 0;
  }
  unit::TempDir dir_;
};

TEST_F(ReplaceKeptFileTest, TheCallerActsRightAfterTheNewBytesTookThePlace) {
  dir_.Write("START.NUMBER", "41\r\n");
  // A copy a killed run left beside the file is no obstacle.
  dir_.Write("START.NUMBER.NEW", "leftover");
  const std::string bytes = "42\r\n";
  ReplaceKeptFile(unit::Bounded(dir_.PathOf("START.NUMBER")),
                  reinterpret_cast<const unsigned char*>(bytes.data()),
                  static_cast<int32_t>(bytes.size()), NoteRename);
  EXPECT_EQ(PendingIoError, 0);
  EXPECT_EQ(gRenames, 1) << "the routine runs once";
  EXPECT_EQ(gSeenAtRename, bytes) << "the routine runs after the rename";
  EXPECT_EQ(dir_.Read("START.NUMBER"), bytes);
  EXPECT_FALSE(dir_.Exists("START.NUMBER.NEW")) << "the new copy was renamed, not copied";
}

TEST_F(ReplaceKeptFileTest, AMissingFileIsMadeWhole) {
  const std::string bytes = "QUORVIEL SETUP RECORD\r\n";
  ReplaceKeptFile(unit::Bounded(dir_.PathOf("QUORVIEL.JNL")),
                  reinterpret_cast<const unsigned char*>(bytes.data()),
                  static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(PendingIoError, 0);
  EXPECT_EQ(dir_.Read("QUORVIEL.JNL"), bytes);
  EXPECT_FALSE(dir_.Exists("QUORVIEL.JNL.NEW"));
}

// A lock wait is a whole number of seconds from 0 to 3600 in at most four
// digits; anything else is the default of 60, never a wait of 0.
TEST(LockWait, QuorvielLockWaitIsTakenOnlyAsFourDigitsUpTo3600) {
  const struct {
    const char* value;  // nullptr: unset
    int32_t seconds;
  } kCases[] = {
      {nullptr, 60}, {"", 60},     {"0", 0},     {"30", 30},   {"0030", 30},
      {"3600", 3600}, {"3601", 60}, {"00030", 60}, {"12a", 60}, {"-5", 60},
      {" 5", 60},    {"+5", 60},
  };
  for (const auto& c : kCases) {
    if (c.value == nullptr) {
      unsetenv("QUORVIEL_LOCK_WAIT");
    } else {
      setenv("QUORVIEL_LOCK_WAIT", c.value, 1);
    }
    EXPECT_EQ(LockWaitSeconds(), c.seconds) << "QUORVIEL_LOCK_WAIT=" << (c.value ? c.value : "(unset)");
  }
  unsetenv("QUORVIEL_LOCK_WAIT");
}

}  // namespace
