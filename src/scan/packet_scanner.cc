// The packet scan: one heap buffer for all the packets of a run, each block
// searched for the zero byte and "AREA:" that open an echomail message
// text, with what a block's end leaves unfinished carried into the next.
#include "scan/packet_scanner.h"

#include <cstring>

#include "lines/line_file.h"
#include "node/activity_log.h"
#include "node/sysop_notice.h"
#include "platform/byte_search.h"
#include "platform/memory.h"
#include "platform/run_codes.h"
#include "scan/block_file.h"
#include "scan/new_area_list.h"
#include "scan/run_statistics.h"
#include "stop/failure_exit.h"
#include "stop/io_error.h"
#include "text/string_helpers.h"

namespace {

constexpr unsigned char kAreaPattern[6] = {0, 'A', 'R', 'E', 'A', ':'};
constexpr int32_t kPatternLength = 6;
static_assert(kPatternLength == platform::kZeroLedPatternLength);

// How a search of one block for the next AREA line ended.
enum class SearchEnd {
  kTag,       // a whole line: the tag is stored, `p` is its CR
  kSplit,     // the pattern, but no CR before the block's end: `p` is the tag's first byte
  kNoPattern  // no further pattern starts early enough to lie whole in the block
};

// Searches from `p` on. For kTag, `start` and `p` enclose the tag's bytes
// (`p` is its CR); for kSplit, `p` is the tag's first byte. The pattern search
// is the platform's, in the widest steps the processor has: it is where
// every zero byte of the packet is looked at.
inline SearchEnd SearchBlock(const unsigned char* block, int32_t count, int32_t& p, int32_t& start) {
  if (p < 0 || p > count - kPatternLength) return SearchEnd::kNoPattern;
  // The last byte at which a whole pattern can start.
  const unsigned char* const last = block + (count - kPatternLength);
  const unsigned char* at = platform::FindZeroLedPattern(block + p, last, kAreaPattern);
  if (at > last) return SearchEnd::kNoPattern;
  start = static_cast<int32_t>(at - block) + kPatternLength;
  const void* cr = std::memchr(block + start, kCarriageReturn, static_cast<size_t>(count - start));
  if (cr == nullptr) {
    p = start;
    return SearchEnd::kSplit;
  }
  p = static_cast<int32_t>(static_cast<const unsigned char*>(cr) - block);
  return SearchEnd::kTag;
}

// Bytes after the 255th are not stored; the search for the CR went on over them.
int32_t StoredLength(int32_t length) { return length < kStringCapacity ? length : kStringCapacity; }

// The length of the area pattern's beginning that ends the block, searched
// from `from` on among the last five bytes, whose starts the block search
// does not test; 0 when there is none. Only a zero byte starts the pattern
// and no other byte of it is zero, so at most one start can match.
int32_t PatternPrefixAtEnd(const unsigned char* block, int32_t count, int32_t from) {
  int32_t s = count - (kPatternLength - 1);
  if (s < from) s = from;
  if (s < 0) s = 0;
  for (; s < count; ++s) {
    if (block[s] != 0) continue;
    int32_t length = count - s;
    if (std::memcmp(block + s + 1, kAreaPattern + 1, static_cast<size_t>(length - 1)) == 0) {
      return length;
    }
  }
  return 0;
}

}  // namespace

bool NextAreaTagBytes(const unsigned char* block, int32_t count, int32_t& position,
                      AreaScanCarry& carry, const unsigned char*& chars, int32_t& length) {
  int32_t p = position < 0 ? 0 : position;
  if (p > count) p = count;
  if (carry.skip > 0) {
    int32_t skipped = carry.skip < count - p ? carry.skip : count - p;
    p += skipped;
    carry.skip -= skipped;
  }
  // A pattern begun in the previous block goes on with this block's bytes.
  // On a mismatch the byte that differs is tested as a start of its own: the
  // bytes matched before it are letters and a colon, none of which starts one.
  if (carry.matched > 0) {
    while (carry.matched < kPatternLength && p < count &&
           block[p] == kAreaPattern[carry.matched]) {
      ++carry.matched;
      ++p;
    }
    if (carry.matched == kPatternLength) {
      carry.matched = 0;
      carry.inTag = true;
      carry.tag = BoundedString();
    } else if (p == count) {
      position = count;
      return false;
    } else {
      carry.matched = 0;
    }
  }
  bool found = false;
  int32_t cr = 0;
  if (carry.inTag) {
    const void* at = std::memchr(block + p, kCarriageReturn, static_cast<size_t>(count - p));
    int32_t end = at == nullptr ? count : static_cast<int32_t>(static_cast<const unsigned char*>(at) - block);
    carry.tag = carry.tag + TextOfBytes(block + p, end - p);
    if (at == nullptr) {
      position = count;
      return false;
    }
    carry.inTag = false;
    // The carried tag is emptied when the next one begins, not here: the
    // caller reads its bytes where they stand.
    chars = carry.tag.chars;
    length = carry.tag.length;
    found = true;
    cr = end;
  } else {
    int32_t from = p;
    int32_t start = 0;
    switch (SearchBlock(block, count, p, start)) {
      case SearchEnd::kTag:
        found = true;
        chars = block + start;
        length = StoredLength(p - start);
        cr = p;
        break;
      case SearchEnd::kSplit:
        carry.inTag = true;
        carry.tag = TextOfBytes(block + p, count - p);
        break;
      case SearchEnd::kNoPattern:
        carry.matched = PatternPrefixAtEnd(block, count, from);
        break;
    }
  }
  if (!found) {
    position = count;
    return false;
  }
  // The scan goes on at the second byte after the CR, which may lie in the next block.
  int32_t next = cr + 2;
  if (next > count) {
    carry.skip = next - count;
    next = count;
  }
  position = next;
  return true;
}

