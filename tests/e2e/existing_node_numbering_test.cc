// End-to-end runs on a node whose setup files already hold areas: no new
// area gets a number a block of the message-area file holds, with and
// without START.NUMBER and KNOWNAREAS SKIP; and the known areas are read
// past a Ctrl-Z that lies further back than an append cuts at.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/packets.h"
#include "support/program_dir.h"

namespace {

const std::string kBanner =
    "Quorviel v1.00/Alpha2\r\nCompiled at 10 Jul 1997 on 20:59:42.78\r\n\r\n";

// The names of the files the node directory holds after the run, the
// program itself left out.
std::vector<std::string> NamesOf(const e2e::ProgramDir& program) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : program.Files()) names.push_back(name);
  return names;
}

std::string Control(bool skip) {
  return std::string("AREACONTROL AREAS.CTL\r\nMESSAGEAREAS MSGAREAS.CFG\r\nLOG $DEFPATH$RUN.LOG\r\n") +
         "ECHO $NAME$ $NUMBER$\r\nPROTECT $NAME$\r\nFLAGS Z\r\n" +
         (skip ? "KNOWNAREAS SKIP\r\n" : "");
}

std::string AreaControlLines(const std::string& tag, int32_t number) {
  return "ECHO " + tag + " " + std::to_string(number) + "\r\nPROTECT " + tag + "\r\n";
}

std::string Block(const std::string& tag, int32_t number) {
  return "AREABEGIN\r\n   NAME    " + tag + "\r\n   NUMBER  " + std::to_string(number) +
         "\r\n   DESC    " + tag + "\r\n   FLAGS   Z\r\n   ADDRESS \r\nAREAEND\r\n";
}

// A numbered area the node holds before the run.
struct HeldArea {
  std::string tag;
  int32_t number;
};

struct NumberingCase {
  const char* name;
  bool skip;                         // KNOWNAREAS SKIP
  std::string start;                 // START.NUMBER before the run; empty: none
  std::vector<HeldArea> held;        // the areas both setup files hold
  std::vector<HeldArea> added;       // the entries the run appends, in order
  std::string next;                  // START.NUMBER after a complete run
  std::string refusal;               // the detail of a stop with 100; empty: none
};

const std::vector<HeldArea> kFiveAreas = {
    {"A1", 1}, {"A2", 2}, {"A3", 3}, {"A4", 4}, {"A5", 5}};

const NumberingCase kNumberingCases[] = {
    // No START.NUMBER: the numbering goes on after the file's highest number.
    {"NoStartNumber", false, "", kFiveAreas, {{"A3", 6}, {"NEW.ONE", 7}, {"NEW.TWO", 8}}, "9\r\n", ""},
    {"NoStartNumberKnownAreasSkipped", true, "", kFiveAreas, {{"NEW.ONE", 6}, {"NEW.TWO", 7}},
     "8\r\n", ""},
    // The highest number counts, not the last block's.
    {"NoStartNumberHighestNotLast", true, "", {{"A9", 9}, {"A2", 2}},
     {{"A3", 10}, {"NEW.ONE", 11}, {"NEW.TWO", 12}}, "13\r\n", ""},
    {"NoStartNumberHighestIsTheLargest", true, "", {{"TOP", 2147483647}},
     {{"A3", INT32_MIN}, {"NEW.ONE", INT32_MIN + 1}, {"NEW.TWO", INT32_MIN + 2}},
     "-2147483645\r\n", ""},
    // START.NUMBER past every held number: as it says.
    {"StartNumberPastTheHeldOnes", false, "6\r\n", kFiveAreas,
     {{"A3", 6}, {"NEW.ONE", 7}, {"NEW.TWO", 8}}, "9\r\n", ""},
    {"StartNumberBelowButNoneGivenIsHeld", true, "20\r\n", {{"A3", 3}, {"FAR", 23}},
     {{"NEW.ONE", 20}, {"NEW.TWO", 21}}, "22\r\n", ""},
    // START.NUMBER at a held number: the run stops before it writes.
    {"StartNumberAtAHeldNumber", false, "3\r\n", kFiveAreas, {}, "",
     "holds area number 3, which this run would give a new area; its highest is 5: set "
     "START.NUMBER to 6, nothing was written"},
    {"StartNumberAtAHeldNumberKnownAreasSkipped", true, "5\r\n", kFiveAreas, {}, "",
     "holds area number 5, which this run would give a new area; its highest is 5: set "
     "START.NUMBER to 6, nothing was written"},
    // The second number given is held.
    {"SecondNumberGivenIsHeld", true, "20\r\n", {{"A3", 3}, {"NEXT", 21}}, {}, "",
     "holds area number 21, which this run would give a new area; its highest is 21: set "
     "START.NUMBER to 22, nothing was written"},
    // The numbers given wrap after 2147483647 onto a held one.
    {"NumbersGivenWrapOntoAHeldOne", true, "2147483647\r\n", {{"A3", 3}, {"LOW", INT32_MIN}}, {},
     "",
     "holds area number -2147483648, which this run would give a new area; its highest is 3: set "
     "START.NUMBER to 4, nothing was written"},
};

