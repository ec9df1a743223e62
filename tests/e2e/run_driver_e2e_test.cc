// End-to-end tests of the run driver with the real program: the command
// line and its messages, the console report, where console text goes, and
// the program finding its own directory however it is started.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/program_dir.h"

namespace {

// Runs the real quorviel program in a directory made fresh for each test and compares its exit
// code, its text and the files it leaves with exact expectations. Two table-driven suites cover
// the runs that stop with a message and the options that only print an answer; the single tests
// after them cover complete runs, word splitting, missing terminals and ways of starting the
// program. Packet() builds the input and Report() the status text expected for it, so the sizes in
// a report follow from the packet that was written. The tests share nothing but the constants, and
// can run in any order.
const std::string kBanner =
    "Quorviel v1.00/Alpha2\r\nCompiled at 10 Jul 1997 on 20:59:42.78\r\n\r\n";
// The setup used where a run should get as far as adding areas. For a new area ONE it appends
// "ECHO ONE" and "PROTECT ONE" to ECHOES.TXT, and BOARDS.TXT appears once the setup pass has run,
// so tests look for that file to tell whether it did.
const std::string kControl =
    "AREACONTROL ECHOES.TXT\r\nMESSAGEAREAS BOARDS.TXT\r\nECHO $NAME$\r\nPROTECT $NAME$\r\n";

// The size and block count are totals over all packets of the run, while areas counts distinct
// names. Packets of 74, 74 and 58 bytes with the areas ONE and TWO are reported as 206 bytes, 3
// blocks and 2 areas.
std::string Report(long size, long blocks, long areas) {
  return "Status:\r\n\r\n       File size  : " + std::to_string(size) +
         " bytes\r\n       Block read : " + std::to_string(blocks) +
         "\r\n       Areas found: " + std::to_string(areas) + "\r\n\r\nYou like it? Yeah!\r\n";
}

// A header's length of bytes, so that the file is no shorter than a packet.
std::string Packet(const std::vector<std::string>& tags) {
  // The header is 6 + 52 = 58 bytes, and each tag adds 13 bytes plus its own length: a zero byte,
  // "AREA:", the tag, CR LF, "Text" and CR. Packet({"ONE"}) is therefore 74 bytes, and Packet({})
  // is a bare header without an area. The zero byte needs the counted string constructor, as a
  // literal "\0" would add nothing.
  std::string bytes = "HEADER" + std::string(52, 'h');
  for (const std::string& tag : tags) bytes += std::string(1, '\0') + "AREA:" + tag + "\r\nText\r";
  return bytes;
}

// Checks a run that ended with a console message: the text after the
// banner, exit code 1, nothing on the standard output, and on the standard
// error stream the line `detail` after "quorviel: " (none when empty).
void ExpectMessageExit(const e2e::RunResult& result, const std::string& message,
                       const std::string& detail) {
  EXPECT_EQ(result.exitCode, 1) << "exit code";
  EXPECT_EQ(result.signal, 0) << "ended by a signal";
  // The line end is added here, so the messages in the tables are written without one.
  EXPECT_EQ(e2e::DescribeDifference(kBanner + message + "\r\n", result.console), "") << "console text";
  EXPECT_EQ(result.standardOutput, "") << "standard output";
  EXPECT_EQ(e2e::DescribeDifference(detail.empty() ? "" : "quorviel: " + detail + "\r\n",
                                    result.standardError),
            "")
      << "standard error";
}

struct MessageCase {
  const char* name;
  std::vector<std::string> arguments;
  bool controlFile;  // whether QUORVIEL.CTL is in the program directory
  std::string message;
  std::string detail;  // the line on the standard error; <DIR> is the program directory
};

// Ends the detail line only when the control file is missing from a directory whose path is short
// enough; the test with the overlong directory expects different advice.
constexpr const char* kSetNodeDirectory = "; set QUORVIEL_DIR to the node directory";

// Names the case in test listings in place of its bytes.
void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.name; }

// Must stay above kMessageCases, whose initializer calls substr() on it: constants in one source
// file are initialized in the order they are written.
const std::string kLongName(300, 'N');

