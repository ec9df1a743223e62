// Fuzz target for the block scan the program runs: the packet is cut into
// blocks of sizes taken from the input, each copied into a heap area of
// exactly its size (so that AddressSanitizer sees any read beyond it), and
// scanned with NextAreaTagBytes and one carry from block to block, as
// ScanPacket's block loop does; the tags found over all blocks must be those
// the scan rules give for the whole packet as one block.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "reference_rules.h"
#include "scan/packet_scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader input(data, size);
  // One to eight block sizes, used in turn, each from 1 to 65536, so that
  // patterns, tags, their CR and the byte after it meet block ends anywhere.
  const size_t sizeCount = 1 + input.Byte() % 8;
  std::vector<size_t> blockSizes;
  for (size_t i = 0; i < sizeCount; ++i) blockSizes.push_back(1 + input.Byte() + 256u * input.Byte());
  const std::string packet = input.Rest();

  std::vector<std::string> found;
  AreaScanCarry carry;
  size_t blockIndex = 0;
  for (size_t start = 0; start < packet.size(); ++blockIndex) {
    const size_t blockSize = blockSizes[blockIndex % blockSizes.size()];
    const std::string bytes = packet.substr(start, blockSize);
    const int32_t count = static_cast<int32_t>(bytes.size());
    std::unique_ptr<unsigned char[]> block(new unsigned char[bytes.size()]);
    std::memcpy(block.get(), bytes.data(), bytes.size());

    int32_t position = 0;
    const unsigned char* chars = nullptr;
    int32_t length = 0;
    int32_t calls = 0;
    while (NextAreaTagBytes(block.get(), count, position, carry, chars, length)) {
      // A tag's bytes stand in the block or in the carry, and are at most 255.
      const bool inBlock = chars >= block.get() && chars + length <= block.get() + count;
      const bool inCarry = chars == carry.tag.chars && length == carry.tag.length;
      if (length < 0 || length > kStringCapacity || !(inBlock || inCarry)) {
        fuzz::Fail("a tag of %d bytes outside the block at %zu and the carry", length, start);
      }
      found.push_back(std::string(reinterpret_cast<const char*>(chars), static_cast<size_t>(length)));
      // The first tag of a block may end one carried over; each other one
      // takes at least seven bytes of the block.
      if (++calls > count / 7 + 1) {
        fuzz::Fail("the scan of the %d-byte block at %zu does not advance", count, start);
      }
      if (position < 1 || position > count) {
        fuzz::Fail("position %d after a tag in the %d-byte block at %zu", position, count, start);
      }
    }
    if (position != count) {
      fuzz::Fail("position %d after the scan of the %d-byte block at %zu", position, count, start);
    }
    start += bytes.size();
  }

  const std::vector<std::string> expected = reference::ScanBlock(packet);
  if (found != expected) {
    std::string report;
    for (const std::string& t : found) report += "\n  found    " + fuzz::Shown(t);
    for (const std::string& t : expected) report += "\n  expected " + fuzz::Shown(t);
    std::string sizes;
    for (size_t s : blockSizes) sizes += " " + std::to_string(s);
    fuzz::Fail("packet of %zu bytes in blocks of%s: %s:%s", packet.size(), sizes.c_str(),
               fuzz::Shown(packet).c_str(), report.c_str());
  }
  return 0;
}
