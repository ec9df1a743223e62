// Tests of the option table: which words in front of the packets are
// options, what each sets, and that the first other word ends them.
#include "run/command_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/unit_support.h"

namespace {

// One command line with the fields ReadCommandOptions must give for it; the test below compares
// them one by one.
struct OptionCase {
  const char* name;
  std::vector<std::string> arguments;  // after the program name
  RunMode mode;
  bool quiet;
  // Counts words, not arguments: the single argument "-q -n IN.PKT" gives 2, and so does "--check"
  // followed by "-n", although those two clash.
  int32_t optionWords;
  // Two spellings of one mode, as in "-n --dry-run", leave this false; it takes two different
  // modes to set it, and then the later one stands, so "--check -n" gives kDryRun.
  bool modeGivenTwice;
};

// An unknown word such as "-x" ends the options just as IN.PKT does, so the "-q" behind it leaves
// quiet false and the count 0.
const OptionCase kOptionCases[] = {
    {"NoOption", {"IN.PKT"}, RunMode::kRun, false, 0, false},
    {"Quiet", {"-q", "IN.PKT"}, RunMode::kRun, true, 1, false},
    {"QuietLong", {"--quiet", "IN.PKT"}, RunMode::kRun, true, 1, false},
    {"DryRunBothForms", {"-n", "--dry-run", "IN.PKT"}, RunMode::kDryRun, false, 2, false},
    {"CheckAlone", {"--check"}, RunMode::kCheck, false, 1, false},
    {"QuietAndDryRunInOneArgument", {"-q -n IN.PKT"}, RunMode::kDryRun, true, 2, false},
    {"FirstPacketEndsTheOptions", {"IN.PKT", "-q", "--check"}, RunMode::kRun, false, 0, false},
    {"UnknownDashWordIsAPacket", {"-x", "-q"}, RunMode::kRun, false, 0, false},
    {"ShortCheckIsNoOption", {"-c"}, RunMode::kRun, false, 0, false},
    {"HelpIsNoOptionOfTheTable", {"--help", "-q"}, RunMode::kRun, false, 0, false},
    {"CheckAndDryRunClash", {"--check", "-n", "IN.PKT"}, RunMode::kDryRun, false, 2, true},
};

class CommandOptionsCase : public testing::TestWithParam<OptionCase> {};

TEST_P(CommandOptionsCase, SetsTheModeAndCountsTheOptionWords) {
  const OptionCase& c = GetParam();
  unit::CommandLine line(c.arguments);
  CommandOptions options = ReadCommandOptions(line.argc(), line.argv());
  EXPECT_EQ(options.mode, c.mode);
  EXPECT_EQ(options.quiet, c.quiet);
  EXPECT_EQ(options.optionWords, c.optionWords);
  EXPECT_EQ(options.modeGivenTwice, c.modeGivenTwice);
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(CommandLine, CommandOptionsCase, testing::ValuesIn(kOptionCases),
                         [](const testing::TestParamInfo<OptionCase>& info) { return info.param.name; });

}  // namespace