// The cases fix the order of the checks: no words gives the usage line even without a control
// file, and a missing packet is reported before a missing control file. They also fix two
// different cuts. The console shows at most 240 characters of a name, while the error stream shows
// it whole up to 255: 241 characters lose one on the console and none in the detail. At 300 the
// detail holds 255 characters, "..." and another reason, since such a name is refused without
// being looked up.
const MessageCase kMessageCases[] = {
    {"NoArgument", {}, false, "Usage: QUORVIEL filename.pkt", ""},
    {"BlanksOnly", {"   "}, true, "Usage: QUORVIEL filename.pkt", ""},
    {"TabsOnly", {"\t\t"}, true, "Usage: QUORVIEL filename.pkt", ""},
    {"EmptyAndControlCharacters", {"", " \t", "\x01\x1f"}, true, "Usage: QUORVIEL filename.pkt", ""},
    {"MissingPacket", {"NOPE.PKT"}, true, "File not found NOPE.PKT", "<DIR>NOPE.PKT: not found"},
    {"MissingPacketAsTypedWithItsPath", {"./in/../NOPE.pkt"}, true, "File not found ./in/../NOPE.pkt",
     "<DIR>./in/../NOPE.pkt: not found"},
    {"AbsolutePathOfAMissingPacketAsTyped", {"/no/such/dir/NOPE.PKT"}, true,
     "File not found /no/such/dir/NOPE.PKT", "/no/such/dir/NOPE.PKT: not found"},
    {"PacketIsADirectory", {"DIR.PKT"}, true, "File not found DIR.PKT", "<DIR>DIR.PKT: not found"},
    {"QuoteIsPartOfTheName", {"\"NOPE.PKT\""}, true, "File not found \"NOPE.PKT\"",
     "<DIR>\"NOPE.PKT\": not found"},
    {"QuotedBlankEndsTheWord", {"\"IN PKT\""}, true, "File not found \"IN", "<DIR>\"IN: not found"},
    {"MissingFirstOfTwoPackets", {"NOPE.PKT", "IN.PKT"}, true, "File not found NOPE.PKT",
     "<DIR>NOPE.PKT: not found"},
    {"MissingPacketAfterAnExistingOne", {"IN.PKT", "NOPE.PKT"}, true, "File not found NOPE.PKT",
     "<DIR>NOPE.PKT: not found"},
    {"OnlyTheFirstMissingPacketIsNamed", {"IN.PKT", "NOPE1.PKT", "IN.PKT", "NOPE2.PKT"}, true,
     "File not found NOPE1.PKT", "<DIR>NOPE1.PKT: not found"},
    {"DirectoryAmongThePackets", {"IN.PKT", "DIR.PKT"}, true, "File not found DIR.PKT",
     "<DIR>DIR.PKT: not found"},
    {"NameTooLongAmongThePackets", {"IN.PKT", kLongName}, true, "File not found " + kLongName.substr(0, 240),
     kLongName.substr(0, 255) + "...: a name longer than 255 characters is not taken"},
    {"WordsInsideOneArgumentAreNamesToo", {"IN.PKT NOPE.PKT"}, true, "File not found NOPE.PKT",
     "<DIR>NOPE.PKT: not found"},
    {"HelpWithAPacketIsAPacketName", {"--help", "IN.PKT"}, true, "File not found --help",
     "<DIR>--help: not found"},
    {"VersionAfterAPacketIsAPacketName", {"IN.PKT", "--version"}, true, "File not found --version",
     "<DIR>--version: not found"},
    {"HelpInOtherCaseIsAPacketName", {"--HELP"}, true, "File not found --HELP", "<DIR>--HELP: not found"},
    {"ShortOptionIsAPacketName", {"-h"}, true, "File not found -h", "<DIR>-h: not found"},
    {"Name241CutAt255", {std::string(241, 'N')}, true, "File not found " + std::string(240, 'N'),
     "<DIR>" + std::string(241, 'N') + ": not found"},
    {"Name300CutAt255", {kLongName}, true, "File not found " + kLongName.substr(0, 240),
     kLongName.substr(0, 255) + "...: a name longer than 255 characters is not taken"},
    {"MissingControlFile", {"IN.PKT"}, false, "File not found : QUORVIEL.CTL",
     std::string("<DIR>QUORVIEL.CTL: not found") + kSetNodeDirectory},
    {"BothMissingGivesOnlyThePacketMessage", {"NOPE.PKT"}, false, "File not found NOPE.PKT",
     "<DIR>NOPE.PKT: not found"},
};

