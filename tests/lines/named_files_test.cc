// Tests of files by name on real files: what counts as an existing file, the
// directory part of a name, and the kept files' rule of the one opener.
#include "lines/named_files.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/run_codes.h"
#include "stop/io_error.h"
#include "support/unit_support.h"

namespace {

using unit::Bounded;
using unit::Plain;

// Both hooks clear the pending I/O code, a global that outlives a test, so a code left by one test
// cannot reach the zero check of another.
class NamedFilesTest : public testing::Test {
 protected:
  void SetUp() override { PendingIoError = 0; }
  void TearDown() override { PendingIoError = 0; }
  unit::TempDir dir;
};

// Each name is joined to the fresh directory and looked up. Links are judged by what they lead to:
// "link" reaches a plain file and exists, "dirlink" reaches a directory and does not.
TEST_F(NamedFilesTest, FileExistsOnlyForFilesThatAreNotDirectories) {
  dir.Write("plain.txt", "x");
  dir.Write("empty.txt", "");
  dir.Write(".hidden", "x");
  dir.Write("readonly.txt", "x");
  dir.SetMode("readonly.txt", 0444);
  dir.Write("nomode.txt", "x");
  // Mode 0 lets nobody read the file, yet it must still count as existing: the lookup may not
  // depend on being able to open it.
  dir.SetMode("nomode.txt", 0);
  dir.MakeDirectory("sub");
  ASSERT_EQ(symlink(dir.PathOf("plain.txt").c_str(), dir.PathOf("link").c_str()), 0);
  // gone.txt is not created anywhere in this test, so this link leads nowhere.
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

// The current directory belongs to the whole process, so both answers are stored and the old
// directory is restored before anything is expected of them.
TEST_F(NamedFilesTest, FileExistsTakesARelativeNameFromTheCurrentDirectory) {
  dir.Write("here.txt", "x");
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  bool here = FileExists(Bounded("here.txt"));
  bool missing = FileExists(Bounded("missing.txt"));
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_TRUE(here);
  EXPECT_FALSE(missing);
}

// The slash itself stays in the result, so a file name can be appended directly: "/a/b/c.txt"
// gives "/a/b/". Without a slash the part is empty.
TEST(NamedFiles, DirectoryPartEndsAtTheLastSlash) {
  EXPECT_EQ(Plain(DirectoryPart(Bounded("/a/b/c.txt"))), "/a/b/");
  EXPECT_EQ(Plain(DirectoryPart(Bounded("c.txt"))), "");
  EXPECT_EQ(Plain(DirectoryPart(Bounded("/"))), "/");
  EXPECT_EQ(Plain(DirectoryPart(Bounded("a\\b:c"))), "") << "'\\' and ':' are ordinary characters";
}

// OpenByName opens a kept file of the node directory only as a regular file
// with one link, whatever opens it; any other name as the system opens it.
TEST_F(NamedFilesTest, OpenByNameKeepsTheKeptFilesRule) {
  setenv("QUORVIEL_DIR", dir.path().c_str(), 1);
  dir.Write("OUTSIDE", "outside bytes");
  ASSERT_EQ(symlink(dir.PathOf("OUTSIDE").c_str(), dir.PathOf("START.NUMBER").c_str()), 0);
  ASSERT_EQ(link(dir.PathOf("OUTSIDE").c_str(), dir.PathOf("QUORVIEL.TMP").c_str()), 0);
  ASSERT_EQ(symlink(dir.PathOf("OUTSIDE").c_str(), dir.PathOf("OTHER.LNK").c_str()), 0);
  dir.Write("QUORVIEL.JNL", "record");
  const struct {
    const char* name;
    int32_t code;
    bool ownReason;  // refused by the program's rule, with a reason of its own
  } kCases[] = {
      {"START.NUMBER", codes::kAccessDenied, false},  // the system's ELOOP names it
      {"QUORVIEL.TMP", codes::kAccessDenied, true},
      {"QUORVIEL.JNL", 0, false},
      {"OTHER.LNK", 0, false},  // no kept file: followed as any name is
  };
  for (const auto& c : kCases) {
    int32_t handle = -1;
    const char* refusal = "not set";
    int32_t code = OpenByName(Bounded(dir.PathOf(c.name)), platform::FileAccess::kRead, handle, &refusal);
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(refusal != nullptr, c.ownReason) << c.name;
    if (code == 0) platform::CloseFile(handle);
  }
  unsetenv("QUORVIEL_DIR");
}

}  // namespace
