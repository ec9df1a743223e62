// Tests of the unsafe-tag rule: which area tags may go into the setup files,
// by their bytes and by the length of the entry lines they would give.
#include "setup/safe_tag.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/filled_templates.h"

namespace {

const std::string kEcho = "$NAME$ $NUMBER$";
const std::string kProtect = "$NAME$";

struct TagCase {
  const char* name;
  std::string tag;  // as the setup writer passes it: trimmed
  bool safe;
  std::string echo = kEcho;        // the ECHO template
  std::string protect = kProtect;  // the PROTECT template
  int32_t number = 1;
};

std::string Tag(size_t length) { return std::string(length, 'L'); }

const TagCase kTagCases[] = {
    // By the bytes of the tag.
    {"PlainTag", "LOCAL.CHAT", true},
    {"ThreeDots", "...", true},
    {"DotsInsideATag", "A..B", true},
    {"HighBytes", "K\xd6LN\xff", true},
    {"ExclamationMarkIsTheFirstAllowedByte", "!", true},
    {"TildeIsTheLastAllowedAsciiByte", "~", true},
    {"EmptyTag", "", false},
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
    // By the NAME line: "   NAME    " and the tag in 255 characters.
    {"TagOf244FillsTheNameLine", Tag(244), true, "$NAME$", "$NAME$"},
    {"TagOf245WouldCutTheNameLine", Tag(245), false, "", ""},
    {"TagOf255", Tag(255), false, "", ""},
    // By the ECHO line: "ECHO " and the filled template in 255 characters.
    {"EchoLineOf255", Tag(241), true, "/msgbase/$NAME$"},
    {"EchoLineOf256", Tag(242), false, "/msgbase/$NAME$"},
    {"EchoLineOf255WithItsNumber", Tag(231), true, "/msgbase/$NAME$ $NUMBER$", kProtect,
     123456789},
    {"EchoLineCountsTheDigitsOfTheNumber", Tag(231), false, "/msgbase/$NAME$ $NUMBER$",
     kProtect, 1234567890},
    // Both placeholders are filled in one pass, so a name that leaves no
    // room for the placeholder's eight characters still fits with its digit.
    {"NameAndNumberFilledInOnePassFillTheEchoLine", Tag(239), true, "/msgbase/$NAME$ $NUMBER$"},
    {"NameAndNumberFilledInOnePassOneTooLong", Tag(240), false, "/msgbase/$NAME$ $NUMBER$"},
    {"TagHoldingTheNamePlaceholderIsPutInOnce", "A$NAME$", true, "$NAME$ $NAME$"},
    {"EchoLineWithTheNameTwice", Tag(125), false, "$NAME$ $NAME$", kProtect},
    {"LongTagHoldingTheNumberPlaceholderAndALongNumber", "$NUMBER$" + Tag(236), false, kEcho,
     kProtect, 2147483647},
    {"NumberInsideTheTagWithAShortNumber", "$NUMBER$" + Tag(236), true, kEcho, kProtect, 1},
    {"HostilePrefixOfAnExistingArea", "FIDO.TEST" + std::string(222, 'X'), false,
     "$NAME$ $NUMBER$ /msgbase/$NAME$", kProtect},
    {"EchoTemplateThatIsCutAlreadyRefusesEveryTag", "A", false, std::string(255, 'E')},
    {"EchoTemplateOf250FitsWithoutAName", "A", true, std::string(250, 'E')},
    // By the PROTECT line: "PROTECT " and the filled template in 255 characters.
    {"ProtectLineOf255", Tag(118), true, kEcho, "$NAME$ /msgbase/$NAME$"},
    {"ProtectLineOf257", Tag(119), false, kEcho, "$NAME$ /msgbase/$NAME$"},
    {"NumberIsNotFilledInTheProtectLine", Tag(200), true, kEcho, "$NAME$ $NUMBER$", 2147483647},
};

// Names the row, so that test listings do not show its bytes.
void PrintTo(const TagCase& c, std::ostream* os) { *os << c.name; }

BoundedString Bytes(const std::string& s) {
  return TextOfBytes(reinterpret_cast<const unsigned char*>(s.data()),
                     static_cast<int32_t>(s.size()));
}

class TagSafety : public testing::TestWithParam<TagCase> {};

TEST_P(TagSafety, AcceptsOnlyTagsWhoseEntryStaysInPlaceAndWhole) {
  const TagCase& c = GetParam();
  BoundedString tag = Bytes(c.tag);
  BoundedString echo = Bytes(c.echo);
  BoundedString protect = Bytes(c.protect);
  bool filledWhole = FillAreaTemplates(tag, c.number, echo, protect);
  EXPECT_EQ(IsSafeTag(tag, echo, protect, filledWhole), c.safe)
      << "tag \"" << c.tag << "\" (" << c.tag.size() << " bytes), ECHO \"" << c.echo
      << "\", PROTECT \"" << c.protect << "\", number " << c.number;
}

// The setup phase judges a tag from the lengths its filled templates would
// have, without filling them: the same verdict on every row.
TEST_P(TagSafety, IsJudgedAlikeFromTheLengthsOfTheFilledTemplates) {
  const TagCase& c = GetParam();
  AreaTemplates templates;
  SplitAreaTemplates(Bytes(c.echo), Bytes(c.protect), templates);
  EXPECT_EQ(IsSafeTagFor(templates, Bytes(c.tag), c.number), c.safe)
      << "tag \"" << c.tag << "\" (" << c.tag.size() << " bytes), ECHO \"" << c.echo
      << "\", PROTECT \"" << c.protect << "\", number " << c.number;
}

INSTANTIATE_TEST_SUITE_P(Tags, TagSafety, testing::ValuesIn(kTagCases),
                         [](const testing::TestParamInfo<TagCase>& info) {
                           return std::string(info.param.name);
                         });

// What the one pass over each template makes of it: a placeholder is
// replaced only where the template holds it, never in what a value put in.
struct FillCase {
  const char* name;
  std::string echo;
  std::string protect;
  std::string tag;
  int32_t number;
  std::string filledEcho;
  std::string filledProtect;
};

const FillCase kFillCases[] = {
    {"TagHoldingTheNumberPlaceholderStaysAsItIs", "$NAME$ /msgbase/$NAME$ $NUMBER$", "$NAME$",
     "$NUMBER$", 12, "$NUMBER$ /msgbase/$NUMBER$ 12", "$NUMBER$"},
    {"TagHoldingTheNamePlaceholderStaysAsItIs", "$name$ $Number$", "$NAME$", "A$NAME$B", 5,
     "A$NAME$B 5", "A$NAME$B"},
    {"NumberIsNotFilledInTheProtectTemplate", "$NUMBER$", "$NAME$ $NUMBER$", "X", 7, "7",
     "X $NUMBER$"},
    {"PlaceholderMadeOfTemplateAndTagIsNotFilled", "$NUM$NAME$BER$", "$NA$NAME$ME$", "", 3,
     "$NUMBER$", "$NAME$"},
    {"DollarsAroundAPlaceholderStay", "$$NAME$$ $$NUMBER$$", "$$NAME$", "T", -1, "$T$ $-1$",
     "$T"},
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class TemplateFill : public testing::TestWithParam<FillCase> {};

TEST_P(TemplateFill, ReplacesThePlaceholdersOfTheTemplateOnly) {
  const FillCase& c = GetParam();
  BoundedString echo = Bytes(c.echo);
  BoundedString protect = Bytes(c.protect);
  EXPECT_TRUE(FillAreaTemplates(Bytes(c.tag), c.number, echo, protect));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(echo.chars), echo.length), c.filledEcho);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(protect.chars), protect.length),
            c.filledProtect);
}

