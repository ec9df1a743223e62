// Output into plain character buffers: what is put, and that nothing passes
// the limit, a number's digits being put whole or not at all.
#include "stop/char_output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct PutCase {
  const char* name;
  int32_t limit;  // from the start of a buffer holding "ab"
  int32_t (*put)(char* out, int32_t at, int32_t limit);
  const char* expected;  // the whole buffer's text up to the returned position
};

void PrintTo(const PutCase& c, std::ostream* os) { *os << c.name; }

class CharOutput : public testing::TestWithParam<PutCase> {};

TEST_P(CharOutput, PutsWhatFitsBeforeTheLimit) {
  const PutCase& c = GetParam();
  char out[32] = {'a', 'b'};
  for (int32_t i = 2; i < 32; ++i) out[i] = '#';
  int32_t at = c.put(out, 2, c.limit);
  EXPECT_EQ(std::string(out, static_cast<size_t>(at)), c.expected);
  for (int32_t i = at; i < 32; ++i) ASSERT_EQ(out[i], '#') << "a byte put past the position " << at;
}

INSTANTIATE_TEST_SUITE_P(
    Puts, CharOutput,
    testing::Values(
        PutCase{"TextWhole", 32, [](char* o, int32_t a, int32_t l) { return PutText(o, a, l, "cde"); },
                "abcde"},
        PutCase{"TextCutAtTheLimit", 4, [](char* o, int32_t a, int32_t l) { return PutText(o, a, l, "cde"); },
                "abcd"},
        PutCase{"DecimalZero", 32, [](char* o, int32_t a, int32_t l) { return PutDecimal(o, a, l, 0); }, "ab0"},
        PutCase{"DecimalLargest", 32,
                [](char* o, int32_t a, int32_t l) { return PutDecimal(o, a, l, UINT32_MAX); }, "ab4294967295"},
        PutCase{"DecimalThatDoesNotFitPutsNothing", 4,
                [](char* o, int32_t a, int32_t l) { return PutDecimal(o, a, l, 201); }, "ab"},
        PutCase{"HexWithLeadingZeros", 32,
                [](char* o, int32_t a, int32_t l) { return PutHex(o, a, l, 0x00C0FFEEu, 8); }, "ab00C0FFEE"},
        PutCase{"HexLowestDigitsOnly", 32,
                [](char* o, int32_t a, int32_t l) { return PutHex(o, a, l, 0x1234ABu, 2); }, "abAB"},
        PutCase{"HexThatDoesNotFitPutsNothing", 9,
                [](char* o, int32_t a, int32_t l) { return PutHex(o, a, l, 0xFFFFFFFFu, 8); }, "ab"}),
    [](const testing::TestParamInfo<PutCase>& info) { return std::string(info.param.name); });

}  // namespace
