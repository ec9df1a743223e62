// Tests of the control file's lines: the rules of one line as a table over
// ApplyControlLine, and the field each keyword fills.
#include "node/control_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "lines/node_directory.h"
#include "support/unit_support.h"

namespace {

using unit::Bounded;
using unit::Plain;

// The field each keyword names, the vocabulary of the line cases below.
const std::pair<const char*, BoundedString ControlSettingsValues::*> kFields[] = {
    {"AREACONTROL", &ControlSettingsValues::AREACONTROL},
    {"MESSAGEAREAS", &ControlSettingsValues::MESSAGEAREAS},
    {"LOG", &ControlSettingsValues::LOG},
    {"ECHO", &ControlSettingsValues::ECHO},
    {"PROTECT", &ControlSettingsValues::PROTECT},
    {"PATH", &ControlSettingsValues::PATH},
    {"ORIGIN", &ControlSettingsValues::ORIGIN},
    {"RSEC1", &ControlSettingsValues::RSEC1},
    {"RSEC2", &ControlSettingsValues::RSEC2},
    {"WSEC1", &ControlSettingsValues::WSEC1},
    {"WSEC2", &ControlSettingsValues::WSEC2},
    {"SSEC1", &ControlSettingsValues::SSEC1},
    {"SSEC2", &ControlSettingsValues::SSEC2},
    {"FLAGS", &ControlSettingsValues::FLAGS},
    {"ADDRESS", &ControlSettingsValues::ADDRESS},
    {"KNOWNAREAS", &ControlSettingsValues::KNOWNAREAS},
};
// Every field is a BoundedString, so the record's size divided by one string's size is the number
// of fields. A field added to the record stops the build here until kFields has a row for it,
// which the tests below need to look at the whole record.
static_assert(sizeof(ControlSettingsValues) == std::size(kFields) * sizeof(BoundedString),
              "a field of the record is missing from kFields");

// "<DIR>" in an expected value stands for the program directory.
std::string Expand(std::string value) {
  // The directory ends in its separator, so the mark is followed directly by a file name: with
  // "/opt/q/", "<DIR>RUN.LOG" becomes "/opt/q/RUN.LOG".
  const std::string directory = Plain(ProgramDirectory());
  for (size_t at; (at = value.find("<DIR>")) != std::string::npos;) value.replace(at, 5, directory);
  return value;
}

// The lines are applied in order to an empty record, and the fields and the logging switch are
// compared only after the last one.
struct LineCase {
  const char* name;
  std::vector<std::string> lines;
  std::map<std::string, std::string> fields;  // every field not named stays empty
  bool logEnabled;
};

// Names the case in test listings in place of its bytes.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

// In LogReplacementCutAt255 the line has 4 + 9 + 240 = 253 characters, so it is the filled-in
// value that grows too long: a directory of 20 characters makes 260, and the cut to 255 leaves 235
// of the L's. The first line of EveryByteOfJunk is given its length, 11, because a string built
// from the literal alone would end at the leading zero byte.
const LineCase kLineCases[] = {
    {"KeywordAndValue", {"ORIGIN My node"}, {{"ORIGIN", "My node"}}, false},
    {"KeywordInAnyCase", {"origin a", "AddRess b"}, {{"ORIGIN", "a"}, {"ADDRESS", "b"}}, false},
    {"ValueKeepsCaseAndInnerBlanks", {"  ORIGIN   My   Node  "}, {{"ORIGIN", "My   Node"}}, false},
    {"ValueKeepsTabsAndControls", {"FLAGS a\tb\x01\r"}, {{"FLAGS", "a\tb\x01\r"}}, false},
    {"LastLineWins", {"ORIGIN first", "ORIGIN second"}, {{"ORIGIN", "second"}}, false},
    {"CommentLine", {"% ORIGIN x", "%ORIGIN y"}, {}, false},
    {"CommentAfterBlanks", {"    % ORIGIN x"}, {}, false},
    {"PercentInsideAValue", {"ORIGIN 100% sure", "FLAGS %x"}, {{"ORIGIN", "100% sure"}, {"FLAGS", "%x"}}, false},
    {"TabAfterKeywordNotRecognised", {"ORIGIN\tx", "FLAGS\t y"}, {}, false},
    {"KeywordAloneChangesNothing", {"ORIGIN a", "ORIGIN", "ORIGIN    "}, {{"ORIGIN", "a"}}, false},
    {"EmptyAndBlankLines", {"", "     "}, {}, false},
    {"UnknownKeywords", {"COLOR red", "ORIGINS x", "ORIG x", "\xcf\x81 x"}, {}, false},
    {"LeadingTabHidesTheKeyword", {"\tORIGIN x"}, {}, false},
    {"LogReplacesDefPathInAnyCase", {"LOG $DEFPATH$RUN.LOG"}, {{"LOG", "<DIR>RUN.LOG"}}, true},
    {"LogDefPathLowerCaseTwice", {"log $defpath$a/$DefPath$b"}, {{"LOG", "<DIR>a/<DIR>b"}}, true},
    {"DefPathFilledInTheThreeFileNamesOnly",
     {"ORIGIN $DEFPATH$x", "PATH $DEFPATH$", "AREACONTROL $defpath$E.TXT", "MESSAGEAREAS $DefPath$M/$DEFPATH$"},
     {{"ORIGIN", "$DEFPATH$x"}, {"PATH", "$DEFPATH$"}, {"AREACONTROL", "<DIR>E.TXT"},
      {"MESSAGEAREAS", "<DIR>M/<DIR>"}},
     false},
    {"LogAloneDoesNotEnableLogging", {"LOG", "LOG   "}, {}, false},
    {"LogValueKeptWhenALaterLogHasNone", {"LOG /var/log/q.log", "LOG"}, {{"LOG", "/var/log/q.log"}}, true},
    {"LogReplacementCutAt255", {"LOG $DEFPATH$" + std::string(240, 'L')},
     {{"LOG", Expand("<DIR>" + std::string(240, 'L')).substr(0, 255)}}, true},
    {"EveryByteOfJunk",
     {std::string("\x00\x01\x1a\x7f\xff junk\x00", 11), std::string(255, '\xff')},
     {}, false},
};

// ControlSettings and LogEnabled are globals that lines add to, so each case starts from the empty
// record and leaves it empty for the tests after it.
class ApplyLine : public testing::TestWithParam<LineCase> {
 protected:
  void SetUp() override {
    ControlSettings = ControlSettingsValues();
    LogEnabled = false;
  }
  void TearDown() override { SetUp(); }
};

TEST_P(ApplyLine, SetsExactlyTheExpectedFields) {
  const LineCase& c = GetParam();
  for (const std::string& line : c.lines) ApplyControlLine(Bounded(line));
  // Going through kFields rather than the expected map also catches a line that fills a field it
  // should not touch.
  for (const auto& [keyword, field] : kFields) {
    auto expected = c.fields.find(keyword);
    std::string want = expected == c.fields.end() ? "" : Expand(expected->second);
    EXPECT_EQ(Plain(ControlSettings.*field), want) << "field " << keyword;
  }
  // The switch stands outside the record, so the loop above does not cover it. A LOG line without
  // a value must leave it off.
  EXPECT_EQ(LogEnabled, c.logEnabled) << "LogEnabled";
}

INSTANTIATE_TEST_SUITE_P(ControlFile, ApplyLine, testing::ValuesIn(kLineCases),
                         [](const testing::TestParamInfo<LineCase>& info) {
                           // The name becomes part of the test's name, so it must be unique in the
                           // table and made of letters and digits.
                           return std::string(info.param.name);
                         });

// The example control file sets every keyword once: each of its lines
// must fill exactly one field, and no two lines the same one.
TEST(ControlFile, EveryKeywordOfTheExampleFillsAFieldOfItsOwn) {
  std::ifstream example(QUORVIEL_SOURCE_DIR "/examples/node/QUORVIEL.CTL", std::ios::binary);
  ASSERT_TRUE(example) << "examples/node/QUORVIEL.CTL";
  std::set<size_t> filled;
  int keywordLines = 0;
  for (std::string line; std::getline(example, line);) {
    // The file is read as bytes and getline stops at the LF, which leaves the CR of each line. It
    // is taken off here because a value keeps control characters, a CR among them.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '%') continue;
    ++keywordLines;
    // Emptied before every line, so that a field found filled below was filled by this line alone.
    // This also means each keyword in the example needs a value that is not empty.
    ControlSettings = ControlSettingsValues();
    ApplyControlLine(Bounded(line));
    std::vector<size_t> changed;
    for (size_t f = 0; f < std::size(kFields); ++f) {
      if ((ControlSettings.*kFields[f].second).length != 0) changed.push_back(f);
    }
    // This has to end the test rather than just note the failure, as the next check reads
    // changed[0].
    ASSERT_EQ(changed.size(), 1u) << "line \"" << line << "\" must fill one field";
    // The set holds indexes into kFields; insert gives false when an earlier line filled the same
    // field.
    EXPECT_TRUE(filled.insert(changed[0]).second) << "line \"" << line << "\" fills a field already filled";
  }
  // As no two lines share a field, a count equal to the number of rows, 16, proves that no field
  // is left out.
  EXPECT_EQ(keywordLines, static_cast<int>(std::size(kFields))) << "the example sets every keyword";
  // No fixture cleans up here, and the example's LOG line has switched logging on.
  ControlSettings = ControlSettingsValues();
  LogEnabled = false;
}

}  // namespace
