// Whole control files, read by the real program from its own directory and
// seen through the setup files, the log and the streams they lead to.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/program_dir.h"

namespace {

// The packet holds the one area TEST, so the setup files show the settings.
const std::string kPacket = std::string("\0AREA:TEST\r", 11);
// Expected once at the head of each setup output, so it appears twice in a row when both outputs
// share the standard output.
const std::string kHeader = "; Quorviel v1.00/Alpha2\r\n";

// Builds the expected MESSAGEAREAS entry for the packet's only area. `middle` holds the setting
// lines between DESC and AREAEND, and each of them must bring its own CR LF.
std::string Block(const std::string& middle) {
  return "AREABEGIN\r\n   NAME    TEST\r\n   NUMBER  1\r\n   DESC    TEST\r\n" + middle +
         "AREAEND\r\n";
}

// One control file mixes the rules, and the two setup files show the outcome. The second ORIGIN
// replaces the first and loses its trailing blanks but keeps the inner ones. RSEC1 is dropped
// because a tab follows it, and RSEC2 because it has no value. ADDRESS stays empty because its
// line lies after the \x1a that ends the file.
TEST(ControlFileRead, FollowsEveryRuleOfTheFormat) {
  e2e::ProgramDir program;
  program.Write("IN.PKT", kPacket);
  // A line counts up to 255 characters: the 6 of "FLAGS " leave room for 249 of the 294 letters,
  // the number expected in BOARDS.TXT.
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
  // $NAME$ and $NUMBER$ are filled in from the packet's area, giving TEST and 1; the AREACONTROL
  // keyword was written in lower case and still counts.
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
  // $defpath$ is filled in for the LOG name even in lower case, whereas the SSEC1 value above
  // keeps its $DEFPATH$ as plain text.
  EXPECT_TRUE(program.Exists("RUN.LOG")) << "the log lies in the program directory";
}

// Only the line ends of the input differ here: the output must still use CR LF. With FLAGS and
// ADDRESS not given, the block still has their lines with nothing after the blanks, while unset
// keywords such as WSEC1 have no line at all.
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

// Splits `text` into its CR LF lines.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    // Text after the last CR LF counts as a line too; `at` then becomes size + 2, which ends the
    // loop. Empty text gives no lines.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Follows the control file's path directly, hence the leading colon, and has no CR LF, so it can
// be compared with a line from LinesOf as well as used as a warning.
const std::string kToStandardOutput =
    ": AREACONTROL and MESSAGEAREAS are not set; their entries go to the standard output";

TEST(ControlFileRead, EmptyJunkAndValuelessFilesLeaveEverySettingEmpty) {
  std::string junk;
  // A fixed seed makes the junk the same in each run, so a failure can be repeated. The unsigned
  // arithmetic wraps by definition, and the top byte is taken because the low bits of such a
  // generator repeat after short periods.
  uint32_t seed = 12345;
  for (int i = 0; i < 4096; ++i) {
    seed = seed * 1103515245u + 12345u;
    char c = static_cast<char>(seed >> 24);
    junk += c == '\x1a' ? '\x1b' : c;  // no Ctrl-Z, so the whole file is read
  }
  const struct {
    const char* name;
    std::string text;
    bool ignoredLines;  // whether lines are told as ignored before the last line
  } kFiles[] = {
      {"empty", "", false},
      {"junk", junk, true},
      {"keywords without values", "LOG\r\nLOG    \r\nAREACONTROL\r\nMESSAGEAREAS \r\n", false},
  };
  for (const auto& f : kFiles) {
    e2e::ProgramDir program;
    program.Write("IN.PKT", kPacket);
    program.Write("QUORVIEL.CTL", f.text);
    e2e::RunResult result = program.Run({"IN.PKT"});
    // Checked apart from the exit code, so that a crash on the junk is told from an ordinary error
    // exit.
    EXPECT_EQ(result.signal, 0) << f.name << ": ended by a signal";
    EXPECT_EQ(result.exitCode, 0) << f.name << ": exit code";
    std::vector<std::string> lines = LinesOf(result.standardError);
    // Has to stop the test when it fails, because back() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty()) << f.name << ": the error stream tells where the entries went";
    EXPECT_EQ(lines.back(), "quorviel: " + program.PathOf("QUORVIEL.CTL") + kToStandardOutput) << f.name;
    // The notice about the standard output is the last line in all three cases; only the junk may
    // have lines before it, and it must have at least one.
    EXPECT_EQ(lines.size() > 1, f.ignoredLines) << f.name << ": " << result.standardError;
    for (const std::string& line : lines) {
      // rfind with position 0 looks at the start of the line only, so this is a "begins with"
      // test.
      EXPECT_EQ(line.rfind("quorviel: " + program.PathOf("QUORVIEL.CTL"), 0), 0u) << f.name << ": " << line;
      // The cast keeps bytes from 0x80 up from counting as negative and failing. LinesOf has
      // removed the CR LF pairs, so a lone CR or LF left inside a line fails here as well.
      for (char c : line) EXPECT_GE(static_cast<unsigned char>(c), 32) << f.name << ": a control byte shown raw";
    }
    EXPECT_NE(result.console.find("You like it? Yeah!"), std::string::npos) << f.name << ": status report";
    // The whole stream is compared, so neither the status report nor a warning may slip into it.
    // Both headers come first, then the area-control entry, then the block.
    EXPECT_EQ(result.standardOutput, kHeader + kHeader + "ECHO \r\nPROTECT \r\n" +
                                         Block("   FLAGS   \r\n   ADDRESS \r\n"))
        << f.name << ": with no settings both setup files go to the standard output";
    // START.NUMBER is allowed because these runs complete and use a number; a leftover work file
    // would be reported as unexpected.
    std::map<std::string, std::string> files = program.Files();
    for (const auto& [name, bytes] : files) {
      EXPECT_TRUE(name == "IN.PKT" || name == "QUORVIEL.CTL" || name == "START.NUMBER")
          << f.name << ": unexpected file " << name << " (no log, no setup file)";
    }
  }
}

// The control files a new sysop writes: each line the program ignores, or
// whose value it drops, is told as "quorviel: PATH:LINE: ..." on the
// standard error stream and in the log, and a run that would send entries
// to the standard output says so. Nothing else about the run changes.
struct WarningCase {
  // Also becomes the test's name in GoogleTest, so it must be unique and made of letters, digits
  // or underscores.
  const char* name;
  std::string control;                // after the LOG line, which is line 1
  std::vector<std::string> warnings;  // after "quorviel: " and the control file's path
  std::string echoes;                 // ECHOES.TXT afterwards; empty: not written
  // The expected beginning of the standard output; empty means that nothing at all may appear
  // there.
  std::string standardOutput;
};

// GoogleTest finds this by the argument's namespace and prints the name instead of the bytes of
// the struct, so it must stay in the namespace of WarningCase.
void PrintTo(const WarningCase& c, std::ostream* out) { *out << c.name; }

const std::string kLog = "LOG $DEFPATH$RUN.LOG\r\n";
const std::string kSetup = "AREACONTROL ECHOES.TXT\r\nMESSAGEAREAS BOARDS.TXT\r\n";
// The control files that lead here give no PROTECT value, yet the entry still has its PROTECT
// line, with a blank at the end.
const std::string kEchoes = kHeader + "ECHO TEST\r\nPROTECT \r\n";

// Must stay below the strings it is built from, since these are initialised in the order they are
// defined. Within a case, warnings about lines come first and the notice about the standard output
// last. A repeated keyword names the line just before it in the chain, so three ECHO lines give 5
// before 4 and 6 before 5. Control bytes are shown as a caret and the byte with bit 0x40 flipped:
// 0x01 gives ^A, 0x1b gives ^[ and 0x7f gives ^?.
const WarningCase kWarningCases[] = {
    {"TypoInAKeyword", "AREACONTOL ECHOES.TXT\r\nMESSAGEAREAS BOARDS.TXT\r\nECHO TEST\r\n",
     {":2: AREACONTOL is not a keyword; the line is ignored",
      ": AREACONTROL is not set; its entries go to the standard output"},
     "", kHeader + "ECHO TEST\r\nPROTECT \r\n"},
    {"TabBetweenKeywordAndValue", "AREACONTROL\tECHOES.TXT\r\nMESSAGEAREAS BOARDS.TXT\r\nECHO TEST\r\n",
     {":2: AREACONTROL is joined to its value by a tab; the line is ignored (put a blank after the "
      "keyword)",
      ": AREACONTROL is not set; its entries go to the standard output"},
     "", kHeader + "ECHO TEST\r\nPROTECT \r\n"},
    {"KeywordGivenTwice", kSetup + "ECHO first\r\n% a comment\r\n\r\necho TEST\r\n",
     {":7: ECHO is given again (before on line 4); the value of line 7 counts"}, kEchoes, ""},
    {"KeywordGivenThreeTimes", kSetup + "ECHO a\r\nECHO b\r\nECHO TEST\r\n",
     {":5: ECHO is given again (before on line 4); the value of line 5 counts",
      ":6: ECHO is given again (before on line 5); the value of line 6 counts"},
     kEchoes, ""},
    {"SetupFilesMissing", "ECHO TEST\r\n", {kToStandardOutput},
     "", kHeader + kHeader + "ECHO TEST\r\nPROTECT \r\n"},
    {"SetupFilesEmpty", "AREACONTROL\r\nMESSAGEAREAS   \r\nECHO TEST\r\n", {kToStandardOutput},
     "", kHeader + kHeader + "ECHO TEST\r\nPROTECT \r\n"},
    {"MessageAreasMissing", "AREACONTROL ECHOES.TXT\r\nECHO TEST\r\n",
     {": MESSAGEAREAS is not set; its entries go to the standard output"}, kEchoes, kHeader},
    {"LineFeedLinesCountedAsAnEditorDoes", "\nAREACONTROL ECHOES.TXT\nMESSAGEAREAS BOARDS.TXT\nECHO TEST\nFLAG Z\n",
     {":6: FLAG is not a keyword; the line is ignored"}, kEchoes, ""},
    {"ControlBytesOfAWordShown", kSetup + "ECHO TEST\r\n\x01\x7fJUNK\x1b[2J here\r\n",
     {":5: ^A^?JUNK^[[2J is not a keyword; the line is ignored"}, kEchoes, ""},
    {"CommentsBlankLinesAndValuelessKeywordsAreQuiet",
     kSetup + "% ORIGIN\r\n   % x\r\n\r\n     \r\nORIGIN\r\nECHO TEST\r\n", {}, kEchoes, ""},
};

class ControlFileWarning : public testing::TestWithParam<WarningCase> {};

// Each warning is expected twice: exactly as given on the error stream, and with a time in front
// in the log. A case with no warnings thereby checks that the error stream is empty and that the
// log opens with its Processing line.
TEST_P(ControlFileWarning, IsToldOnTheErrorStreamAndInTheLog) {
  const WarningCase& c = GetParam();
  e2e::ProgramDir program;
  program.Write("IN.PKT", kPacket);
  program.Write("QUORVIEL.CTL", kLog + c.control);
  e2e::RunResult result = program.Run({"IN.PKT"});
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  std::string expected;
  std::string logged;
  for (const std::string& w : c.warnings) {
    expected += "quorviel: " + program.PathOf("QUORVIEL.CTL") + w + "\r\n";
    logged += "HH:MM:SS.hh quorviel: " + program.PathOf("QUORVIEL.CTL") + w + "\r\n";
  }
  EXPECT_EQ(e2e::DescribeDifference(expected, result.standardError), "") << "standard error";
  std::string log = program.Read("RUN.LOG");
  // The 37 is the length of "HH:MM:SS.hh Processing file: IN.PKT" with its CR LF: 11 for the time,
  // 24 for the rest and 2 for the line end. Change it together with that text.
  EXPECT_EQ(e2e::DescribePatternDifference(logged + "HH:MM:SS.hh Processing file: IN.PKT\r\n",
                                           log.substr(0, logged.size() + 37)),
            "")
      << "the log begins with the same lines";
  // An empty `echoes` demands that the file is missing, not merely empty.
  EXPECT_EQ(program.Exists("ECHOES.TXT"), !c.echoes.empty());
  if (!c.echoes.empty()) {
    EXPECT_EQ(e2e::DescribeDifference(c.echoes, program.Read("ECHOES.TXT")), "");
  }
  if (!c.standardOutput.empty()) {
    // Only the beginning is compared, because message-area blocks may follow the text a case
    // gives.
    EXPECT_EQ(result.standardOutput.substr(0, c.standardOutput.size()), c.standardOutput)
        << "the entries still go to the standard output";
  } else {
    EXPECT_EQ(result.standardOutput, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ControlFileWarning, testing::ValuesIn(kWarningCases),
                         [](const testing::TestParamInfo<WarningCase>& info) {
                           return std::string(info.param.name);
                         });

// A UTF-8 byte-order mark, which Windows Notepad writes, is skipped: the
// first keyword is read and nothing is told.
TEST(ControlFileRead, ByteOrderMarkIsSkipped) {
  for (const std::string& ends : {std::string("\r\n"), std::string("\n")}) {
    e2e::ProgramDir program;
    program.Write("IN.PKT", kPacket);
    // The literal is split after the mark because a hex escape takes in every hex digit that
    // follows, and the A of AREACONTROL is one.
    program.Write("QUORVIEL.CTL", "\xEF\xBB\xBF" "AREACONTROL ECHOES.TXT" + ends + "MESSAGEAREAS BOARDS.TXT" +
                                      ends + "ECHO TEST" + ends);
    e2e::RunResult result = program.Run({"IN.PKT"});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    // A mark taken as part of the first word would make it an unknown keyword and show up here as
    // a warning.
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(e2e::DescribeDifference(kEchoes, program.Read("ECHOES.TXT")), "");
    EXPECT_EQ(result.standardOutput, "");
  }
}

// $DEFPATH$ stands for the node directory in the three file names, so that
// a node directory is whole by itself whatever directory a run starts in.
TEST(ControlFileRead, DefPathPutsTheSetupFilesInTheNodeDirectory) {
  e2e::ProgramDir program;
  unit::TempDir elsewhere;
  program.Write("IN.PKT", kPacket);
  program.Write("QUORVIEL.CTL",
                "AREACONTROL $DEFPATH$ECHOES.TXT\r\nmessageareas $defpath$BOARDS.TXT\r\nECHO TEST\r\n" + kLog);
  e2e::RunOptions options;
  // Starting the run elsewhere is what separates the two directories: a name without $DEFPATH$
  // would land in `elsewhere`.
  options.workingDirectory = elsewhere.path();
  // The packet needs its full path, since a bare IN.PKT would be looked for in the working
  // directory.
  e2e::RunResult result = program.Run({program.PathOf("IN.PKT")}, options);
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(e2e::DescribeDifference(kEchoes, program.Read("ECHOES.TXT")), "");
  EXPECT_TRUE(program.Exists("BOARDS.TXT"));
  EXPECT_NE(program.Read("RUN.LOG").find(" Processing     : " + program.PathOf("BOARDS.TXT") + "\r\n"),
            std::string::npos);
  EXPECT_FALSE(elsewhere.Exists("ECHOES.TXT")) << "nothing in the working directory";
}

// A file name that 255 characters would cut could name another file: the
// run stops with run-time error 36 before anything is written, the log and
// the list included, and says which name and why.
TEST(ControlFileRead, FileNameCutAt255StopsTheRunBeforeAnythingIsWritten) {
  enum Which { kAreaControlLine, kMessageAreasDefPath, kLogDefPath };
  for (Which which : {kAreaControlLine, kMessageAreasDefPath, kLogDefPath}) {
    e2e::ProgramDir program;
    const std::string node = program.path();
    // One character more than $DEFPATH$ leaves room for within 255.
    const std::string over(255 - node.size() + 1, 'x');
    std::string control = "ORIGINN x\r\n";
    std::string keyword, name, line;
    if (which == kAreaControlLine) {
      keyword = "AREACONTROL", line = "2";
      // The value alone is under 255 characters, but with the 12 of the keyword and its blank the
      // line has 262. This case is therefore about the cut of the line, which leaves 243 letters.
      control += "AREACONTROL " + std::string(250, 'a') + "\r\nMESSAGEAREAS B\r\n";
      name = std::string(255 - 12, 'a');  // the line is cut at 255, its value with it
    } else if (which == kMessageAreasDefPath) {
      keyword = "MESSAGEAREAS", line = "3";
      // The line has 13 + 9 characters before `over`, so it fits in 255 when the node path has at
      // least 23; the name gets too long only once $DEFPATH$ is filled in. With a node path of 40,
      // `over` has 216 letters and the full name 256.
      control += "AREACONTROL E\r\nMESSAGEAREAS $DEFPATH$" + over + "\r\n";
      name = (node + over).substr(0, 255);
    } else {
      keyword = "LOG", line = "4";
      control += "AREACONTROL E\r\nMESSAGEAREAS B\r\nLOG $DEFPATH$" + over + "\r\n";
      name = (node + over).substr(0, 255);
    }
    program.Write("IN.PKT", kPacket);
    program.Write("QUORVIEL.CTL", control);
    e2e::RunResult result = program.Run({"IN.PKT"});
    EXPECT_EQ(result.exitCode, 36) << keyword;
    // The order matters as well: the warning, the run-time error, then the line that explains it
    // with the name as cut.
    EXPECT_EQ(e2e::DescribePatternDifference(
                  "quorviel: " + program.PathOf("QUORVIEL.CTL") +
                      ":1: ORIGINN is not a keyword; the line is ignored\r\n"
                      "Runtime error 36 at XXXXXXXX.\r\n"
                      "quorviel: " + name + ": " + keyword + " on line " + line + " of " +
                      program.PathOf("QUORVIEL.CTL") +
                      ": longer than 255 characters (with $DEFPATH$ filled in), so it would name "
                      "another file\r\n",
                  result.standardError),
              "")
        << keyword << ": the warnings on the error stream only, then the stop naming the cut name";
    EXPECT_EQ(result.standardOutput, "") << keyword;
    // START.NUMBER is not allowed here, unlike after a completed run, because the stop comes
    // before any number is saved.
    std::map<std::string, std::string> files = program.Files();
    for (const auto& [file, bytes] : files) {
      EXPECT_TRUE(file == "IN.PKT" || file == "QUORVIEL.CTL") << keyword << ": unexpected file " << file;
    }
  }
}

}  // namespace
