// Fuzz target for the block scan: the input is cut into blocks of a size
// taken from the input, each copied into a heap area of exactly its size
// (so that AddressSanitizer sees any read beyond it), and the tags that
// NextAreaTag finds in each block must be those the scan rules give.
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
  // Block sizes from 1 to 65536, so that patterns and tags meet block ends.
  size_t blockSize = 1 + input.Byte() + 256u * input.Byte();
  std::string packet = input.Rest();

  for (size_t start = 0; start < packet.size(); start += blockSize) {
    std::string bytes = packet.substr(start, blockSize);
    const int32_t count = static_cast<int32_t>(bytes.size());
    std::unique_ptr<unsigned char[]> block(new unsigned char[bytes.size()]);
    std::memcpy(block.get(), bytes.data(), bytes.size());

    std::vector<std::string> found;
    int32_t position = 0;
    BoundedString tag;
    int32_t calls = 0;
    while (NextAreaTag(block.get(), count, position, tag)) {
      found.push_back(fuzz::Str(tag));
      // Every tag found moves the position on by at least seven bytes.
      if (++calls > count / 7 + 1)
        fuzz::Fail("the scan of a %d-byte block does not advance", count);
      if (position < 7 || position > count + 1) {
        fuzz::Fail("position %d after a tag in a %d-byte block", position, count);
      }
    }
    std::vector<std::string> expected = reference::ScanBlock(bytes);
    if (found != expected) {
      std::string report;
      for (const std::string& t : found) report += "\n  found    " + fuzz::Shown(t);
      for (const std::string& t : expected) report += "\n  expected " + fuzz::Shown(t);
      fuzz::Fail("block at %zu of size %d (block size %zu) of %s:%s", start, count, blockSize,
                 fuzz::Shown(bytes).c_str(), report.c_str());
    }
  }
  return 0;
}
