// End-to-end runs of the setup pass that a golden folder cannot hold: setup
// files that are read-only, lie in a missing directory or are /dev/full, each
// followed by a second run once the cause is gone, and the first lines of
// START.NUMBER that are read as a number or refused.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/packets.h"
#include "support/program_dir.h"

namespace {

const std::string kHeader = "; Quorviel v1.00/Alpha2\r\n";
const std::string kBanner =
    "Quorviel v1.00/Alpha2\r\nCompiled at 10 Jul 1997 on 20:59:42.78\r\n\r\n";

// Writes a packet that holds one echomail message per tag.
void WritePacket(const e2e::ProgramDir& program, const std::string& name,
                 const std::vector<std::string>& tags) {
  program.Write(name, packets::PacketOfTags(tags));
}

std::string ControlFile(const std::string& areaControl, const std::string& messageAreas) {
  return "AREACONTROL " + areaControl + "\r\nMESSAGEAREAS " + messageAreas +
         "\r\nECHO $NAME$ $NUMBER$\r\nPROTECT $NAME$\r\nFLAGS Z\r\n";
}

std::string AreaControlLines(const std::string& tag, int32_t number) {
  return "ECHO " + tag + " " + std::to_string(number) + "\r\nPROTECT " + tag + "\r\n";
}

std::string Block(const std::string& tag, int32_t number) {
  return "AREABEGIN\r\n   NAME    " + tag + "\r\n   NUMBER  " + std::to_string(number) +
         "\r\n   DESC    " + tag + "\r\n   FLAGS   Z\r\n   ADDRESS \r\nAREAEND\r\n";
}

bool IsRegularFile(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// What a setup file will hold after the next complete run has appended
// `entries`: an existing file keeps its text, a missing one starts with the header.
std::string AfterAppending(const e2e::ProgramDir& program, const std::string& name,
                           const std::string& entries) {
  std::string path = program.PathOf(name);
  return (IsRegularFile(path) ? e2e::ReadFileBytes(path) : kHeader) + entries;
}

struct FailureCase {
  const char* name;
  std::string areaControl;   // AREACONTROL value
  std::string messageAreas;  // MESSAGEAREAS value
  std::function<void(const e2e::ProgramDir&)> cause;
  std::function<void(const e2e::ProgramDir&)> remedy;  // may also rewrite the control file
  int error;                 // run-time error and exit code of the failing run
  const char* untouched;     // a file the failing run must leave as it was, or nullptr
  const char* detail;        // what failed, as the line after the report names it
};

void MakeReadOnly(const e2e::ProgramDir& program, const std::string& name) {
  program.Write(name, "; kept by hand\r\n");
  chmod(program.PathOf(name).c_str(), 0444);
}

const FailureCase kFailureCases[] = {
    {"ReadOnlyAreaControlFile", "AREAS.CTL", "MSGAREAS.CFG",
     [](const e2e::ProgramDir& p) { MakeReadOnly(p, "AREAS.CTL"); },
     [](const e2e::ProgramDir& p) { chmod(p.PathOf("AREAS.CTL").c_str(), 0644); }, 5,
     "AREAS.CTL", "AREAS.CTL: opening for appending: Permission denied"},
    {"ReadOnlyMessageAreaFile", "AREAS.CTL", "MSGAREAS.CFG",
     [](const e2e::ProgramDir& p) { MakeReadOnly(p, "MSGAREAS.CFG"); },
     [](const e2e::ProgramDir& p) { chmod(p.PathOf("MSGAREAS.CFG").c_str(), 0644); }, 5,
     "MSGAREAS.CFG", "MSGAREAS.CFG: opening for appending: Permission denied"},
    {"AreaControlFileInMissingDirectory", "SETUP/AREAS.CTL", "MSGAREAS.CFG",
     [](const e2e::ProgramDir&) {},
     [](const e2e::ProgramDir& p) { mkdir(p.PathOf("SETUP").c_str(), 0755); }, 3, nullptr,
     "SETUP/AREAS.CTL: creating: No such file or directory"},
    {"MessageAreaFileInMissingDirectory", "AREAS.CTL", "SETUP/MSGAREAS.CFG",
     [](const e2e::ProgramDir&) {},
     [](const e2e::ProgramDir& p) { mkdir(p.PathOf("SETUP").c_str(), 0755); }, 3, nullptr,
     "SETUP/MSGAREAS.CFG: creating: No such file or directory"},
    {"AreaControlFileIsDevFull", "/dev/full", "MSGAREAS.CFG", [](const e2e::ProgramDir&) {},
     [](const e2e::ProgramDir& p) {
       p.Write("QUORVIEL.CTL", ControlFile("AREAS.CTL", "MSGAREAS.CFG"));
     },
     144, nullptr, "/dev/full: writing: No space left on device"},
    {"MessageAreaFileLinksToDevFull", "AREAS.CTL", "MSGAREAS.CFG",
     [](const e2e::ProgramDir& p) {
       ASSERT_EQ(symlink("/dev/full", p.PathOf("MSGAREAS.CFG").c_str()), 0);
     },
     [](const e2e::ProgramDir& p) { p.Remove("MSGAREAS.CFG"); }, 144, nullptr,
     "MSGAREAS.CFG: writing: No space left on device"},
};

// Names the row, so that test listings do not show its bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class SetupFileFailure : public testing::TestWithParam<FailureCase> {};

// The failing run stops with its run-time error and leaves START.NUMBER and
// the list for the next run; once the cause is gone, that run writes every
// listed area, numbered again from the old START.NUMBER.
TEST_P(SetupFileFailure, StopsKeepingNumberAndListThenNextRunWritesEveryArea) {
  const FailureCase& c = GetParam();
  e2e::ProgramDir program;
  program.Write("QUORVIEL.CTL", ControlFile(c.areaControl, c.messageAreas));
  program.Write("START.NUMBER", "20\r\n");
  WritePacket(program, "FIRST.PKT", {"ALPHA", "BETA"});
  c.cause(program);
  std::string untouchedBefore = c.untouched ? program.Read(c.untouched) : "";

  e2e::RunResult failed = program.Run({"FIRST.PKT"});
  std::string number = std::to_string(c.error);
  EXPECT_EQ(failed.exitCode, c.error) << "exit code of the failing run";
  EXPECT_EQ(e2e::DescribePatternDifference("Runtime error " + number + " at XXXXXXXX.\r\n" +
                                               "quorviel: " + c.detail + "\r\n",
                                           failed.standardError),
            "")
      << "error report and what failed";
  EXPECT_EQ(e2e::DescribeDifference(kBanner, failed.console), "")
      << "the failing run must write no status report";
  EXPECT_EQ(program.Read("START.NUMBER"), "20\r\n") << "START.NUMBER changed by a failed run";
  EXPECT_EQ(program.Read("QUORVIEL.TMP"), "ALPHA\r\nBETA\r\n") << "list not kept for the next run";
  if (c.untouched) {
    EXPECT_EQ(e2e::DescribeDifference(untouchedBefore, program.Read(c.untouched)), "")
        << c.untouched << " changed by the failing run";
  }

  c.remedy(program);
  std::string areaControl = c.areaControl == "/dev/full" ? "AREAS.CTL" : c.areaControl;
  std::string areaControlEntries =
      AreaControlLines("ALPHA", 20) + AreaControlLines("BETA", 21) + AreaControlLines("GAMMA", 22);
  std::string blocks = Block("ALPHA", 20) + Block("BETA", 21) + Block("GAMMA", 22);
  std::string expectedAreaControl = AfterAppending(program, areaControl, areaControlEntries);
  std::string expectedMessageAreas = AfterAppending(program, c.messageAreas, blocks);
  WritePacket(program, "SECOND.PKT", {"BETA", "GAMMA"});

  e2e::RunResult fixed = program.Run({"SECOND.PKT"});
  EXPECT_EQ(fixed.exitCode, 0) << "exit code of the run after the remedy; stderr: "
                               << fixed.standardError;
  EXPECT_EQ(e2e::DescribeDifference(expectedAreaControl, program.Read(areaControl)), "")
      << areaControl << " after the run that took up the list";
  EXPECT_EQ(e2e::DescribeDifference(expectedMessageAreas, program.Read(c.messageAreas)), "")
      << c.messageAreas << " after the run that took up the list";
  EXPECT_EQ(program.Read("START.NUMBER"), "23\r\n") << "START.NUMBER after the second run";
  EXPECT_FALSE(program.Exists("QUORVIEL.TMP")) << "list not deleted by the complete run";
}

INSTANTIATE_TEST_SUITE_P(Causes, SetupFileFailure, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.name);
                         });

