// End-to-end runs against what another account can do to a node it does
// not control: hold a setup file's lock or the run lock for ever, swap a
// setup file while the run waits for its lock, and what a run does where
// the kernel cannot confine it. Each ends with a clear stop that names the
// file, or with a run that writes nothing outside its own directories.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/landlock_support.h"
#include "support/lock_holder.h"
#include "support/packets.h"
#include "support/program_dir.h"
#include "support/tosser_account.h"

namespace {

const std::string kBanner =
    "Quorviel v1.00/Alpha2\r\nCompiled at 10 Jul 1997 on 20:59:42.78\r\n\r\n";
const std::string kAreaControl = "; Quorviel v1.00/Alpha2\r\nECHO FIDO.TEST 4\r\n";
const std::string kMessageAreas = "; Quorviel v1.00/Alpha2\r\nAREABEGIN\r\nAREAEND\r\n";

// A node the tosser's account may read (mode 755, as a shared node is), with
// one area and the next number 5.
void MakeNode(const e2e::ProgramDir& node) {
  node.SetMode("", 0755);
  node.Write("QUORVIEL.CTL",
             "AREACONTROL AREAS.CTL\r\nMESSAGEAREAS MSGAREAS.CFG\r\nLOG $DEFPATH$RUN.LOG\r\n"
             "ECHO $NAME$ $NUMBER$\r\nPROTECT $NAME$\r\n");
  node.Write("AREAS.CTL", kAreaControl);
  node.Write("MSGAREAS.CFG", kMessageAreas);
  node.Write("START.NUMBER", "5\r\n");
  node.Write("IN.PKT", packets::PacketOfTags({"GOOD.AREA"}));
}

e2e::RunOptions WithLockWait(const char* seconds) {
  e2e::RunOptions options;
  options.inChild = [seconds] { setenv("QUORVIEL_LOCK_WAIT", seconds, 1); };
  return options;
}

struct HolderCase {
  const char* name;
  bool tosser;  // held by the tosser's account, else by a process of the running one
};

class SetupFileLockHeld : public testing::TestWithParam<HolderCase> {};

// A setup file held locked for ever: the run says once that it waits, gives
// up after QUORVIEL_LOCK_WAIT seconds naming the file and the holder, and
// leaves the setup files and the number as they were; once the lock is
// free, the next run adds the area.
TEST_P(SetupFileLockHeld, StopsAfterTheBoundedWaitNamingTheFileAndItsHolder) {
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
  if (GetParam().tosser) {
    std::string why;
    uid = unit::TosserAccount(why, &gid);
    if (uid == static_cast<uid_t>(-1)) GTEST_SKIP() << why;
  }
  e2e::ProgramDir node;
  MakeNode(node);
  {
    unit::LockHolder holder(node.PathOf("AREAS.CTL"), uid, gid);
    ASSERT_TRUE(holder.holding()) << holder.failure();
    const std::string pid = std::to_string(holder.pid());
    e2e::RunResult run = node.Run({"IN.PKT"}, WithLockWait("2"));
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_EQ(e2e::DescribePatternDifference(
                  "quorviel: AREAS.CTL: waiting for the lock held by process " + pid +
                      "\r\nRuntime error 5 at XXXXXXXX.\r\nquorviel: AREAS.CTL: locking: the lock "
                      "is held by process " + pid + "; given up after 2 s (QUORVIEL_LOCK_WAIT)\r\n",
                  run.standardError),
              "");
    EXPECT_EQ(run.console, kBanner);
    EXPECT_EQ(node.Read("AREAS.CTL"), kAreaControl) << "nothing written";
    EXPECT_EQ(node.Read("MSGAREAS.CFG"), kMessageAreas) << "nothing written";
    EXPECT_EQ(node.Read("START.NUMBER"), "5\r\n") << "nothing written";
    EXPECT_FALSE(node.Exists("QUORVIEL.JNL"));
    EXPECT_EQ(node.Read("QUORVIEL.TMP"), "GOOD.AREA\r\n") << "the scan's list stays for the next run";
  }
  e2e::RunResult run = node.Run({"IN.PKT"}, WithLockWait("2"));
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(node.Read("AREAS.CTL"), kAreaControl + "ECHO GOOD.AREA 5\r\nPROTECT GOOD.AREA\r\n");
}

INSTANTIATE_TEST_SUITE_P(Holders, SetupFileLockHeld,
                         testing::Values(HolderCase{"ByAnotherProcess", false},
                                         HolderCase{"ByTheTossersAccount", true}),
                         [](const testing::TestParamInfo<HolderCase>& info) {
                           return std::string(info.param.name);
                         });

// The run lock is a file only root may open; the tosser's lock on the node
// directory, which every earlier version locked, holds no run.
TEST(RunLock, TheTosserCanNeitherOpenTheRunLockNorHoldARunByTheDirectory) {
  std::string why;
  gid_t gid = 0;
  uid_t tosser = unit::TosserAccount(why, &gid);
  if (tosser == static_cast<uid_t>(-1)) GTEST_SKIP() << why;
  e2e::ProgramDir node;
  MakeNode(node);
  ASSERT_EQ(node.Run({"IN.PKT"}).exitCode, 0);
  struct stat info;
  ASSERT_EQ(lstat(node.PathOf("QUORVIEL.LCK").c_str(), &info), 0) << "the run made its lock file";
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_size, 0);
  {
    unit::LockHolder lockFile(node.PathOf("QUORVIEL.LCK"), tosser, gid);
    EXPECT_FALSE(lockFile.holding()) << "the tosser could open the run lock";
  }
  unit::LockHolder directory(node.path(), tosser, gid);
  ASSERT_TRUE(directory.holding()) << directory.failure();
  node.Write("IN.PKT", packets::PacketOfTags({"NEXT.AREA"}));
  e2e::RunResult run = node.Run({"IN.PKT"}, WithLockWait("2"));
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(run.standardError, "");
  EXPECT_EQ(node.Read("START.NUMBER"), "7\r\n");
}

