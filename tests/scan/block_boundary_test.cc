// The scan across block boundaries: a packet cut into blocks anywhere, also
// inside the area pattern, the tag, on the CR or the byte after it, gives
// exactly the tags of a scan of the whole packet as one block.
#include "scan/packet_scanner.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/unit_support.h"

namespace {

using namespace std::string_literals;

// The tags of `bytes` scanned as one block.
std::vector<std::string> WholeScan(const std::string& bytes) {
  std::vector<unsigned char> block(bytes.begin(), bytes.end());
  std::vector<std::string> tags;
  int32_t position = 0;
  AreaScanCarry carry;
  const unsigned char* chars = nullptr;
  int32_t length = 0;
  while (NextAreaTagBytes(block.data(), static_cast<int32_t>(block.size()), position, carry, chars,
                          length)) {
    tags.push_back(std::string(reinterpret_cast<const char*>(chars), static_cast<size_t>(length)));
  }
  return tags;
}

// The tags of `bytes` read in blocks that end at `cuts` (ascending offsets),
// each block in a heap buffer of exactly its size, so that a sanitizer build
// stops at any byte read beyond it.
std::vector<std::string> ScanInBlocks(const std::string& bytes, const std::vector<size_t>& cuts) {
  std::vector<std::string> tags;
  AreaScanCarry carry;
  size_t start = 0;
  for (size_t c = 0; c <= cuts.size(); ++c) {
    size_t end = c < cuts.size() ? cuts[c] : bytes.size();
    if (end <= start) continue;
    size_t n = end - start;
    std::unique_ptr<unsigned char[]> block(new unsigned char[n]);
    for (size_t i = 0; i < n; ++i) block[i] = static_cast<unsigned char>(bytes[start + i]);
    int32_t position = 0;
    const unsigned char* chars = nullptr;
    int32_t length = 0;
    while (NextAreaTagBytes(block.get(), static_cast<int32_t>(n), position, carry, chars, length)) {
      tags.push_back(std::string(reinterpret_cast<const char*>(chars), static_cast<size_t>(length)));
      EXPECT_LE(position, static_cast<int32_t>(n)) << "position beyond the block";
    }
    EXPECT_EQ(position, static_cast<int32_t>(n)) << "a block's scan ends at its end";
    start = end;
  }
  return tags;
}

std::string Joined(const std::vector<std::string>& tags) {
  std::string out;
  for (const std::string& t : tags) out += unit::Printable(t) + "|";
  return out;
}

struct Fixture {
  const char* name;
  std::string bytes;
};

const std::string k300(300, 'L');

// Each fixture holds the lines whose cutting matters: a tag right after the
// previous CR's skipped byte, a false start, a zero-led look-alike, a long
// tag, a pattern in the byte after a CR, and a line cut by the end.
const Fixture kFixtures[] = {
    {"TwoLines", "hdr\0AREA:FIDO.TEST\rtext\r\0\0AREA:Second\r\0"s},
    {"ByteAfterCrNotTested", "\0AREA:ONE\r\0AREA:TWO\r\n\0AREA:THREE\r"s},
    {"FalseStarts", "\0ARE\0AREA\0\0AREA:X\r\0AR\0AREA:Y\r"s},
    {"LongTag", "\0AREA:"s + k300 + "\r\0\0AREA:AFTER\r"s},
    {"CrLastThenPattern", "\0AREA:A\r\0\0AREA:B\r\0AREA:C"s},
    {"LineCutByTheEndDropped", "\0AREA:KEPT\r\n\0AREA:CUT"s},
    {"PrefixAtTheEnd", "\0AREA:KEPT\r\n\0ARE"s},
};

class SplitPacket : public testing::TestWithParam<Fixture> {};

// Every cut of the packet into two blocks, so that the boundary falls on
// every offset of every pattern, tag, CR and the byte after it.
TEST_P(SplitPacket, EveryCutIntoTwoBlocksFindsTheWholeScansTags) {
  const std::string& bytes = GetParam().bytes;
  const std::string expected = Joined(WholeScan(bytes));
  for (size_t cut = 1; cut < bytes.size(); ++cut) {
    EXPECT_EQ(Joined(ScanInBlocks(bytes, {cut})), expected) << "cut after byte " << cut;
  }
}

// Blocks of every small size, so that a pattern or tag spans three or more
// blocks and a block may hold nothing but part of one.
TEST_P(SplitPacket, SmallBlocksFindTheWholeScansTags) {
  const std::string& bytes = GetParam().bytes;
  const std::string expected = Joined(WholeScan(bytes));
  for (size_t size = 1; size <= 8; ++size) {
    std::vector<size_t> cuts;
    for (size_t at = size; at < bytes.size(); at += size) cuts.push_back(at);
    EXPECT_EQ(Joined(ScanInBlocks(bytes, cuts)), expected) << "blocks of " << size << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Packets, SplitPacket, testing::ValuesIn(kFixtures),
                         [](const testing::TestParamInfo<Fixture>& info) { return info.param.name; });

// The whole scans of the fixtures are what the block scan's rules give, so
// that the comparisons above compare with the right thing.
TEST(SplitPacketFixtures, WholeScansAreThoseOfTheScanRules) {
  EXPECT_EQ(Joined(WholeScan(kFixtures[0].bytes)), "FIDO.TEST|Second|");
  EXPECT_EQ(Joined(WholeScan(kFixtures[1].bytes)), "ONE|THREE|");
  EXPECT_EQ(Joined(WholeScan(kFixtures[2].bytes)), "X|Y|");
  EXPECT_EQ(Joined(WholeScan(kFixtures[3].bytes)), std::string(255, 'L') + "|AFTER|");
  EXPECT_EQ(Joined(WholeScan(kFixtures[4].bytes)), "A|B|");
  EXPECT_EQ(Joined(WholeScan(kFixtures[5].bytes)), "KEPT|");
  EXPECT_EQ(Joined(WholeScan(kFixtures[6].bytes)), "KEPT|");
}

}  // namespace
