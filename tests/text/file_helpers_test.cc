// Tests of the file helpers on real files: what counts as an existing file,
// deletion by exact name and by pattern, and the program's directory.
#include "text/file_helpers.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/unit_support.h"
#include "text/io_error.h"

namespace {

using unit::Bounded;
using unit::Plain;

// GoogleTest builds a new fixture object for each test, so each one gets its own directory.
// PendingIoError outlives the fixture and is therefore cleared on both sides; a code left by one
// test would otherwise fail the zero checks of another.
class FileHelpersTest : public testing::Test {
 protected:
  void SetUp() override { PendingIoError = 0; }
  void TearDown() override { PendingIoError = 0; }
  unit::TempDir dir;
};

TEST_F(FileHelpersTest, FileExistsOnlyForFilesThatAreNotDirectories) {
  dir.Write("plain.txt", "x");
  dir.Write("empty.txt", "");
  dir.Write(".hidden", "x");
  dir.Write("readonly.txt", "x");
  dir.SetMode("readonly.txt", 0444);
  dir.Write("nomode.txt", "x");
  // With no mode bits an ordinary user cannot open the file, yet the table expects it to exist, so
  // a lookup that tried to open it would give the wrong answer.
  dir.SetMode("nomode.txt", 0);
  dir.MakeDirectory("sub");
  ASSERT_EQ(symlink(dir.PathOf("plain.txt").c_str(), dir.PathOf("link").c_str()), 0);
  // The target gone.txt is never created. A lookup that stopped at the link itself would count
  // this entry as a file; the expected false requires following it.
  ASSERT_EQ(symlink(dir.PathOf("gone.txt").c_str(), dir.PathOf("dangling").c_str()), 0);
  ASSERT_EQ(symlink(dir.PathOf("sub").c_str(), dir.PathOf("dirlink").c_str()), 0);
  const struct {
    const char* name;
    bool exists;
  } kCases[] = {
      {"plain.txt", true},    {"empty.txt", true},     {".hidden", true},
      {"readonly.txt", true}, {"nomode.txt", true},    {"link", true},
      {"sub", false},         {"sub/", false},         {"dirlink", false},
      {"missing.txt", false}, {"nodir/x.txt", false},  {"plain.txt/", false},
      {"plain.txt/x", false}, {"dangling", false},     {"PLAIN.TXT", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FileExists(Bounded(dir.PathOf(c.name))), c.exists) << "name " << c.name;
  }
  EXPECT_FALSE(FileExists(BoundedString())) << "the empty name";
  EXPECT_EQ(PendingIoError, 0) << "looking up leaves no code";
}

TEST_F(FileHelpersTest, FileExistsTakesARelativeNameFromTheCurrentDirectory) {
  dir.Write("here.txt", "x");
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  // Results wait in locals until the old directory is back, because chdir acts on the whole
  // process and not just on this test.
  bool here = FileExists(Bounded("here.txt"));
  bool missing = FileExists(Bounded("missing.txt"));
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_TRUE(here);
  EXPECT_FALSE(missing);
}

TEST_F(FileHelpersTest, DeleteFilesOfAnExactNameDeletesThatFileWhateverItsMode) {
  dir.Write("QUORVIEL.TMP", "A\r\n");
  dir.SetMode("QUORVIEL.TMP", 0444);
  // Two neighbours that must survive: the first would go if the name were matched as a prefix, the
  // second if letter case were folded.
  dir.Write("QUORVIEL.TMP2", "keep");
  dir.Write("quorviel.tmp", "keep");
  DeleteFiles(Bounded(dir.PathOf("QUORVIEL.TMP")));
  EXPECT_FALSE(dir.Exists("QUORVIEL.TMP")) << "the read-only file is deleted";
  EXPECT_TRUE(dir.Exists("QUORVIEL.TMP2")) << "a longer name is not the same name";
  EXPECT_TRUE(dir.Exists("quorviel.tmp")) << "names differ in letter case";

  dir.Write("nomode", "x");
  dir.SetMode("nomode", 0);
  DeleteFiles(Bounded(dir.PathOf("nomode")));
  EXPECT_FALSE(dir.Exists("nomode")) << "a file without any mode bit is deleted";

  dir.MakeDirectory("QUORVIEL.DIR");
  DeleteFiles(Bounded(dir.PathOf("QUORVIEL.DIR")));
  EXPECT_TRUE(dir.Exists("QUORVIEL.DIR")) << "a directory is never deleted";

  // Nothing since SetUp has cleared the code, so the one check below covers these three calls and
  // the earlier deletions of this test.
  DeleteFiles(Bounded(dir.PathOf("missing.tmp")));
  DeleteFiles(Bounded(dir.PathOf("nodir/QUORVIEL.TMP")));
  DeleteFiles(BoundedString());
  EXPECT_EQ(PendingIoError, 0) << "failed or empty deletions leave no code";
}

TEST_F(FileHelpersTest, ProgramDirectoryIsTheExecutablesDirectoryWithItsSeparator) {
  char resolved[PATH_MAX];
  ASSERT_NE(realpath("/proc/self/exe", resolved), nullptr);
  std::string expected(resolved);
  // Adding 1 to the index keeps the slash: "/x/bin/t" has its last slash at 6, so 7 characters
  // remain, "/x/bin/".
  expected = expected.substr(0, expected.rfind('/') + 1);
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  // Calling from another directory shows that the result does not depend on the working directory.
  std::string fromElsewhere = Plain(ProgramDirectory());
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_EQ(fromElsewhere, expected);
  EXPECT_EQ(fromElsewhere.back(), '/');
  EXPECT_EQ(Plain(ProgramDirectory()), expected);
}

TEST(FileHelpers, DirectoryPartEndsAtTheLastSlash) {
  // The last slash is kept, and a name without one gives the empty text, not "./".
  EXPECT_EQ(Plain(DirectoryPart(Bounded("/a/b/c.txt"))), "/a/b/");
  EXPECT_EQ(Plain(DirectoryPart(Bounded("c.txt"))), "");
  EXPECT_EQ(Plain(DirectoryPart(Bounded("/"))), "/");
  EXPECT_EQ(Plain(DirectoryPart(Bounded("a\\b:c"))), "") << "'\\' and ':' are ordinary characters";
}

}  // namespace
