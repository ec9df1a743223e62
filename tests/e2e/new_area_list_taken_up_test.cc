// The new-area list read once when the scan begins: a list left by an
// earlier run, repaired or not, and whatever it holds, gains and counts
// exactly the lines that a pass over the file for every tag would give,
// and a line the disk took only in part is taken off again.
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "scan/scan_test_support.h"
#include "support/program_dir.h"

namespace {

using namespace scan_test;

constexpr size_t kBlockSize = 524288;

// A packed message; an empty `area` makes a netmail message with `body`.
std::string Message(const std::string& area, const std::string& body = "Hello.\r") {
  std::string m;
  for (uint16_t w : {2, 1, 2, 100, 200, 0, 0}) PutWord(m, w);
  m += std::string("14 Mar 26  07:30:00\0All\0Sysop\0Subject\0", 38);
  if (!area.empty()) m += "AREA:" + area + "\r";
  m += "\x01MSGID: 2:100/1 12345678\r" + body;
  if (!area.empty()) m += "SEEN-BY: 100/1 2\r\x01PATH: 100/1\r";
  return m + '\0';
}

// `messages` echomail messages carrying the tags of `cycle` in turn, with
// a netmail message laid over the first block boundary so that no AREA line
// is cut by it and every tag reaches the list.
std::string RepeatingPacket(const std::vector<std::string>& cycle, int messages) {
  std::string p = PacketHeader();
  bool spaced = false;
  for (int i = 0; i < messages; ++i) {
    std::string m = Message(cycle[static_cast<size_t>(i) % cycle.size()]);
    if (!spaced && p.size() + m.size() + 64 > kBlockSize) {
      p += Message("", std::string(kBlockSize + 64 - p.size(), 'x') + "\r");
      spaced = true;
    }
    p += m;
  }
  return p + std::string(2, '\0');
}

// Enough messages of about 130 bytes for two blocks.
constexpr int kMessages = 4400;

struct LeftoverCase {
  const char* name;
  std::string leftover;            // QUORVIEL.TMP as the earlier run left it
  std::vector<std::string> cycle;  // the tags of the packet, in turn
  std::string list;                // QUORVIEL.TMP after the scan
  int exitCode = 3;                // the run stops at the first setup file
};

const LeftoverCase kLeftoverCases[] = {
    // Tags already listed are neither added nor counted again; letter case
    // does not make a tag new.
    {"CleanList", "ALPHA\r\nBETA\r\n", {"alpha", "Gamma", "BETA", "gamma"},
     "ALPHA\r\nBETA\r\nGAMMA\r\n"},
    // A last line without CR LF is a line a stopped run left unfinished: it
    // is taken off before the scan, so its tag is added again as a line of
    // its own and nothing runs on from it.
    {"LastLineWithoutLineEnd", "ALPHA\r\nBETA", {"BETA", "GAMMA"}, "ALPHA\r\nBETA\r\nGAMMA\r\n"},
    // An LF alone is part of the line, so that line is unfinished as well.
    {"LastLineEndedByLfAlone", "ALPHA\r\nBETA\n", {"BETA"}, "ALPHA\r\nBETA\r\n"},
    // The list's bytes are data: a line ends at CR LF only, so a CR alone
    // is a byte of its line, and "ALPHA\rBETA" holds neither tag.
    {"CrAloneIsAByteOfTheLine", "ALPHA\rBETA\r\n", {"beta", "alpha", "GAMMA"},
     "ALPHA\rBETA\r\nBETA\r\nALPHA\r\nGAMMA\r\n"},
    // A Ctrl-Z is a byte of its line wherever it stands: the lines after
    // it are read, nothing is cut, and each new tag is added once.
    {"CtrlZBeforeTheTail", "ALPHA\r\n\x1A" + std::string(150, 'Z') + "\r\nBETA\r\n",
     {"ALPHA", "GAMMA", "BETA"},
     "ALPHA\r\n\x1A" + std::string(150, 'Z') + "\r\nBETA\r\nGAMMA\r\n"},
    {"CtrlZInTheTail", "ALPHA\r\n\x1A" "BETA\r\n", {"GAMMA", "BETA", "ALPHA"},
     "ALPHA\r\n\x1A" "BETA\r\nGAMMA\r\nBETA\r\n"},
    // A Ctrl-Z inside the last line: that line stays whole, and the first
    // tag appended starts a line of its own.
    {"CtrlZInTheLastLine", "ALPHA\r\nBETA\x1A" "X\r\n", {"GAMMA", "BETA", "GAMMA"},
     "ALPHA\r\nBETA\x1A" "X\r\nGAMMA\r\nBETA\r\n"},
    {"ZeroByteInALine", std::string("ALPHA\r\nBE\0TA\r\n", 14), {"BETA", "ALPHA"},
     std::string("ALPHA\r\nBE\0TA\r\nBETA\r\n", 20)},
    // A line longer than 255 bytes is none this program writes: the run
    // stops with 100 before it writes anything, and the list is kept.
    {"LineLongerThanAString", std::string(300, 'L') + "\r\nALPHA\r\n",
     {std::string(255, 'L'), "alpha", "GAMMA"}, std::string(300, 'L') + "\r\nALPHA\r\n", 100},
};

void PrintTo(const LeftoverCase& c, std::ostream* os) { *os << c.name; }

class LeftoverListTest : public ::testing::TestWithParam<LeftoverCase> {};

TEST_P(LeftoverListTest, ScanAddsWhatAPassPerTagWould) {
  const LeftoverCase& c = GetParam();
  e2e::ProgramDir dir;
  dir.Write("QUORVIEL.TMP", c.leftover);
  std::string packet = RepeatingPacket(c.cycle, kMessages);
  ASSERT_GT(packet.size(), kBlockSize) << "the packet must span two blocks";
  dir.Write("IN.PKT", packet);

  ListRun scan = RunKeepingList(dir, "IN.PKT");

  ASSERT_EQ(scan.run.exitCode, c.exitCode) << scan.run.standardError;
  EXPECT_EQ(e2e::DescribeDifference(c.list, scan.list), "") << "the list file";
}

INSTANTIATE_TEST_SUITE_P(NewAreaList, LeftoverListTest, ::testing::ValuesIn(kLeftoverCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The areas counted come from the same lines: a complete run over a list
// left behind counts only the tags it added.
TEST(NewAreaListTakenUp, AreasFoundCountsOnlyTheAddedTags) {
  e2e::ProgramDir dir;
  dir.Write("QUORVIEL.CTL", CompleteRunControl());
  dir.Write("QUORVIEL.TMP", "ALPHA\r\nBETA\r\n");
  std::string packet = RepeatingPacket({"alpha", "Gamma", "BETA", "delta"}, kMessages);
  dir.Write("IN.PKT", packet);
  e2e::RunResult run = dir.Run({"IN.PKT"});
  ASSERT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(e2e::DescribeDifference(CompleteConsole(static_cast<int64_t>(packet.size()), 2, 2),
                                    run.console),
            "");
  EXPECT_EQ(AreaNames(dir.Read("BOARDS.TXT")),
            (std::vector<std::string>{"ALPHA", "BETA", "GAMMA", "DELTA"}));
}

// Whatever bytes a list left behind holds, a complete run gives every tag
// of the packet that the list does not hold as a line its entry once, and
// counts exactly those tags as found; a list line that is no safe tag gets
// no entry.
struct ListBytesCase {
  const char* name;
  std::string leftover;               // QUORVIEL.TMP as an earlier run left it
  std::vector<std::string> entries;   // the areas of BOARDS.TXT after the run
  int32_t found;                      // "Areas found"
};

const ListBytesCase kListBytesCases[] = {
    {"CtrlZEarly", "OLD\r\n\x1A" + std::string(150, 'Z') + "\r\n",
     {"OLD", "LINUX.NOVICE", "NEW.AREA"}, 2},
    {"CtrlZInTheLastLine", "OLD\r\nLINU\x1A\r\n", {"OLD", "LINUX.NOVICE", "NEW.AREA"}, 2},
    {"ZeroByte", std::string("OLD\r\nLI\0NUX\r\n", 13), {"OLD", "LINUX.NOVICE", "NEW.AREA"}, 2},
    // A line without its end is cut off before anything is appended; the
    // packet's run lists its tag whole.
    {"LineWithoutItsEnd", "OLD\r\nLINU", {"OLD", "LINUX.NOVICE", "NEW.AREA"}, 2},
    {"LineWithoutItsEndThatThePacketHolds", "OLD\r\nNEW.AR", {"OLD", "LINUX.NOVICE", "NEW.AREA"},
     2},
};

void PrintTo(const ListBytesCase& c, std::ostream* os) { *os << c.name; }

class ListBytesTest : public ::testing::TestWithParam<ListBytesCase> {};

TEST_P(ListBytesTest, NoTagIsLostMergedOrCountedWrong) {
  const ListBytesCase& c = GetParam();
  e2e::ProgramDir dir;
  dir.Write("QUORVIEL.CTL", CompleteRunControl());
  dir.Write("QUORVIEL.TMP", c.leftover);
  std::string packet = PacketOfTags({"LINUX.NOVICE", "old", "NEW.AREA", "linux.novice"});
  dir.Write("IN.PKT", packet);
  e2e::RunResult run = dir.Run({"IN.PKT"});
  ASSERT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(e2e::DescribeDifference(CompleteConsole(static_cast<int64_t>(packet.size()), 1, c.found),
                                    run.console),
            "");
  EXPECT_EQ(AreaNames(dir.Read("BOARDS.TXT")), c.entries);
  EXPECT_FALSE(dir.Exists("QUORVIEL.TMP")) << "the list of a complete run is removed";
}

INSTANTIATE_TEST_SUITE_P(NewAreaList, ListBytesTest, ::testing::ValuesIn(kListBytesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Long lists, past the bounds the lines in memory once had: the set grows
// with the list and gives the same lines as a pass over the file would.
struct LongListCase {
  const char* name;
  int lines;
  int lineLength;
};

const LongListCase kLongListCases[] = {
    {"MoreLinesThanKept", 33000, 9},
    {"MoreBytesThanKept", 2100, 255},
    {"GrowsPastWhatIsKept", 32767, 9},
    {"ManyLongLines", 40000, 64},
};

void PrintTo(const LongListCase& c, std::ostream* os) { *os << c.name; }

class LongListTest : public ::testing::TestWithParam<LongListCase> {};

std::string LineNumbered(int i, int length) {
  std::string line = "AREA" + std::to_string(i);
  line.resize(static_cast<size_t>(length), 'X');
  return line;
}

TEST_P(LongListTest, ResultsStayTheSame) {
  const LongListCase& c = GetParam();
  std::string list;
  for (int i = 0; i < c.lines; ++i) list += LineNumbered(i, c.lineLength) + "\r\n";
  e2e::ProgramDir dir;
  dir.Write("QUORVIEL.TMP", list);
  dir.Write("IN.PKT",
            PacketOfTags({LineNumbered(0, c.lineLength), LineNumbered(c.lines - 1, c.lineLength),
                          "NEW.ONE", "new.one", "NEW.TWO", LineNumbered(c.lines / 2, c.lineLength),
                          "NEW.ONE", "NEW.TWO", "new.three", "NEW.THREE"}));
  ListRun scan = RunKeepingList(dir, "IN.PKT");
  ASSERT_EQ(scan.run.exitCode, 3) << scan.run.standardError;
  EXPECT_EQ(e2e::DescribeDifference(list + "NEW.ONE\r\nNEW.TWO\r\nNEW.THREE\r\n", scan.list), "")
      << "the list file";
}

INSTANTIATE_TEST_SUITE_P(NewAreaList, LongListTest, ::testing::ValuesIn(kLongListCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A write the disk takes only in part, on the list held open after lines
// were added to it, is taken back to the last whole line before the run
// stops: a file-size limit reached in the middle of the third line.
struct CutWriteCase {
  const char* name;
  std::string leftover;
  std::vector<std::string> tags;
  rlim_t limit;
  std::string list;
};

const CutWriteCase kCutWriteCases[] = {
    {"NewList", "", {"ONE", "TWO", std::string(200, 'L'), "FOUR"}, 150, "ONE\r\nTWO\r\n"},
    {"ListLeftBehind", "OLD\r\n", {"old", "ONE", std::string(200, 'L')}, 100,
     "OLD\r\nONE\r\n"},
    // The limit falls exactly on the end of a line: the next write takes no
    // byte at all and nothing is to be cut.
    {"LimitAtALineEnd", "", {"ONE", "TWO", "THREE"}, 10, "ONE\r\nTWO\r\n"},
};

void PrintTo(const CutWriteCase& c, std::ostream* os) { *os << c.name; }

class CutWriteTest : public ::testing::TestWithParam<CutWriteCase> {};

TEST_P(CutWriteTest, ListKeepsItsWholeLines) {
  const CutWriteCase& c = GetParam();
  e2e::ProgramDir dir;
  dir.Write("QUORVIEL.CTL", ListKeepingControl());
  if (!c.leftover.empty()) dir.Write("QUORVIEL.TMP", c.leftover);
  dir.Write("IN.PKT", PacketOfTags(c.tags));
  e2e::RunOptions limited;
  rlim_t limit = c.limit;
  limited.inChild = [limit] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit r = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &r);
  };
  e2e::RunResult run = dir.Run({"IN.PKT"}, limited);
  EXPECT_EQ(run.exitCode, 101) << "the run stops when the list cannot grow: " << run.standardError;
  EXPECT_EQ(e2e::DescribeDifference(c.list, dir.Read("QUORVIEL.TMP")), "") << "the list file";
}

INSTANTIATE_TEST_SUITE_P(NewAreaList, CutWriteTest, ::testing::ValuesIn(kCutWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