void PrintTo(const NumberingCase& c, std::ostream* os) { *os << c.name; }

class ExistingNodeNumbering : public testing::TestWithParam<NumberingCase> {};

TEST_P(ExistingNodeNumbering, NoNewAreaGetsANumberTheFileHolds) {
  const NumberingCase& c = GetParam();
  e2e::ProgramDir program;
  program.Write("QUORVIEL.CTL", Control(c.skip));
  std::string areas = "; areas\r\n";
  std::string blocks = "; blocks\r\n";
  for (const HeldArea& a : c.held) {
    areas += AreaControlLines(a.tag, a.number);
    blocks += Block(a.tag, a.number);
  }
  program.Write("AREAS.CTL", areas);
  program.Write("MSGAREAS.CFG", blocks);
  if (!c.start.empty()) program.Write("START.NUMBER", c.start);
  const std::string packet = packets::PacketOfTags({"A3", "NEW.ONE", "NEW.TWO"});
  program.Write("P.PKT", packet);

  e2e::RunResult result = program.Run({"P.PKT"});
  const std::string log = program.Read("RUN.LOG");
  EXPECT_EQ(result.standardOutput, "");
  if (!c.refusal.empty()) {
    EXPECT_EQ(result.exitCode, 100);
    EXPECT_EQ(result.console, kBanner) << "no status report after a stop";
    EXPECT_EQ(NamesOf(program), (std::vector<std::string>{"AREAS.CTL", "MSGAREAS.CFG", "P.PKT",
                                                          "QUORVIEL.CTL", "QUORVIEL.TMP",
                                                          "RUN.LOG", "START.NUMBER"}));
    EXPECT_EQ(e2e::DescribePatternDifference("Runtime error 100 at XXXXXXXX.\r\nquorviel: "
                                             "MSGAREAS.CFG: reading: " + c.refusal + "\r\n",
                                             result.standardError),
              "")
        << "the report and its detail line";
    EXPECT_EQ(program.Read("AREAS.CTL"), areas) << "nothing written";
    EXPECT_EQ(program.Read("MSGAREAS.CFG"), blocks) << "nothing written";
    EXPECT_EQ(program.Read("START.NUMBER"), c.start) << "START.NUMBER left as it is";
    EXPECT_EQ(program.Read("QUORVIEL.TMP"), "A3\r\nNEW.ONE\r\nNEW.TWO\r\n")
        << "the list waits for the next run";
    EXPECT_FALSE(program.Exists("QUORVIEL.JNL"));
    return;
  }
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(result.console, kBanner + "Status:\r\n\r\n       File size  : " +
                                std::to_string(packet.size()) +
                                " bytes\r\n       Block read : 1\r\n       Areas found: 3\r\n\r\n"
                                "You like it? Yeah!\r\n");
  EXPECT_EQ(NamesOf(program), (std::vector<std::string>{"AREAS.CTL", "MSGAREAS.CFG", "P.PKT",
                                                        "QUORVIEL.CTL", "QUORVIEL.DON", "RUN.LOG",
                                                        "START.NUMBER"}));
  std::string addedAreas;
  std::string addedBlocks;
  for (const HeldArea& a : c.added) {
    addedAreas += AreaControlLines(a.tag, a.number);
    addedBlocks += Block(a.tag, a.number);
  }
  EXPECT_EQ(e2e::DescribeDifference(areas + addedAreas, program.Read("AREAS.CTL")), "");
  EXPECT_EQ(e2e::DescribeDifference(blocks + addedBlocks, program.Read("MSGAREAS.CFG")), "");
  EXPECT_EQ(program.Read("START.NUMBER"), c.next);
  const std::string first = std::to_string(c.added.front().number);
  if (c.start.empty()) {
    int32_t highest = INT32_MIN;
    for (const HeldArea& a : c.held) highest = a.number > highest ? a.number : highest;
    const std::string notice =
        "quorviel: MSGAREAS.CFG: there is no START.NUMBER, and the highest area number this "
        "file holds is " + std::to_string(highest) + ", so new areas are numbered from " + first;
    EXPECT_EQ(result.standardError, notice + "\r\n") << "the notice says which number and why";
    EXPECT_NE(log.find(" Start number is: 1\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" Start number is: " + first + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(notice + "\r\n"), std::string::npos) << "the notice in the log: " << log;
  } else {
    EXPECT_EQ(result.standardError, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExistingNodeNumbering, testing::ValuesIn(kNumberingCases),
                         [](const testing::TestParamInfo<NumberingCase>& info) {
                           return std::string(info.param.name);
                         });

// A Ctrl-Z more than 128 bytes from a setup file's end is no end-of-file
// mark an append cuts at: entries land behind it, and the known-area reader
// reads them there, so three runs of one packet give its area one entry.
TEST(KnownAreasRead, ReadPastACtrlZFurtherBackThanTheAppendCut) {
  e2e::ProgramDir program;
  program.Write("QUORVIEL.CTL", Control(true));
  const std::string comment = "; " + std::string(200, '-') + "\r\n";
  const std::string areas = "; areas\r\n\x1A\r\n" + comment;
  const std::string blocks = "; blocks\r\n\x1A\r\n" + comment;
  program.Write("AREAS.CTL", areas);
  program.Write("MSGAREAS.CFG", blocks);
  program.Write("START.NUMBER", "1\r\n");
  program.Write("P.PKT", packets::PacketOfTags({"LINUX.NOVICE"}));
  for (int run = 0; run < 3; ++run) {
    e2e::RunResult result = program.Run({"P.PKT"});
    ASSERT_EQ(result.exitCode, 0) << "run " << run << ": " << result.standardError;
    EXPECT_EQ(e2e::DescribeDifference(areas + AreaControlLines("LINUX.NOVICE", 1),
                                      program.Read("AREAS.CTL")),
              "")
        << "run " << run;
    EXPECT_EQ(e2e::DescribeDifference(blocks + Block("LINUX.NOVICE", 1),
                                      program.Read("MSGAREAS.CFG")),
              "")
        << "run " << run;
    EXPECT_EQ(program.Read("START.NUMBER"), "2\r\n") << "run " << run;
  }
}

// A Ctrl-Z among the last 128 bytes is the end-of-file mark: the append cuts
// there, and what stood behind it is no known area.
TEST(KnownAreasRead, NotReadBehindTheEndOfFileMark) {
  e2e::ProgramDir program;
  program.Write("QUORVIEL.CTL", Control(true));
  program.Write("AREAS.CTL", "; areas\r\n\x1A" + AreaControlLines("LINUX.NOVICE", 7));
  program.Write("MSGAREAS.CFG", "; blocks\r\n\x1A" + Block("LINUX.NOVICE", 7));
  program.Write("START.NUMBER", "1\r\n");
  program.Write("P.PKT", packets::PacketOfTags({"LINUX.NOVICE"}));
  e2e::RunResult result = program.Run({"P.PKT"});
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(program.Read("AREAS.CTL"), "; areas\r\n" + AreaControlLines("LINUX.NOVICE", 1));
  EXPECT_EQ(program.Read("MSGAREAS.CFG"), "; blocks\r\n" + Block("LINUX.NOVICE", 1));
}

}  // namespace