INSTANTIATE_TEST_SUITE_P(Templates, TemplateFill, testing::ValuesIn(kFillCases),
                         [](const testing::TestParamInfo<FillCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

namespace {

// Templates split once serve every entry of a setup phase: each fill must
// give what a fresh fill of the same tag gives, whatever the fill before it
// left, a long tag that was cut at 255 characters included.
TEST(TemplateFill, SplitOnceFillsEveryTagAsAFreshFill) {
  const BoundedString echoTemplate = Bytes("$NAME$ /msgbase/$name$ -p $NUMBER$ $$");
  const BoundedString protectTemplate = Bytes("$NAME$ 2:100/2 $NUMBER$");
  AreaTemplates templates;
  SplitAreaTemplates(echoTemplate, protectTemplate, templates);
  const std::string tags[] = {std::string(200, 'L'), "A", "", "MID.TAG", "$NAME$"};
  int32_t number = 41;
  for (const std::string& tag : tags) {
    BoundedString echo;
    BoundedString protect;
    bool whole = FillSplitTemplates(templates, Bytes(tag), number, echo, protect);
    BoundedString freshEcho = echoTemplate;
    BoundedString freshProtect = protectTemplate;
    bool freshWhole = FillAreaTemplates(Bytes(tag), number, freshEcho, freshProtect);
    EXPECT_EQ(whole, freshWhole) << tag;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(echo.chars), echo.length),
              std::string(reinterpret_cast<const char*>(freshEcho.chars), freshEcho.length))
        << tag;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(protect.chars), protect.length),
              std::string(reinterpret_cast<const char*>(freshProtect.chars), freshProtect.length))
        << tag;
    ++number;
  }
}

}  // namespace
