// Tests of the program's directory on the real executable.
#include "lines/node_directory.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "stop/io_error.h"
#include "support/unit_support.h"

namespace {

using unit::Plain;

// PendingIoError is shared by the whole test program, so it is zeroed on both sides of the test.
// The temporary directory serves only as a place to stand other than the executable's own.
class ProgramDirectoryTest : public testing::Test {
 protected:
  void SetUp() override { PendingIoError = 0; }
  void TearDown() override { PendingIoError = 0; }
  unit::TempDir dir;
};

TEST_F(ProgramDirectoryTest, ProgramDirectoryIsTheExecutablesDirectoryWithItsSeparator) {
  char resolved[PATH_MAX];
  ASSERT_NE(realpath("/proc/self/exe", resolved), nullptr);
  std::string expected(resolved);
  // Cutting one past the last slash keeps the separator: "/a/b/prog" gives "/a/b/".
  expected = expected.substr(0, expected.rfind('/') + 1);
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  // Called from another directory, an answer built from the current directory would differ from
  // the expected one.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  std::string fromElsewhere = Plain(ProgramDirectory());
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_EQ(fromElsewhere, expected);
  EXPECT_EQ(fromElsewhere.back(), '/');
  EXPECT_EQ(Plain(ProgramDirectory()), expected);
}

}  // namespace
