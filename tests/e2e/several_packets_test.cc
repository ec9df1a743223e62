// Runs over several packets: every packet named is checked before anything
// is touched, the packets are scanned in the order given into one list, and
// one setup phase gives the node exactly what one run over all their tags
// in that order gives, also after a kill between two packets and a rerun of
// the same command line.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/packets.h"
#include "support/program_dir.h"

namespace {

const std::string kBanner =
    "Quorviel v1.00/Alpha2\r\nCompiled at 10 Jul 1997 on 20:59:42.78\r\n\r\n";

std::string Control(bool knownAreasSkip) {
  std::string c =
      "AREACONTROL AREAS.BBS\r\nMESSAGEAREAS MSGAREAS.CFG\r\nLOG $DEFPATH$RUN.LOG\r\n"
      "ECHO $NAME$ /msgbase/$NAME$ $NUMBER$\r\nPROTECT $NAME$\r\nFLAGS F\r\nADDRESS 2:1/1\r\n";
  if (knownAreasSkip) c += "KNOWNAREAS SKIP\r\n";
  return c;
}

std::string Report(long size, long blocks, long areas) {
  return "Status:\r\n\r\n       File size  : " + std::to_string(size) +
         " bytes\r\n       Block read : " + std::to_string(blocks) +
         "\r\n       Areas found: " + std::to_string(areas) + "\r\n\r\nYou like it? Yeah!\r\n";
}

// A packet of echomail messages, one per tag in order, with a netmail of
// `filler` bytes after the first message when `filler` is not 0, so that
// the packet can be made to take more than one 512 KiB block.
std::string PacketOf(const std::vector<std::string>& tags, size_t filler = 0) {
  std::vector<std::string> messages;
  for (size_t i = 0; i < tags.size(); ++i) {
    messages.push_back(packets::Echomail(tags[i]));
    if (i == 0 && filler != 0) messages.push_back(packets::NetmailOfSize(filler));
  }
  return packets::Packet(messages);
}

// The packets the cases name, by file name: overlapping and new tags in
// mixed case, a packet without any byte, and one of two blocks whose tags
// stand on either side of its first block's end.
struct NamedPacket {
  const char* name;
  std::vector<std::string> tags;
  size_t filler;
  long blocks;
};

const NamedPacket kPackets[] = {
    {"P1.PKT", {"ALPHA", "BRAVO", "alpha", "OLD.AREA"}, 0, 1},
    {"P2.PKT", {"bravo", "CHARLIE", "DELTA"}, 0, 1},
    {"P3.PKT", {"Echo", "ALPHA", "FOXTROT"}, 600000, 2},
    {"P4.PKT", {"delta", "GOLF"}, 0, 1},
};

const NamedPacket* Find(const std::string& name) {
  for (const NamedPacket& p : kPackets)
    if (name == p.name) return &p;
  return nullptr;
}

// The node a case starts from: fresh; with old entries, a counter and
// KNOWNAREAS SKIP, one old area being among the packets' tags; or with a
// list a failed run left, whose tags come first.
enum class Node { kFresh, kExistingSkippingKnown, kListLeft };

void WriteNode(const e2e::ProgramDir& dir, Node node) {
  dir.Write("QUORVIEL.CTL", Control(node == Node::kExistingSkippingKnown));
  for (const NamedPacket& p : kPackets) dir.Write(p.name, PacketOf(p.tags, p.filler));
  dir.Write("EMPTY.PKT", "");
  if (node == Node::kExistingSkippingKnown) {
    dir.Write("START.NUMBER", "40\r\n");
    dir.Write("AREAS.BBS", "ECHO OLD.AREA /msgbase/OLD.AREA 39\r\nPROTECT OLD.AREA\r\n");
    dir.Write("MSGAREAS.CFG", "AREABEGIN\r\n   NAME    OLD.AREA\r\nAREAEND\r\n");
  }
  if (node == Node::kListLeft) dir.Write("QUORVIEL.TMP", "LEFT.BEHIND\r\nDELTA\r\n");
}

// The log without its time stamps, one line each.
std::vector<std::string> LogLines(const std::string& log) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(log.substr(start + 12, end - start - 12));
  return lines;
}

// The lines from the setup phase's first on: those of one run over all the
// tags and those of a run over the packets are the same.
std::vector<std::string> SetupPhaseLines(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind("Reading        :", 0) == 0 || lines[i].rfind("Start number is:", 0) == 0)
      return std::vector<std::string>(lines.begin() + static_cast<long>(i), lines.end());
  return {};
}

