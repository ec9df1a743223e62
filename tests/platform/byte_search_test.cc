// Tests of the zero-led pattern search: the vector step and the portable one
// find what a plain byte-by-byte search finds, wherever the zero bytes, the
// pattern and its look-alikes lie against the steps and the block's end.
#include "platform/byte_search.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/unit_support.h"

namespace {

using namespace std::string_literals;

const unsigned char kPattern[6] = {0, 'A', 'R', 'E', 'A', ':'};

// Every start from `from` on at which the six bytes equal the pattern.
std::vector<size_t> PlainStarts(const std::string& b, size_t from) {
  std::vector<size_t> starts;
  for (size_t p = from; p + 6 <= b.size(); ++p) {
    if (b.compare(p, 6, "\0AREA:"s) == 0) starts.push_back(p);
  }
  return starts;
}

// Every start the search finds from `from` on, going on one byte after each,
// over a heap copy of exactly the buffer's size, so that a sanitizer build
// stops at any byte read beyond it.
template <typename Search>
std::vector<size_t> FoundStarts(const std::string& b, size_t from, Search search) {
  std::unique_ptr<unsigned char[]> block(new unsigned char[b.size()]);
  for (size_t i = 0; i < b.size(); ++i) block[i] = static_cast<unsigned char>(b[i]);
  const unsigned char* last = block.get() + (b.size() - 6);
  std::vector<size_t> starts;
  const unsigned char* at = block.get() + from;
  for (;;) {
    const unsigned char* found = search(at, last, kPattern);
    if (found == last + 1) break;
    if (found < at || found > last) {
      ADD_FAILURE() << "answer outside [at, last + 1]";
      break;
    }
    starts.push_back(static_cast<size_t>(found - block.get()));
    at = found + 1;
  }
  return starts;
}

struct Buffer {
  std::string name;
  std::string bytes;
};

// The buffers: a zero byte, a zero-led look-alike or the whole pattern at
// every offset of two 64-byte steps and the bytes after them (so the pattern
// also lies split across a step's end), each in a run of text or of zero
// bytes; the pattern at the block's end and one byte too late for it; long
// stretches without a zero byte, with and without a pattern behind them.
std::vector<Buffer> Buffers() {
  std::vector<Buffer> buffers;
  const std::pair<const char*, std::string> pieces[] = {
      {"Zero", "\0"s},          {"ZeroA", "\0A"s},     {"ZeroAREA", "\0AREA"s},
      {"ZeroAREAsemi", "\0AREA;"s}, {"Pattern", "\0AREA:"s}, {"ZeroZeroPattern", "\0\0AREA:"s},
  };
  for (const auto& [name, piece] : pieces) {
    for (size_t offset = 0; offset < 140; ++offset) {
      for (char fill : {'x', '\0'}) {
        std::string bytes(offset, fill);
        bytes += piece + std::string(150 - offset, 'y');
        buffers.push_back({std::string(name) + (fill == 'x' ? "InText" : "InZeros") + "At" +
                               std::to_string(offset),
                           bytes});
      }
    }
  }
  for (size_t size : {6, 7, 31, 32, 33, 63, 64, 65, 69, 70, 71, 127, 128, 129, 200}) {
    std::string end(size - 6, 'x');
    buffers.push_back({"PatternEndsTheBlockOf" + std::to_string(size), end + "\0AREA:"s});
    buffers.push_back({"PatternOneByteTooLateIn" + std::to_string(size),
                       std::string(size - 5, 'x') + "\0AREA"s});
    buffers.push_back({"ZerosEndTheBlockOf" + std::to_string(size), end + std::string(6, '\0')});
  }
  buffers.push_back({"NoZeroAtAll", std::string(5000, 'x')});
  buffers.push_back({"LongTextThenPattern", std::string(4097, 'x') + "\0AREA:T\r"s});
  buffers.push_back({"AllZeros", std::string(300, '\0')});
  std::string dense;
  for (int i = 0; i < 40; ++i) dense += "\0A\0AR\0\0AREA:"s + std::string(static_cast<size_t>(i % 7), 'z');
  buffers.push_back({"DenseLookAlikes", dense});
  return buffers;
}

// Both steps find every pattern a plain search finds, from every start of
// the first step, on every buffer.
TEST(ZeroLedPatternSearch, VectorAndPortableStepsFindWhatAPlainSearchFinds) {
  platform::UsePortableByteSearch(false);
  for (const Buffer& b : Buffers()) {
    for (size_t from = 0; from <= 64 && from + 6 <= b.bytes.size(); ++from) {
      const std::vector<size_t> expected = PlainStarts(b.bytes, from);
      EXPECT_EQ(FoundStarts(b.bytes, from, platform::FindZeroLedPatternPortable), expected)
          << "portable step, " << b.name << " from " << from << ": " << unit::Printable(b.bytes);
      EXPECT_EQ(FoundStarts(b.bytes, from, platform::FindZeroLedPattern), expected)
          << (platform::TakesVectorByteSearch() ? "vector" : "portable") << " step, " << b.name
          << " from " << from << ": " << unit::Printable(b.bytes);
    }
  }
}

// A search from one byte past the last start finds nothing and reads nothing.
TEST(ZeroLedPatternSearch, AStartPastTheLastFindsNothing) {
  const std::string bytes = "xx\0AREA:"s;
  EXPECT_TRUE(FoundStarts(bytes, 3, platform::FindZeroLedPattern).empty());
  EXPECT_TRUE(FoundStarts(bytes, 3, platform::FindZeroLedPatternPortable).empty());
}

// The vector step is taken where the processor has it, and forcing the
// portable step turns it off until it is let again.
TEST(ZeroLedPatternSearch, TakesTheVectorStepUnlessThePortableOneIsForced) {
  platform::UsePortableByteSearch(true);
  EXPECT_FALSE(platform::TakesVectorByteSearch()) << "the portable step was forced";
  platform::UsePortableByteSearch(false);
#if defined(__x86_64__) && defined(__linux__)
  __builtin_cpu_init();
  EXPECT_EQ(platform::TakesVectorByteSearch(), __builtin_cpu_supports("avx2") != 0)
      << "the vector step is taken exactly where the processor has AVX2";
#endif
}

}  // namespace
