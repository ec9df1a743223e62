// The packet scan through the real program: block counts at the block
// boundaries, AREA lines across a boundary, the status report, the scan's log
// lines, and a defined result for every kind of bad packet.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "scan/scan_test_support.h"
#include "support/program_dir.h"

namespace {

using namespace std::string_literals;
using namespace scan_test;

// A packet of exactly `size` bytes: the header, one echomail message of
// `tag`, a netmail message filling the rest, and the two closing zero bytes.
std::string PacketOfSize(size_t size, const std::string& tag) {
  std::string start = PacketHeader() + Echomail(tag);
  return start + NetmailOfSize(size - start.size() - 2) + std::string(2, '\0');
}

// Places `bytes` at `offset` inside `packet`.
void PutAt(std::string& packet, size_t offset, const std::string& bytes) {
  packet.replace(offset, bytes.size(), bytes);
}

std::string LogLines(const std::string& name, int64_t size, int32_t blocks) {
  return "HH:MM:SS.hh Processing file: " + name + "\r\nHH:MM:SS.hh File size      : " +
         std::to_string(size) + "\r\nHH:MM:SS.hh Block read     : " + std::to_string(blocks) +
         "\r\n";
}

// The first `count` lines of `text`, each with its CR LF.
std::string FirstLines(const std::string& text, int count) {
  size_t end = 0;
  for (int i = 0; i < count && end != std::string::npos; ++i) {
    end = text.find("\r\n", end);
    if (end != std::string::npos) end += 2;
  }
  return text.substr(0, end);
}

struct BoundaryCase {
  const char* name;
  size_t size;
  int32_t blocks;
};

void PrintTo(const BoundaryCase& c, std::ostream* os) { *os << c.name; }

class BlockBoundary : public testing::TestWithParam<BoundaryCase> {};

TEST_P(BlockBoundary, CountsTheBlocksReadAndReportsTheSize) {
  const BoundaryCase& c = GetParam();
  e2e::ProgramDir program;
  program.Write("QUORVIEL.CTL", CompleteRunControl());
  program.Write("IN.PKT", PacketOfSize(c.size, "FIDO.TEST"));
  e2e::RunResult run = program.Run({"IN.PKT"});
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(e2e::DescribeDifference(CompleteConsole(static_cast<int64_t>(c.size), c.blocks, 1),
                                    run.console),
            "")
      << "status report";
  EXPECT_EQ(e2e::DescribePatternDifference(LogLines("IN.PKT", static_cast<int64_t>(c.size), c.blocks),
                                           FirstLines(program.Read("RUN.LOG"), 3)),
            "")
      << "the scan's three log lines";
}

INSTANTIATE_TEST_SUITE_P(Sizes, BlockBoundary,
                         testing::Values(BoundaryCase{"OneFullBlock", 524288, 1},
                                         BoundaryCase{"OneByteMore", 524289, 2},
                                         BoundaryCase{"TwoFullBlocks", 1048576, 2},
                                         BoundaryCase{"SmallPacket", 400, 1}),
                         [](const testing::TestParamInfo<BoundaryCase>& info) {
                           return info.param.name;
                         });

// What straddles a block boundary is found as in a scan of the whole packet
// as one block: also a pattern or a tag split by the boundary, while the
// byte after a tag's CR stays untested when it starts the next block.
TEST(PacketScan, AreaLinesAtTheBlockBoundaries) {
  std::string packet = PacketOfSize(kBlock * 3 + 1000, "FIRST");
  PutAt(packet, kBlock - 300, "\0AREA:IN.ONE\r"s);
  // Its CR is the last byte of block 1.
  PutAt(packet, kBlock - 11, "\0AREA:EDGE\r"s);
  // Starts at the first byte of block 2, the byte after EDGE's CR: not tested.
  PutAt(packet, kBlock, "\0AREA:START2\r"s);
  // The zero byte and "AR" end block 2, "EA:" starts block 3.
  PutAt(packet, 2 * kBlock - 3, "\0AREA:SPLIT\r"s);
  // The pattern and "CU" end block 3, the rest of the line starts block 4.
  PutAt(packet, 3 * kBlock - 8, "\0AREA:CUT.TAG\r"s);
  PutAt(packet, 3 * kBlock + 100, "\0AREA:LAST\r"s);
  e2e::ProgramDir program;
  program.Write("IN.PKT", packet);
  ListRun result = RunKeepingList(program, "IN.PKT");
  EXPECT_EQ(result.run.exitCode, 3) << "the run stops at the first setup file";
  EXPECT_EQ(e2e::DescribeDifference(
                ListOf({"FIRST", "IN.ONE", "EDGE", "SPLIT", "CUT.TAG", "LAST"}), result.list),
            "")
      << "the list";
}

// One AREA line with the first block's boundary at every offset of its
// pattern, its tag, its CR and the byte after it: the line and the one that
// follows it are found every time.
TEST(PacketScan, AreaLineSplitAtEveryOffset) {
  const std::string line = "\0AREA:SPLIT.TAG\r"s;
  for (size_t offset = 1; offset <= line.size(); ++offset) {
    std::string packet = PacketOfSize(kBlock + 1000, "FIRST");
    PutAt(packet, kBlock - offset, line);
    // A following line one byte after the CR's skipped byte.
    PutAt(packet, kBlock - offset + line.size() + 1, "\0AREA:NEXT\r"s);
    e2e::ProgramDir program;
    program.Write("IN.PKT", packet);
    ListRun result = RunKeepingList(program, "IN.PKT");
    EXPECT_EQ(e2e::DescribeDifference(ListOf({"FIRST", "SPLIT.TAG", "NEXT"}), result.list), "")
        << "the list with " << offset << " bytes of the line in block 1";
  }
}

TEST(PacketScan, StatusReportAndLogOfAPacketWithThreeAreasIn40Messages) {
  const std::vector<std::string> tags = {"Fido.Test", "LOCAL.CHAT", "r20_intresse"};
  std::vector<std::string> messages;
  for (int i = 0; i < 40; ++i) {
    messages.push_back(i % 5 == 4 ? Netmail() : Echomail(tags[static_cast<size_t>(i) % 3]));
  }
  std::string packet = Packet(messages);
  e2e::ProgramDir program;
  program.Write("QUORVIEL.CTL", CompleteRunControl());
  program.Write("0000ABCD.PKT", packet);
  e2e::RunResult run = program.Run({"0000ABCD.PKT"});
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(e2e::DescribeDifference(CompleteConsole(static_cast<int64_t>(packet.size()), 1, 3),
                                    run.console),
            "")
      << "status report";
  EXPECT_EQ(e2e::DescribePatternDifference(
                LogLines("0000ABCD.PKT", static_cast<int64_t>(packet.size()), 1) +
                    "HH:MM:SS.hh Start number is: 1\r\n",
                FirstLines(program.Read("RUN.LOG"), 4)),
            "")
      << "the scan's log lines, then the setup writer's";
  EXPECT_EQ(AreaNames(program.Read("BOARDS.TXT")),
            (std::vector<std::string>{"FIDO.TEST", "LOCAL.CHAT", "R20_INTRESSE"}))
      << "areas in first-seen order";
  EXPECT_EQ(program.Read("0000ABCD.PKT"), packet) << "the packet is never written";
}

// The packet is only read: one without any write permission bit (which the
// program refuses to write, also for root) is scanned like any other, and
// keeps its bytes and its mode.
TEST(PacketScan, ReadOnlyPacketIsScannedAndLeftAsItIs) {
  e2e::ProgramDir program;
  program.Write("QUORVIEL.CTL", CompleteRunControl());
  const std::string packet = PacketOfTags({"FIDO.TEST"});
  program.Write("IN.PKT", packet);
  chmod(program.PathOf("IN.PKT").c_str(), 0444);
  e2e::RunResult run = program.Run({"IN.PKT"});
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(run.standardError, "");
  EXPECT_EQ(e2e::DescribeDifference(CompleteConsole(static_cast<int64_t>(packet.size()), 1, 1), run.console),
            "")
      << "status report";
  EXPECT_EQ(AreaNames(program.Read("BOARDS.TXT")), std::vector<std::string>{"FIDO.TEST"});
  EXPECT_EQ(program.Read("IN.PKT"), packet) << "the packet is never written";
  struct stat info;
  ASSERT_EQ(stat(program.PathOf("IN.PKT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0444u) << "the packet's mode is left as it is";
}

// A packet cannot write lines into the log: every byte below 32 and 127 of
// a logged tag is written as ^X, so each logged step stays one line, while
// the entries of the safe tags are written as always.
TEST(PacketScan, ControlBytesOfATagAreShownInTheLog) {
  e2e::ProgramDir program;
  program.Write("QUORVIEL.CTL", CompleteRunControl());
  program.Write("IN.PKT", PacketOfTags({"LF.TAG\n10:00:00.00 Adding to setup: FORGED", "ESC\x1b[2J",
                                        "DEL\x7f", "GOOD"}));
  e2e::RunResult run = program.Run({"IN.PKT"});
  ASSERT_EQ(run.exitCode, 0) << run.standardError;
  const std::string log = program.Read("RUN.LOG");
  for (const std::string& line :
       {std::string(" Skipping tag   : LF.TAG^J10:00:00.00 ADDING TO SETUP: FORGED\r\n"),
        std::string(" Skipping tag   : ESC^[[2J\r\n"), std::string(" Skipping tag   : DEL^?\r\n"),
        std::string(" Adding to setup: GOOD\r\n")}) {
    EXPECT_NE(log.find(line), std::string::npos) << "the log lacks " << line;
  }
  EXPECT_NE(program.Read("ECHOES.TXT").find("\r\nECHO GOOD 1\r\n"), std::string::npos);
  EXPECT_EQ(log.find("\n10:00:00.00"), std::string::npos) << "a line of the packet's own";
  for (char c : log) {
    EXPECT_TRUE(static_cast<unsigned char>(c) >= 32 || c == '\r' || c == '\n') << "a raw control byte";
  }
  size_t lineFeeds = 0, lineEnds = 0;
  for (size_t at = 0; (at = log.find('\n', at)) != std::string::npos; ++at) ++lineFeeds;
  for (size_t at = 0; (at = log.find("\r\n", at)) != std::string::npos; ++at) ++lineEnds;
  EXPECT_EQ(lineFeeds, lineEnds) << "every LF of the log ends one of its lines";
}

// A zip bundle handed over by mistake is scanned as the bytes it is, and
// named in a warning; a real packet gets none.
TEST(PacketScan, ZipBundleIsScannedWithAWarning) {
  e2e::ProgramDir program;
  program.Write("QUORVIEL.CTL", CompleteRunControl());
  program.Write("0000ABCD.MO0", std::string("PK\3\4", 4) + std::string(100, 'z') +
                                    std::string("\0AREA:ZIPPED\r", 13));
  e2e::RunResult run = program.Run({"0000ABCD.MO0"});
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(run.standardError,
            "quorviel: 0000ABCD.MO0: a zip archive (an ARCmail bundle?), not a type-2 packet; it is "
            "scanned as it is, unpack it to scan its packets\r\n");
  EXPECT_NE(program.Read("ECHOES.TXT").find("ECHO ZIPPED 1\r\n"), std::string::npos) << "still scanned";
}

TEST(PacketScan, EmptyPacketReportsZeroAndCreatesNoList) {
  e2e::ProgramDir program;
  program.Write("QUORVIEL.CTL", CompleteRunControl());
  program.Write("EMPTY.PKT", "");
  e2e::RunResult run = program.Run({"EMPTY.PKT"});
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(e2e::DescribeDifference(CompleteConsole(0, 0, 0), run.console), "") << "status report";
  const std::string warning =
      "quorviel: EMPTY.PKT: shorter than a packet header (58 bytes), so no type-2 packet; it is "
      "scanned as it is";
  EXPECT_EQ(run.standardError, warning + "\r\n") << "a file that is no packet is named";
  EXPECT_EQ(e2e::DescribePatternDifference(LogLines("EMPTY.PKT", 0, 0) + "HH:MM:SS.hh " + warning +
                                               "\r\nHH:MM:SS.hh Start number is: 1\r\n",
                                           program.Read("RUN.LOG")),
            "")
      << "the whole log";
  for (const char* name : {"QUORVIEL.TMP", "ECHOES.TXT", "BOARDS.TXT", "START.NUMBER"}) {
    EXPECT_FALSE(program.Exists(name)) << name << " was created";
  }
}

// Packets as they may come from other nodes. Each gives a defined result:
// the exit code, and the list the scan leaves.
struct BadInput {
  const char* name;
  std::string packet;
  int exitCode;
  std::vector<std::string> list;  // empty with exit 0: no list file
};

std::string RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
  return bytes;
}

std::vector<BadInput> BadInputs() {
  std::string real = PacketOfTags({"ONE", "TWO.AREA"});
  size_t second = real.find("AREA:TWO.AREA");
  std::string random = RandomBytes(1200000, 7);
  PutAt(random, 1000, "\0AREA:R1\r"s);
  PutAt(random, 600000, "\0AREA:R2\r"s);
  PutAt(random, 1100000, "\0AREA:R1\r"s);
  std::string zeroTag = std::string(4096, '\0') + "\0AREA:Z\r"s + std::string(4096, '\0');
  std::string longTag = "\0AREA:"s + std::string(100000, 'X');
  std::string longTagEnded = "\0AREA:"s + std::string(100000, 'Y') + "\r\n\0AREA:AFTER\r"s;
  return {
      {"TruncatedInTheHeader", real.substr(0, 30), 0, {}},
      {"TruncatedInsideTheSecondAreaLine", real.substr(0, second + 8), 3, {"ONE"}},
      {"TruncatedRightAfterTheSecondCr", real.substr(0, second + 14), 3, {"ONE", "TWO.AREA"}},
      {"RandomBytesWithThreeAreaLines", random, 3, {"R1", "R2"}},
      {"RandomBytesOnly", RandomBytes(700000, 11), 0, {}},
      {"ZeroBytesEverywhere", std::string(kBlock * 2 + 1, '\0'), 0, {}},
      {"ZeroBytesAroundATag", zeroTag, 3, {"Z"}},
      {"TagOf100000BytesWithoutCr", longTag, 0, {}},
      {"TagOf100000BytesWithCr", longTagEnded, 3, {std::string(255, 'Y'), "AFTER"}},
  };
}

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

class BadPacket : public testing::TestWithParam<BadInput> {};

TEST_P(BadPacket, GivesADefinedResult) {
  const BadInput& c = GetParam();
  e2e::ProgramDir program;
  program.Write("IN.PKT", c.packet);
  ListRun result = RunKeepingList(program, "IN.PKT");
  EXPECT_EQ(result.run.signal, 0) << "ended by a signal";
  EXPECT_EQ(result.run.exitCode, c.exitCode) << result.run.standardError;
  if (c.exitCode == 0) {
    EXPECT_FALSE(result.listExists) << "no tag, no list";
    size_t blocks = (c.packet.size() + kBlock - 1) / kBlock;
    EXPECT_EQ(e2e::DescribeDifference(
                  CompleteConsole(static_cast<int64_t>(c.packet.size()), static_cast<int32_t>(blocks), 0),
                  result.run.console),
              "")
        << "status report";
  } else {
    EXPECT_EQ(e2e::DescribeDifference(ListOf(c.list), result.list), "") << "the list";
  }
}

INSTANTIATE_TEST_SUITE_P(Packets, BadPacket, testing::ValuesIn(BadInputs()),
                         [](const testing::TestParamInfo<BadInput>& info) { return info.param.name; });

TEST(PacketScan, DirectoryAsPacketIsNotFound) {
  e2e::ProgramDir program;
  program.Write("QUORVIEL.CTL", CompleteRunControl());
  mkdir(program.PathOf("DIR.PKT").c_str(), 0755);
  e2e::RunResult run = program.Run({"DIR.PKT"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(e2e::DescribeDifference(std::string(kBanner) + "File not found DIR.PKT\r\n", run.console), "")
      << "console";
  EXPECT_FALSE(program.Exists("RUN.LOG")) << "the scan did not start";
}

TEST(PacketScan, DevNullIsAnEmptyPacket) {
  e2e::ProgramDir program;
  program.Write("QUORVIEL.CTL", CompleteRunControl());
  e2e::RunResult run = program.Run({"/dev/null"});
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(e2e::DescribeDifference(CompleteConsole(0, 0, 0), run.console), "") << "status report";
  EXPECT_FALSE(program.Exists("QUORVIEL.TMP"));
}

// A FIFO has no end of file that a reader could wait for, since the program
// holds it open for writing itself. It is read without waiting: what the
// pipe holds is scanned, and the first read that finds it empty ends the run
// with the system's code for "try again" (11).
TEST(PacketScan, FifoEndsWithARunTimeErrorInsteadOfHanging) {
  const struct {
    const char* what;
    std::string held;
    std::vector<std::string> list;
  } cases[] = {
      {"an empty FIFO", "", {}},
      {"a FIFO holding an AREA line", "\0AREA:PIPE\r"s, {"PIPE"}},
  };
  for (const auto& c : cases) {
    e2e::ProgramDir program;
    program.Write("QUORVIEL.CTL", ListKeepingControl());
    ASSERT_EQ(mkfifo(program.PathOf("IN.PKT").c_str(), 0644), 0);
    int holder = open(program.PathOf("IN.PKT").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    if (!c.held.empty()) {
      ASSERT_EQ(write(holder, c.held.data(), c.held.size()), static_cast<ssize_t>(c.held.size()));
    }
    e2e::RunOptions options;
    options.timeoutSeconds = 20;
    e2e::RunResult run = program.Run({"IN.PKT"}, options);
    close(holder);
    EXPECT_FALSE(run.timedOut) << c.what << ": the run hung";
    EXPECT_EQ(run.exitCode, 11) << c.what;
    EXPECT_EQ(e2e::DescribePatternDifference("Runtime error 11 at XXXXXXXX.\r\n"
                                             "quorviel: IN.PKT: reading: Resource temporarily "
                                             "unavailable\r\n",
                                             run.standardError),
              "")
        << c.what;
    EXPECT_EQ(program.Exists("QUORVIEL.TMP"), !c.list.empty()) << c.what;
    if (!c.list.empty()) {
      EXPECT_EQ(e2e::DescribeDifference(ListOf(c.list), program.Read("QUORVIEL.TMP")), "")
          << c.what << ": tags found before the failure stay in the list";
    }
  }
}

// A read that the system refuses ends the run with the system's code. The
// program's own memory file opens for reading and writing, but reading it at
// offset 0, where nothing is mapped, fails with an I/O error (5).
TEST(PacketScan, ReadErrorEndsTheRunAfterTheSizeIsLogged) {
  e2e::ProgramDir program;
  program.Write("QUORVIEL.CTL", CompleteRunControl());
  e2e::RunResult run = program.Run({"/proc/self/mem"});
  EXPECT_EQ(run.exitCode, 5);
  EXPECT_EQ(e2e::DescribePatternDifference("Runtime error 5 at XXXXXXXX.\r\n"
                                           "quorviel: /proc/self/mem: reading: Input/output error\r\n",
                                           run.standardError),
            "");
  EXPECT_EQ(e2e::DescribePatternDifference(
                "HH:MM:SS.hh Processing file: /proc/self/mem\r\nHH:MM:SS.hh File size      : 0\r\n",
                program.Read("RUN.LOG")),
            "")
      << "no block-count line after the failed read";
}

// A packet whose size does not fit a signed 32-bit number stops the run at
// the size query, before any block is read (the file is sparse).
TEST(PacketScan, PacketOver2GiBStopsWith75) {
  e2e::ProgramDir program;
  program.Write("QUORVIEL.CTL", CompleteRunControl());
  int fd = open(program.PathOf("BIG.PKT").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t{2147483648}), 0);
  close(fd);
  e2e::RunResult run = program.Run({"BIG.PKT"});
  EXPECT_EQ(run.exitCode, 75);
  EXPECT_EQ(e2e::DescribePatternDifference("Runtime error 75 at XXXXXXXX.\r\n"
                                           "quorviel: BIG.PKT: measuring: Value too large for "
                                           "defined data type\r\n",
                                           run.standardError),
            "");
  EXPECT_FALSE(program.Exists("RUN.LOG")) << "no log line before the size is known";
}

}  // namespace
