// Tests of the BoundedString operations and their cuts at 255 characters.
#include "text/bounded_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Goes through a C string, so `c` must not be zero.
BoundedString Repeat(char c, int n) { return Text(std::string(static_cast<size_t>(n), c).c_str()); }

std::string Str(const BoundedString& s) {
  return std::string(reinterpret_cast<const char*>(s.chars), static_cast<size_t>(s.length));
}

TEST(BoundedString, ConcatenationCutsAt255) {
  // All 200 a's are kept and 55 b's fill the rest up to 255.
  BoundedString joined = Repeat('a', 200) + Repeat('b', 200);
  EXPECT_EQ(joined.length, 255);
  EXPECT_EQ(Str(joined), std::string(200, 'a') + std::string(55, 'b'));
}

TEST(BoundedString, SubstringPositionAndCompareRules) {
  BoundedString s = Text("HELLO");
  // Positions count from 1. A start of 0 is moved to 1 with the count unchanged, unlike in Delete,
  // where position 0 uses up one of the count.
  EXPECT_EQ(Str(Substring(s, 0, 2)), "HE");
  EXPECT_EQ(Str(Substring(s, 6, 2)), "");
  EXPECT_EQ(Str(Substring(s, 2, -1)), "");
  EXPECT_EQ(Str(Substring(s, 4, 99)), "LO");
  // 0 means not found, which is also the answer for an empty pattern.
  EXPECT_EQ(Position(Text(""), s), 0);
  EXPECT_EQ(Position(Text("LL"), s), 3);
  EXPECT_EQ(Position(Text("HELLO!"), s), 0);
  EXPECT_FALSE(Text("hello") == Text("HELLO"));
  EXPECT_LT(Compare(Text("AB"), Text("ABC")), 0);
  // Bytes compare as unsigned: as a signed char FF would be -1 and sort before 'A'.
  EXPECT_GT(Compare(TextOfBytes(reinterpret_cast<const unsigned char*>("\xff"), 1), Text("A")), 0);
}

TEST(BoundedString, InsertAndDeleteRules) {
  // The first text goes into the second before the given position; 0 acts as 1, and a position
  // past the end appends.
  EXPECT_EQ(Str(Insert(Text("XY"), Text("ABC"), 0)), "XYABC");
  EXPECT_EQ(Str(Insert(Text("XY"), Text("ABC"), 2)), "AXYBC");
  EXPECT_EQ(Str(Insert(Text("XY"), Text("ABC"), 9)), "ABCXY");
  EXPECT_EQ(Insert(Repeat('x', 20), Repeat('a', 250), 1).length, 255);
  EXPECT_EQ(Str(Delete(Text("ABCDE"), 2, 2)), "ADE");
  EXPECT_EQ(Str(Delete(Text("ABCDE"), 4, 10)), "ABC");
  EXPECT_EQ(Str(Delete(Text("ABCDE"), 2, 0)), "ABCDE");
  // Positions 0 and 1 are asked for and only 1 exists, so just the A goes.
  EXPECT_EQ(Str(Delete(Text("ABCDE"), 0, 2)), "BCDE");
}

TEST(BoundedString, StoringCutsAtTheCapacity) {
  EXPECT_EQ(Text(std::string(300, 'x').c_str()).length, 255) << "a literal of 300 characters";
  EXPECT_EQ(TextOfBytes(reinterpret_cast<const unsigned char*>("abc"), -1).length, 0)
      << "a negative count counts as 0";
  // The range covers -1, 0 and 1, of which only position 1 exists.
  EXPECT_EQ(Str(Delete(Text("ABCDE"), -1, 3)), "BCDE") << "only positions that exist are removed";
  EXPECT_EQ(Str(Delete(Text("ABCDE"), -5, 3)), "ABCDE") << "a range wholly before position 1";
  // Position plus count does not fit 32 bits here, so an end worked out by plain addition would
  // overflow.
  EXPECT_EQ(Str(Delete(Text("ABCDE"), 2, 2147483647)), "A") << "a count up to the largest value";
  char name[kStringCapacity + 1];
  ToSystemName(TextOfBytes(reinterpret_cast<const unsigned char*>("AB\0CD"), 5), name);
  EXPECT_STREQ(name, "AB") << "a NUL ends the system's name";
}

TEST(BoundedString, UpCaseKnowsOnlyAtoZ) {
  // An int counter is needed, since an unsigned char would wrap from 255 to 0 and the loop would
  // not end.
  for (int c = 0; c < 256; ++c) {
    unsigned char expected = (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32)
                                                    : static_cast<unsigned char>(c);
    EXPECT_EQ(UpCaseChar(static_cast<unsigned char>(c)), expected) << "byte " << c;
  }
}

}  // namespace
