// Whole control files, read by the real program from its own directory and
// seen through the setup files, the log and the streams they lead to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/packets.h"
#include "support/program_dir.h"

namespace {

// The packet holds the one area TEST, so the setup files show the settings.
const std::string kPacket = packets::PacketOfTags({"TEST"});
const std::string kHeader = "; Quorviel v1.00/Alpha2\r\n";
// What the console shows first, also when mistakes in the control file stop the run; the mistake
// tests compare it byte for byte.
const std::string kBanner = "Quorviel v1.00/Alpha2\r\nCompiled at 10 Jul 1997 on 20:59:42.78\r\n\r\n";

// The entry the run writes for the area TEST, with `middle` holding the lines that depend on the
// settings. The number is 1 because the tests that use this give the node no START.NUMBER.
std::string Block(const std::string& middle) {
  return "AREABEGIN\r\n   NAME    TEST\r\n   NUMBER  1\r\n   DESC    TEST\r\n" + middle +
         "AREAEND\r\n";
}

// One control file holds a line for each rule, and the two setup files show how the lines were
// read. A failure therefore shows as a difference in the line of the rule that broke.
TEST(ControlFileRead, FollowsEveryRuleOfTheFormat) {
  e2e::ProgramDir program;
  program.Write("IN.PKT", kPacket);
  // The run keeps 255 characters of a line: 6 of them are the keyword and its blank, so 249 of the
  // 294 f's reach the setup file.
  const std::string longFlags = "FLAGS " + std::string(294, 'f');  // 300 characters
  // Keywords are written in several cases on purpose. The Ctrl-Z is a literal of its own because
  // the A and the D's of ADDRESS are hexadecimal digits, which the escape would otherwise take in.
  program.Write("QUORVIEL.CTL",
                "% The node's control file\r\n"
                "   % ORIGIN from an indented comment\r\n"
                "areacontrol ECHOES.TXT\r\n"
                "MessageAreas BOARDS.TXT\r"  // a CR alone ends a line too
                "ECHO $NAME$ $NUMBER$\r\n"
                "PROTECT $NAME$\r\n"
                "ORIGIN first\r\n"
                "ORIGIN  Second   origin  \r\n"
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
  // The second ORIGIN wins, trimmed at both ends but with its inner blanks kept. RSEC2 has no
  // value and gets no line, while FLAGS and ADDRESS get theirs even when empty. ADDRESS is empty
  // because its line stands behind the Ctrl-Z. $DEFPATH$ stays as typed in SSEC1, which is not a
  // file name.
  EXPECT_EQ(e2e::DescribeDifference(
                kHeader + Block("   ORIGIN  Second   origin\r\n"
                                "   WSEC1   100% sure\r\n"
                                "   SSEC1   $DEFPATH$x\r\n"
                                "   FLAGS   " + std::string(249, 'f') + "\r\n"
                                "   ADDRESS \r\n"),
                program.Read("BOARDS.TXT")),
            "")
      << "BOARDS.TXT";
  // Shows that both the keyword and $DEFPATH$ are taken in lower case.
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
  // ORIGIN is the last line of the control file, so its value shows that the file was read to its
  // end with bare line feeds.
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
    // A last piece without a line end still counts as a line. Stepping 2 past the end then ends
    // the loop, since `at` is larger than the size. A text that ends in CR LF gives no empty line
    // after it.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// There is no line number after the path, because the message is about lines that are absent.
const std::string kToStandardOutput =
    ": AREACONTROL and MESSAGEAREAS are not set; their entries go to the standard output";

TEST(ControlFileRead, EmptyJunkAndValuelessFilesLeaveEverySettingEmpty) {
  std::string junk;
  // A fixed seed makes the junk the same in each run, so a failure can be repeated. The products
  // wrap modulo 2^32, as unsigned arithmetic does.
  uint32_t seed = 12345;
  for (int i = 0; i < 4096; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Takes the top byte, because the low bits of such a generator repeat after short periods.
    char c = static_cast<char>(seed >> 24);
    junk += c == '\x1a' ? '\x1b' : c;  // no Ctrl-Z, so the whole file is read
  }
  // A keyword without a value is no mistake, and LOG given twice without one draws no warning
  // either: that file must leave a single line on the error stream.
  const struct {
    const char* name;
    std::string text;
    bool mistakes;  // whether the file's lines are mistakes, which stop the run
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
    // Checked apart from the exit code, so that a crash on junk is reported as a crash.
    EXPECT_EQ(result.signal, 0) << f.name << ": ended by a signal";
    EXPECT_EQ(result.exitCode, f.mistakes ? 1 : 0) << f.name << ": exit code";
    std::vector<std::string> lines = LinesOf(result.standardError);
    // Has to be an ASSERT, since back() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty()) << f.name << ": the error stream tells where the entries went";
    EXPECT_EQ(lines.back(), "quorviel: " + program.PathOf("QUORVIEL.CTL") + kToStandardOutput) << f.name;
    // The junk draws its mistakes before the closing line about the standard output; the other two
    // files draw that closing line alone.
    EXPECT_EQ(lines.size() > 1, f.mistakes) << f.name << ": " << result.standardError;
    for (const std::string& line : lines) {
      EXPECT_EQ(line.rfind("quorviel: " + program.PathOf("QUORVIEL.CTL"), 0), 0u) << f.name << ": " << line;
      // The bytes of a bad line are quoted in the message, so a raw control byte from the junk
      // could reach the terminal. They must come out in a printable form.
      for (char c : line) EXPECT_GE(static_cast<unsigned char>(c), 32) << f.name << ": a control byte shown raw";
    }
    // This text belongs to the report at the end of a run, so it tells whether the run went
    // through or stopped at the mistakes.
    EXPECT_EQ(result.console.find("You like it? Yeah!") != std::string::npos, !f.mistakes)
        << f.name << ": status report";
    // The header comes twice because each of the two setup files begins with its own, and both go
    // to the same stream. With empty templates the ECHO and PROTECT lines consist of the keyword
    // and a blank.
    EXPECT_EQ(result.standardOutput, f.mistakes ? std::string()
                                                : kHeader + kHeader + "ECHO \r\nPROTECT \r\n" +
                                                      Block("   FLAGS   \r\n   ADDRESS \r\n"))
        << f.name << ": with no settings both setup files go to the standard output";
    std::map<std::string, std::string> files = program.Files();
    for (const auto& [name, bytes] : files) {
      // The counter is the one file a run may add here, and a run stopped by mistakes may not add
      // even that.
      EXPECT_TRUE(name == "IN.PKT" || name == "QUORVIEL.CTL" || (name == "START.NUMBER" && !f.mistakes))
          << f.name << ": unexpected file " << name << " (no log, no setup file)";
    }
  }
}

// The control files a new sysop writes: each line the program ignores, or
// whose value it drops, is told as "quorviel: PATH:LINE: ..." on the
// standard error stream and in the log, and a run that would send entries
// to the standard output says so. Nothing else about the run changes.
struct WarningCase {
  const char* name;
  std::string control;                // after the LOG line, which is line 1
  std::vector<std::string> warnings;  // after "quorviel: " and the control file's path
  std::string echoes;                 // ECHOES.TXT afterwards; empty: not written
  // Compared as the beginning of the stream, since the area's block may follow; when empty, the
  // stream must be empty too.
  std::string standardOutput;
};

// GoogleTest finds this by its name and prints the case's name in a failure, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const WarningCase& c, std::ostream* out) { *out << c.name; }

const std::string kLog = "LOG $DEFPATH$RUN.LOG\r\n";
const std::string kSetup =
    "AREACONTROL ECHOES.TXT\r\nMESSAGEAREAS BOARDS.TXT\r\nPROTECT $NAME$\r\n";
const std::string kEchoes = kHeader + "ECHO TEST\r\nPROTECT TEST\r\n";

const WarningCase kWarningCases[] = {
    {"KeywordGivenTwice", kSetup + "ECHO first\r\n% a comment\r\n\r\necho TEST\r\n",
     {":8: ECHO is given again (before on line 5); the value of line 8 counts"}, kEchoes, ""},
    {"KeywordGivenThreeTimes", kSetup + "ECHO a\r\nECHO b\r\nECHO TEST\r\n",
     {":6: ECHO is given again (before on line 5); the value of line 6 counts",
      ":7: ECHO is given again (before on line 6); the value of line 7 counts"},
     kEchoes, ""},
    {"SetupFilesMissing", "ECHO TEST\r\n", {kToStandardOutput},
     "", kHeader + kHeader + "ECHO TEST\r\nPROTECT \r\n"},
    {"SetupFilesEmpty", "AREACONTROL\r\nMESSAGEAREAS   \r\nECHO TEST\r\n", {kToStandardOutput},
     "", kHeader + kHeader + "ECHO TEST\r\nPROTECT \r\n"},
    {"MessageAreasMissing", "AREACONTROL ECHOES.TXT\r\nECHO TEST\r\nPROTECT $NAME$\r\n",
     {": MESSAGEAREAS is not set; its entries go to the standard output"}, kEchoes, kHeader},
    {"LineFeedLinesCountedAsAnEditorDoes",
     "\nAREACONTROL ECHOES.TXT\nMESSAGEAREAS BOARDS.TXT\nPROTECT $NAME$\nECHO TEST\nFLAGS Y\nFLAGS Z\n",
     {":8: FLAGS is given again (before on line 7); the value of line 8 counts"}, kEchoes, ""},
    {"ControlBytesOfAValueKept", kSetup + "ECHO TEST\r\nORIGIN \x01\x7fJUNK\x1b[2J here\r\nORIGIN x\r\n",
     {":7: ORIGIN is given again (before on line 6); the value of line 7 counts"}, kEchoes, ""},
    {"CommentsBlankLinesAndValuelessKeywordsAreQuiet",
     kSetup + "% ORIGIN\r\n   % x\r\n\r\n     \r\nORIGIN\r\nECHO TEST\r\n", {}, kEchoes, ""},
    {"KnownAreasSkipInAnyCase", kSetup + "ECHO TEST\r\nKnownAreas sKiP\r\n", {}, kEchoes, ""},
};

class ControlFileWarning : public testing::TestWithParam<WarningCase> {};

// A warning does not stop the run: the exit code stays 0 and the setup files come out as usual.
// The same lines are expected on both channels, and in the log a time stands before each.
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
  // 37 is the length of the line about IN.PKT: 11 for the time, 1 blank, 17 for the words up to
  // the name, 6 for the name and 2 for the line end. Comparing that line as well proves that the
  // warnings come before the first packet and that nothing stands between.
  EXPECT_EQ(e2e::DescribePatternDifference(logged + "HH:MM:SS.hh Processing file: IN.PKT\r\n",
                                           log.substr(0, logged.size() + 37)),
            "")
      << "the log begins with the same lines";
  // Checks both ways: the file must be there when a text is given for it and must be absent when
  // none is.
  EXPECT_EQ(program.Exists("ECHOES.TXT"), !c.echoes.empty());
  if (!c.echoes.empty()) {
    EXPECT_EQ(e2e::DescribeDifference(c.echoes, program.Read("ECHOES.TXT")), "");
  }
  if (!c.standardOutput.empty()) {
    EXPECT_EQ(result.standardOutput.substr(0, c.standardOutput.size()), c.standardOutput)
        << "the entries still go to the standard output";
  } else {
    EXPECT_EQ(result.standardOutput, "");
  }
}

// The case's name becomes part of the test's name, so it must be unique here and hold nothing but
// letters, digits and underscores.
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
    // The mark is a literal of its own because the A that follows is a hexadecimal digit and would
    // be read as part of the last escape.
    program.Write("QUORVIEL.CTL", "\xEF\xBB\xBF" "AREACONTROL ECHOES.TXT" + ends + "MESSAGEAREAS BOARDS.TXT" +
                                      ends + "ECHO TEST" + ends + "PROTECT $NAME$" + ends);
    e2e::RunResult result = program.Run({"IN.PKT"});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    // If the mark were taken as part of the first word, AREACONTROL would be told as an unknown
    // keyword and the run would stop.
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(e2e::DescribeDifference(kEchoes, program.Read("ECHOES.TXT")), "");
    EXPECT_EQ(result.standardOutput, "");
  }
}

