// Table tests of the string helpers: number conversion both ways,
// case folding, trimming, splitting, zero padding and placeholder replacement.
#include "text/string_helpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ostream>
#include <string>

#include "support/unit_support.h"

namespace {

using unit::Bounded;
using unit::Plain;

// Joins n copies of s; an n of zero or less gives an empty string. The replacement table uses it
// for texts near the limit of 255 characters: 42 copies of the six characters of $NAME$ make 252
// and still fit, while 43 make 258 and have to be cut.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The smallest value has a row of its own because its positive counterpart does not fit in 32
// bits: a conversion that negated first and printed the digits afterwards would overflow on it.
TEST(StringHelpers, IntToStrCoversEverySigned32BitForm) {
  const struct {
    int32_t value;
    const char* text;
  } kCases[] = {{0, "0"},           {-1, "-1"},   {INT32_MIN, "-2147483648"}, {INT32_MAX, "2147483647"},
                {42, "42"},         {-13, "-13"}, {1000000, "1000000"},       {-2147483647, "-2147483647"}};
  for (const auto& c : kCases) {
    EXPECT_EQ(Plain(IntToStr(c.value)), c.text) << "value " << c.value;
    // The expected text doubles as the expected length, so the minus sign counts: -13 has length 3
    // and INT32_MIN has 11.
    EXPECT_EQ(DecimalLength(c.value), static_cast<int32_t>(std::strlen(c.text))) << "value " << c.value;
  }
}

// TakeNumber says whether a text is a number, so that a 0 read from a
// garbled text is never taken for the number 0; it takes the whole 32-bit
// range, decimal and '$'-hexadecimal, with their overflow rules.
TEST(StringHelpers, TakeNumberTellsANumberFromATextThatIsNone) {
  const struct {
    const char* text;
    bool isNumber;
    // Must be 0 wherever isNumber is false. Hexadecimal digits fill the 32 bits as they stand, so
    // $FFFFFFFF reads as -1 and $80000000 as INT32_MIN, while $100000000 needs a 33rd bit and is
    // refused. Leading zeros use up no room: $0000000010 has ten digits and still reads as 16.
    int32_t value;
  } kCases[] = {
      {"0", true, 0},
      {"   41", true, 41},
      {"-2147483648", true, INT32_MIN},
      {"2147483647", true, INT32_MAX},
      {"$80000000", true, INT32_MIN},
      {"-0", true, 0},
      {"", false, 0},
      {"41 ", false, 0},
      {"41\n", false, 0},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"$100000000", false, 0},
      {"-", false, 0},
      {"x", false, 0},
      {"42", true, 42},
      {"   42", true, 42},
      {"+7", true, 7},
      {"-13", true, -13},
      {"000000000000042", true, 42},
      {"-2147483647", true, -INT32_MAX},
      {"99999999999", false, 0},
      {"4294967296", false, 0},  // 2^32: a wrapping check would read 0 by chance
      {"4294967300", false, 0},  // 2^32 + 4: a wrapping check would read 4
      {"21474836470", false, 0},
      {"$1F", true, 31},
      {"$ff", true, 255},
      {"$FFFFFFFF", true, -1},
      {"$7FFFFFFF", true, INT32_MAX},
      {"$0000000010", true, 16},
      {"-$10", true, -16},
      {"+$a", true, 10},
      {"  $aBc", true, 0xABC},
      {"42 ", false, 0},
      {"42\r", false, 0},
      {"4 2", false, 0},
      {"x1", false, 0},
      {"12abc", false, 0},
      {"\t42", false, 0},
      {"   ", false, 0},
      {"+", false, 0},
      {"$", false, 0},
      {"-$", false, 0},
      {"$G", false, 0},
      {"$1G", false, 0},
      {"+-1", false, 0},
      {"- 1", false, 0},
      {"1$2", false, 0},
      {"$$1", false, 0},
  };
  for (const auto& c : kCases) {
    // No row expects 12345, so a call that refuses a text but leaves the output untouched fails
    // the second check; the refused rows want a written 0.
    int32_t value = 12345;
    EXPECT_EQ(TakeNumber(Bounded(c.text), value), c.isNumber) << "text '" << c.text << "'";
    EXPECT_EQ(value, c.value) << "text '" << c.text << "'";
  }
}

