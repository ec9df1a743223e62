// Tests of the control file: the rules of one line as a table over
// ApplyControlLine, and whole files read by the real program from its
// directory, seen through the setup files and the log they lead to.
#include "text/control_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/program_dir.h"
#include "support/unit_support.h"
#include "text/file_helpers.h"

namespace {

using unit::Bounded;
using unit::Plain;

// Pairs a keyword with the member it sets, so that the tests can go over the fields in a loop. A
// field left out of this table would go unchecked by them.
const std::pair<const char*, BoundedString ControlSettingsRecord::*> kFields[] = {
    {"AREACONTROL", &ControlSettingsRecord::AREACONTROL},
    {"MESSAGEAREAS", &ControlSettingsRecord::MESSAGEAREAS},
    {"LOG", &ControlSettingsRecord::LOG},
    {"ECHO", &ControlSettingsRecord::ECHO},
    {"PROTECT", &ControlSettingsRecord::PROTECT},
    {"PATH", &ControlSettingsRecord::PATH},
    {"ORIGIN", &ControlSettingsRecord::ORIGIN},
    {"RSEC1", &ControlSettingsRecord::RSEC1},
    {"RSEC2", &ControlSettingsRecord::RSEC2},
    {"WSEC1", &ControlSettingsRecord::WSEC1},
    {"WSEC2", &ControlSettingsRecord::WSEC2},
    {"SSEC1", &ControlSettingsRecord::SSEC1},
    {"SSEC2", &ControlSettingsRecord::SSEC2},
    {"FLAGS", &ControlSettingsRecord::FLAGS},
    {"ADDRESS", &ControlSettingsRecord::ADDRESS},
};

// "<DIR>" in an expected value stands for the program directory.
std::string Expand(std::string value) {
  const std::string directory = Plain(ProgramDirectory());
  // Goes on until no mark is left, because a value may name the directory twice, as in
  // "<DIR>a/<DIR>b".
  for (size_t at; (at = value.find("<DIR>")) != std::string::npos;) value.replace(at, 5, directory);
  return value;
}

// One row of the table. The lines are applied in order to the same settings, so a row can show
// what a later line does to an earlier one.
struct LineCase {
  const char* name;
  std::vector<std::string> lines;
  std::map<std::string, std::string> fields;  // every field not named stays empty
  bool logEnabled;
};

// Names the case in test listings in place of its bytes.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

// The rows pin down how a line is split: blanks before the keyword are skipped, a blank must end
// it, and outer blanks of the value are dropped. So "  ORIGIN   My   Node  " gives "My   Node",
// while a tab before or after the keyword leaves the line unrecognised. A new row's name must be
// unique and made of letters, digits or underscores, as it becomes part of the test's name.
const LineCase kLineCases[] = {
    {"KeywordAndValue", {"ORIGIN My node"}, {{"ORIGIN", "My node"}}, false},
    {"KeywordInAnyCase", {"origin a", "AddRess b"}, {{"ORIGIN", "a"}, {"ADDRESS", "b"}}, false},
    {"ValueKeepsCaseAndInnerBlanks", {"  ORIGIN   My   Node  "}, {{"ORIGIN", "My   Node"}}, false},
    {"ValueKeepsTabsAndControls", {"FLAGS a\tb\x01\r"}, {{"FLAGS", "a\tb\x01\r"}}, false},
    {"LastLineWins", {"ORIGIN first", "ORIGIN second"}, {{"ORIGIN", "second"}}, false},
    {"CommentLine", {"% ORIGIN x", "%ORIGIN y"}, {}, false},
    {"CommentAfterBlanks", {"    % ORIGIN x"}, {}, false},
    {"PercentInsideAValue", {"ORIGIN 100% sure", "FLAGS %x"}, {{"ORIGIN", "100% sure"}, {"FLAGS", "%x"}}, false},
    {"TabAfterKeywordNotRecognised", {"ORIGIN\tx", "FLAGS\t y"}, {}, false},
    {"KeywordAloneChangesNothing", {"ORIGIN a", "ORIGIN", "ORIGIN    "}, {{"ORIGIN", "a"}}, false},
    {"EmptyAndBlankLines", {"", "     "}, {}, false},
    {"UnknownKeywords", {"COLOR red", "ORIGINS x", "ORIG x", "\xcf\x81 x"}, {}, false},
    {"LeadingTabHidesTheKeyword", {"\tORIGIN x"}, {}, false},
    {"LogReplacesDefPathInAnyCase", {"LOG $DEFPATH$RUN.LOG"}, {{"LOG", "<DIR>RUN.LOG"}}, true},
    {"LogDefPathLowerCaseTwice", {"log $defpath$a/$DefPath$b"}, {{"LOG", "<DIR>a/<DIR>b"}}, true},
    {"DefPathStaysOutsideLog", {"ORIGIN $DEFPATH$x", "AREACONTROL $defpath$E.TXT"},
     {{"ORIGIN", "$DEFPATH$x"}, {"AREACONTROL", "$defpath$E.TXT"}}, false},
    {"LogAloneDoesNotEnableLogging", {"LOG", "LOG   "}, {}, false},
    {"LogValueKeptWhenALaterLogHasNone", {"LOG /var/log/q.log", "LOG"}, {{"LOG", "/var/log/q.log"}}, true},
    {"LogReplacementCutAt255", {"LOG $DEFPATH$" + std::string(240, 'L')},
     {{"LOG", Expand("<DIR>" + std::string(240, 'L')).substr(0, 255)}}, true},
    {"EveryByteOfJunk",
     {std::string("\x00\x01\x1a\x7f\xff junk\x00", 11), std::string(255, '\xff')},
     {}, false},
};

// ApplyControlLine works on the globals ControlSettings and LogEnabled. They are cleared before a
// case so that rows do not affect one another, and again afterwards for tests that do not use this
// fixture.
class ApplyLine : public testing::TestWithParam<LineCase> {
 protected:
  void SetUp() override {
    ControlSettings = ControlSettingsRecord();
    LogEnabled = false;
  }
  void TearDown() override { SetUp(); }
};

TEST_P(ApplyLine, SetsExactlyTheExpectedFields) {
  const LineCase& c = GetParam();
  for (const std::string& line : c.lines) ApplyControlLine(Bounded(line));
  for (const auto& [keyword, field] : kFields) {
    auto expected = c.fields.find(keyword);
    // A field the row does not name is expected to be empty, so a line that also changes some
    // other field fails the case.
    std::string want = expected == c.fields.end() ? "" : Expand(expected->second);
    EXPECT_EQ(Plain(ControlSettings.*field), want) << "field " << keyword;
  }
  EXPECT_EQ(LogEnabled, c.logEnabled) << "LogEnabled";
}

INSTANTIATE_TEST_SUITE_P(ControlFile, ApplyLine, testing::ValuesIn(kLineCases),
                         [](const testing::TestParamInfo<LineCase>& info) {
                           return std::string(info.param.name);
                         });

// The value contains the keyword itself, so two keywords mixed up in the parser show at once.
// Checking starts only after the last line is applied, which also catches a line that overwrites a
// field set earlier.
TEST(ControlFile, EveryKeywordNamesItsOwnField) {
  ControlSettings = ControlSettingsRecord();
  for (const auto& [keyword, field] : kFields) {
    ApplyControlLine(Bounded(std::string(keyword) + " value of " + keyword));
  }
  for (const auto& [keyword, field] : kFields) {
    EXPECT_EQ(Plain(ControlSettings.*field), std::string("value of ") + keyword) << "field " << keyword;
  }
  ControlSettings = ControlSettingsRecord();
  // The LOG line among the keywords has a value and so switches logging on; without this reset it
  // would stay on for later tests.
  LogEnabled = false;
}

// Whole control files, read by the real program from its own directory.
// The packet holds the one area TEST, so the setup files show the settings.
const std::string kPacket = std::string("\0AREA:TEST\r", 11);
const std::string kHeader = "; Quorviel v1.00/Alpha2\r\n";

// The entry expected in the message areas file for the packet's one area. `middle` takes the lines
// that depend on the settings, with their line ends.
std::string Block(const std::string& middle) {
  return "AREABEGIN\r\n   NAME    TEST\r\n   NUMBER  1\r\n   DESC    TEST\r\n" + middle +
         "AREAEND\r\n";
}

TEST(ControlFileRead, FollowsEveryRuleOfTheFormat) {
  e2e::ProgramDir program;
  program.Write("IN.PKT", kPacket);
  // "FLAGS " takes 6 characters and the value 294. A line is cut at 255, so 249 f's are expected
  // below.
  const std::string longFlags = "FLAGS " + std::string(294, 'f');  // 300 characters
  // Rules are mixed on purpose: comments, mixed case, a repeated keyword, a tab after one, a
  // keyword without a value. The end mark stands in a literal of its own because the A and D's of
  // ADDRESS are hex digits and would be taken into the escape.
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
  // Stops here on failure, as the output files say little after a run that went wrong.
  ASSERT_EQ(result.exitCode, 0) << "exit code; error stream: " << result.standardError;
  // $NAME$ and $NUMBER$ in the two templates become the area's name and its number 1.
  EXPECT_EQ(e2e::DescribeDifference(kHeader + "ECHO TEST 1\r\nPROTECT TEST\r\n", program.Read("ECHOES.TXT")), "")
      << "ECHOES.TXT";
  // The second ORIGIN wins and keeps its three inner blanks. Unset security settings leave no
  // line, while FLAGS and ADDRESS appear even when empty; ADDRESS is empty here because its line
  // lies behind the end mark. $DEFPATH$ stays as written, since only LOG replaces it.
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
  // A fixed seed gives the same junk in each run, so a failure can be repeated. The arithmetic is
  // unsigned and wraps by definition, and the top byte is used because the low bits of such a
  // generator repeat after short cycles.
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
    // A new directory for each file keeps the output of one run from being taken for that of the
    // next.
    e2e::ProgramDir program;
    program.Write("IN.PKT", kPacket);
    program.Write("QUORVIEL.CTL", f.text);
    e2e::RunResult result = program.Run({"IN.PKT"});
    EXPECT_EQ(result.signal, 0) << f.name << ": ended by a signal";
    EXPECT_EQ(result.exitCode, 0) << f.name << ": exit code";
    EXPECT_EQ(result.standardError, "") << f.name << ": error stream";
    EXPECT_NE(result.console.find("You like it? Yeah!"), std::string::npos) << f.name << ": status report";
    // The header appears twice because the two setup files follow each other in one stream. ECHO
    // and PROTECT have empty templates, so only the keywords and a blank remain.
    EXPECT_EQ(result.standardOutput, kHeader + kHeader + "ECHO \r\nPROTECT \r\n" +
                                         Block("   FLAGS   \r\n   ADDRESS \r\n"))
        << f.name << ": with no settings both setup files go to the standard output";
    std::map<std::string, std::string> files = program.Files();
    for (const auto& [name, bytes] : files) {
      // Files() leaves out the program itself but lists directories with a trailing '/', so a
      // stray directory fails here as well.
      EXPECT_TRUE(name == "IN.PKT" || name == "QUORVIEL.CTL" || name == "START.NUMBER")
          << f.name << ": unexpected file " << name << " (no log, no setup file)";
    }
  }
}

}  // namespace