// $DEFPATH$ stands for the node directory in the three file names, so that
// a node directory is whole by itself whatever directory a run starts in.
TEST(ControlFileRead, DefPathPutsTheSetupFilesInTheNodeDirectory) {
  // The run starts in another directory, so a name that were not filled in would put its file
  // there, where the last check looks.
  e2e::ProgramDir program;
  unit::TempDir elsewhere;
  program.Write("IN.PKT", kPacket);
  program.Write("QUORVIEL.CTL",
                "AREACONTROL $DEFPATH$ECHOES.TXT\r\nmessageareas $defpath$BOARDS.TXT\r\nECHO TEST\r\n"
                "PROTECT $NAME$\r\n" + kLog);
  e2e::RunOptions options;
  options.workingDirectory = elsewhere.path();
  // The packet is given by its full path, because a bare name would be looked up in the other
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
    // ORIGIN given twice draws a warning, which shows that warnings still reach the error stream
    // before the stop. It also fixes the numbers of the lines that follow: AREACONTROL is 3,
    // MESSAGEAREAS 4 and LOG 5.
    std::string control = "ORIGIN x\r\nORIGIN y\r\n";
    std::string keyword, name, line;
    if (which == kAreaControlLine) {
      keyword = "AREACONTROL", line = "3";
      // 12 characters of keyword and blank and 250 of name make 262, so the cut at 255 leaves 243
      // a's. Here the line itself is too long, without any $DEFPATH$.
      control += "AREACONTROL " + std::string(250, 'a') + "\r\nMESSAGEAREAS B\r\n";
      name = std::string(255 - 12, 'a');  // the line is cut at 255, its value with it
    } else if (which == kMessageAreasDefPath) {
      keyword = "MESSAGEAREAS", line = "4";
      control += "AREACONTROL E\r\nMESSAGEAREAS $DEFPATH$" + over + "\r\n";
      name = (node + over).substr(0, 255);
    } else {
      keyword = "LOG", line = "5";
      control += "AREACONTROL E\r\nMESSAGEAREAS B\r\nLOG $DEFPATH$" + over + "\r\n";
      name = (node + over).substr(0, 255);
    }
    // Both templates are given because AREACONTROL without them is a mistake of its own, which
    // would stop a run with exit code 1.
    control += "ECHO e\r\nPROTECT p\r\n";
    program.Write("IN.PKT", kPacket);
    program.Write("QUORVIEL.CTL", control);
    e2e::RunResult result = program.Run({"IN.PKT"});
    EXPECT_EQ(result.exitCode, 36) << keyword;
    // The X's stand for the address in the message, which the pattern leaves open. The name is
    // shown as it was cut, followed by the keyword and the line it came from.
    EXPECT_EQ(e2e::DescribePatternDifference(
                  "quorviel: " + program.PathOf("QUORVIEL.CTL") +
                      ":2: ORIGIN is given again (before on line 1); the value of line 2 counts\r\n"
                      "Runtime error 36 at XXXXXXXX.\r\n"
                      "quorviel: " + name + ": " + keyword + " on line " + line + " of " +
                      program.PathOf("QUORVIEL.CTL") +
                      ": longer than 255 characters (with $DEFPATH$ filled in), so it would name "
                      "another file\r\n",
                  result.standardError),
              "")
        << keyword << ": the warnings on the error stream only, then the stop naming the cut name";
    EXPECT_EQ(result.standardOutput, "") << keyword;
    std::map<std::string, std::string> files = program.Files();
    for (const auto& [file, bytes] : files) {
      // The list, the log, the counter and the setup files would each fail this check.
      EXPECT_TRUE(file == "IN.PKT" || file == "QUORVIEL.CTL") << keyword << ": unexpected file " << file;
    }
  }
}