// A run started in a thread while a setup file's lock is held, waited for
// until it has the setup file open at that lock: what is done to the node
// until `Release()` is what the run meets after its checks.
class RunAtSetupLock {
 public:
  RunAtSetupLock(const e2e::ProgramDir& node, const std::string& setupFile)
      : holder_(std::make_unique<unit::LockHolder>(setupFile)) {
    struct stat file;
    reached_ = holder_->holding() && stat(setupFile.c_str(), &file) == 0 && pipe2(pidPipe_, O_CLOEXEC) == 0;
    if (!reached_) return;
    options_.inChild = [fd = pidPipe_[1]] {
      setenv("QUORVIEL_LOCK_WAIT", "60", 1);
      pid_t self = getpid();
      if (write(fd, &self, sizeof self) != sizeof self) _exit(125);
    };
    runner_ = std::thread([this, &node] {
      run_ = node.Run({"IN.PKT"}, options_);
      ended_ = true;
    });
    pid_t pid = 0;
    reached_ = read(pidPipe_[0], &pid, sizeof pid) == static_cast<ssize_t>(sizeof pid);
    close(pidPipe_[0]);
    close(pidPipe_[1]);
    while (reached_ && !unit::ProcessHasOpen(pid, file.st_dev, file.st_ino) && !ended_) std::this_thread::yield();
    reached_ = reached_ && !ended_;
  }
  ~RunAtSetupLock() {
    if (runner_.joinable()) Release();
  }

  /// True when the run waits at the lock with the setup file open.
  bool reached() const { return reached_; }

  /// Lets the run go on and waits for its end.
  const e2e::RunResult& Release() {
    holder_.reset();
    if (runner_.joinable()) runner_.join();
    return run_;
  }

 private:
  std::unique_ptr<unit::LockHolder> holder_;
  int pidPipe_[2] = {-1, -1};
  e2e::RunOptions options_;
  e2e::RunResult run_;
  std::atomic<bool> ended_{false};
  std::thread runner_;
  bool reached_ = false;
};