// The one reading of a run of decimal digits, under a bound of the caller's
// up to the largest 64-bit number, which must not wrap.
TEST(StringHelpers, TakeDecimalReadsDigitsUpToItsBound) {
  const struct {
    const char* digits;
    // The bound is inclusive: with 7 as the largest value, 007 is taken and 8 is refused. The rows
    // with UINT64_MAX go one past it, to 18446744073709551616, where a check made after the
    // multiplication would see a wrapped, small number.
    uint64_t largest;
    bool taken;
    uint64_t value;
  } kCases[] = {
      {"0", 0, true, 0},
      {"007", 7, true, 7},
      {"8", 7, false, 0},
      {"", UINT64_MAX, false, 0},
      {"12a", UINT64_MAX, false, 0},
      {"-1", UINT64_MAX, false, 0},
      {"2147483648", 2147483647, false, 0},
      {"18446744073709551615", UINT64_MAX, true, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, false, 0},
      {"99999999999999999999", UINT64_MAX, false, 0},
  };
  for (const auto& c : kCases) {
    // Starts at 1, which no row expects, so both a 0 that was read and the 0 of a refusal must
    // really be written by the call.
    uint64_t value = 1;
    const auto* digits = reinterpret_cast<const unsigned char*>(c.digits);
    EXPECT_EQ(TakeDecimal(digits, static_cast<int32_t>(std::strlen(c.digits)), c.largest, value), c.taken)
        << "'" << c.digits << "' up to " << c.largest;
    EXPECT_EQ(value, c.value) << "'" << c.digits << "' up to " << c.largest;
  }
}

