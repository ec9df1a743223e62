// quorviel --check and --dry-run: both write nothing, the check tells what
// a run would find, and the dry run shows exactly the bytes a real run on a
// copy of the node appends to each setup file.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/packets.h"
#include "support/program_dir.h"

namespace {

// The line a setup file begins with. kAreas and kBoards carry it, so the node looks as if an
// earlier run had already begun both files.
const std::string kHeader = "; Quorviel v1.00/Alpha2\r\n";
const std::string kControl =
    "AREACONTROL AREAS.CTL\r\nMESSAGEAREAS MSGAREAS.CFG\r\nLOG $DEFPATH$RUN.LOG\r\n"
    "ECHO $NAME$ /msg/$NAME$ $NUMBER$\r\nPROTECT $NAME$ 2:100/1\r\nFLAGS EM\r\nKNOWNAREAS SKIP\r\n";
const std::string kAreas = kHeader + "ECHO KNOWN.AREA /msg/KNOWN.AREA 3\r\nPROTECT KNOWN.AREA 2:100/1\r\n";
// The same area and number as in kAreas. 3 is the highest number in use, so the counter at 4 lies
// just above it.
const std::string kBoards = kHeader + "AREABEGIN\r\n   NAME    KNOWN.AREA\r\n   NUMBER  3\r\nAREAEND\r\n";

// A node with one known area, the counter at 4 and a list left by a run
// that stopped after its scan.
void MakeNode(const e2e::ProgramDir& node) {
  node.Write("QUORVIEL.CTL", kControl);
  node.Write("AREAS.CTL", kAreas);
  node.Write("MSGAREAS.CFG", kBoards);
  node.Write("START.NUMBER", "4\r\n");
  // The tag left in the list comes before the packets' tags and takes the counter's 4; NEW.AREA
  // then gets 5, and Second.Area, when its packet is given too, gets 6.
  node.Write("QUORVIEL.TMP", "LEFT.AREA\r\n");
  // New, known (in another case), unsafe and repeated tags.
  node.Write("IN.PKT", packets::PacketOfTags({"NEW.AREA", "known.area", "BAD AREA", "../UP", "NEW.AREA"}));
  node.Write("MORE.PKT", packets::PacketOfTags({"Second.Area"}));
}

// Compares two snapshots of the node. Equal counts together with every old name still present rule
// out an added file as well as a removed one. The ASSERT leaves this helper alone, so the calling
// test goes on after it.
void ExpectUnchanged(const std::map<std::string, std::string>& before, const e2e::ProgramDir& node,
                     const char* what) {
  const std::map<std::string, std::string> after = node.Files();
  EXPECT_EQ(after.size(), before.size()) << what << ": a file was added or removed";
  for (const auto& [name, bytes] : before) {
    auto now = after.find(name);
    ASSERT_NE(now, after.end()) << what << ": " << name << " removed";
    EXPECT_EQ(e2e::DescribeDifference(bytes, now->second), "") << what << ": " << name;
  }
}

// Two nodes get the same files and the same packets. One is run dry and must stay as it was; the
// other is run for real, and what its setup files gained must be what the dry run printed.
TEST(DryRun, ShowsTheBytesARealRunAppendsAndWritesNothing) {
  // Under a terminal and without; then with an area-control file that ends
  // in a Ctrl-Z, which the run cuts off, and with one whose Ctrl-Z is the
  // first of its last 128 bytes, the farthest back a run cuts.
  for (int variant = 0; variant < 4; ++variant) {
    const bool terminal = variant != 1;
    // Variant 3 makes a tail of 1 + 127 = 128 bytes, so its Ctrl-Z is exactly the first of the
    // last 128.
    const std::string areasTail = variant == 2   ? "\x1a"
                                  : variant == 3 ? "\x1a" + std::string(127, 'x')
                                                 : "";
    const size_t boardsKept = kBoards.size();
    e2e::ProgramDir dry;
    e2e::ProgramDir real;
    for (const e2e::ProgramDir* node : {&dry, &real}) {
      MakeNode(*node);
      // Replaces the file MakeNode wrote, so that the tail stands right behind the known entries.
      node->Write("AREAS.CTL", kAreas + areasTail);
      node->Write("MSGAREAS.CFG", kBoards.substr(0, boardsKept));
    }
    e2e::RunOptions options;
    options.terminal = terminal;
    const std::map<std::string, std::string> before = dry.Files();
    e2e::RunResult shown = dry.Run({"--dry-run", "IN.PKT", "MORE.PKT"}, options);
    ASSERT_EQ(shown.exitCode, 0) << shown.standardError;
    ExpectUnchanged(before, dry, "dry run");
    EXPECT_EQ(shown.console, "") << "a dry run has no console text";
    EXPECT_EQ(shown.standardError, "");
    e2e::RunResult run = real.Run({"IN.PKT", "MORE.PKT"}, options);
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    const std::string areas = real.Read("AREAS.CTL");
    const std::string boards = real.Read("MSGAREAS.CFG");
    // The old entries must survive in front. This also guards the substr calls below, which throw
    // when the file is shorter than the offset they start from.
    ASSERT_EQ(areas.substr(0, kAreas.size()), kAreas);
    ASSERT_EQ(boards.substr(0, boardsKept), kBoards.substr(0, boardsKept));
    // The appended bytes are taken from where the old entries end. In variants 2 and 3 that is
    // where the tail stood, so a tail left in the file by the real run would show up as a
    // difference here.
    EXPECT_EQ(e2e::DescribeDifference(
                  "==> AREACONTROL AREAS.CTL <==\r\n" + areas.substr(kAreas.size()) +
                      "==> MESSAGEAREAS MSGAREAS.CFG <==\r\n" + boards.substr(boardsKept),
                  shown.standardOutput),
              "")
        << "variant " << variant;
    EXPECT_NE(areas.find("ECHO LEFT.AREA /msg/LEFT.AREA 4\r\n"), std::string::npos) << areas;
    EXPECT_NE(areas.find("ECHO SECOND.AREA /msg/SECOND.AREA 6\r\n"), std::string::npos)
        << "the known and the unsafe tags get no number: " << areas;
  }
}

// Both keywords name one file that does not exist yet, so the dry run must show the header as well
// as the entries, under a single heading that names both keywords.
TEST(DryRun, MissingSetupFilesShowTheirHeaderLineAndOneFileOneHeading) {
  e2e::ProgramDir dry;
  e2e::ProgramDir real;
  for (const e2e::ProgramDir* node : {&dry, &real}) {
    node->Write("QUORVIEL.CTL", "AREACONTROL SETUP.TXT\r\nMESSAGEAREAS SETUP.TXT\r\nECHO $NAME$\r\n"
                                "PROTECT $NAME$\r\n");
    node->Write("IN.PKT", packets::PacketOfTags({"ONE", "TWO"}));
  }
  e2e::RunResult shown = dry.Run({"-n", "IN.PKT"});
  ASSERT_EQ(shown.exitCode, 0) << shown.standardError;
  EXPECT_FALSE(dry.Exists("SETUP.TXT"));
  EXPECT_FALSE(dry.Exists("QUORVIEL.TMP"));
  EXPECT_FALSE(dry.Exists("START.NUMBER"));
  ASSERT_EQ(real.Run({"IN.PKT"}).exitCode, 0);
  // Nothing was there before the real run, so the whole file counts as appended and is compared
  // from its first byte.
  EXPECT_EQ(e2e::DescribeDifference("==> AREACONTROL and MESSAGEAREAS SETUP.TXT <==\r\n" +
                                        real.Read("SETUP.TXT"),
                                    shown.standardOutput),
            "");
}

TEST(DryRun, StopsAsTheRunWouldOrAtAWaitingRecord) {
  e2e::ProgramDir node;
  MakeNode(node);
  node.Write("START.NUMBER", "four\r\n");
  std::map<std::string, std::string> before = node.Files();
  e2e::RunResult result = node.Run({"--dry-run", "IN.PKT"});
  EXPECT_EQ(result.exitCode, 106) << "START.NUMBER that holds no number";
  ExpectUnchanged(before, node, "bad START.NUMBER");
  // The counter is made sound again, so that the waiting record is the one reason left for the
  // second stop. The snapshot is then taken anew, since the test itself has changed the node.
  node.Write("START.NUMBER", "4\r\n");
  node.Write("QUORVIEL.JNL", "a record\r\n");
  before = node.Files();
  result = node.Run({"--dry-run", "IN.PKT"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.standardError.find("QUORVIEL.JNL: a stopped run's record is waiting"), std::string::npos)
      << result.standardError;
  EXPECT_EQ(result.standardOutput, "");
  ExpectUnchanged(before, node, "waiting record");
}

// The check's lines that say what it found, by their label.
std::string CheckLine(const std::string& output, const std::string& label) {
  // The line end in front of the label ties the match to the start of a line. The first line of
  // the output has none before it and cannot be found this way, so the check test reads that one
  // by itself.
  size_t at = output.find("\r\n" + label);
  if (at == std::string::npos) return "(no line " + label + ")";
  // The search starts behind the two bytes of the line end just matched, or it would find that one
  // again. When no line end follows, the length comes out larger than the text and substr takes
  // the rest.
  size_t end = output.find("\r\n", at + 2);
  return output.substr(at + 2, end - at - 2);
}

TEST(Check, SoundNodeWouldStartAndNothingIsWritten) {
  e2e::ProgramDir node;
  MakeNode(node);
  const std::map<std::string, std::string> before = node.Files();
  e2e::RunResult result = node.Run({"--check"});
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  ExpectUnchanged(before, node, "check");
  EXPECT_EQ(result.console, "");
  EXPECT_EQ(result.standardError, "");
  const std::string& out = result.standardOutput;
  EXPECT_EQ(out.substr(0, out.find("\r\n")), "Node directory: " + node.path());
  EXPECT_EQ(CheckLine(out, "LOG"), "LOG           : " + node.path() + "RUN.LOG (line 3)")
      << "$DEFPATH$ filled in";
  EXPECT_EQ(CheckLine(out, "RSEC1"), "RSEC1         : (not set)");
  // The two leading blanks belong to the label: they pick the indented line with the file's size.
  EXPECT_EQ(CheckLine(out, "  AREACONTROL"),
            "  AREACONTROL : AREAS.CTL: " + std::to_string(kAreas.size()) + " bytes");
  EXPECT_EQ(CheckLine(out, "START.NUMBER"), "START.NUMBER  : 4");
  // KNOWN.AREA stands in both setup files but counts as one area.
  EXPECT_EQ(CheckLine(out, "Known areas"), "Known areas   : 1");
  EXPECT_EQ(CheckLine(out, "Stopped run"), "Stopped run   : none");
  EXPECT_EQ(CheckLine(out, "Highest number"), "Highest number: 3, held by a block of MESSAGEAREAS");
  EXPECT_EQ(CheckLine(out, "Last run"), "Last run      : none kept");
  // A prefix test: the line must be there, but what it says after the label is left open.
  EXPECT_EQ(CheckLine(out, "Confinement").rfind("Confinement   : ", 0), 0u);
  EXPECT_EQ(CheckLine(out, "Mistakes"), "Mistakes      : 0");
  EXPECT_EQ(CheckLine(out, "Verdict"), "Verdict       : a run would start");
}

TEST(Check, TellsEveryMistakeAndAWaitingRecord) {
  const struct {
    const char* name;
    std::string control;
    std::string line;  // on the standard error stream, after the control file's path
  } kCases[] = {
      {"misspelt keyword", kControl + "ORIGN x\r\n", ":8: ORIGN is not a keyword"},
      {"tab", kControl + "ORIGIN\tx\r\n",
       ":8: ORIGIN is joined to its value by a tab; put a blank after the keyword"},
      {"log is the list", kControl + "LOG QUORVIEL.TMP\r\n",
       ":8: LOG names QUORVIEL.TMP, one of the node's own files; name a file of its own"},
  };
  for (const auto& c : kCases) {
    e2e::ProgramDir node;
    MakeNode(node);
    node.Write("QUORVIEL.CTL", c.control);
    const std::map<std::string, std::string> before = node.Files();
    e2e::RunResult result = node.Run({"--check"});
    EXPECT_EQ(result.exitCode, 1) << c.name;
    ExpectUnchanged(before, node, c.name);
    // Looks for the line within the stream instead of comparing the whole, because the case that
    // adds a second LOG line also draws the warning about a keyword given again.
    EXPECT_NE(result.standardError.find("quorviel: " + node.PathOf("QUORVIEL.CTL") + c.line + "\r\n"),
              std::string::npos)
        << c.name << ": " << result.standardError;
    // That warning is not counted, so the total stays 1 in the LOG case too.
    EXPECT_EQ(CheckLine(result.standardOutput, "Mistakes"), "Mistakes      : 1") << c.name;
    EXPECT_EQ(CheckLine(result.standardOutput, "Verdict"), "Verdict       : a run would not start")
        << c.name;
  }
  e2e::ProgramDir node;
  MakeNode(node);
  node.Write("QUORVIEL.JNL", "a record\r\n");
  const std::map<std::string, std::string> before = node.Files();
  e2e::RunResult result = node.Run({"--check"});
  // A waiting record is no mistake to the check, which exits with 0 and tells of it, while a dry
  // run stops at the same record with 1.
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  ExpectUnchanged(before, node, "stopped run");
  EXPECT_EQ(CheckLine(result.standardOutput, "Stopped run"),
            "Stopped run   : QUORVIEL.JNL is waiting: the next run settles it first (quorviel "
            "--take-back settles it alone)");
}

TEST(Options, QuietRunHasNoConsoleTextAndOptionsComeFirst) {
  e2e::ProgramDir node;
  MakeNode(node);
  e2e::RunResult result = node.Run({"-q", "IN.PKT"});
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(result.console, "");
  EXPECT_EQ(result.standardOutput, "");
  // LEFT.AREA took 4 and NEW.AREA took 5; the known, unsafe and repeated tags took nothing, so the
  // next free number is 6.
  EXPECT_EQ(node.Read("START.NUMBER"), "6\r\n");
  // The options end at the first word that is not one, so here -q is taken as the name of a
  // packet.
  result = node.Run({"IN.PKT", "-q"});
  EXPECT_EQ(result.exitCode, 1) << "a word after the first packet is a packet";
  result = node.Run({"--check", "IN.PKT"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.standardError, "quorviel: usage: --check takes no packet\r\n");
}

}  // namespace
