// Tests of the search for a stopped setup phase's bytes in a setup file as
// people and other nodes left it: what is found, and what makes it unclear.
#include "setup/stopped_bytes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// The phase found the file holding `original`, cut it at `cut` (a Ctrl-Z
// tail after it) and would have written `kExpected`.
RecordedFile Recorded(const std::string& original, size_t cut) {
  RecordedFile r;
  r.regular = true;
  // Both sizes are taken from the same string, so `cut` must not be greater than its length: the
  // tail length below would wrap, and `copy` throws when it starts past the end.
  r.size = static_cast<int64_t>(original.size());
  r.cut = static_cast<int64_t>(cut);
  // The hash covers the bytes just before the cut, at most `kTailBytes` of them. For `kOld` cut at
  // 33 that is the whole text; for `kLongOld` cut at 5035 it starts at 939, so a change to byte 0
  // leaves it the same.
  size_t n = cut < static_cast<size_t>(kTailBytes) ? cut : kTailBytes;
  r.tailHash = TailHash(reinterpret_cast<const unsigned char*>(original.data()) + (cut - n),
                        static_cast<int32_t>(n), static_cast<int64_t>(cut));
  // A cut at 0 has no byte before it, and reading `original[cut - 1]` would then run off the front
  // of the string.
  r.hasLastByte = cut > 0;
  r.lastByte = cut > 0 ? static_cast<unsigned char>(original[cut - 1]) : 0;
  r.cutOffLength = static_cast<int32_t>(original.size() - cut);
  // `copy` takes the count first and then the position. It doesn't check the room in `cutOff`, so
  // a case's tail must stay short; a cut at the very end copies nothing.
  original.copy(reinterpret_cast<char*>(r.cutOff), original.size() - cut, cut);
  return r;
}

// 33 bytes (8 + 12 + 13), which is the `at` of the cases that append to it unedited.
const std::string kOld = "; mine\r\nECHO OLD 1\r\nPROTECT OLD\r\n";
// 87 bytes, with lines ending at 14, 29, 43, 58, 72 and 87. The cases cut it at these offsets for
// whole lines and elsewhere, such as 20 or 36, for torn ones.
const std::string kExpected =
    "ECHO NEW.A 7\r\nPROTECT NEW.A\r\nECHO NEW.B 8\r\nPROTECT NEW.B\r\nECHO NEW.C 9\r\nPROTECT NEW.C\r\n";
// Two blocks of 52 bytes each, so `substr(0, 52)` is exactly the first one.
const std::string kBlocks =
    "AREABEGIN\r\n   NAME    NEW.A\r\n   NUMBER  7\r\nAREAEND\r\n"
    "AREABEGIN\r\n   NAME    NEW.B\r\n   NUMBER  8\r\nAREAEND\r\n";
const std::string kOtherNode = "ECHO OTHER 500\r\nPROTECT OTHER\r\n";
// 5035 bytes, longer than the hashed tail, so an edit at its start lies outside what the hash
// covers.
const std::string kLongOld = std::string(5000, 'x') + "\r\n" + kOld;

// One file as the search meets it and the answer wanted. `at`, `length` and `endsFile` are
// compared for `kFound` alone; the other kinds fill them with zeros and false.
struct SearchCase {
  const char* name;
  std::string original;    // the file when the phase began
  size_t cut;              // where the phase cut it
  std::string expected;    // all the phase would have written
  std::string now;         // the file now
  StoppedBytesKind kind;
  int64_t at;              // kFound: where and how much
  int64_t length;
  // True when `at + length` is the size of `now`.
  bool endsFile;
};