TEST(StringHelpers, UpperCaseChangesOnlyAToZ) {
  EXPECT_EQ(Plain(UpperCase(Bounded("Local.chat_2"))), "LOCAL.CHAT_2");
  std::string low, high, expectedLow;
  // Builds the expected text beside the input: codes 97 to 122 drop by 32, so 'a' becomes 65, 'A',
  // and the neighbours '`' and '{' stay as they are.
  for (int c = 1; c < 128; ++c) {
    low += static_cast<char>(c);
    expectedLow += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  for (int c = 128; c < 256; ++c) high += static_cast<char>(c);
  EXPECT_EQ(Plain(UpperCase(Bounded(low))), expectedLow) << "codes 1 to 127";
  EXPECT_EQ(Plain(UpperCase(Bounded(high))), high) << "codes 128 to 255 stay";
  // At 255 an eight-bit loop counter wraps to 0 before it can pass the length, so the longest text
  // is tried as well.
  EXPECT_EQ(UpperCase(Bounded(std::string(255, 'a'))).length, 255);
}

TEST(StringHelpers, TrimSpacesRemovesOnlyOuterBlanks) {
  const struct {
    std::string before;
    // Only the blank counts as outer space. A tab or carriage return at an end stops the trimming,
    // so a blank that lies behind it stays: the row with tabs at both ends comes back unchanged.
    std::string after;
  } kCases[] = {
      {"  LOG D:\\X  ", "LOG D:\\X"},
      {"   ", ""},
      {"", ""},
      {"A  B", "A  B"},
      {"\t A \t", "\t A \t"},
      {" \tA", "\tA"},
      {"A\r ", "A\r"},
      {std::string(5, ' ') + std::string(250, 'x'), std::string(250, 'x')},
      // Not " " + std::string: g++ 12 warns falsely (-Wrestrict) on it at -O3.
      {std::string(1, ' ').append(253, 'y').append(1, ' '), std::string(253, 'y')},
  };
  for (const auto& c : kCases) {
    // TrimSpaces changes its argument in place, so each row works on its own bounded copy and
    // c.before remains whole for the failure message.
    BoundedString s = Bounded(c.before);
    TrimSpaces(s);
    EXPECT_EQ(Plain(s), c.after) << "text '" << c.before << "'";
  }
}

TEST(StringHelpers, SplitFirstWordCutsAtTheFirstDelimiter) {
  const struct {
    std::string delimiter;
    std::string before;
    // Empty when the delimiter does not occur, when the delimiter itself is empty, and when the
    // text begins with it; a text without the delimiter is therefore left in the rest and not
    // returned as the word.
    std::string word;
    // The rest loses its outer blanks, which is why several blanks after LOG leave no trace. With
    // the delimiter -C, A--B-C splits at the last hyphen: the word is A--B, the hyphen goes, and C
    // stays in the rest.
    std::string after;
  } kCases[] = {
      {" ", "MESSAGEAREAS D:\\SETUP\\BOARDS.TXT", "MESSAGEAREAS", "D:\\SETUP\\BOARDS.TXT"},
      {" ", "LOG    D:\\LOGS\\RUN.LOG   ", "LOG", "D:\\LOGS\\RUN.LOG"},
      {" ", "ONE TWO THREE", "ONE", "TWO THREE"},
      {" ", "ECHO ", "ECHO", ""},
      {" ", "LOG", "", "LOG"},
      {" ", "  LOG D:\\X", "", "LOG D:\\X"},
      {" ", "", "", ""},
      {" ", "LOG\tD:\\X", "", "LOG\tD:\\X"},
      {" ", std::string(254, 'w') + " ", std::string(254, 'w'), ""},
      {"", "A B", "", "A B"},
      // A longer delimiter is found whole, and only its first character is cut out.
      {"-C", "A--B-C", "A--B", "C"},
      {"-C", "NONE", "", "NONE"},
  };
  for (const auto& c : kCases) {
    BoundedString text = Bounded(c.before);
    // The text is input and output at once: the call returns the word and shortens text to what
    // follows, so both are checked after it.
    BoundedString word = SplitFirstWord(Bounded(c.delimiter), text);
    EXPECT_EQ(Plain(word), c.word) << "word of '" << c.before << "'";
    EXPECT_EQ(Plain(text), c.after) << "rest of '" << c.before << "'";
  }
}

TEST(StringHelpers, ZeroPadPadsInFrontAndNeverCuts) {
  const struct {
    int32_t value;
    // A minimum and not a limit: 123 at width 2 stays 123. Zeros go in front of the whole text,
    // sign included, so -5 at width 3 becomes 0-5.
    uint8_t width;
    std::string text;
  } kCases[] = {
      {7, 2, "07"},   {0, 2, "00"},       {59, 2, "59"},   {123, 2, "123"},
      {5, 0, "5"},    {1234, 2, "1234"},  {-5, 3, "0-5"},  {99, 2, "99"},
      {INT32_MIN, 12, "0-2147483648"},    {1, 255, std::string(254, '0') + "1"},
  };
  for (const auto& c : kCases) {
    // The width is cast for the message because a stream would print a uint8_t as a character.
    EXPECT_EQ(Plain(ZeroPad(c.value, c.width)), c.text) << "value " << c.value << " width "
                                                         << int(c.width);
  }
}

// One row of the replacement table. It stands at namespace scope because the fixture, PrintTo and
// the table share it, and PrintTo must be in the same namespace for GoogleTest to find it.
struct ReplaceCase {
  // Also becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  std::string before;
  std::string search;
  std::string replacement;
  std::string after;
};

// Names the case in test listings in place of its bytes.
void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.name; }