// Each search starts again at the front of the text, so a directory that itself contained "<DIR>"
// would keep the loop going for ever. The directory must bring its closing slash: "<DIR>NOPE.PKT"
// with "/tmp/x/" becomes "/tmp/x/NOPE.PKT".
std::string WithDirectory(std::string text, const std::string& directory) {
  for (size_t at; (at = text.find("<DIR>")) != std::string::npos;) text.replace(at, 5, directory);
  return text;
}

class MessageExit : public testing::TestWithParam<MessageCase> {};

TEST_P(MessageExit, WritesItsLineAndEndsWithCode1) {
  const MessageCase& c = GetParam();
  e2e::ProgramDir program;
  // Written in every case, so that lists mixing IN.PKT with a bad name have one packet that could
  // be scanned.
  program.Write("IN.PKT", Packet({"ONE"}));
  // Gives the directory cases a name that exists but is no regular file; the program must report
  // it as not found.
  mkdir(program.PathOf("DIR.PKT").c_str(), 0755);
  if (c.controlFile) program.Write("QUORVIEL.CTL", kControl);
  ExpectMessageExit(program.Run(c.arguments), c.message, WithDirectory(c.detail, program.path()));
  // This matters most where a good IN.PKT comes before the bad name: all names have to be checked
  // before the first packet is scanned, or a list would be left behind by a run that was refused.
  EXPECT_FALSE(program.Exists("QUORVIEL.TMP")) << "the packet was not scanned";
  EXPECT_FALSE(program.Exists("START.NUMBER")) << "no setup pass ran";
}

INSTANTIATE_TEST_SUITE_P(RunDriver, MessageExit, testing::ValuesIn(kMessageCases),
                         [](const testing::TestParamInfo<MessageCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores here and
                           // needs each name to be unique, so a new case must be named
                           // accordingly.
                           return std::string(info.param.name);
                         });

// --help and --version, alone on the command line, answer on the standard
// output with no banner, with or without a terminal, and touch nothing:
// not even the control file need be there.
struct OptionCase {
  const char* name;
  std::vector<std::string> arguments;
  // False runs the program without a controlling terminal; the answer has to be the same on the
  // standard output either way.
  bool terminal;
};

// HelpAmongBlanks passes two arguments, but splitting at blanks and tabs leaves the single word
// --help, which still counts as alone on the command line.
const OptionCase kOptionCases[] = {
    {"HelpUnderATerminal", {"--help"}, true},
    {"HelpWithoutATerminal", {"--help"}, false},
    {"HelpAmongBlanks", {" ", "--help\t"}, true},
    {"VersionUnderATerminal", {"--version"}, true},
    {"VersionWithoutATerminal", {"--version"}, false},
};

void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.name; }

class OptionAnswer : public testing::TestWithParam<OptionCase> {};

