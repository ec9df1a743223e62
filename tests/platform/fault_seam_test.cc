// Tests of the fault seam itself: every file service asks it, a fault falls
// on the Nth call of its kind on the file named, once, and a call that fails
// there does none of its work.
#include "platform/fault_seam.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/run_codes.h"
#include "support/unit_support.h"

namespace {

using platform::SeamCall;

// A file service called once on the files of `dir` (`call`), or on a
// handle of its file OLD opened for reading and writing (`onOld`),
// returning its code.
struct ServiceCase {
  // Becomes the last part of the test's name, so gtest needs it unique in the list and made of
  // letters, digits and underscores.
  const char* name;
  // Kind of call the fault is armed for. Services may share one, as QueryOpenFile and DescribeFile
  // both ask as kQuery; a service that asked under another kind would not fail, and the test would
  // show it.
  SeamCall kind;
  // Set in a case that works on paths. When it is empty the test runs onOld instead, so each case
  // fills exactly one of the two.
  std::function<int32_t(const unit::TempDir& dir)> call;
  std::function<int32_t(int32_t handle)> onOld;
  // What the failed call must have left undone, checked after it.
  std::function<void(const unit::TempDir& dir)> undone;
};

// The open here runs after the fault is armed and asks the seam too, as kOpen. It passes because
// the cases using onOld are armed for other kinds; a kOpen case put here would spend its fault on
// this open. The check is an EXPECT since gtest's ASSERT macros return without a value and this
// function has to return one.
int32_t CallOnOld(const unit::TempDir& dir, const std::function<int32_t(int32_t)>& on) {
  int32_t handle = -1;
  EXPECT_EQ(platform::OpenFile(dir.PathOf("OLD").c_str(), platform::FileAccess::kReadWrite, handle), 0);
  int32_t code = on(handle);
  platform::CloseFile(handle);  // again after a failed close, which closed nothing
  return code;
}

// Out-parameters start at values a failed call must not leave behind, such as 7 for a handle or 9
// for a byte count, so the checks pass only if the service itself resets them. Those checks sit
// inside the lambdas, where the variables live; what is left on disk is checked in undone.
std::vector<ServiceCase> ServiceCases() {
  using platform::FileAccess;
  return {
      {"OpenFile", SeamCall::kOpen,
       [](const unit::TempDir& d) {
         int32_t handle = 7;
         int32_t code = platform::OpenFile(d.PathOf("NEW").c_str(), FileAccess::kCreate, handle);
         EXPECT_EQ(handle, -1) << "a failed open gives no handle";
         return code;
       },
       nullptr, [](const unit::TempDir& d) { EXPECT_FALSE(d.Exists("NEW")) << "nothing was created"; }},
      {"OpenKeptFile", SeamCall::kOpen,
       [](const unit::TempDir& d) {
         int32_t handle = 7;
         // Starts as a real finding, so ending at kNone shows that a failure made by the seam is
         // not reported as something wrong with the file.
         platform::KeptFileFault fault = platform::KeptFileFault::kDirectory;
         int32_t code = platform::OpenKeptFile(d.PathOf("NEW").c_str(), FileAccess::kCreate, handle, fault);
         EXPECT_EQ(handle, -1);
         EXPECT_EQ(fault, platform::KeptFileFault::kNone);
         return code;
       },
       nullptr, [](const unit::TempDir& d) { EXPECT_FALSE(d.Exists("NEW")); }},
      {"OpenDiscardingOutput", SeamCall::kOpen,
       [](const unit::TempDir&) {
         int32_t handle = 7;
         int32_t code = platform::OpenDiscardingOutput(handle);
         EXPECT_EQ(handle, -1);
         return code;
       },
       nullptr, nullptr},
      {"ReadFile", SeamCall::kRead, nullptr,
       [](int32_t h) {
         unsigned char b[4];
         int32_t got = 9;
         int32_t code = platform::ReadFile(h, b, 4, got);
         EXPECT_EQ(got, 0) << "a failed read reads nothing";
         return code;
       },
       nullptr},
      {"ReadFileAt", SeamCall::kReadAt, nullptr,
       [](int32_t h) {
         unsigned char b[4];
         int32_t got = 9;
         int32_t code = platform::ReadFileAt(h, 0, b, 4, got);
         EXPECT_EQ(got, 0);
         return code;
       },
       nullptr},
      {"WriteFile", SeamCall::kWrite, nullptr,
       [](int32_t h) {
         int32_t written = 9;
         // A write that got through would turn "old bytes" into "new!bytes", since the handle has
         // just been opened and stands at the start. The check after the call compares the whole
         // text.
         int32_t code = platform::WriteFile(h, reinterpret_cast<const unsigned char*>("new!"), 4, written);
         EXPECT_EQ(written, 0) << "a failed write writes nothing";
         return code;
       },
       [](const unit::TempDir& d) { EXPECT_EQ(d.Read("OLD"), "old bytes"); }},
      {"SeekFile", SeamCall::kSeek, nullptr, [](int32_t h) { return platform::SeekFile(h, 4); }, nullptr},
      {"TruncateFile", SeamCall::kTruncate, nullptr, [](int32_t h) { return platform::TruncateFile(h, 1); },
       [](const unit::TempDir& d) { EXPECT_EQ(d.Read("OLD"), "old bytes"); }},
      {"CloseFile", SeamCall::kClose, nullptr, [](int32_t h) { return platform::CloseFile(h); }, nullptr},
      {"QueryOpenFile", SeamCall::kQuery, nullptr,
       [](int32_t h) {
         bool regular = true;
         int64_t size = 9;
         platform::FileIdentity identity;
         identity.inode = 9;
         int32_t code = platform::QueryOpenFile(h, regular, size, identity);
         EXPECT_FALSE(regular) << "a failed query is never taken for a regular file";
         EXPECT_EQ(size, 0);
         EXPECT_EQ(identity.inode, 0u);
         return code;
       },
       nullptr},
      {"DescribeFile", SeamCall::kQuery, nullptr,
       [](int32_t h) {
         bool disk = true;
         int64_t size = 9;
         int32_t code = platform::DescribeFile(h, disk, size);
         EXPECT_FALSE(disk);
         EXPECT_EQ(size, 0);
         return code;
       },
       nullptr},
      {"ReplaceFile", SeamCall::kReplace,
       [](const unit::TempDir& d) {
         d.Write("OLD.NEW", "new");
         return platform::ReplaceFile(d.PathOf("OLD.NEW").c_str(), d.PathOf("OLD").c_str());
       },
       nullptr,
       [](const unit::TempDir& d) {
         EXPECT_EQ(d.Read("OLD"), "old bytes");
         EXPECT_FALSE(d.Exists("OLD.NEW")) << "the new copy goes, as after any failed replace";
       }},
      {"MoveFileWhereNone", SeamCall::kMoveWhereNone,
       [](const unit::TempDir& d) {
         d.Write("OLD.NEW", "new");
         bool existed = true;
         int32_t code = platform::MoveFileWhereNone(d.PathOf("OLD.NEW").c_str(), d.PathOf("NEW").c_str(), existed);
         EXPECT_FALSE(existed);
         return code;
       },
       nullptr,
       [](const unit::TempDir& d) {
         EXPECT_FALSE(d.Exists("NEW"));
         EXPECT_FALSE(d.Exists("OLD.NEW"));
       }},
      {"DeletePath", SeamCall::kDelete,
       [](const unit::TempDir& d) { return platform::DeletePath(d.PathOf("OLD").c_str()); }, nullptr,
       [](const unit::TempDir& d) { EXPECT_TRUE(d.Exists("OLD")); }},
      {"LookUpPath", SeamCall::kLookUp,
       [](const unit::TempDir& d) {
         // OLD is a plain file, so neither the start value nor a real look-up would give kNothing;
         // only the failed call does.
         platform::PathKind kind = platform::PathKind::kDirectory;
         int32_t code = platform::LookUpPath(d.PathOf("OLD").c_str(), kind);
         EXPECT_EQ(kind, platform::PathKind::kNothing);
         return code;
       },
       nullptr, nullptr},
      {"IdentifyPath", SeamCall::kIdentify,
       [](const unit::TempDir& d) {
         platform::FileIdentity identity;
         return platform::IdentifyPath(d.PathOf("OLD").c_str(), identity);
       },
       nullptr, nullptr},
      {"FaultOfKeptFile", SeamCall::kKeptFault,
       [](const unit::TempDir& d) {
         platform::KeptFileFault fault = platform::KeptFileFault::kDirectory;
         int32_t code = platform::FaultOfKeptFile(d.PathOf("OLD").c_str(), fault);
         EXPECT_EQ(fault, platform::KeptFileFault::kNone);
         return code;
       },
       nullptr, nullptr},
      {"LockOpenFile", SeamCall::kLock, nullptr,
       [](int32_t h) {
         platform::LockWait wait;
         wait.seconds = 0;
         return platform::LockOpenFile(h, "OLD", wait);
       },
       nullptr},
      {"SyncFile", SeamCall::kSyncFile, nullptr, [](int32_t h) { return platform::SyncFile(h); }, nullptr},
      {"SyncDirectory", SeamCall::kSyncDirectory,
       [](const unit::TempDir& d) { return platform::SyncDirectory(d.path().c_str()); }, nullptr, nullptr},
      {"CreateWholeFile", SeamCall::kCreateWhole,
       [](const unit::TempDir& d) {
         bool existed = true;
         int32_t code = platform::CreateWholeFile(d.PathOf("NEW").c_str(),
                                                  reinterpret_cast<const unsigned char*>("x"), 1, existed);
         EXPECT_FALSE(existed);
         return code;
       },
       nullptr, [](const unit::TempDir& d) { EXPECT_FALSE(d.Exists("NEW")); }},
  };
}

// gtest finds this through the parameter's type and prints the case by name in its messages;
// otherwise it would dump the bytes of the struct.
void PrintTo(const ServiceCase& c, std::ostream* os) { *os << c.name; }

class EveryService : public testing::TestWithParam<ServiceCase> {};

// The disk-full code is armed even for services that write nothing, such as a seek, so getting it
// back shows that the code came from the seam and was passed on unchanged.
TEST_P(EveryService, AsksTheSeamAndFailsWithTheArmedCodeDoingNothing) {
  const ServiceCase& c = GetParam();
  unit::TempDir dir("quorviel-seam");
  dir.Write("OLD", "old bytes");
  // The seam's state is shared by the tests that run in one process, so it is cleared before a
  // fault is armed and again at the end.
  platform::ResetFaultSeam();
  // The first call of the kind fails, whatever the file.
  platform::ArmFaultSeam(c.kind, "", 1, codes::kDiskFull);
  testing::internal::CaptureStderr();
  int32_t code = c.call ? c.call(dir) : CallOnOld(dir, c.onOld);
  std::string reported = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, codes::kDiskFull) << "the armed code is returned";
  EXPECT_EQ(platform::FiredSeamFaults(), 1);
  // Searching backwards from position 0 makes this a test of how the text begins. The rest of the
  // line names the file, which differs from service to service, so only the part up to the kind is
  // compared.
  EXPECT_EQ(reported.rfind(std::string("fault seam: ") + platform::SeamCallName(c.kind) + " ", 0), 0u)
      << reported;
  if (c.undone) c.undone(dir);
  platform::ResetFaultSeam();
}

