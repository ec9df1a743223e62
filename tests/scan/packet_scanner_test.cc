// The block scan over small byte fixtures: which AREA lines give a tag, what
// the tag holds, where the scan goes on, and that no byte outside the block
// is read. Every fixture lies in a heap buffer of exactly its own size, so a
// sanitizer build stops at the first byte read beyond it.
#include "scan/packet_scanner.h"

#include "platform/byte_search.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/unit_support.h"

namespace {

using namespace std::string_literals;

// The block's bytes in a heap allocation of exactly their size.
class ExactBlock {
 public:
  explicit ExactBlock(const std::string& bytes)
      : size_(static_cast<int32_t>(bytes.size())), bytes_(new unsigned char[bytes.size()]) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes_[i] = static_cast<unsigned char>(bytes[i]);
  }
  const unsigned char* data() const { return bytes_.get(); }
  int32_t size() const { return size_; }

 private:
  int32_t size_;
  std::unique_ptr<unsigned char[]> bytes_;
};

std::string Str(const BoundedString& s) {
  return std::string(reinterpret_cast<const char*>(s.chars), static_cast<size_t>(s.length));
}

// One call of the scan over the first `count` bytes of `block`, with the
// carry it leaves: the tag found is copied out.
bool NextTag(const ExactBlock& block, int32_t count, int32_t& position, AreaScanCarry& carry,
             BoundedString& tag) {
  const unsigned char* chars = nullptr;
  int32_t length = 0;
  if (!NextAreaTagBytes(block.data(), count, position, carry, chars, length)) return false;
  tag = TextOfBytes(chars, length);
  return true;
}

struct Found {
  std::vector<std::string> tags;
  std::vector<int32_t> resumeAt;  // the position after each tag found
  int32_t finalPosition = -1;
};

// Scans the whole block the way ScanPacket does, checking on the way that
// the position only moves forward and stays within one byte past the block
// (a CR in the block's last byte leaves it there).
Found ScanBlock(const std::string& bytes) {
  ExactBlock block(bytes);
  Found found;
  int32_t position = 0;
  BoundedString tag;
  AreaScanCarry carry;
  while (NextTag(block, block.size(), position, carry, tag)) {
    found.tags.push_back(Str(tag));
    // Where the scan goes on in the packet: a byte to skip may lie beyond
    // the block, and then the carry holds it.
    found.resumeAt.push_back(position + carry.skip);
    EXPECT_LE(position, block.size()) << "position beyond the block";
    if (found.resumeAt.size() > 1) {
      EXPECT_GT(position, found.resumeAt[found.resumeAt.size() - 2]) << "position went back";
    }
    if (found.tags.size() > bytes.size()) {
      ADD_FAILURE() << "more tags than bytes: the scan does not advance";
      break;
    }
  }
  found.finalPosition = position;
  return found;
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<std::string> tags;
  std::vector<int32_t> resumeAt;
};

const std::string k300(300, 'T');

