// Tests of how the command line is split into words, each a packet name,
// whatever the shell made of the arguments.
#include "run/command_words.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/unit_support.h"

namespace {

// A command line with its total word count and its first word. Only the first word's text is
// compared, so a 300-character second word counts as a word but leaves `first` as it is.
struct SplitCase {
  const char* name;
  std::vector<std::string> arguments;  // after the program name
  int32_t words;
  std::string first;
};

// The rows of 255 and 256 characters sit on either side of the length limit: both count as one
// word, and both give the same 255 characters, the last one being dropped from the longer.
const SplitCase kSplitCases[] = {
    {"NoArgument", {}, 0, ""},
    {"EmptyArgument", {""}, 0, ""},
    {"OnlyBlanksAndControls", {" \t\x01 "}, 0, ""},
    {"OneWord", {"IN.PKT"}, 1, "IN.PKT"},
    {"LeadingBlanksAndTabs", {" \tIN.PKT"}, 1, "IN.PKT"},
    {"ControlByteSplitsAWord", {"IN.PKT\x01rest"}, 2, "IN.PKT"},
    {"ArgumentsAreJoinedByBlanks", {"IN.PKT", "more", "words"}, 3, "IN.PKT"},
    {"WordsInsideOneArgument", {"A B C"}, 3, "A"},
    {"ByteAbove127IsPartOfAWord", {"\xE4REA.PKT"}, 1, "\xE4REA.PKT"},
    {"FirstWordOf255IsWhole", {std::string(255, 'p')}, 1, std::string(255, 'p')},
    {"FirstWordOf256IsCut", {std::string(256, 'p')}, 1, std::string(255, 'p')},
    {"LongSecondWordCutsNothing", {"IN.PKT", std::string(300, 'x')}, 2, "IN.PKT"},
};

class SplitCommandLineCase : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineCase, GivesTheWordCountAndTheFirstWord) {
  const SplitCase& c = GetParam();
  unit::CommandLine line(c.arguments);
  // Neither -1 nor "junk" is expected by a row, so an output that SplitCommandLine left unset
  // would fail even where 0 words and an empty first word are expected.
  int32_t words = -1;
  BoundedString first = Text("junk");
  SplitCommandLine(line.argc(), line.argv(), words, first);
  EXPECT_EQ(words, c.words);
  EXPECT_EQ(unit::Plain(first), c.first);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, SplitCommandLineCase, testing::ValuesIn(kSplitCases),
                         [](const testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// Every word in order, each with whether it was cut at 255.
struct WordsCase {
  const char* name;
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, bool>> words;
};

// The literal with "\x01" is closed before "C.PKT" because C is a hex digit and would otherwise be
// read as part of the escape.
const WordsCase kWordsCases[] = {
    {"NoWord", {"", " \t"}, {}},
    {"OneArgumentEach", {"A.PKT", "B.PKT"}, {{"A.PKT", false}, {"B.PKT", false}}},
    {"SeveralInOneArgument", {" A.PKT\tB.PKT\x01" "C.PKT "}, {{"A.PKT", false}, {"B.PKT", false}, {"C.PKT", false}}},
    {"EmptyArgumentsBetween", {"A", "", "  ", "B"}, {{"A", false}, {"B", false}}},
    {"ArgumentsEndWordsAsBlanksDo", {"A", "B C"}, {{"A", false}, {"B", false}, {"C", false}}},
    {"LongMiddleWordIsCutAndFlagged", {"A", std::string(300, 'x') + " B"},
     {{"A", false}, {std::string(255, 'x'), true}, {"B", false}}},
    {"OptionLikeWordsAreWordsToo", {"--help", "-x.pkt"}, {{"--help", false}, {"-x.pkt", false}}},
};

class NextCommandWordCase : public testing::TestWithParam<WordsCase> {};

TEST_P(NextCommandWordCase, GivesEveryWordInOrderAndThenNoMore) {
  const WordsCase& c = GetParam();
  unit::CommandLine line(c.arguments);
  // `words` carries the place reached from one call to the next, so the same object must go into
  // each call of a pass.
  CommandWords words{line.argc(), line.argv()};
  std::vector<std::pair<std::string, bool>> got;
  BoundedString word;
  bool cut = false;
  while (NextCommandWord(words, word, cut)) got.emplace_back(unit::Plain(word), cut);
  EXPECT_EQ(got, c.words);
  // After "A" and "B C" the last word read was "C", so a length of 0 shows that the call returning
  // false also emptied `word`.
  EXPECT_EQ(word.length, 0) << "no word is left";
  EXPECT_FALSE(NextCommandWord(words, word, cut)) << "a pass at its end stays there";
}

INSTANTIATE_TEST_SUITE_P(CommandLine, NextCommandWordCase, testing::ValuesIn(kWordsCases),
                         [](const testing::TestParamInfo<WordsCase>& info) { return info.param.name; });

}  // namespace