// Offsets follow from the lengths of the pieces: in EditAboveAShortFile the edited first line is
// 23 bytes instead of 8, so the phase's bytes move from 33 to 48. Changing any of the shared texts
// above means working out these numbers again.
const SearchCase kCases[] = {
    {"NothingWritten", kOld, kOld.size(), kExpected, kOld, StoppedBytesKind::kNone, 0, 0, false},
    {"CtrlZTailStillThere", kOld + "\x1a", kOld.size(), kExpected, kOld + "\x1a",
     StoppedBytesKind::kUntouched, 0, 0, false},
    {"TornLineAtTheEnd", kOld, kOld.size(), kExpected, kOld + kExpected.substr(0, 20),
     StoppedBytesKind::kFound, 33, 20, true},
    {"EveryEntry", kOld, kOld.size(), kExpected, kOld + kExpected, StoppedBytesKind::kFound, 33,
     static_cast<int64_t>(kExpected.size()), true},
    {"EditAboveAShortFile", kOld, kOld.size(), kExpected,
     "; edited by the sysop\r\nECHO OLD 1\r\nPROTECT OLD\r\n" + kExpected.substr(0, 40),
     StoppedBytesKind::kFound, 48, 40, true},
    {"EditFarAboveALongFile", kLongOld, kLongOld.size(), kExpected,
     "y" + kLongOld.substr(1) + kExpected.substr(0, 30),
     StoppedBytesKind::kFound, 5035, 30, true},
    {"LinesTypedAfterWholeLines", kOld, kOld.size(), kExpected,
     kOld + kExpected.substr(0, 29) + "; typed\r\n", StoppedBytesKind::kFound, 33, 29, false},
    {"AnotherNodesEntriesAfterThem", kOld, kOld.size(), kExpected,
     kOld + kExpected.substr(0, 14) + kOtherNode, StoppedBytesKind::kFound, 33, 14, false},
    {"BlocksOfAnotherNodeAfterAWholeBlock", kOld, kOld.size(), kBlocks,
     kOld + kBlocks.substr(0, 52) + "AREABEGIN\r\n   NAME    OTHER\r\n   NUMBER  500\r\nAREAEND\r\n",
     StoppedBytesKind::kFound, 33, 52, false},
    {"TornLineWithATypedLineAfterIt", kOld, kOld.size(), kExpected,
     kOld + kExpected.substr(0, 36) + "; typed\r\n", StoppedBytesKind::kUnclear, 0, 0, false},
    // Another node's block where this one began, its tag starting as this
    // one's first tag does: this phase wrote nothing.
    {"AnotherNodesEntryWithTheSameTagPrefixWhereItBegan", kOld, kOld.size(), kBlocks,
     kOld + "AREABEGIN\r\n   NAME    NEW.OTHER\r\n   NUMBER  500\r\nAREAEND\r\n",
     StoppedBytesKind::kNone, 0, 0, false},
    // A power cut kept a later write and lost an earlier one: zeros where
    // the earlier one went, to the end, are the phase's too.
    {"ZerosWhereAWriteNeverReachedTheDisk", kOld, kOld.size(), kExpected,
     kOld + std::string(20, '\0') + kExpected.substr(20, 30), StoppedBytesKind::kFound, 33, 50, true},
    {"ZerosBetweenWritesThatReachedTheDisk", kOld, kOld.size(), kExpected,
     kOld + kExpected.substr(0, 20) + std::string(20, '\0') + kExpected.substr(40, 10),
     StoppedBytesKind::kFound, 33, 50, true},
    {"ZerosInEntriesThatAnotherNodesFollow", kOld, kOld.size(), kExpected,
     kOld + std::string(20, '\0') + kExpected.substr(20, 9) + kOtherNode, StoppedBytesKind::kFound, 33,
     29, false},
    {"EditInsideTheEntries", kOld, kOld.size(), kExpected,
     kOld + kExpected.substr(0, 29) + "ECHO NEW.B 88\r\n" + kExpected.substr(43),
     StoppedBytesKind::kUnclear, 0, 0, false},
    {"EditBothAboveAndBelow", kOld, kOld.size(), kExpected,
     "; edited\r\n" + kOld.substr(8) + kExpected.substr(0, 29) + "; typed\r\n",
     StoppedBytesKind::kUnclear, 0, 0, false},
    {"OldEntryOfTheSameAreaIsNotTheirs", kOld + kExpected.substr(0, 29) + "; more\r\n",
     kOld.size() + 37, kExpected, kOld + kExpected.substr(0, 29) + "; more\r\n",
     StoppedBytesKind::kNone, 0, 0, false},
    {"OldLineWithoutLineEndGetsItsCrLf", "; mine", 6, "\r\n" + kExpected,
     "; mine\r\nECHO NEW.A", StoppedBytesKind::kFound, 6, 12, true},
    {"EmptyFile", "", 0, kExpected, kExpected.substr(0, 5), StoppedBytesKind::kFound, 0, 5, true},
};