struct RunCase {
  const char* name;
  Node node;
  std::vector<std::string> packets;  // the command line, in order
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

const RunCase kRunCases[] = {
    {"FreshNode", Node::kFresh, {"P1.PKT", "P2.PKT", "P3.PKT", "P4.PKT"}},
    {"OrderGivenIsTheOrderScanned", Node::kFresh, {"P4.PKT", "P2.PKT", "P1.PKT", "P3.PKT"}},
    {"EmptyPacketAndAPacketNamedTwice", Node::kFresh, {"P1.PKT", "EMPTY.PKT", "P2.PKT", "P1.PKT"}},
    {"KnownAreasSkipped", Node::kExistingSkippingKnown, {"P1.PKT", "P2.PKT", "P3.PKT", "P4.PKT"}},
    {"ListLeftByAFailedRunComesFirst", Node::kListLeft, {"P2.PKT", "P3.PKT", "P4.PKT"}},
};

class SeveralPackets : public testing::TestWithParam<RunCase> {};

TEST_P(SeveralPackets, GiveWhatOneRunOverTheirTagsInTurnGives) {
  const RunCase& c = GetParam();
  std::vector<std::string> allTags;
  long size = 0;
  long blocks = 0;
  std::vector<std::string> scanLines;
  for (const std::string& name : c.packets) {
    const NamedPacket* p = Find(name);
    const long bytes = p == nullptr ? 0 : static_cast<long>(PacketOf(p->tags, p->filler).size());
    if (p != nullptr) allTags.insert(allTags.end(), p->tags.begin(), p->tags.end());
    size += bytes;
    blocks += p == nullptr ? 0 : p->blocks;
    scanLines.push_back("Processing file: " + name);
    scanLines.push_back("File size      : " + std::to_string(bytes));
    scanLines.push_back("Block read     : " + std::to_string(p == nullptr ? 0 : p->blocks));
    // A file shorter than a packet header is scanned with a warning.
    if (bytes < 58) {
      scanLines.push_back("quorviel: " + name +
                          ": shorter than a packet header (58 bytes), so no type-2 packet; it is "
                          "scanned as it is");
    }
  }
  e2e::ProgramDir reference;
  WriteNode(reference, c.node);
  reference.Write("ALL.PKT", PacketOf(allTags));
  e2e::RunResult one = reference.Run({"ALL.PKT"});
  ASSERT_EQ(one.exitCode, 0) << one.standardError;
  const std::string areasLine = "Areas found: ";
  const std::string areas = one.console.substr(one.console.find(areasLine) + areasLine.size());

  e2e::ProgramDir dir;
  WriteNode(dir, c.node);
  e2e::RunResult result = dir.Run(c.packets);
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(e2e::DescribeDifference(kBanner + Report(size, blocks, std::stol(areas)), result.console), "")
      << "one report: the sizes and blocks summed, the areas counted as one run counts them";
  for (const char* file : {"AREAS.BBS", "MSGAREAS.CFG", "START.NUMBER"})
    EXPECT_EQ(e2e::DescribeDifference(reference.Read(file), dir.Read(file)), "") << file;
  EXPECT_FALSE(dir.Exists("QUORVIEL.TMP")) << "the list is gone";
  EXPECT_FALSE(dir.Exists("QUORVIEL.JNL")) << "the record is gone";

  const std::vector<std::string> log = LogLines(dir.Read("RUN.LOG"));
  ASSERT_GE(log.size(), scanLines.size());
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + static_cast<long>(scanLines.size())),
            scanLines)
      << "the three lines of each packet (and a warning), in the order given";
  EXPECT_EQ(SetupPhaseLines(log), SetupPhaseLines(LogLines(reference.Read("RUN.LOG"))))
      << "one setup phase";
}

INSTANTIATE_TEST_SUITE_P(Runs, SeveralPackets, testing::ValuesIn(kRunCases),
                         [](const testing::TestParamInfo<RunCase>& info) {
                           return std::string(info.param.name);
                         });

// A packet that is missing, a directory or a name too long stops the run
// with its not-found line before anything is read or written: the list a
// failed run left, with an unfinished last line that any scan would cut,
// and the log stay exactly as they were.
struct MissingCase {
  const char* name;
  std::vector<std::string> packets;
  std::string named;  // the name on the not-found line
};

void PrintTo(const MissingCase& c, std::ostream* out) { *out << c.name; }

const std::string kTooLong(256, 'L');

const MissingCase kMissingCases[] = {
    {"Last", {"P1.PKT", "P2.PKT", "NOPE.PKT"}, "NOPE.PKT"},
    {"InTheMiddle", {"P1.PKT", "NOPE.PKT", "P2.PKT"}, "NOPE.PKT"},
    {"FirstOfTwoMissing", {"P1.PKT", "NOPE1.PKT", "NOPE2.PKT"}, "NOPE1.PKT"},
    {"ADirectory", {"P1.PKT", "DIR.PKT"}, "DIR.PKT"},
    {"ANameTooLong", {"P1.PKT", kTooLong}, kTooLong.substr(0, 240)},
};

class MissingPacket : public testing::TestWithParam<MissingCase> {};

