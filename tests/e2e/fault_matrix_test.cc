// Real faults injected at each file a run writes: the run stops with the
// fault's run-time error, takes back what it wrote to the setup files,
// leaves START.NUMBER as it was and the list for the next run, which then
// writes every area once, numbered from the old START.NUMBER.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/packets.h"
#include "support/program_dir.h"

namespace {

std::string Packet(const std::vector<std::string>& tags) { return packets::PacketOfTags(tags); }

// The order matters: areas are numbered in the order of these tags, so ALPHA gets 41, BRAVO 42 and
// CHARLIE 43 in a run that starts at 41. kListLines repeats the same tags, and the final
// START.NUMBER in the test counts on there being three.
const std::vector<std::string> kTags = {"ALPHA", "BRAVO", "CHARLIE"};

// The paths are parameters so that a case can send one setup file to a missing directory or to
// /dev/full and leave the other in place. The two templates below are what AreaLines and Blocks
// spell out, so a change here needs the same change there.
std::string Control(bool log, const std::string& areaControl = "AREAS.BBS",
                    const std::string& messageAreas = "MSGAREAS.CFG") {
  std::string c = "AREACONTROL " + areaControl + "\r\nMESSAGEAREAS " + messageAreas + "\r\n";
  c += "ECHO $NAME$ $NUMBER$\r\nPROTECT $NAME$\r\nFLAGS F\r\nADDRESS 2:1/1\r\n";
  // $DEFPATH$ puts the node directory before the name, which is why the log's expected errors
  // start with "@" while those of the setup files do not.
  if (log) c += "LOG $DEFPATH$RUN.LOG\r\n";
  return c;
}

// The area-control text a complete run must append, with `first` as the number of the first tag.
// AreaLines(41) begins "ECHO ALPHA 41", "PROTECT ALPHA", "ECHO BRAVO 42".
std::string AreaLines(int first) {
  std::string s;
  for (size_t i = 0; i < kTags.size(); ++i) {
    s += "ECHO " + kTags[i] + " " + std::to_string(first + static_cast<int>(i)) + "\r\n";
    s += "PROTECT " + kTags[i] + "\r\n";
  }
  return s;
}

// The message-area counterpart of AreaLines: the same tags and numbers, one block per tag. DESC
// repeats the tag, and FLAGS and ADDRESS come from the lines that Control writes.
std::string Blocks(int first) {
  std::string s;
  for (size_t i = 0; i < kTags.size(); ++i) {
    s += "AREABEGIN\r\n   NAME    " + kTags[i] + "\r\n   NUMBER  " +
         std::to_string(first + static_cast<int>(i)) + "\r\n   DESC    " + kTags[i] +
         "\r\n   FLAGS   F\r\n   ADDRESS 2:1/1\r\nAREAEND\r\n";
  }
  return s;
}

// Both setup files start with text of their own, so that a take-back which empties a file, or cuts
// too much, shows up as a difference.
const std::string kOldAreas = "ECHO OLD 1\r\nPROTECT OLD\r\n";
const std::string kOldBlocks = "AREABEGIN\r\n   NAME    OLD\r\nAREAEND\r\n";
const std::string kListLines = "ALPHA\r\nBRAVO\r\nCHARLIE\r\n";

void LimitFileSize(rlim_t bytes) {
  // Without this, a write past the limit would end the process by SIGXFSZ instead of failing in
  // the program. An ignored signal stays ignored across exec. With the limit of 4100, the
  // area-control case starts from 25 + 4002 = 4027 bytes and leaves room for 73 of the 94 new
  // ones, so the writing stops inside CHARLIE's entries.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

// Closes every inherited descriptor first, so that the limit falls on the
// same open of the program in every environment.
void LimitOpenFiles(rlim_t count) {
  for (int fd = 3; fd < 1024; ++fd) close(fd);
  // A limit of n allows descriptor numbers up to n - 1, so 8 leaves 3 to 7 for the program. That
  // limit strikes at the log when the node has one and otherwise at the list; 9 lets the list
  // through and strikes at the message-area file.
  struct rlimit limit = {count, count};
  setrlimit(RLIMIT_NOFILE, &limit);
}

// One row of the matrix. `inject` and `remove` work on the node directory and must match, because
// the second run has to succeed; `inChild` touches only the stopped run's process, so a fault made
// of a limit alone needs no `remove`.
struct FaultCase {
  const char* name;
  bool log;
  std::function<void(const e2e::ProgramDir&)> inject;  // prepares the fault
  std::function<void()> inChild;                       // limits set in the child
  std::function<void(const e2e::ProgramDir&)> remove;  // removes the fault
  int number;                                          // the run-time error
  // False makes no claim that the list is absent; the test then leaves it unchecked.
  bool listKept;                                       // the fault comes after the first tag
  const char* detail;  // what failed, after "quorviel: "; "@" stands for the node directory
};

// Mode bits do not hold back root, so the cases built on this need an ordinary user.
void MakeReadOnly(const e2e::ProgramDir& dir, const std::string& name) {
  chmod(dir.PathOf(name).c_str(), 0444);
}
void MakeWritable(const e2e::ProgramDir& dir, const std::string& name) {
  chmod(dir.PathOf(name).c_str(), 0644);
}
// /dev/full can be opened, but every write to it fails with "No space left on device", so the
// fault falls on the write and not on the open. The old name goes first because symlink does not
// replace an existing entry. A failed ASSERT leaves only this helper, not the test that called it.
void PointAtFullDevice(const e2e::ProgramDir& dir, const std::string& name) {
  dir.Remove(name);
  ASSERT_EQ(symlink("/dev/full", dir.PathOf(name).c_str()), 0);
}

// The rows follow the files in turn: log, list, area-control file, message-area file,
// START.NUMBER.
std::vector<FaultCase> Cases() {
  return {
      {"LogInMissingDirectory", true,
       [](const e2e::ProgramDir& d) {
         // Starts from the control text without a log, so that the file holds a single LOG line.
         d.Write("QUORVIEL.CTL", Control(false) + "LOG $DEFPATH$NOWHERE/RUN.LOG\r\n");
       },
       nullptr, [](const e2e::ProgramDir& d) { d.Write("QUORVIEL.CTL", Control(true)); }, 3,
       false,
       "@NOWHERE/RUN.LOG: opening for appending: No such file or directory"},
      {"ReadOnlyLog", true,
       [](const e2e::ProgramDir& d) {
         d.Write("RUN.LOG", "old line\r\n");
         MakeReadOnly(d, "RUN.LOG");
       },
       nullptr, [](const e2e::ProgramDir& d) { MakeWritable(d, "RUN.LOG"); }, 5, false,
       "@RUN.LOG: opening for appending: Permission denied"},
      {"LogOnFullDevice", true, [](const e2e::ProgramDir& d) { PointAtFullDevice(d, "RUN.LOG"); },
       nullptr, [](const e2e::ProgramDir& d) { d.Remove("RUN.LOG"); }, 144, false,
       "@RUN.LOG: writing: No space left on device"},
      {"LogOutOfDescriptors", true, nullptr, [] { LimitOpenFiles(8); }, nullptr, 4, false,
       "@RUN.LOG: opening for appending: Too many open files"},
      {"ReadOnlyList", false,
       [](const e2e::ProgramDir& d) {
         // The list must exist beforehand, so that the run opens it for appending instead of
         // creating it. ALPHA is already in it and still may be written only once by the next run.
         d.Write("QUORVIEL.TMP", "ALPHA\r\n");
         MakeReadOnly(d, "QUORVIEL.TMP");
       },
       nullptr, [](const e2e::ProgramDir& d) { MakeWritable(d, "QUORVIEL.TMP"); }, 5, true,
       "@QUORVIEL.TMP: opening for appending: Permission denied"},
      {"ListOutOfDescriptors", false, nullptr, [] { LimitOpenFiles(8); }, nullptr, 4, false,
       "@QUORVIEL.TMP: creating: Too many open files"},
      {"ListHitsFileSizeLimit", false,
       // 4094 bytes of whole lines, none longer than a list line may be.
       [](const e2e::ProgramDir& d) {
         std::string list = "ALPHA\r\n";
         // 7 bytes for ALPHA's line and 61 lines of 67 make 4094. The limit of 4100 leaves 6
         // bytes, one too few for "BRAVO\r\n", so the write comes up short inside a line. The
         // filler lines would count as listed areas, hence `remove` writes a list of the three
         // tags alone.
         for (int i = 0; i < 61; ++i) list += std::string(65, 'P') + "\r\n";
         d.Write("QUORVIEL.TMP", list);
       },
       [] { LimitFileSize(4100); },
       [](const e2e::ProgramDir& d) { d.Write("QUORVIEL.TMP", kListLines); }, 101, true,
       "@QUORVIEL.TMP: writing: fewer bytes written than given"},
      {"AreaControlInMissingDirectory", false,
       [](const e2e::ProgramDir& d) { d.Write("QUORVIEL.CTL", Control(false, "NOWHERE/AREAS.BBS")); },
       nullptr, [](const e2e::ProgramDir& d) { d.Write("QUORVIEL.CTL", Control(false)); }, 3, true,
       "NOWHERE/AREAS.BBS: creating: No such file or directory"},
      // The area-control file was made before the message-area file failed:
      // it goes again, so the stopped run leaves no file that was not there.
      {"CreatedAreaControlRemovedWhenTheOtherCannotBeMade", false,
       [](const e2e::ProgramDir& d) {
         // With the file gone beforehand, the stopped run has to make it, and the take-back must
         // remove it instead of restoring its content.
         d.Remove("AREAS.BBS");
         d.Write("QUORVIEL.CTL", Control(false, "AREAS.BBS", "NOWHERE/MSGAREAS.CFG"));
       },
       nullptr,
       [](const e2e::ProgramDir& d) {
         d.Write("QUORVIEL.CTL", Control(false));
         d.Write("AREAS.BBS", kOldAreas);
       },
       3, true, "NOWHERE/MSGAREAS.CFG: creating: No such file or directory"},
      {"ReadOnlyAreaControl", false, [](const e2e::ProgramDir& d) { MakeReadOnly(d, "AREAS.BBS"); },
       nullptr, [](const e2e::ProgramDir& d) { MakeWritable(d, "AREAS.BBS"); }, 5, true,
       "AREAS.BBS: opening for appending: Permission denied"},
      {"AreaControlOnFullDevice", false,
       [](const e2e::ProgramDir& d) { d.Write("QUORVIEL.CTL", Control(false, "/dev/full")); },
       nullptr, [](const e2e::ProgramDir& d) { d.Write("QUORVIEL.CTL", Control(false)); }, 144,
       true,
       "/dev/full: writing: No space left on device"},
      {"AreaControlHitsFileSizeLimit", false,
       [](const e2e::ProgramDir& d) { d.Write("AREAS.BBS", kOldAreas + std::string(4000, 'A') + "\r\n"); },
       [] { LimitFileSize(4100); },
       [](const e2e::ProgramDir& d) { d.Write("AREAS.BBS", kOldAreas); }, 101, true,
       "AREAS.BBS: writing: fewer bytes written than given"},
      {"MessageAreasInMissingDirectory", false,
       [](const e2e::ProgramDir& d) {
         // Here AREAS.BBS exists already, so the take-back must bring back its old content and not
         // remove it.
         d.Write("QUORVIEL.CTL", Control(false, "AREAS.BBS", "NOWHERE/MSGAREAS.CFG"));
       },
       nullptr, [](const e2e::ProgramDir& d) { d.Write("QUORVIEL.CTL", Control(false)); }, 3, true,
       "NOWHERE/MSGAREAS.CFG: creating: No such file or directory"},
      {"ReadOnlyMessageAreas", false,
       [](const e2e::ProgramDir& d) { MakeReadOnly(d, "MSGAREAS.CFG"); }, nullptr,
       [](const e2e::ProgramDir& d) { MakeWritable(d, "MSGAREAS.CFG"); }, 5, true,
       "MSGAREAS.CFG: opening for appending: Permission denied"},
      {"MessageAreasOnFullDevice", false,
       [](const e2e::ProgramDir& d) { d.Write("QUORVIEL.CTL", Control(false, "AREAS.BBS", "/dev/full")); },
       nullptr, [](const e2e::ProgramDir& d) { d.Write("QUORVIEL.CTL", Control(false)); }, 144,
       true,
       "/dev/full: writing: No space left on device"},
      // The area-control file was cut at its Ctrl-Z before the message-area
      // file failed: the take-back puts the cut-off bytes back.
      {"CtrlZCutTakenBackWhenTheOtherFileFails", false,
       [](const e2e::ProgramDir& d) {
         // The mark is a literal of its own because a hex escape takes in every hex digit that
         // follows: joined to "after", it would swallow the "af".
         d.Write("AREAS.BBS", kOldAreas + "\x1a" + "after the mark");
         d.Write("QUORVIEL.CTL", Control(false, "AREAS.BBS", "/dev/full"));
       },
       nullptr,
       [](const e2e::ProgramDir& d) {
         d.Write("QUORVIEL.CTL", Control(false));
         // The mark must go before the next run, which would otherwise cut the file there, and the
         // old bytes followed by the new entries would no longer be the expected result.
         d.Write("AREAS.BBS", kOldAreas);
       },
       144, true, "/dev/full: writing: No space left on device"},
      {"MessageAreasOutOfDescriptors", false, nullptr, [] { LimitOpenFiles(9); }, nullptr, 4, true,
       "MSGAREAS.CFG: opening for appending: Too many open files"},
      {"ReadOnlyStartNumber", false, [](const e2e::ProgramDir& d) { MakeReadOnly(d, "START.NUMBER"); },
       nullptr, [](const e2e::ProgramDir& d) { MakeWritable(d, "START.NUMBER"); }, 5, true,
       "@START.NUMBER: replacing with its new copy: Permission denied"},
  };
}

// GoogleTest finds this through the namespace of FaultCase and prints the case name in its
// messages in place of the raw bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FaultMatrix : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultMatrix, StopsTakesItselfBackAndTheNextRunWritesEveryAreaOnce) {
  const FaultCase& c = GetParam();
  e2e::ProgramDir dir;
  dir.Write("QUORVIEL.CTL", Control(c.log));
  dir.Write("IN.PKT", Packet(kTags));
  dir.Write("START.NUMBER", "41\r\n");
  dir.Write("AREAS.BBS", kOldAreas);
  dir.Write("MSGAREAS.CFG", kOldBlocks);
  // Runs after the default node is written, because cases overwrite, remove or protect those
  // files.
  if (c.inject) c.inject(dir);
  // Taken after the injection, since some cases change the setup files themselves; what counts is
  // the state the stopped run found.
  std::string areasBefore = dir.Read("AREAS.BBS");
  std::string blocksBefore = dir.Read("MSGAREAS.CFG");

  e2e::RunOptions options;
  options.inChild = c.inChild;
  e2e::RunResult stopped = dir.Run({"IN.PKT"}, options);
  EXPECT_EQ(stopped.exitCode, c.number) << "exit code of the stopped run";
  std::string detail;
  if (c.detail != nullptr) {
    detail = std::string("quorviel: ") + c.detail + "\r\n";
    // The path is put directly before the file name, so it has to end in a slash.
    if (detail.find('@') != std::string::npos) detail.replace(detail.find('@'), 1, dir.path());
  }
  EXPECT_EQ(e2e::DescribePatternDifference(
                "Runtime error " + std::to_string(c.number) + " at XXXXXXXX.\r\n" + detail,
                stopped.standardError),
            "")
      << "report on standard error, and what failed";
  EXPECT_EQ(stopped.console.find("Status:"), std::string::npos) << "no status report";
  EXPECT_EQ(dir.Read("START.NUMBER"), "41\r\n") << "START.NUMBER unchanged";
  if (c.listKept) {
    ASSERT_TRUE(dir.Exists("QUORVIEL.TMP")) << "the list stays for the next run";
    std::string list = dir.Read("QUORVIEL.TMP");
    // This catches a line cut short by the file-size limit: "BRAVO" with its CR but no LF would
    // fail here.
    EXPECT_TRUE(list.size() >= 2 && list.compare(list.size() - 2, 2, "\r\n") == 0)
        << "the list holds whole lines only";
  }
  // An empty snapshot stands for a missing file, so no case may start with an AREAS.BBS that
  // exists but is empty.
  EXPECT_EQ(dir.Exists("AREAS.BBS"), !areasBefore.empty()) << "a file made by the stopped run is gone";
  EXPECT_EQ(e2e::DescribeDifference(areasBefore, dir.Read("AREAS.BBS")), "")
      << "the area-control file is as it was before the stopped run";
  EXPECT_EQ(e2e::DescribeDifference(blocksBefore, dir.Read("MSGAREAS.CFG")), "")
      << "the message-area file is as it was before the stopped run";
  EXPECT_FALSE(dir.Exists("QUORVIEL.JNL")) << "the stopped run removed its record";

  if (c.remove) c.remove(dir);
  // Taken again because `remove` may have rewritten the files; the next run's entries are expected
  // right after this text.
  std::string areasBeforeNext = dir.Read("AREAS.BBS");
  std::string blocksBeforeNext = dir.Read("MSGAREAS.CFG");
  // Runs with default options, so no limit from the stopped run carries over. It reads the same
  // packet again, so tags already in the kept list turn up a second time and must not be written
  // twice.
  e2e::RunResult next = dir.Run({"IN.PKT"});
  ASSERT_EQ(next.exitCode, 0) << "the run after the fault is removed: " << next.standardError;
  EXPECT_FALSE(dir.Exists("QUORVIEL.TMP")) << "the list is gone after a complete run";
  EXPECT_FALSE(dir.Exists("QUORVIEL.JNL")) << "the record is gone after a complete run";
  EXPECT_EQ(e2e::DescribeDifference(areasBeforeNext + AreaLines(41), dir.Read("AREAS.BBS")), "")
      << "every listed area once, numbered from the old START.NUMBER";
  EXPECT_EQ(e2e::DescribeDifference(blocksBeforeNext + Blocks(41), dir.Read("MSGAREAS.CFG")), "")
      << "every listed area once in the message-area file";
  // Three areas from 41 use 41, 42 and 43, which leaves 44 as the next free number.
  EXPECT_EQ(dir.Read("START.NUMBER"), "44\r\n");
}

INSTANTIATE_TEST_SUITE_P(EachFileEachFault, FaultMatrix, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                           // GoogleTest accepts only unique names of letters, digits and
                           // underscores here, which the `name` of a new case must respect.
                           return std::string(info.param.name);
                         });

}  // namespace