// The lock-then-swap: while the run waits for a setup file's lock, the file
// is renamed away and a link to a file outside the node put in its place.
// The run, confined to its own directories once the control file was read,
// cannot open the link's file when it opens the name again: it stops, and
// the outside file keeps its bytes.
TEST(Confinement, ASetupFileSwappedForALinkOutsideWhileTheRunWaitsIsRefused) {
  std::string why;
  if (!unit::LandlockAvailable(why)) GTEST_SKIP() << why;
  e2e::ProgramDir node;
  unit::TempDir outside("quorviel-outside");
  MakeNode(node);
  outside.Write("VICTIM", "root's own file\n");
  RunAtSetupLock waiting(node, node.PathOf("AREAS.CTL"));
  ASSERT_TRUE(waiting.reached()) << "the run did not reach the setup files' locks";
  ASSERT_EQ(rename(node.PathOf("AREAS.CTL").c_str(), node.PathOf("AREAS.OLD").c_str()), 0);
  ASSERT_EQ(symlink(outside.PathOf("VICTIM").c_str(), node.PathOf("AREAS.CTL").c_str()), 0);
  const e2e::RunResult& run = waiting.Release();
  EXPECT_EQ(run.exitCode, 5) << run.standardError;
  EXPECT_EQ(e2e::DescribePatternDifference(
                "Runtime error 5 at XXXXXXXX.\r\nquorviel: AREAS.CTL: opening for appending: "
                "Permission denied\r\n",
                run.standardError),
            "");
  EXPECT_EQ(outside.Read("VICTIM"), "root's own file\n") << "a byte was written outside the node";
  EXPECT_EQ(node.Read("AREAS.OLD"), kAreaControl);
  EXPECT_EQ(node.Read("START.NUMBER"), "5\r\n");
}

// The directory a run writes in is held from the start: renamed away while
// the run waits for a setup file's lock, with another directory put under
// its name whose setup files and log are links to a file outside, the run
// still writes into the directory it held, and nothing outside changes.
TEST(HeldDirectories, TheNodeRenamedAwayWhileTheRunWaitsIsStillTheOneWrittenIn) {
  e2e::ProgramDir node;
  unit::TempDir outside("quorviel-outside");
  MakeNode(node);
  // The setup files by full path, so that the run would look them up by the
  // node's name again.
  node.Write("QUORVIEL.CTL",
             "AREACONTROL $DEFPATH$AREAS.CTL\r\nMESSAGEAREAS $DEFPATH$MSGAREAS.CFG\r\n"
             "LOG $DEFPATH$RUN.LOG\r\nECHO $NAME$ $NUMBER$\r\nPROTECT $NAME$\r\n");
  outside.Write("VICTIM", "root's own file\n");
  const std::string place = node.path().substr(0, node.path().size() - 1);
  const std::string moved = place + ".moved";
  RunAtSetupLock waiting(node, node.PathOf("AREAS.CTL"));
  ASSERT_TRUE(waiting.reached()) << "the run did not reach the setup files' locks";
  ASSERT_EQ(rename(place.c_str(), moved.c_str()), 0);
  ASSERT_EQ(mkdir(place.c_str(), 0755), 0);
  const std::string decoyControl =
      "AREACONTROL " + outside.PathOf("VICTIM") + "\r\nMESSAGEAREAS " + outside.PathOf("VICTIM") +
      "\r\nECHO $NAME$ $NUMBER$\r\n";
  e2e::WriteFileBytes(place + "/QUORVIEL.CTL", decoyControl);
  e2e::WriteFileBytes(place + "/START.NUMBER", "1\r\n");
  for (const char* name : {"AREAS.CTL", "MSGAREAS.CFG", "RUN.LOG", "QUORVIEL.TMP"}) {
    ASSERT_EQ(symlink(outside.PathOf("VICTIM").c_str(), (place + "/" + name).c_str()), 0) << name;
  }
  const e2e::RunResult& run = waiting.Release();
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(run.standardError, "");
  EXPECT_EQ(outside.Read("VICTIM"), "root's own file\n") << "a byte was written outside the node";
  EXPECT_EQ(e2e::ReadFileBytes(moved + "/AREAS.CTL"),
            kAreaControl + "ECHO GOOD.AREA 5\r\nPROTECT GOOD.AREA\r\n");
  EXPECT_EQ(e2e::ReadFileBytes(moved + "/START.NUMBER"), "6\r\n");
  EXPECT_EQ(e2e::ReadFileBytes(place + "/QUORVIEL.CTL"), decoyControl);
  EXPECT_EQ(e2e::ReadFileBytes(place + "/START.NUMBER"), "1\r\n");
  // The node back under its name, for the clean-up.
  for (const char* name : {"AREAS.CTL", "MSGAREAS.CFG", "RUN.LOG", "QUORVIEL.TMP", "QUORVIEL.CTL",
                           "START.NUMBER"}) {
    unlink((place + "/" + name).c_str());
  }
  ASSERT_EQ(rmdir(place.c_str()), 0);
  ASSERT_EQ(rename(moved.c_str(), place.c_str()), 0);
}

