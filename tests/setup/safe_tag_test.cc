// Tests of the unsafe-tag rule: which area tags may go into the setup files.
#include "setup/safe_tag.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct TagCase {
  const char* name;
  std::string tag;
  bool safe;
};

const TagCase kTagCases[] = {
    {"PlainTag", "LOCAL.CHAT", true},
    {"EmptyTag", "", true},
    {"ThreeDots", "...", true},
    {"DotsInsideATag", "A..B", true},
    {"HighBytes", "K\xd6LN\xff", true},
    {"ExclamationMarkIsTheFirstAllowedByte", "!", true},
    {"TildeIsTheLastAllowedAsciiByte", "~", true},
    {"Dot", ".", false},
    {"TwoDots", "..", false},
    {"Slash", "A/B", false},
    {"Backslash", "A\\B", false},
    {"DriveColon", "C:", false},
    {"Star", "A*", false},
    {"QuestionMark", "?", false},
    {"InnerBlank", "A B", false},
    {"Tab", "A\tB", false},
    {"LineFeed", "A\nB", false},
    {"Nul", std::string("A\0B", 3), false},
    {"UnitSeparatorByte31", "A\x1f", false},
    {"Delete127", "A\x7f", false},
};

// Names the row, so that test listings do not show its bytes.
void PrintTo(const TagCase& c, std::ostream* os) { *os << c.name; }

class TagSafety : public testing::TestWithParam<TagCase> {};

TEST_P(TagSafety, AcceptsOnlyTagsThatCannotLeaveTheirPlace) {
  const TagCase& c = GetParam();
  BoundedString tag = TextOfBytes(reinterpret_cast<const unsigned char*>(c.tag.data()),
                                  static_cast<int32_t>(c.tag.size()));
  EXPECT_EQ(IsSafeTag(tag), c.safe) << "tag \"" << c.tag << "\"";
}

INSTANTIATE_TEST_SUITE_P(Tags, TagSafety, testing::ValuesIn(kTagCases),
                         [](const testing::TestParamInfo<TagCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