INSTANTIATE_TEST_SUITE_P(FaultSeam, EveryService, testing::ValuesIn(ServiceCases()),
                         [](const testing::TestParamInfo<ServiceCase>& info) { return info.param.name; });

// Writes `text` to the open file `handle` and returns the code.
int32_t Put(int32_t handle, const char* text) {
  int32_t written = 0;
  return platform::WriteFile(handle, reinterpret_cast<const unsigned char*>(text),
                             static_cast<int32_t>(std::char_traits<char>::length(text)), written);
}

// Writes alternate between two files to show that the fault counts only those on B.TXT: the write
// that fails is the fourth in all but the second on B.TXT.
TEST(FaultSeam, FailsTheNthCallOnTheNamedFileOnceAndCountsEveryCall) {
  unit::TempDir dir("quorviel-seam");
  platform::ResetFaultSeam();
  // The file is given by its last name alone, while the seam reports the full path, as the line
  // expected below shows.
  platform::ArmFaultSeam(SeamCall::kWrite, "B.TXT", 2, codes::kAccessDenied);
  int32_t a = -1;
  int32_t b = -1;
  ASSERT_EQ(platform::OpenFile(dir.PathOf("A.TXT").c_str(), platform::FileAccess::kCreate, a), 0);
  ASSERT_EQ(platform::OpenFile(dir.PathOf("B.TXT").c_str(), platform::FileAccess::kCreate, b), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Put(a, "1"), 0);
  EXPECT_EQ(Put(b, "1"), 0) << "the first write to B.TXT passes";
  EXPECT_EQ(Put(a, "2"), 0) << "a write to another file is not counted";
  EXPECT_EQ(Put(b, "2"), codes::kAccessDenied) << "the second write to B.TXT fails";
  EXPECT_EQ(Put(b, "3"), 0) << "a fault fires once";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "fault seam: write " + dir.PathOf("B.TXT") + "\n");
  // The failed write counts as well: two on A.TXT and three on B.TXT make 5.
  EXPECT_EQ(platform::CountSeamCalls(SeamCall::kWrite), 5);
  EXPECT_EQ(platform::CountSeamCalls(SeamCall::kWrite, "B.TXT"), 3);
  EXPECT_EQ(platform::CountSeamCalls(SeamCall::kOpen, "A.TXT"), 1);
  // A closed handle's number, opened again for another file, takes that name.
  EXPECT_EQ(platform::CloseFile(b), 0);
  int32_t c = -1;
  ASSERT_EQ(platform::OpenFile(dir.PathOf("C.TXT").c_str(), platform::FileAccess::kCreate, c), 0);
  // The check of the name below means something only if the number is really reused, hence the
  // ASSERT.
  ASSERT_EQ(c, b) << "the system gives the lowest free number";
  EXPECT_EQ(Put(c, "x"), 0);
  // The last call recorded is the write through c. The name B.TXT here would mean that the seam
  // kept a stale name for the reused number.
  EXPECT_EQ(platform::FaultSeamCalls().back().name, dir.PathOf("C.TXT"));
  platform::CloseFile(a);
  platform::CloseFile(c);
  // The write of "2" left the file position alone, so "3" follows "1" directly.
  EXPECT_EQ(dir.Read("B.TXT"), "13") << "the failed write wrote nothing";

  platform::ResetFaultSeam();
  EXPECT_TRUE(platform::FaultSeamCalls().empty());
  EXPECT_EQ(platform::FiredSeamFaults(), 0);
}

// Run in a child because the fault ends the process. kSeamKill is armed in the place of a code,
// and the child leaves with kSeamKillExit instead of returning from the call.
TEST(FaultSeam, AKillEndsTheProcessAtTheCallWithNothingElseRun) {
  unit::TempDir dir("quorviel-seam");
  unit::ChildOutcome child = unit::RunInChild([&] {
    platform::ResetFaultSeam();
    platform::ArmFaultSeam(SeamCall::kSyncFile, "", 1, platform::kSeamKill);
    int32_t h = -1;
    platform::OpenFile(dir.PathOf("K.TXT").c_str(), platform::FileAccess::kCreate, h);
    Put(h, "before");
    // Does not return: the process ends inside this call, so the write of "after" is never
    // reached.
    platform::SyncFile(h);
    Put(h, "after");
  });
  EXPECT_EQ(child.exitCode, platform::kSeamKillExit);
  EXPECT_EQ(child.standardError, "fault seam: sync-file " + dir.PathOf("K.TXT") + "\n");
  // What was written before the kill is in the file although the sync did not take place, since
  // written data outlives the process that wrote it.
  EXPECT_EQ(dir.Read("K.TXT"), "before");
}

}  // namespace