// Every file's bytes below `directory` by name, without following links.
std::map<std::string, std::string> FilesBelow(const std::string& directory) {
  std::map<std::string, std::string> files;
  DIR* d = opendir(directory.c_str());
  if (d == nullptr) return files;
  while (struct dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    files[e->d_name] = e2e::ReadFileBytes(directory + "/" + e->d_name);
  }
  closedir(d);
  return files;
}

// The tosser, whose directory holds root's node, swaps the node with a
// directory of its own (a control file naming a file of root's, a forged
// record) as fast as it can, run after run: every one of a thousand runs
// is refused before it writes anything, whichever directory it opened.
TEST(HeldDirectories, ANodeSwappedInAndOutByTheTosserIsRefusedEveryTime) {
  std::string why;
  gid_t gid = 0;
  uid_t tosser = unit::TosserAccount(why, &gid);
  if (tosser == static_cast<uid_t>(-1)) GTEST_SKIP() << why;
  e2e::ProgramDir program;
  unit::TempDir parent("quorviel-parent");
  unit::TempDir outside("quorviel-outside");
  outside.Write("VICTIM", "root:x:0:0::/root:/bin/sh\n");
  ASSERT_EQ(chown(parent.path().c_str(), tosser, gid), 0);
  parent.SetMode("", 0755);
  const std::string node = parent.PathOf("node");
  const std::string decoy = parent.PathOf("decoy");
  parent.MakeDirectory("node");
  parent.SetMode("node", 0755);
  e2e::WriteFileBytes(node + "/QUORVIEL.CTL",
                      "AREACONTROL AREAS.CTL\r\nMESSAGEAREAS MSGAREAS.CFG\r\nECHO $NAME$ $NUMBER$\r\n");
  e2e::WriteFileBytes(node + "/START.NUMBER", "5\r\n");
  parent.MakeDirectory("decoy");
  e2e::WriteFileBytes(decoy + "/QUORVIEL.CTL", "AREACONTROL " + outside.PathOf("VICTIM") +
                                                   "\r\nMESSAGEAREAS " + outside.PathOf("VICTIM") +
                                                   "\r\nECHO $NAME$ $NUMBER$\r\n");
  e2e::WriteFileBytes(decoy + "/QUORVIEL.JNL", "QUORVIEL SETUP RECORD 3\r\n");
  for (const std::string& path : {decoy, decoy + "/QUORVIEL.CTL", decoy + "/QUORVIEL.JNL"}) {
    ASSERT_EQ(chown(path.c_str(), tosser, gid), 0) << path;
  }
  program.Write("IN.PKT", packets::PacketOfTags({"GOOD.AREA"}));
  const auto nodeBefore = FilesBelow(node);
  const auto decoyBefore = FilesBelow(decoy);
  pid_t swapper = fork();
  ASSERT_GE(swapper, 0);
  if (swapper == 0) {
    if (setgid(gid) != 0 || setuid(tosser) != 0) _exit(125);
    for (;;) syscall(SYS_renameat2, AT_FDCWD, node.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE);
  }
  e2e::RunOptions options;
  options.terminal = false;
  options.inChild = [node] { setenv("QUORVIEL_DIR", node.c_str(), 1); };
  std::map<int, int> exits;
  std::map<std::string, int> refusedAt;
  std::string otherStreams;
  for (int i = 0; i < 1000; ++i) {
    e2e::RunResult run = program.Run({program.PathOf("IN.PKT")}, options);
    ++exits[run.exitCode];
    // Which directory the run held: the tosser's own, or root's in the
    // tosser's parent.
    ++refusedAt[run.standardError.find(parent.path() + "node") != std::string::npos ? "held" : "parent"];
    if (run.standardError.find("owned by another account") == std::string::npos) {
      otherStreams = run.standardError;
    }
  }
  kill(swapper, SIGKILL);
  waitpid(swapper, nullptr, 0);
  EXPECT_EQ(exits[1], 1000) << "runs that were not refused: " << 1000 - exits[1];
  EXPECT_EQ(otherStreams, "") << "a run stopped otherwise than as refused";
  RecordProperty("refusedForTheHeldDirectory", refusedAt["held"]);
  RecordProperty("refusedForTheParent", refusedAt["parent"]);
  EXPECT_EQ(outside.Read("VICTIM"), "root:x:0:0::/root:/bin/sh\n");
  // Whichever name each directory ended under, neither gained or lost a byte.
  auto a = FilesBelow(node);
  auto b = FilesBelow(decoy);
  if (a != nodeBefore) std::swap(a, b);
  auto names = [](const std::map<std::string, std::string>& files) {
    std::string all;
    for (const auto& [name, bytes] : files) all += name + " ";
    return all;
  };
  EXPECT_TRUE(a == nodeBefore) << "root's node changed: " << names(a);
  EXPECT_TRUE(b == decoyBefore) << "the tosser's directory changed: " << names(b);
}