const Case kCases[] = {
    {"PatternFound", "xx\0AREA:FIDO.TEST\rrest"s, {"FIDO.TEST"}, {19}},
    {"PatternAtBlockStart", "\0AREA:A\r"s, {"A"}, {9}},
    {"LowerCaseNotFound", "\0area:FIDO\r\0Area:FIDO\r\0AREa:FIDO\r"s, {}, {}},
    {"BlankBeforeColonNotFound", "\0AREA :FIDO\r"s, {}, {}},
    {"NonZeroByteBeforeANotFound", "x\1AREA:FIDO\r AREA:FIDO\r"s, {}, {}},
    {"NoZeroByteAtBlockStartNotFound", "AREA:FIDO\r"s, {}, {}},
    {"AfterCrInsideTextNotFound", "\0\1MSGID: 1\rAREA:FIDO\r"s, {}, {}},
    {"PatternInLastFiveBytesNotFound", "padding\0AREA"s, {}, {}},
    {"PatternCutAfterColonNotFound", "padding\0AREA:"s, {}, {}},
    {"AreaLineWithoutCrDropped", "\0AREA:ONE\r\0\0AREA:CUT.BY.THE.END"s, {"ONE"}, {11}},
    {"EmptyTag", "\0AREA:\r\0\0AREA:X\r"s, {"", "X"}, {8, 17}},
    {"BlanksAndCaseKept", "\0AREA:  Fido.Test \t\r"s, {"  Fido.Test \t"}, {21}},
    {"LfZeroAndHighBytesKept", "\0AREA:A\nB\0C\x80\xFF\x1A\r"s, {"A\nB\0C\x80\xFF\x1A"s}, {16}},
    {"TagOf300BytesKeepsFirst255",
     "\0AREA:"s + k300 + "\rx\0AREA:NEXT\r"s,
     {std::string(255, 'T'), "NEXT"},
     {308, 320}},
    {"ByteAfterCrIsNotTested", "\0AREA:ONE\r\0AREA:TWO\r"s, {"ONE"}, {11}},
    {"SecondByteAfterCrIsTested", "\0AREA:ONE\r\n\0AREA:TWO\r"s, {"ONE", "TWO"}, {11, 22}},
    {"CrAsLastByteOfBlock", "\0AREA:END\r"s, {"END"}, {11}},
    {"HeaderFieldStartingWithAreaFound",
     "All\0Sysop\0AREA:Subject\0AREA:REAL\rtext\r\0"s,
     {"Subject\0AREA:REAL"s},
     {34}},
    {"ZeroBytesEverywhere", std::string(64, '\0'), {}, {}},
    {"EmptyBlock", ""s, {}, {}},
    {"SameTagRepeated", "\0AREA:A\r\n\0AREA:a\r\n\0AREA:A\r"s, {"A", "a", "A"}, {9, 18, 27}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class NextAreaTagBytesCase : public testing::TestWithParam<Case> {};

TEST_P(NextAreaTagBytesCase, FindsExactlyTheseTags) {
  const Case& c = GetParam();
  Found found = ScanBlock(c.bytes);
  ASSERT_EQ(found.tags.size(), c.tags.size()) << "number of tags found in " << unit::Printable(c.bytes);
  for (size_t i = 0; i < c.tags.size(); ++i) {
    EXPECT_EQ(unit::Printable(found.tags[i]), unit::Printable(c.tags[i])) << "tag " << i;
    EXPECT_EQ(found.resumeAt[i], c.resumeAt[i]) << "position after tag " << i;
  }
  EXPECT_EQ(found.finalPosition, static_cast<int32_t>(c.bytes.size()))
      << "a scan that finds nothing more ends at the block's end";
}

INSTANTIATE_TEST_SUITE_P(Blocks, NextAreaTagBytesCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// From any start position, also one past the end or before the start, a call
// reads only inside the block and never moves the position backwards.
TEST(NextAreaTagBytes, AnyStartPositionStaysInsideTheBlock) {
  for (const Case& c : kCases) {
    ExactBlock block(c.bytes);
    for (int32_t start = -1; start <= block.size() + 2; ++start) {
      int32_t position = start;
      BoundedString tag;
      AreaScanCarry carry;
      bool found = NextTag(block, block.size(), position, carry, tag);
      if (found) {
        EXPECT_GT(position + carry.skip, start) << c.name << " from " << start;
        EXPECT_LE(position, block.size()) << c.name << " from " << start;
      } else {
        EXPECT_EQ(position, block.size()) << c.name << " from " << start;
      }
    }
  }
}

// A block is only its first n bytes: bytes of the buffer behind them, here a
// CR that would complete the AREA line, take no part.
TEST(NextAreaTagBytes, BytesBehindTheBlockTakeNoPart) {
  const std::string buffer = "\0AREA:LEFT.OVER\r\0AREA:X\r"s;
  ExactBlock block(buffer);
  int32_t position = 0;
  BoundedString tag;
  AreaScanCarry carry;
  EXPECT_FALSE(NextTag(block, 15, position, carry, tag)) << "the CR at byte 15 lies behind the block";
  EXPECT_EQ(position, 15);
}

}  // namespace

namespace {

// The tags a plain byte-by-byte search finds: a zero byte, "AREA:", the
// bytes up to the next CR, the search going on at the second byte after it.
std::vector<std::string> PlainSearch(const std::string& b) {
  std::vector<std::string> tags;
  size_t p = 0;
  while (p + 6 <= b.size()) {
    if (b.compare(p, 6, "\0AREA:"s) != 0) {
      ++p;
      continue;
    }
    size_t cr = b.find('\r', p + 6);
    if (cr == std::string::npos) break;
    tags.push_back(b.substr(p + 6, std::min<size_t>(cr - p - 6, 255)));
    p = cr + 2;
  }
  return tags;
}

// The search goes 64 bytes a step with the vector step, 32 with the
// portable one: an area line, and zero bytes that start none, at every
// offset of two steps and across a step's and the block's end give what the
// plain search gives with either step, and no byte outside the block is read.
TEST(NextAreaTagBytes, FindsWhatAPlainSearchFindsAtEveryOffsetOfAStep) {
  const std::string decoys[] = {"", "\0"s, "\0A"s, "\0AREA"s, "\0\0AREA:"s, "\0AREA;X\r\n"s,
                                "\x01\0\x01"s, "\0\0\0\0\0\0\0\0\0"s};
  for (bool portable : {false, true}) {
    platform::UsePortableByteSearch(portable);
    const char* step = portable ? "portable step: " : "vector step: ";
    for (const std::string& decoy : decoys) {
      for (size_t offset = 0; offset < 140; ++offset) {
        for (size_t tail = 0; tail < 40; tail += 13) {
          std::string bytes(offset, 'x');
          bytes += decoy + "\0AREA:T"s + std::to_string(offset) + "\r\n";
          bytes += std::string(tail, 'y') + decoy + "\0AREA:LAST\r"s;
          ExactBlock block(bytes);
          std::vector<std::string> found;
          int32_t position = 0;
          BoundedString tag;
          AreaScanCarry carry;
          while (NextTag(block, block.size(), position, carry, tag)) found.push_back(Str(tag));
          EXPECT_EQ(found, PlainSearch(bytes)) << step << unit::Printable(bytes);
        }
      }
    }
  }
  platform::UsePortableByteSearch(false);
}

}  // namespace