namespace {

// What the packets of one run share: the scan buffer, taken by the first
// packet and released by EndScan, and whether the new-area list is open.
struct ScanState {
  unsigned char* buffer = nullptr;
  bool listOpen = false;
};

ScanState gScan;

// A type-2 packet begins with a header of this many bytes.
constexpr int32_t kPacketHeaderSize = 58;

// The scan is of bytes and takes any file, but a file that cannot be a
// type-2 packet was most likely handed over by mistake: a warning names it.
void WarnWhenNoPacket(const BoundedString& packetName, const unsigned char* first, int32_t size) {
  const char* what = nullptr;
  if (size >= 4 && first[0] == 'P' && first[1] == 'K' && first[2] == 3 && first[3] == 4) {
    what = ": a zip archive (an ARCmail bundle?), not a type-2 packet; it is scanned as it is, "
           "unpack it to scan its packets";
  } else if (size < kPacketHeaderSize) {
    what = ": shorter than a packet header (58 bytes), so no type-2 packet; it is scanned as it is";
  }
  if (what == nullptr) return;
  Notice n;
  BeginNotice(n, packetName);
  AddToNotice(n, what);
  PutNotice(n, true);
}

}  // namespace

void ScanPacket(const BoundedString& packetName) {
  BlockFile packet;
  SetName(packet, packetName);
  OpenBlockFile(packet);
  IoCheck();
  const int32_t size = BlockFileSize(packet);
  IoCheck();
  if (gScan.buffer == nullptr) {
    gScan.buffer = platform::AllocateBlock(kScanBlockSize);
    if (gScan.buffer == nullptr) RunError(codes::kHeapOverflow);
  }
  LogStep(" Processing file: ", packetName);
  LogStep(" File size      : ", IntToStr(size));
  // The list is read once, at the first packet; the later packets look
  // their tags up in what it holds by then, their predecessors' included.
  if (!gScan.listOpen) {
    OpenNewAreaList();
    gScan.listOpen = true;
  }
  unsigned char* const buffer = gScan.buffer;
  AreaScanCarry carry;
  int32_t blocks = 0;
  // The first bytes and the bytes read, for the warning about a file that
  // is no packet (a device or pipe has no size of its own).
  unsigned char start[4] = {};
  int32_t read = 0;
  for (;;) {
    int32_t n = ReadBlock(packet, buffer, kScanBlockSize);
    IoCheck();
    if (n == 0) break;
    if (blocks == 0) std::memcpy(start, buffer, n < 4 ? static_cast<size_t>(n) : 4);
    if (read < INT32_MAX - n) read += n;
    int32_t position = 0;
    const unsigned char* tag = nullptr;
    int32_t length = 0;
    while (NextAreaTagBytes(buffer, n, position, carry, tag, length)) AddToNewAreaList(tag, length);
    WriteNewAreaLines();
    // No packet reaches 2147483647 blocks: ReadBlock stops at 2 GiB - 1 bytes.
    ++blocks;
  }
  CloseBlockFile(packet);
  IoCheck();
  RunStatistics.PacketSize = AddHolding(RunStatistics.PacketSize, size);
  RunStatistics.BlocksRead = AddHolding(RunStatistics.BlocksRead, blocks);
  LogStep(" Block read     : ", IntToStr(blocks));
  WarnWhenNoPacket(packetName, start, read);
}

void EndScan() {
  if (gScan.listOpen) {
    CloseNewAreaList();
    gScan.listOpen = false;
  }
  if (gScan.buffer != nullptr) {
    unsigned char* buffer = gScan.buffer;
    gScan.buffer = nullptr;
    if (!platform::ReleaseBlock(buffer)) RunError(codes::kInvalidPointer);
  }
}