// Makes googletest print a failing case by its name instead of dumping the bytes of the struct.
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class StoppedBytesSearch : public testing::TestWithParam<SearchCase> {};

TEST_P(StoppedBytesSearch, FindsThePhasesBytesByWhatTheyAre) {
  const SearchCase& c = GetParam();
  StoppedBytes found = FindStoppedBytes(c.now, c.expected, Recorded(c.original, c.cut));
  // Compared as integers so that a mismatch prints readable values. It is an ASSERT because the
  // checks below depend on the kind being right.
  ASSERT_EQ(static_cast<int>(found.kind), static_cast<int>(c.kind)) << (found.why ? found.why : "");
  if (c.kind == StoppedBytesKind::kUnclear) {
    EXPECT_NE(found.why, nullptr);
  }
  if (c.kind != StoppedBytesKind::kFound) return;
  EXPECT_EQ(found.at, c.at);
  EXPECT_EQ(found.length, c.length);
  EXPECT_EQ(found.endsFile, c.endsFile);
  // Whole means that all of `expected` was found and the file holds no zero byte. Of the cases
  // above, only EveryEntry, with 87 of 87 bytes, expects it.
  EXPECT_EQ(found.whole, c.length == static_cast<int64_t>(c.expected.size()) &&
                             c.now.find('\0') == std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoppedBytesSearch, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SearchCase>& info) {
                           // The name becomes part of the test's name, so it must be unique in the
                           // table and hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

TEST(StoppedBytesSearch, TheFileEndingAtTheCutIsTold) {
  // The phase cut off a six-byte tail and wrote nothing, so the file is now 33 bytes long and ends
  // just where it was cut.
  StoppedBytes found = FindStoppedBytes(kOld, kExpected, Recorded(kOld + "\x1a junk", kOld.size()));
  EXPECT_EQ(found.kind, StoppedBytesKind::kNone);
  EXPECT_TRUE(found.endsAtCut);
  // Again nothing of the phase is found, but nine typed bytes follow the cut, so the file no
  // longer ends there.
  found = FindStoppedBytes(kOld + "; typed\r\n", kExpected, Recorded(kOld, kOld.size()));
  EXPECT_EQ(found.kind, StoppedBytesKind::kNone);
  EXPECT_FALSE(found.endsAtCut);
}

TEST(TailHash, TellsAShortTextWholeAndALongOneByItsLast4KiB) {
  // Hashes the text before `p` the way `Recorded` does for a cut: the last `kTailBytes` bytes, or
  // all of them when there are fewer.
  auto hashAt = [](const std::string& text, size_t p) {
    size_t n = p < static_cast<size_t>(kTailBytes) ? p : kTailBytes;
    return TailHash(reinterpret_cast<const unsigned char*>(text.data()) + (p - n),
                    static_cast<int32_t>(n), static_cast<int64_t>(p));
  };
  const std::string text = std::string(10000, 'h') + "tail";
  // Built by append: g++ 12 takes "z" + std::string at -O3 for an
  // overlapping copy (a false -Wrestrict).
  const std::string changedFirst = std::string("z").append(text, 1, std::string::npos);
  // With `p` at 10004 the hash starts at byte 5908, so the changed byte 0 is not seen.
  EXPECT_EQ(hashAt(changedFirst, 10004), hashAt(text, 10004)) << "before the last 4 KiB";
  std::string near = text;
  // Byte 5908 is the first one inside the hashed range; a range one byte too short would miss this
  // change.
  near[10004 - 4096] = '!';
  EXPECT_NE(hashAt(near, 10004), hashAt(text, 10004)) << "the first byte of the last 4 KiB";
  EXPECT_NE(hashAt("xab", 3), hashAt("ab", 2)) << "a short text has its size";
}

}  // namespace