struct StartNumberCase {
  const char* name;
  std::string content;  // START.NUMBER before the run
  int32_t first;        // the number the first area gets, when the line is a number
  std::string refused;  // the first line as the stop quotes it; empty: the line is a number
};

// Lines the program reads as a number, and lines it refuses rather than
// guess a number that existing areas may already have.
const StartNumberCase kStartNumberCases[] = {
    {"LeadingBlanksAreSkipped", "   41\r\n", 41, ""},
    {"CarriageReturnAloneEndsTheLine", "41\r99\r\n", 41, ""},
    {"LineFeedAloneEndsTheLine", "41\n99\n", 41, ""},
    {"LastLineWithoutLineEnd", "41", 41, ""},
    {"HexadecimalAsTakeNumberReadsIt", "$1F\r\n", 31, ""},
    {"LargestNumberGoesOnAtTheSmallest", "2147483646\r\n", 2147483646, ""},
    {"SmallestNumberReadsBackAsItself", "-2147483648\r\n", INT32_MIN, ""},
    {"EmptyFile", "", 0, "\"\""},
    {"EmptyFirstLine", "\r\n41\r\n", 0, "\"\""},
    {"BlankAfterTheDigits", "41 \r\n", 0, "\"41 \""},
    {"Garbled", "4x1\r\n", 0, "\"4x1\""},
    {"ZerosOfADiskError", std::string(4, '\0'), 0, "\"^@^@^@^@\""},
    {"ControlByteShown", "\x1b[41\r\n", 0, "\"^[[41\""},
    {"AboveTheLargest", "2147483648\r\n", 0, "\"2147483648\""},
    {"BelowTheSmallest", "-2147483649\r\n", 0, "\"-2147483649\""},
};