TEST_P(OptionAnswer, GoesToTheStandardOutputAndEndsWithCode0) {
  const OptionCase& c = GetParam();
  e2e::ProgramDir program;
  // A list left over from an earlier scan, which a normal run might take up; the comparison of all
  // files at the end shows that the option left it as it was.
  program.Write("QUORVIEL.TMP", "LEFT.AREA\r\n");
  const auto before = program.Files();
  e2e::RunOptions options;
  options.terminal = c.terminal;
  e2e::RunResult result = program.Run(c.arguments, options);
  EXPECT_EQ(result.exitCode, 0) << "exit code; error stream: " << result.standardError;
  EXPECT_EQ(result.console, "") << "nothing on the terminal, not even the banner";
  EXPECT_EQ(result.standardError, "");
  const std::string& out = result.standardOutput;
  // Looks at the last argument because that is where each case has its option, and searches within
  // it because of the tab in "--help\t".
  if (c.arguments.back().find("--version") != std::string::npos) {
    EXPECT_EQ(out, "quorviel " QUORVIEL_VERSION "\r\n") << "the name and the package version";
  } else {
    // rfind() with position 0 can match only at the very start, so this tests for a prefix and not
    // for the usage line somewhere in the text.
    EXPECT_EQ(out.rfind("Usage: quorviel [-q] PACKET...\r\n", 0), 0u) << out;
    for (const char* fact : {"QUORVIEL_DIR", "QUORVIEL.CTL", "--version", "./-", "man quorviel"})
      EXPECT_NE(out.find(fact), std::string::npos) << "the help names " << fact << ":\n" << out;
    // Measures each line without its CR LF. Text after the last CR LF would not be measured, which
    // the check below rules out by requiring the output to end with one.
    for (size_t start = 0, end; (end = out.find("\r\n", start)) != std::string::npos; start = end + 2)
      EXPECT_LE(end - start, 79u) << "a line fits a screen: " << out.substr(start, end - start);
    EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
  }
  EXPECT_EQ(program.Files(), before) << "no file is read into being, written or taken up";
}

