// Tests of what the strict modes read of the file system: ACLs parsed from
// their binary form, default ACLs and the directories above a path as
// setfacl and chmod leave them, and the bounded wait for a lock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/linux/acl.h"
#include "platform/run_codes.h"
#include "support/unit_support.h"

namespace {

using platform::PathOpenness;

// The tags and permissions of the kernel's ACL entries.
enum : uint16_t { kUserObj = 1, kUser = 2, kGroupObj = 4, kGroup = 8, kMask = 0x10, kOther = 0x20 };

struct Entry {
  uint16_t tag;
  uint16_t perm;  // 4 read, 2 write, 1 execute
  uint32_t id;
};

std::vector<unsigned char> AclBytes(const std::vector<Entry>& entries, uint32_t version = 2) {
  std::vector<unsigned char> bytes;
  auto put = [&bytes](uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
  };
  put(version, 4);
  for (const Entry& e : entries) {
    put(e.tag, 2);
    put(e.perm, 2);
    put(e.id, 4);
  }
  return bytes;
}

constexpr uint32_t kSelf = 1000;
constexpr uint32_t kOtherId = 4242;

struct AclCase {
  const char* name;
  std::vector<Entry> entries;
  bool othersWrite;
};

class AclParsing : public testing::TestWithParam<AclCase> {};

TEST_P(AclParsing, TellsWhetherAnotherAccountMayWrite) {
  std::vector<unsigned char> bytes = AclBytes(GetParam().entries);
  EXPECT_EQ(platform::AclLetsOthersWrite(bytes.data(), bytes.size(), kSelf), GetParam().othersWrite);
}

const Entry kBase[] = {{kUserObj, 6, 0}, {kGroupObj, 4, 0}, {kOther, 4, 0}};

INSTANTIATE_TEST_SUITE_P(
    Acls, AclParsing,
    testing::Values(
        AclCase{"OwnerAloneWrites", {kBase[0], kBase[1], kBase[2]}, false},
        AclCase{"OthersWrite", {kBase[0], kBase[1], {kOther, 6, 0}}, true},
        AclCase{"OwningGroupWrites", {kBase[0], {kGroupObj, 6, 0}, kBase[2]}, true},
        AclCase{"NamedUserSelfWrites", {kBase[0], {kUser, 6, kSelf}, kBase[1], {kMask, 6, 0}, kBase[2]}, false},
        AclCase{"NamedOtherUserWrites", {kBase[0], {kUser, 6, kOtherId}, kBase[1], {kMask, 6, 0}, kBase[2]}, true},
        AclCase{"NamedOtherUserWriteMaskedOff", {kBase[0], {kUser, 6, kOtherId}, kBase[1], {kMask, 4, 0}, kBase[2]}, false},
        AclCase{"NamedGroupWrites", {kBase[0], kBase[1], {kGroup, 2, 77}, {kMask, 7, 0}, kBase[2]}, true},
        AclCase{"OthersWriteWhateverTheMask", {kBase[0], kBase[1], {kMask, 0, 0}, {kOther, 2, 0}}, true},
        AclCase{"UnknownTagIsNotTrusted", {kBase[0], kBase[1], {0x40, 0, 0}, kBase[2]}, true}),
    [](const testing::TestParamInfo<AclCase>& info) { return std::string(info.param.name); });

TEST(AclParsing, WhatDoesNotReadAsAnAclIsNotTrusted) {
  std::vector<unsigned char> bytes = AclBytes({kBase[0], kBase[1], kBase[2]});
  std::vector<unsigned char> wrongVersion = AclBytes({kBase[0], kBase[1], kBase[2]}, 1);
  EXPECT_TRUE(platform::AclLetsOthersWrite(wrongVersion.data(), wrongVersion.size(), kSelf));
  EXPECT_TRUE(platform::AclLetsOthersWrite(bytes.data(), bytes.size() - 3, kSelf)) << "cut entry";
  EXPECT_TRUE(platform::AclLetsOthersWrite(bytes.data(), 2, kSelf)) << "cut header";
}

bool HasSetfacl() { return std::system("setfacl --version >/dev/null 2>&1") == 0; }

int SetFacl(const std::string& arguments, const std::string& path) {
  return std::system(("setfacl " + arguments + " '" + path + "' 2>/dev/null").c_str());
}

// An ACL as setfacl writes it: a named user's write shows in the group bits
// (the mask); a default ACL leaves the mode bits alone and is still seen.
TEST(PathOpenness, SeesAccessAndDefaultAclsAsSetfaclLeavesThem) {
  if (!HasSetfacl()) GTEST_SKIP() << "setfacl (package acl) is missing";
  unit::TempDir dir;
  dir.Write("FILE", "x");
  dir.SetMode("FILE", 0644);
  dir.MakeDirectory("DIR");
  dir.SetMode("DIR", 0755);
  if (SetFacl("-m u:4242:rw", dir.PathOf("FILE")) != 0) GTEST_SKIP() << "no ACLs on this file system";
  ASSERT_EQ(SetFacl("-d -m u:4242:rw", dir.PathOf("DIR")), 0);
  struct stat info;
  ASSERT_EQ(stat(dir.PathOf("DIR").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u) << "a default ACL leaves the mode bits";
  EXPECT_EQ(platform::OpennessOf(dir.PathOf("FILE").c_str()), PathOpenness::kGroupOrOthers);
  EXPECT_EQ(platform::OpennessOf(dir.PathOf("DIR").c_str()), PathOpenness::kDefaultAcl);
  // A default ACL that grants the owner alone lets no one else write.
  ASSERT_EQ(SetFacl("-k", dir.PathOf("DIR")), 0);
  ASSERT_EQ(SetFacl("-d -m u::rwx,g::r-x,o::r-x", dir.PathOf("DIR")), 0);
  EXPECT_EQ(platform::OpennessOf(dir.PathOf("DIR").c_str()), PathOpenness::kOwnOnly);
  int fd = open(dir.PathOf("FILE").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(platform::OpennessOfOpenFile(fd), PathOpenness::kGroupOrOthers);
  close(fd);
}

TEST(PathOpenness, JudgesAnOpenFileByWhatItIsNotByItsName) {
  unit::TempDir dir;
  dir.Write("OWN", "x");
  dir.SetMode("OWN", 0644);
  dir.Write("SHARED", "x");
  dir.SetMode("SHARED", 0666);
  int own = open(dir.PathOf("OWN").c_str(), O_RDONLY | O_CLOEXEC);
  int shared = open(dir.PathOf("SHARED").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(own, 0);
  ASSERT_GE(shared, 0);
  // Swapped after the open: the handles still tell what was opened.
  ASSERT_EQ(rename(dir.PathOf("SHARED").c_str(), dir.PathOf("OWN").c_str()), 0);
  EXPECT_EQ(platform::OpennessOfOpenFile(own), PathOpenness::kOwnOnly);
  EXPECT_EQ(platform::OpennessOfOpenFile(shared), PathOpenness::kGroupOrOthers);
  close(own);
  close(shared);
}

// Every directory above a path, as named and as reached through links: a
// sticky one (as /tmp) may be written by others, any other may not.
TEST(PathOpenness, ChecksEveryDirectoryAboveAPath) {
  unit::TempDir dir;
  dir.MakeDirectory("OPEN");
  dir.MakeDirectory("OPEN/NODE");
  dir.MakeDirectory("STICKY");
  dir.MakeDirectory("STICKY/NODE");
  dir.MakeDirectory("SAFE");
  dir.SetMode("OPEN", 0777);
  dir.SetMode("STICKY", 01777);
  dir.SetMode("SAFE", 0755);
  ASSERT_EQ(symlink(dir.PathOf("OPEN/NODE").c_str(), dir.PathOf("SAFE/LINK").c_str()), 0);
  char culprit[4096];
  EXPECT_EQ(platform::OpennessOfDirectoriesAbove(dir.PathOf("OPEN/NODE/").c_str(), culprit,
                                                 sizeof culprit),
            PathOpenness::kGroupOrOthers);
  EXPECT_EQ(std::string(culprit), dir.PathOf("OPEN"));
  EXPECT_EQ(platform::OpennessOfDirectoriesAbove(dir.PathOf("STICKY/NODE").c_str(), culprit,
                                                 sizeof culprit),
            PathOpenness::kOwnOnly);
  EXPECT_EQ(platform::OpennessOfDirectoriesAbove(dir.PathOf("SAFE/LINK/FILE").c_str(), culprit,
                                                 sizeof culprit),
            PathOpenness::kGroupOrOthers)
      << "the directory a link leads to";
  EXPECT_EQ(std::string(culprit), dir.PathOf("OPEN"));
  if (geteuid() == 0) {
    ASSERT_EQ(chown(dir.PathOf("SAFE").c_str(), 4242, 4242), 0);
    dir.MakeDirectory("SAFE/NODE");
    EXPECT_EQ(platform::OpennessOfDirectoriesAbove(dir.PathOf("SAFE/NODE").c_str(), culprit,
                                                   sizeof culprit),
              PathOpenness::kOtherOwner);
    EXPECT_EQ(std::string(culprit), dir.PathOf("SAFE"));
  }
}

// A lock held elsewhere (here by a second open of the file in this very
// process, as flock locks each open apart) with no time to wait: the
// lock is given up at once, and nothing is said about waiting.
TEST(LockWait, ALockHeldElsewhereIsGivenUpAtTheBoundWithoutWaiting) {
  unit::TempDir dir;
  dir.Write("FILE", "x");
  int held = open(dir.PathOf("FILE").c_str(), O_RDONLY | O_CLOEXEC);
  int mine = open(dir.PathOf("FILE").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_GE(mine, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  platform::LockWait wait;
  wait.seconds = 0;
  unit::ChildOutcome child = unit::RunInChild([&] {
    int32_t code = platform::LockOpenFile(mine, "FILE", wait);
    if (code != codes::kAccessDenied || !wait.timedOut) _exit(1);
  });
  EXPECT_EQ(child.exitCode, 0) << "the wait did not run out as kAccessDenied";
  EXPECT_EQ(child.standardError, "") << "no waiting line without a wait";
  flock(held, LOCK_UN);
  EXPECT_EQ(platform::LockOpenFile(mine, "FILE", wait), 0);
  EXPECT_FALSE(wait.timedOut);
  close(held);
  close(mine);
}

}  // namespace