void PrintTo(const StartNumberCase& c, std::ostream* os) { *os << c.name; }

// The number after `n`, as the program counts: past 2147483647 it goes on at -2147483648.
int32_t After(int32_t n) { return static_cast<int32_t>(static_cast<uint32_t>(n) + 1u); }

class StartNumberLine : public testing::TestWithParam<StartNumberCase> {};

TEST_P(StartNumberLine, NumbersTheAreasFromItsFirstLineOrStopsBeforeAnyEntry) {
  const StartNumberCase& c = GetParam();
  e2e::ProgramDir program;
  program.Write("QUORVIEL.CTL", ControlFile("AREAS.CTL", "MSGAREAS.CFG"));
  program.Write("START.NUMBER", c.content);
  WritePacket(program, "P.PKT", {"ONE", "TWO"});

  e2e::RunResult result = program.Run({"P.PKT"});
  if (!c.refused.empty()) {
    EXPECT_EQ(result.exitCode, 106) << "exit code";
    EXPECT_EQ(e2e::DescribePatternDifference(
                  "Runtime error 106 at XXXXXXXX.\r\nquorviel: " + program.PathOf("START.NUMBER") +
                      ": reading: the first line " + c.refused +
                      " is not a number from -2147483648 to 2147483647\r\n",
                  result.standardError),
              "")
        << "the report and the line naming the file and quoting its first line";
    EXPECT_FALSE(program.Exists("AREAS.CTL")) << "no entry written";
    EXPECT_FALSE(program.Exists("MSGAREAS.CFG")) << "no entry written";
    EXPECT_EQ(program.Read("START.NUMBER"), c.content) << "START.NUMBER is left as it is";
    EXPECT_EQ(program.Read("QUORVIEL.TMP"), "ONE\r\nTWO\r\n") << "the list waits for the next run";
    return;
  }
  ASSERT_EQ(result.exitCode, 0) << "stderr: " << result.standardError;
  EXPECT_EQ(e2e::DescribeDifference(kHeader + AreaControlLines("ONE", c.first) +
                                        AreaControlLines("TWO", After(c.first)),
                                    program.Read("AREAS.CTL")),
            "")
      << "area numbers in AREAS.CTL";
  EXPECT_EQ(e2e::DescribeDifference(kHeader + Block("ONE", c.first) + Block("TWO", After(c.first)),
                                    program.Read("MSGAREAS.CFG")),
            "")
      << "area numbers in MSGAREAS.CFG";
  EXPECT_EQ(program.Read("START.NUMBER"), std::to_string(After(After(c.first))) + "\r\n")
      << "START.NUMBER must hold only the next number";
}

INSTANTIATE_TEST_SUITE_P(Contents, StartNumberLine, testing::ValuesIn(kStartNumberCases),
                         [](const testing::TestParamInfo<StartNumberCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