// A mistake in the control file stops the run before any other file is
// read or written: exit 1, every mistake told as "quorviel: PATH:LINE: ..."
// on the standard error stream and on the console, and every file of the
// node byte for byte as it was, no file added (no list, no log line, no
// setup file).
struct MistakeCase {
  const char* name;
  std::string control;
  std::vector<std::string> lines;  // after "quorviel: " and the control file's path
  const char* link = nullptr;      // a symbolic link LINK.TXT to this node file, made first
};

void PrintTo(const MistakeCase& c, std::ostream* out) { *out << c.name; }

// UTF-16 (little-endian, with its byte-order mark) of an ASCII text.
std::string Utf16(const std::string& text) {
  // The mark and each character go low byte first, so every other byte of the text is a NUL.
  std::string wide = "\xFF\xFE";
  for (char c : text) wide += std::string(1, c) + '\0';
  return wide;
}

std::string Utf32BigEndian(const std::string& text) {
  // The length is given because the mark begins with NUL bytes; without it the string would end
  // before its first byte.
  std::string wide("\0\0\xFE\xFF", 4);
  for (char c : text) wide += std::string(3, '\0') + c;
  return wide;
}

const std::string kTemplates = "ECHO $NAME$\r\nPROTECT $NAME$\r\n";
const std::string kSound = kSetup + "ECHO $NAME$\r\n";  // lines 1 to 4

