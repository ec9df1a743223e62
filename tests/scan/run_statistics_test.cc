// Tests of the report's sums over packets: held at the ends of the 32-bit
// range, never wrapped into a negative size or block count.
#include "scan/run_statistics.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct HoldingCase {
  const char* name;
  int32_t sum;
  int32_t amount;
  int32_t expected;
};

const HoldingCase kHoldingCases[] = {
    {"NothingToNothing", 0, 0, 0},
    {"PlainSum", 262144, 1048576, 1310720},
    {"ExactlyTheLargest", 2147483000, 647, INT32_MAX},
    {"OneByteBeyondIsHeld", 2147483000, 648, INT32_MAX},
    {"TwoPacketsNear2GiB", 2147483646, 2147483646, INT32_MAX},
    {"HeldSumStaysHeld", INT32_MAX, 1, INT32_MAX},
    {"HeldAtTheLowEndToo", INT32_MIN, -1, INT32_MIN},
};

class AddHoldingCase : public testing::TestWithParam<HoldingCase> {};

TEST_P(AddHoldingCase, GivesTheSumOrTheEndOfTheRange) {
  const HoldingCase& c = GetParam();
  EXPECT_EQ(AddHolding(c.sum, c.amount), c.expected);
}

INSTANTIATE_TEST_SUITE_P(RunStatistics, AddHoldingCase, testing::ValuesIn(kHoldingCases),
                         [](const testing::TestParamInfo<HoldingCase>& info) { return info.param.name; });

}  // namespace