TEST_P(MissingPacket, StopsTheRunWithNothingWritten) {
  const MissingCase& c = GetParam();
  e2e::ProgramDir dir;
  WriteNode(dir, Node::kExistingSkippingKnown);
  dir.Write("QUORVIEL.TMP", "LEFT.BEHIND\r\nHALF.WRI");
  dir.Write("RUN.LOG", "00:00:00.00 Processing file: OLD.PKT\r\n");
  dir.MakeDirectory("DIR.PKT");
  const auto before = dir.Files();
  e2e::RunResult result = dir.Run(c.packets);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(e2e::DescribeDifference(kBanner + "File not found " + c.named + "\r\n", result.console), "");
  // The not-found line names the full path looked for.
  EXPECT_EQ(result.standardError.rfind("quorviel: ", 0), 0u) << result.standardError;
  EXPECT_NE(result.standardError.find(c.named), std::string::npos) << result.standardError;
  EXPECT_EQ(dir.Files(), before) << "no file was written, the list not taken up, nothing logged";
}

INSTANTIATE_TEST_SUITE_P(Runs, MissingPacket, testing::ValuesIn(kMissingCases),
                         [](const testing::TestParamInfo<MissingCase>& info) {
                           return std::string(info.param.name);
                         });

// Kills between two packets land exactly: strace kills the run at the open
// of a given packet, when every packet before it is scanned into the list
// and the next not yet opened. The same command line run again then leaves
// both setup files and START.NUMBER as one uninterrupted run does.
struct KillCase {
  const char* name;
  std::vector<std::string> killedAt;  // one run killed at the open of each, in turn
  std::string listAfterFirstKill;     // what the first killed run left
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

const KillCase kKillCases[] = {
    {"BeforeTheSecondPacket", {"P2.PKT"}, "ALPHA\r\nBRAVO\r\nOLD.AREA\r\n"},
    {"BeforeTheLastPacket", {"P4.PKT"},
     "ALPHA\r\nBRAVO\r\nOLD.AREA\r\nCHARLIE\r\nDELTA\r\nECHO\r\nFOXTROT\r\n"},
    {"TwiceAndEarlierTheSecondTime", {"P3.PKT", "P2.PKT"},
     "ALPHA\r\nBRAVO\r\nOLD.AREA\r\nCHARLIE\r\nDELTA\r\n"},
};

const char* const kStrace = "/usr/bin/strace";

class KilledBetweenPackets : public testing::TestWithParam<KillCase> {};

TEST_P(KilledBetweenPackets, ThenTheSameCommandLineAgainIsExact) {
  const KillCase& c = GetParam();
  if (access(kStrace, X_OK) != 0) GTEST_SKIP() << kStrace << " is missing";
  // OLD.AREA is known to the node: it is listed, but gets no entry.
  const std::vector<std::string> commandLine = {"P1.PKT", "P2.PKT", "P3.PKT", "P4.PKT"};
  e2e::ProgramDir reference;
  WriteNode(reference, Node::kExistingSkippingKnown);
  ASSERT_EQ(reference.Run(commandLine).exitCode, 0);

  e2e::ProgramDir dir;
  WriteNode(dir, Node::kExistingSkippingKnown);
  for (size_t k = 0; k < c.killedAt.size(); ++k) {
    std::vector<std::string> arguments = {"-f", "-qq", "-o", "/dev/null", "-P", c.killedAt[k],
                                          "-e", "trace=openat", "-e",
                                          "inject=openat:signal=SIGKILL:when=1", dir.PathOf("quorviel")};
    arguments.insert(arguments.end(), commandLine.begin(), commandLine.end());
    e2e::RunOptions options;
    options.program = kStrace;
    e2e::RunResult killed = dir.Run(arguments, options);
    EXPECT_TRUE(killed.signal == SIGKILL || killed.exitCode == 128 + SIGKILL)
        << "kill " << k << " at " << c.killedAt[k] << ": exit " << killed.exitCode << ", "
        << killed.standardError;
    if (k == 0) {
      EXPECT_EQ(dir.Read("QUORVIEL.TMP"), c.listAfterFirstKill) << "the packets before, whole";
    }
    EXPECT_EQ(dir.Read("START.NUMBER"), "40\r\n") << "kill " << k << ": no setup phase yet";
  }
  e2e::RunResult done = dir.Run(commandLine);
  ASSERT_EQ(done.exitCode, 0) << done.standardError;
  for (const char* file : {"AREAS.BBS", "MSGAREAS.CFG", "START.NUMBER"})
    EXPECT_EQ(e2e::DescribeDifference(reference.Read(file), dir.Read(file)), "") << file;
  EXPECT_FALSE(dir.Exists("QUORVIEL.TMP")) << "the list is gone";
  EXPECT_FALSE(dir.Exists("QUORVIEL.JNL")) << "the record is gone";
}

INSTANTIATE_TEST_SUITE_P(Runs, KilledBetweenPackets, testing::ValuesIn(kKillCases),
                         [](const testing::TestParamInfo<KillCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