// The strings with a NUL in them carry their lengths, 18 and 14, which must change together with
// the text or it is cut short or read past its end. Control bytes of a bad keyword are expected in
// caret form, as ^A and ^[. The file-name cases show that names are compared by the file they lead
// to: another case, a detour through a directory or a link does not hide one of the node's own
// files.
const MistakeCase kMistakeCases[] = {
    {"MisspeltKeyword", "AREACONTOL ECHOES.TXT\r\nMESSAGEAREAS BOARDS.TXT\r\n" + kTemplates,
     {":1: AREACONTOL is not a keyword",
      ": AREACONTROL is not set; its entries go to the standard output"}},
    {"MisspeltOrigin", kSound + "ORIGN My node\r\n", {":5: ORIGN is not a keyword"}},
    {"KeywordJoinedByATab", kSound + "ORIGIN\tMy node\r\n",
     {":5: ORIGIN is joined to its value by a tab; put a blank after the keyword"}},
    {"EveryMistakeToldInTheOrderOfTheFile",
     kSound + "COLOUR red\r\nRSEC1\t5\r\nORIGIN a\r\nORIGIN b\r\nX\x01\x1b[2J\r\n",
     {":5: COLOUR is not a keyword",
      ":6: RSEC1 is joined to its value by a tab; put a blank after the keyword",
      ":8: ORIGIN is given again (before on line 7); the value of line 8 counts",
      ":9: X^A^[[2J is not a keyword"}},
    {"NulByte", kSound + std::string("ORIGIN a\0b\r\n% c\0\r\n", 18),
     {":5: the line holds a NUL byte, which no text holds; save the file as plain text",
      ":6: the line holds a NUL byte, which no text holds; save the file as plain text"}},
    {"NulByteInAFileName", kSound + std::string("LOG RUN\0.LOG\r\n", 14),
     {":5: LOG names a file with a NUL byte in it, which would cut the name there"}},
    {"Utf16File", Utf16(kSound),
     {":1: the file begins with a UTF-16 byte-order mark; save it as plain text (UTF-8 or an "
      "8-bit character set)"}},
    {"Utf32File", Utf32BigEndian(kSound),
     {":1: the file begins with a UTF-32 byte-order mark; save it as plain text (UTF-8 or an "
      "8-bit character set)"}},
    {"KnownAreasOtherThanSkip", kSound + "KNOWNAREAS yes\r\n",
     {":5: KNOWNAREAS yes is not a value of KNOWNAREAS; its one value is SKIP (or leave the line "
      "out)"}},
    {"NoEchoOrProtectTemplate", "AREACONTROL ECHOES.TXT\r\nMESSAGEAREAS BOARDS.TXT\r\n",
     {":1: AREACONTROL is set, but no ECHO line gives the template of its ECHO lines, which "
      "would be bare",
      ":1: AREACONTROL is set, but no PROTECT line gives the template of its PROTECT lines, "
      "which would be bare"}},
    {"SetupFilesAreTheCounterAndTheList",
     "AREACONTROL $DEFPATH$START.NUMBER\r\nMESSAGEAREAS QUORVIEL.TMP\r\n" + kTemplates,
     {":1: AREACONTROL names START.NUMBER, one of the node's own files; name a file of its own",
      ":2: MESSAGEAREAS names QUORVIEL.TMP, one of the node's own files; name a file of its own"}},
    {"AreaControlIsTheControlFileSpeltOtherwise",
     "AREACONTROL ./quorviel.ctl\r\nMESSAGEAREAS BOARDS.TXT\r\n" + kTemplates,
     {":1: AREACONTROL names QUORVIEL.CTL, one of the node's own files; name a file of its own"}},
    {"SetupFileIsALinkToTheCounter", "AREACONTROL LINK.TXT\r\nMESSAGEAREAS BOARDS.TXT\r\n" + kTemplates,
     {":1: AREACONTROL names START.NUMBER, one of the node's own files; name a file of its own"},
     "START.NUMBER"},
    {"LogIsTheList", kSound + "LOG $DEFPATH$QUORVIEL.TMP\r\n",
     {":5: LOG names QUORVIEL.TMP, one of the node's own files; name a file of its own"}},
    {"LogIsTheRecordSpeltOtherwise", kSound + "LOG $DEFPATH$subdir/../QUORVIEL.JNL\r\n",
     {":5: LOG names QUORVIEL.JNL, one of the node's own files; name a file of its own"}},
    {"LogIsTheNewCounter", kSound + "LOG $DEFPATH$RUN.LOG\r\nLOG START.NUMBER.NEW\r\n",
     {":6: LOG is given again (before on line 5); the value of line 6 counts",
      ":6: LOG names START.NUMBER.NEW, one of the node's own files; name a file of its own"}},
    {"LogIsASetupFile", kSound + "LOG $DEFPATH$ECHOES.TXT\r\n",
     {":5: LOG names the same file as AREACONTROL; name a file of its own"}},
    {"LogIsALinkToASetupFile", kSound + "LOG LINK.TXT\r\n",
     {":5: LOG names the same file as MESSAGEAREAS; name a file of its own"}, "BOARDS.TXT"},
};

