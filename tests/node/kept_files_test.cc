// Tests of the whole and durable replacement of a kept file: the new bytes
// take the file's place in one rename, the caller acts at that moment, and
// no copy is left beside it.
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

}  // namespace