// The rows fix two rules that pull against each other. Text that closes up into a new occurrence
// is replaced again: removing the inner $NAME$ from $NA$NAME$ME$ leaves $NAME$, which goes too. A
// replacement that itself holds the search, in whatever case, is not expanded again, or the work
// would not end. Results are cut at 255: 250 characters with 6 replaced by 20 would be 264, so 235
// of the 244 z remain.
const ReplaceCase kReplaceCases[] = {
    {"EveryCaseOfTheSearch", "ECHO $NAME$ D:\\MAIL\\$name$ $Name$", "$NAME$", "LOCAL.CHAT",
     "ECHO LOCAL.CHAT D:\\MAIL\\LOCAL.CHAT LOCAL.CHAT"},
    {"DefPath", "$DEFPATH$RUN.LOG", "$DEFPATH$", "D:\\NODE\\", "D:\\NODE\\RUN.LOG"},
    {"DefPathLowerCaseTwice", "$defpath$a$DefPath$", "$DEFPATH$", "/node/", "/node/a/node/"},
    {"NoOccurrence", "NO PLACEHOLDER", "$NAME$", "X", "NO PLACEHOLDER"},
    {"EmptySearch", "ANY TEXT", "", "X", "ANY TEXT"},
    {"SearchLongerThanText", "$N", "$NAME$", "X", "$N"},
    {"ReplacementKeepsItsCase", "a$NAME$b", "$name$", "MiXeD", "aMiXeDb"},
    {"OnlyAToZFoldCase", "\xe9" "X", "\xc9" "X", "Y", "\xe9" "X"},
    {"OccurrenceFormedByAPassIsReplaced", "$NA$NAME$ME$", "$NAME$", "", ""},
    {"ReplacementHoldingTheSearchInAnotherCase", "$NAME$ $NAME$", "$NAME$", "$name$",
     "$name$ $name$"},
    {"ReplacementHoldingTheSearchInside", "[$NAME$]", "$NAME$", "x$NAME$y", "[x$NAME$y]"},
    {"ReplacementHoldingTheSearchTwice", "$NAME$-$NAME$", "$NAME$", "$NAME$$NAME$",
     "$NAME$$NAME$-$NAME$$NAME$"},
    {"Cut250Plus20", "$NAME$" + std::string(244, 'z'), "$NAME$", std::string(20, 'R'),
     std::string(20, 'R') + std::string(235, 'z')},
    {"CutWhileHoldingTheSearch", Repeat("$NAME$", 42), "$NAME$", "$NAME$$NAME$",
     Repeat("$NAME$", 43).substr(0, 255)},
    {"GrowingPassesEndAtTheCut", std::string(200, 'A'), "A", "BB", std::string(255, 'B')},
    // Every pass moves one letter: the longest chain of passes there is.
    {"SwapSortsTheWholeText", std::string(127, 'B') + std::string(128, 'A'), "BA", "AB",
     std::string(128, 'A') + std::string(127, 'B')},
};

class ReplaceTextCases : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceTextCases, LeavesTheExpectedText) {
  const ReplaceCase& c = GetParam();
  BoundedString text = Bounded(c.before);
  ReplaceText(text, Bounded(c.search), Bounded(c.replacement));
  EXPECT_EQ(Plain(text), c.after);
}

// Each row runs as a test of its own, listed by its name in place of its index, so a single case
// can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(StringHelpers, ReplaceTextCases, testing::ValuesIn(kReplaceCases),
                         [](const testing::TestParamInfo<ReplaceCase>& info) {
                           return std::string(info.param.name);
                         });

// Plain signed addition past INT32_MAX is undefined in C++, so the wrap to INT32_MIN needs a
// helper. The row from -1 to 0 is where the same bits, taken as unsigned, pass from 0xFFFFFFFF to
// 0.
TEST(StringHelpers, AddWrappingGoesOnPastTheLargestValue) {
  EXPECT_EQ(AddWrapping(INT32_MAX, 1), INT32_MIN);
  EXPECT_EQ(AddWrapping(-1, 1), 0);
  EXPECT_EQ(AddWrapping(41, 1), 42);
}

}  // namespace