class ControlFileMistake : public testing::TestWithParam<MistakeCase> {};

// The node is given a counter, a list and both setup files beforehand, so that a run which touched
// one of them would leave a difference.
TEST_P(ControlFileMistake, StopsTheRunBeforeAnythingIsReadOrWritten) {
  const MistakeCase& c = GetParam();
  e2e::ProgramDir program;
  program.Write("IN.PKT", kPacket);
  program.Write("QUORVIEL.CTL", c.control);
  program.Write("START.NUMBER", "7\r\n");
  program.Write("QUORVIEL.TMP", "OLD.AREA\r\n");
  program.Write("ECHOES.TXT", kHeader);
  program.Write("BOARDS.TXT", kHeader);
  // The detour subdir/../QUORVIEL.JNL can be followed by the system only when subdir exists.
  ASSERT_EQ(mkdir(program.PathOf("subdir").c_str(), 0755), 0);
  if (c.link != nullptr) {
    // The link's target is a bare name, which the system resolves from the link's own directory,
    // the node's.
    ASSERT_EQ(symlink(c.link, program.PathOf("LINK.TXT").c_str()), 0);
  }
  // Taken after the directory and the link are made, so the test's own preparations do not count
  // as changes.
  const std::map<std::string, std::string> before = program.Files();
  e2e::RunResult result = program.Run({"IN.PKT"});
  EXPECT_EQ(result.exitCode, 1) << result.standardError;
  std::string expected;
  std::string mistakes;
  for (const std::string& line : c.lines) {
    std::string whole = "quorviel: " + program.PathOf("QUORVIEL.CTL") + line + "\r\n";
    expected += whole;
    // The console shows the mistakes, not the warnings.
    if (line.find(" is given again ") == std::string::npos && line.rfind(": ", 0) != 0) {
      mistakes += whole;
    }
  }
  EXPECT_EQ(e2e::DescribeDifference(expected, result.standardError), "") << "standard error";
  // The banner comes first, then the mistakes in the order of the file, then the advice; comparing
  // the whole console proves that no packet was reported.
  EXPECT_EQ(e2e::DescribeDifference(
                kBanner + mistakes +
                    "QUORVIEL.CTL has mistakes, so the run did nothing: mend them and run "
                    "quorviel --check\r\n",
                result.console),
            "")
      << "console";
  EXPECT_EQ(result.standardOutput, "");
  const std::map<std::string, std::string> after = program.Files();
  // With the loop below, which finds each old name again, equal counts mean that no file was
  // added.
  EXPECT_EQ(after.size(), before.size()) << "no file added or removed";
  for (const auto& [name, bytes] : before) {
    auto now = after.find(name);
    ASSERT_NE(now, after.end()) << name << " removed";
    EXPECT_EQ(e2e::DescribeDifference(bytes, now->second), "") << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ControlFileMistake, testing::ValuesIn(kMistakeCases),
                         [](const testing::TestParamInfo<MistakeCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
