// Whole control files, read by the real program from its own directory and
// seen through the setup files, the log and the streams they lead to.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "support/program_dir.h"

namespace {

// The packet holds the one area TEST, so the setup files show the settings.
const std::string kPacket = std::string("\0AREA:TEST\r", 11);
const std::string kHeader = "; Quorviel v1.00/Alpha2\r\n";

std::string Block(const std::string& middle) {
  return "AREABEGIN\r\n   NAME    TEST\r\n   NUMBER  1\r\n   DESC    TEST\r\n" + middle +
         "AREAEND\r\n";
}

TEST(ControlFileRead, FollowsEveryRuleOfTheFormat) {
  e2e::ProgramDir program;
  program.Write("IN.PKT", kPacket);
  const std::string longFlags = "FLAGS " + std::string(294, 'f');  // 300 characters
  program.Write("QUORVIEL.CTL",
                "% The node's control file\r\n"
                "   % ORIGIN from an indented comment\r\n"
                "areacontrol ECHOES.TXT\r\n"
                "MessageAreas BOARDS.TXT\r"  // a CR alone ends a line too
                "ECHO $NAME$ $NUMBER$\r\n"
                "PROTECT $NAME$\r\n"
                "ORIGIN first\r\n"
                "ORIGIN  Second   origin  \r\n"
                "RSEC1\tnot recognised\r\n"
                "RSEC2\r\n"
                "WSEC1 100% sure\r\n"
                "SSEC1 $DEFPATH$x\r\n" +
                    longFlags + "\r\n" +
                    "log $defpath$RUN.LOG\r\n"
                    "\x1a"
                    "ADDRESS after the end mark\r\n");
  e2e::RunResult result = program.Run({"IN.PKT"});
  ASSERT_EQ(result.exitCode, 0) << "exit code; error stream: " << result.standardError;
  EXPECT_EQ(e2e::DescribeDifference(kHeader + "ECHO TEST 1\r\nPROTECT TEST\r\n", program.Read("ECHOES.TXT")), "")
      << "ECHOES.TXT";
  EXPECT_EQ(e2e::DescribeDifference(
                kHeader + Block("   ORIGIN  Second   origin\r\n"
                                "   WSEC1   100% sure\r\n"
                                "   SSEC1   $DEFPATH$x\r\n"
                                "   FLAGS   " + std::string(249, 'f') + "\r\n"
                                "   ADDRESS \r\n"),
                program.Read("BOARDS.TXT")),
            "")
      << "BOARDS.TXT";
  EXPECT_TRUE(program.Exists("RUN.LOG")) << "the log lies in the program directory";
}

TEST(ControlFileRead, LfOnlyFileReadsAsTheSameFileWithCrLf) {
  e2e::ProgramDir program;
  program.Write("IN.PKT", kPacket);
  program.Write("QUORVIEL.CTL",
                "AREACONTROL ECHOES.TXT\nMESSAGEAREAS BOARDS.TXT\nECHO $NAME$ $NUMBER$\n"
                "PROTECT $NAME$\nORIGIN x\n");
  e2e::RunResult result = program.Run({"IN.PKT"});
  ASSERT_EQ(result.exitCode, 0) << "exit code; error stream: " << result.standardError;
  EXPECT_EQ(e2e::DescribeDifference(kHeader + "ECHO TEST 1\r\nPROTECT TEST\r\n",
                                    program.Read("ECHOES.TXT")),
            "")
      << "ECHOES.TXT";
  EXPECT_EQ(e2e::DescribeDifference(
                kHeader + Block("   ORIGIN  x\r\n   FLAGS   \r\n   ADDRESS \r\n"),
                program.Read("BOARDS.TXT")),
            "")
      << "BOARDS.TXT";
  EXPECT_EQ(result.standardOutput, "") << "nothing goes to the standard output";
}

TEST(ControlFileRead, EmptyJunkAndValuelessFilesAreReadWithoutAMessage) {
  std::string junk;
  uint32_t seed = 12345;
  for (int i = 0; i < 4096; ++i) {
    seed = seed * 1103515245u + 12345u;
    char c = static_cast<char>(seed >> 24);
    junk += c == '\x1a' ? '\x1b' : c;  // no Ctrl-Z, so the whole file is read
  }
  const struct {
    const char* name;
    std::string text;
  } kFiles[] = {
      {"empty", ""},
      {"junk", junk},
      {"keywords without values", "LOG\r\nLOG    \r\nAREACONTROL\r\nMESSAGEAREAS \r\n"},
  };
  for (const auto& f : kFiles) {
    e2e::ProgramDir program;
    program.Write("IN.PKT", kPacket);
    program.Write("QUORVIEL.CTL", f.text);
    e2e::RunResult result = program.Run({"IN.PKT"});
    EXPECT_EQ(result.signal, 0) << f.name << ": ended by a signal";
    EXPECT_EQ(result.exitCode, 0) << f.name << ": exit code";
    EXPECT_EQ(result.standardError, "") << f.name << ": error stream";
    EXPECT_NE(result.console.find("You like it? Yeah!"), std::string::npos) << f.name << ": status report";
    EXPECT_EQ(result.standardOutput, kHeader + kHeader + "ECHO \r\nPROTECT \r\n" +
                                         Block("   FLAGS   \r\n   ADDRESS \r\n"))
        << f.name << ": with no settings both setup files go to the standard output";
    std::map<std::string, std::string> files = program.Files();
    for (const auto& [name, bytes] : files) {
      EXPECT_TRUE(name == "IN.PKT" || name == "QUORVIEL.CTL" || name == "START.NUMBER")
          << f.name << ": unexpected file " << name << " (no log, no setup file)";
    }
  }
}

}  // namespace
