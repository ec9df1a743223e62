// Tests of the held directories: once held, every file service given a path
// in the directory works on the directory held, whatever its name leads to
// afterwards; a link as the last component is refused where asked.
#include "platform/held_directory.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/file_system.h"
#include "support/unit_support.h"

namespace {

// The services of file_system.h on a path in a held directory that was
// renamed away, with another directory put under its name: each reaches the
// held one, and the new directory under the name is never touched.
TEST(HeldDirectory, EveryServiceWorksOnTheDirectoryHeldNotOnItsNameNow) {
  unit::TempDir base;
  base.MakeDirectory("NODE");
  base.Write("NODE/OLD", "old\n");
  const std::string name = base.PathOf("NODE");
  platform::HoldRefusal refusal = platform::HoldRefusal::kNone;
  ASSERT_EQ(platform::HoldDirectory((name + "/").c_str(), false, refusal), 0);
  ASSERT_EQ(refusal, platform::HoldRefusal::kNone);
  ASSERT_EQ(rename(name.c_str(), base.PathOf("MOVED").c_str()), 0);
  base.MakeDirectory("NODE");
  base.Write("NODE/OLD", "decoy\n");

  int32_t handle = -1;
  ASSERT_EQ(platform::OpenFile((name + "/NEW").c_str(), platform::FileAccess::kCreate, handle), 0);
  int32_t written = 0;
  ASSERT_EQ(platform::WriteFile(handle, reinterpret_cast<const unsigned char*>("new\n"), 4, written), 0);
  platform::CloseFile(handle);
  bool existed = false;
  ASSERT_EQ(platform::CreateWholeFile((name + "/WHOLE").c_str(),
                                      reinterpret_cast<const unsigned char*>("whole\n"), 6, existed),
            0);
  EXPECT_FALSE(existed);
  ASSERT_EQ(platform::ReplaceFile((name + "/NEW").c_str(), (name + "/OLD").c_str()), 0);
  platform::PathKind kind = platform::PathKind::kNothing;
  ASSERT_EQ(platform::LookUpPath((name + "/WHOLE").c_str(), kind), 0);
  EXPECT_EQ(kind, platform::PathKind::kFile);
  EXPECT_EQ(platform::SyncDirectory(name.c_str()), 0);
  ASSERT_EQ(platform::DeletePath((name + "/WHOLE").c_str()), 0);

  EXPECT_EQ(base.Read("MOVED/OLD"), "new\n");
  EXPECT_FALSE(base.Exists("MOVED/NEW"));
  EXPECT_FALSE(base.Exists("MOVED/WHOLE"));
  EXPECT_EQ(base.Read("NODE/OLD"), "decoy\n") << "the directory now under the name was written";
  EXPECT_FALSE(base.Exists("NODE/NEW"));
  EXPECT_FALSE(base.Exists("NODE/WHOLE"));
}

// What is not a directory to hold: a link when links are not followed, and
// nothing there; a link that may be followed is held as its directory.
TEST(HeldDirectory, RefusesALinkOnlyWhereAskedAndTellsWhatWasThere) {
  unit::TempDir base;
  base.MakeDirectory("REAL");
  ASSERT_EQ(symlink(base.PathOf("REAL").c_str(), base.PathOf("LINK").c_str()), 0);
  ASSERT_EQ(symlink(base.PathOf("REAL").c_str(), base.PathOf("FOLLOWED").c_str()), 0);
  base.Write("FILE", "x");
  const struct {
    const char* name;
    bool followLink;
    platform::HoldRefusal refusal;
  } cases[] = {
      {"LINK", false, platform::HoldRefusal::kSymbolicLink},
      {"FOLLOWED", true, platform::HoldRefusal::kNone},
      {"MISSING", false, platform::HoldRefusal::kMissing},
      {"FILE", false, platform::HoldRefusal::kNotDirectory},
  };
  for (const auto& c : cases) {
    platform::HoldRefusal refusal = platform::HoldRefusal::kNone;
    EXPECT_EQ(platform::HoldDirectory(base.PathOf(c.name).c_str(), c.followLink, refusal), 0) << c.name;
    EXPECT_EQ(refusal, c.refusal) << c.name;
  }
  // The followed link is the directory it led to when it was held.
  ASSERT_EQ(unlink(base.PathOf("FOLLOWED").c_str()), 0);
  base.MakeDirectory("FOLLOWED");
  int32_t handle = -1;
  ASSERT_EQ(platform::OpenFile(base.PathOf("FOLLOWED/IN").c_str(), platform::FileAccess::kCreate, handle),
            0);
  platform::CloseFile(handle);
  EXPECT_TRUE(base.Exists("REAL/IN"));
  EXPECT_FALSE(base.Exists("FOLLOWED/IN"));
}

}  // namespace