// As root a node directory named through a symbolic link is refused before
// anything in it is opened: the link is what another account could turn.
TEST(HeldDirectories, RootRefusesANodeDirectoryThatIsASymbolicLink) {
  if (geteuid() != 0) GTEST_SKIP() << "the refusal is the superuser's";
  e2e::ProgramDir node;
  MakeNode(node);
  unit::TempDir links("quorviel-links");
  const std::string link = links.PathOf("node");
  ASSERT_EQ(symlink(node.path().c_str(), link.c_str()), 0);
  const auto before = node.Files();
  e2e::RunOptions options;
  options.inChild = [link] { setenv("QUORVIEL_DIR", link.c_str(), 1); };
  e2e::RunResult run = node.Run({node.PathOf("IN.PKT")}, options);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.console, kBanner + "Symbolic link refused: " + link + "/\r\n");
  EXPECT_EQ(run.standardError, "quorviel: " + link +
                                   "/: a symbolic link, which a run as root does not follow: name the "
                                   "directory it leads to, so that no other account can turn the run "
                                   "elsewhere\r\n");
  EXPECT_TRUE(node.Files() == before);
}

// The lines of `text` with each log line's time stamp taken off.
std::string WithoutTimes(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    out += text.substr(at + 12 <= end ? at + 12 : end, end - (at + 12 <= end ? at + 12 : end)) + "\n";
    at = end + 2;
  }
  return out;
}

// A run on a kernel without Landlock, which strace makes of this one by
// failing landlock_create_ruleset with ENOSYS, leaves byte for byte what a
// confined run leaves, with the same console, streams and exit code.
TEST(Confinement, ARunWhereTheKernelHasNoLandlockIsUnchanged) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is missing";
  e2e::ProgramDir confined;
  e2e::ProgramDir unconfined;
  unit::TempDir tools("quorviel-strace");
  for (const e2e::ProgramDir* node : {&confined, &unconfined}) {
    MakeNode(*node);
    node->Write("IN.PKT", packets::PacketOfTags({"ALPHA", "BETA", "GAMMA"}));
  }
  tools.Write("no-landlock", "#!/bin/sh\nexec strace -f -qq -o '" + tools.PathOf("trace") +
                                 "' -e trace=landlock_create_ruleset,landlock_restrict_self "
                                 "-e inject=landlock_create_ruleset:error=ENOSYS '" +
                                 unconfined.PathOf("quorviel") + "' \"$@\"\n");
  tools.SetMode("no-landlock", 0755);
  e2e::RunOptions options;
  options.program = tools.PathOf("no-landlock");
  e2e::RunResult without = unconfined.Run({"IN.PKT"}, options);
  e2e::RunResult with = confined.Run({"IN.PKT"});
  const std::string trace = tools.Read("trace");
  ASSERT_NE(trace.find("ENOSYS (Function not implemented) (INJECTED)"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("landlock_restrict_self"), std::string::npos) << trace;
  EXPECT_EQ(without.exitCode, 0) << without.standardError;
  EXPECT_EQ(with.exitCode, 0) << with.standardError;
  EXPECT_EQ(without.console, with.console);
  EXPECT_EQ(without.standardError, with.standardError);
  EXPECT_EQ(without.standardOutput, with.standardOutput);
  std::map<std::string, std::string> a = unconfined.Files();
  std::map<std::string, std::string> b = confined.Files();
  ASSERT_EQ(a.size(), b.size());
  for (const auto& [name, bytes] : b) {
    ASSERT_TRUE(a.count(name)) << name << " is missing from the run without Landlock";
    if (name == "RUN.LOG") {
      EXPECT_EQ(WithoutTimes(a[name]), WithoutTimes(bytes)) << name;
    } else {
      EXPECT_EQ(e2e::DescribeDifference(bytes, a[name]), "") << name;
    }
  }
}

}  // namespace
