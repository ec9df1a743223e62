// Tests of the table of codes: the exit code rule, and a table that names
// each exit code once and only codes a process can end with.
#include "platform/run_codes.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

namespace {

// Checks that ExitCodeOf brings a 32-bit code into 0 to 255 without turning an error into 0, and
// that kRunCodes agrees with it. The table test feeds each listed code back through ExitCodeOf, so
// a named code must be its own exit code.
TEST(ExitCodeOf, IsTheLow8BitsAndNeverReadsAsSuccess) {
  struct Row {
    const char* what;
    int32_t code;
    int32_t number;
  };
  // A negative code is not made positive first: the low byte is that of its two's complement, so
  // -89 gives 256 - 89 = 167 and -300 gives 512 - 300 = 212. Where a nonzero code has a low byte
  // of 0, as 256 and INT32_MIN do, the result is 255.
  const Row rows[] = {
      {"no code pending", 0, 0},
      {"file not found", 2, 2},
      {"path not found", 3, 3},
      {"too many open files", 4, 4},
      {"access denied", 5, 5},
      {"sharing violation", 32, 32},
      {"highest system code kept as it is", 88, 88},
      {"short write", 101, 101},
      {"write while not writing", 105, 105},
      {"system code 89 recorded negated", -89, 167},
      {"disk full, system code 112 recorded negated", -112, 144},
      {"system code 255 recorded negated", -255, 1},
      {"largest code of one byte", 255, 255},
      {"code above 255 keeps its low byte", 300, 44},
      {"negated code above 255 keeps its low byte", -300, 212},
      {"code 256 would read as success", 256, 255},
      {"negated code 256 would read as success", -256, 255},
      {"lowest 32-bit code", INT32_MIN, 255},
      {"highest 32-bit code", INT32_MAX, 255},
  };
  for (const Row& r : rows) EXPECT_EQ(ExitCodeOf(r.code), r.number) << r.what;
}

TEST(RunCodes, NameEachExitCodeOnceWithItsOwnName) {
  std::set<int32_t> seen;
  std::set<std::string> names;
  for (const RunCode& c : kRunCodes) {
    EXPECT_TRUE(c.code >= 0 && c.code <= 255) << c.name << " is no exit code: " << c.code;
    EXPECT_EQ(ExitCodeOf(c.code), c.code) << c.name << " would end the run as another code";
    EXPECT_TRUE(seen.insert(c.code).second) << "exit code " << c.code << " named twice";
    EXPECT_TRUE(names.insert(c.name).second) << c.name << " used twice";
    EXPECT_NE(std::string(c.meaning), "") << c.name << " has no meaning";
  }
  EXPECT_TRUE(seen.count(codes::kSuccess) && seen.count(codes::kUsageOrNotFound))
      << "the two ordinary ends are in the table";
  // The table holds exit codes, not recorded codes, so kDiskFull is converted before it is looked
  // up.
  EXPECT_TRUE(seen.count(ExitCodeOf(codes::kDiskFull))) << "a full disk ends as its exit code";
}

}  // namespace