INSTANTIATE_TEST_SUITE_P(RunDriver, OptionAnswer, testing::ValuesIn(kOptionCases),
                         [](const testing::TestParamInfo<OptionCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(RunDriver, APacketNamedLikeAnOptionIsNamedWithItsPath) {
  e2e::ProgramDir program;
  program.Write("QUORVIEL.CTL", kControl);
  const std::string packet = Packet({"DASHED"});
  program.Write("--help", packet);
  // The path makes the word differ from the bare option, so it is taken as a packet name. The
  // report then shows 58 + 13 + 6 = 77 bytes, one block and one area.
  e2e::RunResult result = program.Run({"./--help"});
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(e2e::DescribeDifference(kBanner + Report(static_cast<long>(packet.size()), 1, 1),
                                    result.console),
            "");
  EXPECT_EQ(result.standardOutput, "");
}

TEST(RunDriver, NameLongerThan255NeverTakesTheFileOfItsFirst255Characters) {
  e2e::ProgramDir program;
  program.Write("QUORVIEL.CTL", kControl);
  // 259 characters, four more than are taken. The file written next has exactly the first 255 as
  // its name and is a valid packet, so a program that cut the name and went on would find it, add
  // WRONG.AREA and exit with 0.
  const std::string typed = std::string(255, 'P') + ".PKT";
  program.Write(typed.substr(0, 255), Packet({"WRONG.AREA"}));
  ExpectMessageExit(program.Run({typed}), "File not found " + typed.substr(0, 240),
                    typed.substr(0, 255) + "...: a name longer than 255 characters is not taken");
  EXPECT_FALSE(program.Exists("BOARDS.TXT")) << "the other file was not scanned";
}

TEST(RunDriver, CompleteRunWritesTheExactConsoleText) {
  e2e::ProgramDir program;
  program.Write("QUORVIEL.CTL", kControl);
  // Three tags but two areas: "one" differs from "ONE" only in case and is counted as the same
  // area. The size is 58 + 3 * 16 = 106 bytes.
  const std::string packet = Packet({"ONE", "TWO", "one"});
  program.Write("IN.PKT", packet);
  e2e::RunResult result = program.Run({"IN.PKT"});
  EXPECT_EQ(result.exitCode, 0) << "exit code; error stream: " << result.standardError;
  EXPECT_EQ(e2e::DescribeDifference(kBanner + Report(static_cast<long>(packet.size()), 1, 2),
                                    result.console),
            "")
      << "console text";
  EXPECT_EQ(result.standardOutput, "") << "console text never goes to the standard output";
  EXPECT_EQ(result.standardError, "");
  EXPECT_TRUE(program.Exists("BOARDS.TXT")) << "the setup pass ran";
}

TEST(RunDriver, WordsAreSplitAtControlCharactersWhateverTheShellDid) {
  e2e::ProgramDir program;
  program.Write("QUORVIEL.CTL", kControl);
  const std::string packet = Packet({"ONE"});
  program.Write("IN.PKT", packet);
  program.Write("rest", Packet({"TWO"}));
  program.Write("more", Packet({}));
  // The escape \x01 ends before "rest" only because r is not a hexadecimal digit; a word starting
  // with a digit or a letter from a to f would be drawn into it and change the test.
  e2e::RunResult result = program.Run({" \tIN.PKT\x01rest", "more"});
  EXPECT_EQ(result.exitCode, 0) << "the words are IN.PKT, rest and more";
  // 74 + 74 + 58 = 206 bytes. The packet without areas still adds its size and a block, which
  // shows that "more" was read as a third name.
  const long size = static_cast<long>(packet.size() + Packet({"TWO"}).size() + Packet({}).size());
  EXPECT_EQ(e2e::DescribeDifference(kBanner + Report(size, 3, 2),
                                    result.console),
            "");
}

TEST(RunDriver, WithoutAControllingTerminalConsoleTextGoesToTheStandardOutput) {
  e2e::ProgramDir program;
  program.Write("QUORVIEL.CTL", kControl);
  const std::string packet = Packet({"ONE"});
  program.Write("IN.PKT", packet);
  e2e::RunOptions options;
  options.terminal = false;
  e2e::RunResult result = program.Run({"IN.PKT"}, options);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.console, "") << "there is no terminal";
  EXPECT_EQ(e2e::DescribeDifference(kBanner + Report(static_cast<long>(packet.size()), 1, 1),
                                    result.standardOutput),
            "")
      << "the report is not lost";
  // A run that stops with a message must fall back to the standard output in the same way as one
  // that completes.
  e2e::RunResult usage = program.Run({}, options);
  EXPECT_EQ(usage.exitCode, 1);
  EXPECT_EQ(usage.standardOutput, kBanner + "Usage: QUORVIEL filename.pkt\r\n");
}

TEST(RunDriver, FindsItsControlFileHoweverItIsStarted) {
  e2e::ProgramDir program;
  // The log is the only file named here, and its path is built from $DEFPATH$, so where RUN.LOG
  // appears shows which directory the program took as its own.
  program.Write("QUORVIEL.CTL", "LOG $DEFPATH$RUN.LOG\r\n");
  program.Write("IN.PKT", Packet({}));
  // The closing slash has to go first, or rfind() would find that one and leave base empty.
  // "/tmp/ab/" splits into the parent "/tmp/" and the base "ab".
  std::string directory = program.path().substr(0, program.path().size() - 1);
  std::string parent = directory.substr(0, directory.rfind('/') + 1);
  std::string base = directory.substr(parent.size());
  std::string elsewhere = program.PathOf("elsewhere/");
  mkdir(elsewhere.c_str(), 0755);
  std::string link = elsewhere + "linked-quorviel";
  ASSERT_EQ(symlink(program.PathOf("quorviel").c_str(), link.c_str()), 0);

  // The relative program paths are meant from the working directory beside them. The directory
  // "elsewhere" holds no control file, so the start through the link succeeds only if the program
  // follows the link to its real place.
  const struct {
    const char* name;
    std::string workingDirectory;
    std::string programPath;
  } kStarts[] = {
      {"from another working directory", elsewhere, ""},
      {"by a relative path", parent, "./" + base + "/quorviel"},
      {"by a relative path from below", elsewhere, "../quorviel"},
      {"through a link in another directory", elsewhere, "./linked-quorviel"},
  };
  for (const auto& start : kStarts) {
    // Without this, the log of the previous start would satisfy the check at the end of the loop.
    program.Remove("RUN.LOG");
    e2e::RunOptions options;
    options.workingDirectory = start.workingDirectory;
    options.program = start.programPath;
    // The packet is given by its full path, as the working directory changes from start to start.
    e2e::RunResult result = program.Run({program.PathOf("IN.PKT")}, options);
    EXPECT_EQ(result.exitCode, 0) << start.name << ": exit code; console: " << result.console;
    EXPECT_NE(result.console.find("Status:"), std::string::npos) << start.name << ": status report";
    EXPECT_TRUE(program.Exists("RUN.LOG")) << start.name << ": the log beside the program";
  }
}

TEST(RunDriver, ProgramDirectoryTooLongForAStringNeverFallsBackToAnAncestor) {
  // The program lies in a directory whose path is longer than 255
  // characters. The deepest ancestor whose path still fits holds a control
  // file and a list of its own, which the run must not take for its own.
  e2e::ProgramDir top;
  top.Write("IN.PKT", Packet({"ONE"}));
  std::string deep = top.path();
  std::string trap;
  // Each level adds 61 characters, and trap keeps the last path of at most 255. From a top path of
  // 20 characters the lengths are 81, 142, 203, 264 and 325, so trap is the one of 203 and the
  // program goes into the one of 325.
  while (deep.size() <= 300) {
    deep += std::string(60, 'd') + "/";
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    if (deep.size() <= 255) trap = deep;
  }
  // Fails when the temporary directory's own path is over 194 characters, as then even the first
  // level passes 255 and there is no ancestor to set the trap in.
  ASSERT_FALSE(trap.empty());
  e2e::WriteFileBytes(trap + "QUORVIEL.CTL", kControl);
  e2e::WriteFileBytes(trap + "QUORVIEL.TMP", "OLD.AREA\r\n");
  // A copy and not a link, because the program follows a link to its real place and would then
  // find the short directory.
  e2e::WriteFileBytes(deep + "quorviel", e2e::ReadFileBytes(QUORVIEL_BINARY));
  chmod((deep + "quorviel").c_str(), 0755);
  e2e::RunOptions options;
  options.program = deep + "quorviel";
  e2e::RunResult result = top.Run({top.PathOf("IN.PKT")}, options);
  ExpectMessageExit(result, "File not found : QUORVIEL.CTL",
                    deep + "QUORVIEL.CTL: not used, as the node directory is too long for its "
                           "file names, which would be cut at 255 characters; set QUORVIEL_DIR "
                           "to a shorter path of the node directory");
  EXPECT_EQ(e2e::ReadFileBytes(trap + "QUORVIEL.TMP"), "OLD.AREA\r\n") << "the ancestor's list is untouched";
  struct stat info;
  // kControl would make a setup pass create START.NUMBER, so its absence shows that none ran on
  // the ancestor's control file.
  EXPECT_NE(stat((trap + "START.NUMBER").c_str(), &info), 0) << "no counter in the ancestor";
}

// Started with the three standard handles closed (as some daemons start
// their hooks), the program must not let a file it opens take one of their
// numbers: the control file is then closed normally and no file receives
// console text or the error report.
TEST(RunDriver, StartedWithoutStandardHandlesWritesOnlyItsOwnFiles) {
  e2e::ProgramDir program;
  program.Write("QUORVIEL.CTL", kControl);
  program.Write("IN.PKT", Packet({"ONE"}));
  e2e::RunOptions options;
  options.terminal = false;
  // An open takes the lowest free number, so with 0, 1 and 2 closed the first files the program
  // opens would get them, and text meant for the standard output or error stream would land in
  // those files.
  options.inChild = [] {
    close(0);
    close(1);
    close(2);
  };
  e2e::RunResult result = program.Run({"IN.PKT"}, options);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(program.Read("QUORVIEL.CTL"), kControl) << "the control file is unchanged";
  // Compared whole, so that a banner, report or error line written into the file would show.
  EXPECT_EQ(program.Read("ECHOES.TXT"), "; Quorviel v1.00/Alpha2\r\nECHO ONE\r\nPROTECT ONE\r\n");
  // No number file was there before: counting starts at 1, and the one new area moves the next
  // number to 2.
  EXPECT_EQ(program.Read("START.NUMBER"), "2\r\n");
}

}  // namespace
