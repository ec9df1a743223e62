// Tests of the LineFile rules byte for byte: line ends across buffer loads,
// the 255-character cut, Ctrl-Z, the append cut, when output reaches the
// file, the states and the codes each failure records.
#include "lines/line_file.h"
#include "platform/run_codes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "stop/io_error.h"
#include "support/unit_support.h"

namespace {

using unit::Bounded;
using unit::Plain;

// Formats each byte as two hex digits and a space, so that a CR, an LF or a Ctrl-Z shows in a
// failure message: "A\r" gives "41 0D ".
std::string Hex(const std::string& bytes) {
  std::string out;
  // Two digits, the space and the terminating zero fill the cell exactly.
  char cell[4];
  // The bytes are taken as unsigned because a negative char would widen to a negative int, and
  // 0xFF would print as a run of F digits cut to fit the cell.
  for (unsigned char c : bytes) {
    std::snprintf(cell, sizeof cell, "%02X ", c);
    out += cell;
  }
  return out;
}

// Asks the file system and not the LineFile, so it shows what has really been written out while
// the rest still waits in the buffer. The answer of -1 keeps a missing file apart from an empty
// one.
off_t SizeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// PendingIoError is shared by all LineFiles, and reading and writing do nothing while it is set.
// It is cleared on both sides of each test so that a code left by one test can't silence the next.
class LineFileTest : public testing::Test {
 protected:
  void SetUp() override { PendingIoError = 0; }
  void TearDown() override { PendingIoError = 0; }

  // Reads the whole file line by line the way the program does, with the
  // code checked after every step.
  std::vector<std::string> ReadAll(const std::string& name, bool lineFeedEndsLine = false) {
    std::vector<std::string> lines;
    LineFile f;
    SetName(f, Bounded(dir.PathOf(name)));
    f.lineFeedEndsLine = lineFeedEndsLine;
    OpenRead(f);
    EXPECT_EQ(PendingIoError, 0) << "OpenRead";
    // The bound keeps a reader that never reports its end from hanging the run. It gives up after
    // 1000 lines, far more than the read cases expect, so the count check then fails.
    for (int guard = 0; guard < 1000; ++guard) {
      // AtEnd also answers true while a code is pending, so the code is checked before the loop is
      // left. Otherwise a failed read would pass for a normal end of the file.
      bool atEnd = AtEnd(f);
      EXPECT_EQ(PendingIoError, 0) << "AtEnd";
      if (atEnd) break;
      lines.push_back(Plain(ReadLine(f)));
      EXPECT_EQ(PendingIoError, 0) << "ReadLine";
    }
    Close(f);
    EXPECT_EQ(PendingIoError, 0) << "Close";
    return lines;
  }

  unit::TempDir dir;
};

// One input file and the lines it must yield. With lineFeedEndsLine left false, an LF ends no line
// by itself and is dropped only as the one directly following a CR.
struct ReadCase {
  const char* name;
  // A std::string and not a C string, since a case may hold a zero byte. Such a case has to pass
  // its length, as EveryByteValueIsText does with 7.
  std::string bytes;
  std::vector<std::string> lines;
  bool lineFeedEndsLine = false;
};

// Names the case in test listings in place of its bytes.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

std::string Bytes(char c, size_t n) { return std::string(n, c); }

// The split cases count on loads of 128 bytes. In CrLfSplitAcrossTwoLoads 127 letters put the CR
// at byte 128 and the LF first in the second load; in CrLfSplitAtSecondLoad 3 + 252 bytes put the
// CR at byte 256. Literals are broken after \x1a where a hex digit follows, because the escape
// would otherwise take in that letter too.
const ReadCase kReadCases[] = {
    {"CrAndCrLfEndLines", "A\rB\r\nD", {"A", "B", "D"}},
    {"LoneLfIsText", "A\nB\r\n", {"A\nB"}},
    {"LfBeforeCrIsText", "A\n\rB", {"A\n", "B"}},
    {"CrCrLfGivesAnEmptyLine", "A\r\r\nB", {"A", "", "B"}},
    {"OnlyOneLfFollowingTheCrIsSkipped", "A\r\n\nB", {"A", "\nB"}},
    {"LastLineWithoutEnd", "A\r\nB", {"A", "B"}},
    {"EmptyFile", "", {}},
    {"EveryByteValueIsText", std::string("\0\x01\x7f\x80\xff\r\n", 7), {std::string("\0\x01\x7f\x80\xff", 5)}},
    {"LongLineCutAt255RestSkipped", Bytes('x', 300) + "\r\nX", {Bytes('x', 255), "X"}},
    {"Exactly255ThenCrLf", Bytes('x', 255) + "\r\nX", {Bytes('x', 255), "X"}},
    {"Line256Loses1", Bytes('x', 256) + "\rX", {Bytes('x', 255), "X"}},
    {"CrLfSplitAcrossTwoLoads", Bytes('a', 127) + "\r\nB", {Bytes('a', 127), "B"}},
    {"CrLastOfLoadWithoutLf", Bytes('a', 127) + "\rB", {Bytes('a', 127), "B"}},
    {"CrLfSplitAtSecondLoad", "A\r\n" + Bytes('b', 252) + "\r\nC", {"A", Bytes('b', 252), "C"}},
    // The CR of the cut line is the 384th byte, its LF the first of the fourth load.
    {"CutLineCrLfSplitWhileSkipping", Bytes('x', 383) + "\r\nB", {Bytes('x', 255), "B"}},
    {"CtrlZEndsText", "A\r\n\x1a" "B\r\n", {"A"}},
    {"CtrlZInsideLine", "AB\x1a" "CD\r\nE", {"AB"}},
    {"CtrlZAfterCutStopsTheSkip", Bytes('x', 280) + "\x1a" "B\r\nC", {Bytes('x', 255)}},
    {"CtrlZAtByte129", Bytes('a', 126) + "\r\n\x1a" "B", {Bytes('a', 126)}},
    {"CtrlZAfterCrBeforeLf", "A\r\x1a\nB", {"A"}},
    // With an LF alone as a line end too, as the control file is read.
    {"LfCrLfAndCrEndLines", "A\nB\r\nC\rD", {"A", "B", "C", "D"}, true},
    {"LfLfGivesAnEmptyLine", "A\n\nB\n", {"A", "", "B"}, true},
    {"LfCrIsTwoLineEnds", "A\n\rB", {"A", "", "B"}, true},
    {"LongLineSkippedUpToItsLf", Bytes('x', 300) + "\nX", {Bytes('x', 255), "X"}, true},
    {"LfFirstOfTheSecondLoad", Bytes('a', 128) + "\nB", {Bytes('a', 128), "B"}, true},
    {"CtrlZStillEndsTheText", "A\n\x1a" "B\n", {"A"}, true},
};

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second testing::Test base.
class ReadLines : public LineFileTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadLines, YieldTheExpectedLines) {
  const ReadCase& c = GetParam();
  dir.Write("in.txt", c.bytes);
  std::vector<std::string> lines = ReadAll("in.txt", c.lineFeedEndsLine);
  // This has to stop the test on a mismatch, because the loop below indexes the expected lines by
  // the number of lines read.
  ASSERT_EQ(lines.size(), c.lines.size()) << "number of lines read";
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], c.lines[i]) << "line " << i << ": got " << Hex(lines[i]);
  }
}

// The case name becomes part of the test name, so names in the table must be unique and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(LineFile, ReadLines, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                           return std::string(info.param.name);
                         });

// Covers both ways a text ends, a Ctrl-Z with more bytes after it and the plain end of the file.
// Each is asked three times, so a call that stepped past the end would show in the next round, for
// instance by returning the "Z".
TEST_F(LineFileTest, ReadLineAtTheEndReturnsEmptyAndConsumesNothing) {
  dir.Write("in.txt", "A\r\n\x1aZ\r\n");
  LineFile f;
  SetName(f, Bounded(dir.PathOf("in.txt")));
  OpenRead(f);
  EXPECT_EQ(Plain(ReadLine(f)), "A");
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(AtEnd(f)) << "a Ctrl-Z is next, call " << i;
    EXPECT_EQ(Plain(ReadLine(f)), "") << "ReadLine before a Ctrl-Z, call " << i;
  }
  EXPECT_EQ(PendingIoError, 0) << "reading at a Ctrl-Z records nothing";
  Close(f);

  dir.Write("plain.txt", "A");
  // The same LineFile is bound to another name once it is closed, so nothing remembered from the
  // first file's end may carry over into the second.
  SetName(f, Bounded(dir.PathOf("plain.txt")));
  OpenRead(f);
  EXPECT_EQ(Plain(ReadLine(f)), "A");
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(AtEnd(f)) << "end of file, call " << i;
    EXPECT_EQ(Plain(ReadLine(f)), "") << "ReadLine at the end of the file, call " << i;
  }
  EXPECT_EQ(PendingIoError, 0) << "reading at the end records nothing";
  Close(f);
  EXPECT_EQ(PendingIoError, 0);
}

TEST_F(LineFileTest, WriteNumberCoversEverySigned32BitForm) {
  // INT32_MIN is the critical value: its magnitude, 2147483648, does not fit in an int32_t, so a
  // conversion that simply negates the number would overflow.
  const struct {
    int32_t value;
    const char* text;
  } kNumbers[] = {{INT32_MIN, "-2147483648"}, {-1, "-1"}, {0, "0"}, {7, "7"},
                  {-10, "-10"}, {1000000, "1000000"}, {INT32_MAX, "2147483647"}};
  std::string expected;
  LineFile f;
  SetName(f, Bounded(dir.PathOf("n.txt")));
  OpenWrite(f);
  for (const auto& n : kNumbers) {
    WriteNumber(f, n.value);
    EndLine(f);
    expected += std::string(n.text) + "\r\n";
  }
  Close(f);
  EXPECT_EQ(PendingIoError, 0);
  EXPECT_EQ(dir.Read("n.txt"), expected);
}

// Follows the file's size on disk while the 128-byte buffer fills, to fix the moments at which a
// disk file is written to.
TEST_F(LineFileTest, DiskOutputReachesTheFileWhenTheBufferFillsAndAtClose) {
  const std::string path = dir.PathOf("out.txt");
  LineFile f;
  SetName(f, Bounded(path));
  OpenWrite(f);
  ASSERT_EQ(PendingIoError, 0);
  EXPECT_TRUE(f.startsAtLineStart) << "a new file starts at a line start";
  WriteText(f, Bounded(Bytes('a', 127)));
  EXPECT_EQ(SizeOf(path), 0) << "127 bytes stay in the buffer";
  // Byte 128 fills the buffer, and the write happens at once, without waiting for the next byte to
  // need room.
  WriteText(f, Bounded("b"));
  EXPECT_EQ(SizeOf(path), 128) << "the full buffer is written out";
  EndLine(f);
  EXPECT_EQ(SizeOf(path), 128) << "a disk file is not written out at a line end";
  // The CR and LF still in the buffer and these 126 bytes make 128 again, so the size goes
  // straight from 128 to 256 and nothing is left for Close to add.
  WriteText(f, Bounded(Bytes('c', 126)));
  EXPECT_EQ(SizeOf(path), 256) << "the second full buffer is written out";
  Close(f);
  EXPECT_EQ(PendingIoError, 0);
  EXPECT_EQ(dir.Read("out.txt"), Bytes('a', 127) + "b\r\n" + Bytes('c', 126));
}

TEST_F(LineFileTest, PipeOutputIsWrittenOutAtEveryLineEnd) {
  const std::string path = dir.PathOf("fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  // The reader is opened first because opening a FIFO for writing only waits until a reader
  // exists. O_NONBLOCK lets this open return without a writer, and makes a read from the empty
  // pipe fail at once where it would otherwise hang the test.
  int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  char buffer[512];
  LineFile f;
  SetName(f, Bounded(path));
  OpenAppend(f);  // appending to a pipe takes no end-of-file step
  ASSERT_EQ(PendingIoError, 0);
  WriteText(f, Bounded("abc"));
  EXPECT_LT(read(reader, buffer, sizeof buffer), 0) << "nothing before the line end";
  EndLine(f);
  ASSERT_EQ(read(reader, buffer, sizeof buffer), 5) << "the line is written out at its end";
  EXPECT_EQ(std::string(buffer, 5), "abc\r\n");
  // Of the 130 bytes, 128 leave as a full buffer and 2 stay behind, since no line end follows.
  // Those 2 are what the read after Close must find.
  WriteText(f, Bounded(Bytes('x', 130)));
  EXPECT_EQ(read(reader, buffer, sizeof buffer), 128) << "a full buffer is written out";
  Close(f);
  EXPECT_EQ(read(reader, buffer, sizeof buffer), 2) << "the rest at Close";
  EXPECT_EQ(PendingIoError, 0);
  close(reader);
}

TEST_F(LineFileTest, EmptyNameUsesTheStandardStreamsAndNeverClosesThem) {
  // The standard output redirected to a file opened for writing only, with a
  // Ctrl-Z among its last bytes: appending writes where the stream stands.
  dir.Write("stdout.txt", "OLD\x1a");
  int file = open(dir.PathOf("stdout.txt").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(file, 0);
  // Text already waiting in the stdio buffer must go to the real standard output first, or a later
  // flush could put it into the redirected file and spoil the comparison.
  fflush(stdout);
  // Keeps the real standard output on a spare descriptor, from which it is put back below.
  int saved = dup(1);
  dup2(file, 1);
  close(file);
  LineFile f;
  SetName(f, BoundedString());
  OpenAppend(f);
  // The results are kept in variables while descriptor 1 is redirected. A failed expectation here
  // would print its message into the file under test, so all checks wait until the descriptor is
  // restored.
  int32_t openCode = PendingIoError;
  WriteText(f, Bounded("NEW"));
  EndLine(f);
  Close(f);
  int32_t closeCode = PendingIoError;
  // fcntl fails on a closed descriptor, so this has to be asked before dup2 makes descriptor 1
  // valid again.
  bool stillOpen = fcntl(1, F_GETFD) >= 0;
  dup2(saved, 1);
  close(saved);
  EXPECT_EQ(openCode, 0) << "OpenAppend of the standard output";
  EXPECT_EQ(closeCode, 0) << "writing and closing the standard output";
  EXPECT_TRUE(stillOpen) << "Close leaves the standard output open";
  EXPECT_EQ(dir.Read("stdout.txt"), "OLD\x1aNEW\r\n") << "nothing of the redirected file is cut";
}

// A file's content before and after an append. The two flags are what OpenAppend must find out
// about the spot where writing will go on, after any cut and before "NEW" is written.
struct AppendCase {
  const char* name;
  std::string before;
  std::string after;  // once "NEW" and a line end are appended
  // True for an empty file as well as after a CR LF. A CR alone does not count as a line start; it
  // sets the flag below instead.
  bool startsAtLineStart;
  bool endsAfterCarriageReturn;
};

// Names the case in test listings in place of its bytes.
void PrintTo(const AppendCase& c, std::ostream* out) { *out << c.name; }

// The position counts from 0 and must lie inside the string. The string is taken by value, so the
// caller's copy stays as it was.
std::string WithByte(std::string s, size_t at, char c) {
  s[at] = c;
  return s;
}

// Only the last 128 bytes are searched for a Ctrl-Z. In a file of 300 bytes these are positions
// 172 to 299, so a Ctrl-Z at 172 cuts the file there and one at 171 stays as text.
// CutRightAfterALineEnd has 253 bytes, searched from position 125; the Ctrl-Z at 202 is found, and
// the cut leaves the file ending in CR LF, hence at a line start.
const AppendCase kAppendCases[] = {
    {"EmptyFile", "", "NEW\r\n", true, false},
    {"EndsWithLineEnd", "OLD\r\n", "OLD\r\nNEW\r\n", true, false},
    {"EndsWithCrAlone", "OLD\r", "OLD\rNEW\r\n", false, true},
    {"EndsInsideALine", "OLD", "OLDNEW\r\n", false, false},
    {"TrailingCtrlZRemoved", "OLD\r\n\x1a", "OLD\r\nNEW\r\n", true, false},
    {"CtrlZAndTextAfterItRemoved", "OLD\r\n\x1a" "JUNK\r\n", "OLD\r\nNEW\r\n", true, false},
    {"CutAtTheFirstOfTwo", "A\x1a" "B\x1a" "C", "ANEW\r\n", false, false},
    {"OnlyCtrlZ", "\x1a", "NEW\r\n", true, false},
    {"CtrlZBeforeTheLast128Stays", WithByte(Bytes('a', 1000), 499, '\x1a'),
     WithByte(Bytes('a', 1000), 499, '\x1a') + "NEW\r\n", false, false},
    {"CtrlZFirstOfTheLast128Cuts", WithByte(Bytes('a', 300), 172, '\x1a'), Bytes('a', 172) + "NEW\r\n",
     false, false},
    {"CtrlZJustBeforeTheLast128Stays", WithByte(Bytes('a', 300), 171, '\x1a'),
     WithByte(Bytes('a', 300), 171, '\x1a') + "NEW\r\n", false, false},
    {"CutRightAfterALineEnd", Bytes('a', 200) + "\r\n\x1a" + Bytes('z', 50),
     Bytes('a', 200) + "\r\nNEW\r\n", true, false},
};

class AppendTo : public LineFileTest, public testing::WithParamInterface<AppendCase> {};

TEST_P(AppendTo, CutsAtTheFirstCtrlZAmongTheLast128Bytes) {
  const AppendCase& c = GetParam();
  dir.Write("log.txt", c.before);
  LineFile f;
  SetName(f, Bounded(dir.PathOf("log.txt")));
  OpenAppend(f);
  // With a code pending the writes below would do nothing, and the content check would only blur
  // the real cause.
  ASSERT_EQ(PendingIoError, 0) << "OpenAppend";
  EXPECT_EQ(f.startsAtLineStart, c.startsAtLineStart) << "startsAtLineStart";
  EXPECT_EQ(f.endsAfterCarriageReturn, c.endsAfterCarriageReturn) << "endsAfterCarriageReturn";
  WriteText(f, Bounded("NEW"));
  EndLine(f);
  Close(f);
  ASSERT_EQ(PendingIoError, 0) << "writing and closing";
  std::string after = dir.Read("log.txt");
  // The message shows at most the last 40 bytes, where the cut and the appended line are; a
  // shorter file is shown whole.
  EXPECT_EQ(after, c.after) << "file bytes: " << Hex(after.substr(after.size() > 40 ? after.size() - 40 : 0));
}

INSTANTIATE_TEST_SUITE_P(LineFile, AppendTo, testing::ValuesIn(kAppendCases),
                         [](const testing::TestParamInfo<AppendCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(LineFileTest, OpenWriteCreatesOrEmptiesAndReopeningClosesFirst) {
  dir.Write("old.txt", "OLD CONTENT\r\n");
  LineFile f;
  SetName(f, Bounded(dir.PathOf("old.txt")));
  OpenWrite(f);
  // Checked before anything is written, so it is the open itself that empties the file and not a
  // later write or Close.
  EXPECT_EQ(SizeOf(dir.PathOf("old.txt")), 0) << "an existing file is emptied";
  WriteText(f, Bounded("ABC"));
  EndLine(f);
  OpenRead(f);  // closes the file first, writing out the pending line
  EXPECT_EQ(Plain(ReadLine(f)), "ABC");
  Close(f);
  EXPECT_EQ(PendingIoError, 0);

  SetName(f, Bounded(dir.PathOf("new.txt")));
  OpenWrite(f);
  Close(f);
  EXPECT_EQ(PendingIoError, 0);
  EXPECT_EQ(SizeOf(dir.PathOf("new.txt")), 0) << "a missing file is created";
}

// One open that must record the given code, or succeed where the code is 0. A missing file gives
// 2, a path whose directory part is missing or is a plain file gives 3, and a directory or a file
// refused for its mode gives 5. Writing to a missing file is no failure, as OpenWrite creates it.
struct OpenCase {
  const char* name;
  const char* path;  // relative to the test directory
  enum { kRead, kWrite, kAppend } open;
  int32_t code;
};

// Names the case in test listings in place of its bytes.
void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

const OpenCase kOpenCases[] = {
    {"ReadMissingFile", "missing.txt", OpenCase::kRead, 2},
    {"AppendMissingFile", "missing.txt", OpenCase::kAppend, 2},
    {"ReadInMissingDirectory", "nodir/x.txt", OpenCase::kRead, 3},
    {"AppendInMissingDirectory", "nodir/x.txt", OpenCase::kAppend, 3},
    {"WriteInMissingDirectory", "nodir/x.txt", OpenCase::kWrite, 3},
    {"ReadThroughAFile", "file.txt/x.txt", OpenCase::kRead, 3},
    {"WriteThroughAFile", "file.txt/x.txt", OpenCase::kWrite, 3},
    {"ReadADirectory", "sub", OpenCase::kRead, 5},
    {"WriteADirectory", "sub", OpenCase::kWrite, 5},
    {"AppendADirectory", "sub", OpenCase::kAppend, 5},
    {"WriteReadOnlyFile", "readonly.txt", OpenCase::kWrite, 5},
    {"AppendReadOnlyFile", "readonly.txt", OpenCase::kAppend, 5},
    {"WriteFileWithNoModeBits", "nomode.txt", OpenCase::kWrite, 5},
    {"ReadReadOnlyFile", "readonly.txt", OpenCase::kRead, 0},
};

class OpenFails : public LineFileTest, public testing::WithParamInterface<OpenCase> {};

// The read-only attribute is a mode without any write bit; it is refused
// for writing even when the tests run as root.
TEST_P(OpenFails, WithTheSystemCodeAndLeavesTheFileClosed) {
  const OpenCase& c = GetParam();
  dir.Write("file.txt", "x");
  dir.MakeDirectory("sub");
  dir.Write("readonly.txt", "KEEP\r\n");
  // The mode is set after the content is written, because the file could not be filled once it is
  // read-only.
  dir.SetMode("readonly.txt", 0444);
  dir.Write("nomode.txt", "KEEP\r\n");
  dir.SetMode("nomode.txt", 0);
  LineFile f;
  SetName(f, Bounded(dir.PathOf(c.path)));
  switch (c.open) {
    case OpenCase::kRead: OpenRead(f); break;
    case OpenCase::kWrite: OpenWrite(f); break;
    case OpenCase::kAppend: OpenAppend(f); break;
  }
  // TakeIoError hands back the pending code and clears it, so the Close below can record a code of
  // its own.
  EXPECT_EQ(TakeIoError(), c.code) << "code recorded by the open";
  if (c.code != 0) {
    EXPECT_EQ(f.state, LineFileState::kClosed) << "a failed open leaves the file Closed";
    Close(f);
    EXPECT_EQ(TakeIoError(), 103) << "closing the file that did not open";
  } else {
    Close(f);
    EXPECT_EQ(TakeIoError(), 0);
  }
  // Guards against an open that empties the file first and only then finds that writing is
  // refused.
  EXPECT_EQ(dir.Read("readonly.txt"), "KEEP\r\n") << "a read-only file is never changed";
  EXPECT_EQ(dir.Read("nomode.txt"), "KEEP\r\n");
}

INSTANTIATE_TEST_SUITE_P(LineFile, OpenFails, testing::ValuesIn(kOpenCases),
                         [](const testing::TestParamInfo<OpenCase>& info) {
                           return std::string(info.param.name);
                         });

// Walks LineFiles through their states and takes the code after each wrong call. 102 stands for a
// file never given a name, 103 for closing one that is not open, 104 for reading one not open for
// reading, and 105 for writing to one not open for writing.
TEST_F(LineFileTest, StatesRecordCodes102To105) {
  LineFile unbound;
  OpenRead(unbound);
  EXPECT_EQ(TakeIoError(), 102) << "OpenRead without SetName";
  OpenWrite(unbound);
  EXPECT_EQ(TakeIoError(), 102) << "OpenWrite without SetName";
  OpenAppend(unbound);
  EXPECT_EQ(TakeIoError(), 102) << "OpenAppend without SetName";

  dir.Write("in.txt", "A\r\n");
  LineFile f;
  SetName(f, Bounded(dir.PathOf("in.txt")));
  Close(f);
  EXPECT_EQ(TakeIoError(), 103) << "Close after SetName";
  // AtEnd answers true here besides recording the code, so a loop that reads until the end also
  // stops on a file that was never opened.
  EXPECT_TRUE(AtEnd(f));
  EXPECT_EQ(TakeIoError(), 104) << "AtEnd of a Closed file";
  ReadLine(f);
  EXPECT_EQ(TakeIoError(), 104) << "ReadLine of a Closed file";
  WriteText(f, Bounded("x"));
  EXPECT_EQ(TakeIoError(), 105) << "WriteText to a Closed file";

  OpenRead(f);
  ASSERT_EQ(TakeIoError(), 0);
  WriteText(f, Bounded("x"));
  EXPECT_EQ(TakeIoError(), 105) << "WriteText to a Reading file";
  WriteNumber(f, 1);
  EXPECT_EQ(TakeIoError(), 105) << "WriteNumber to a Reading file";
  EndLine(f);
  EXPECT_EQ(TakeIoError(), 105) << "EndLine to a Reading file";
  Close(f);
  EXPECT_EQ(TakeIoError(), 0);
  Close(f);
  EXPECT_EQ(TakeIoError(), 103) << "Close after Close";

  SetName(f, Bounded(dir.PathOf("out.txt")));
  OpenWrite(f);
  ASSERT_EQ(TakeIoError(), 0);
  ReadLine(f);
  EXPECT_EQ(TakeIoError(), 104) << "ReadLine of a Writing file";
  Close(f);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(dir.Read("in.txt"), "A\r\n") << "nothing was written to the Reading file";
}

TEST_F(LineFileTest, WhileACodeIsPendingReadingAndWritingDoNothing) {
  dir.Write("in.txt", "FIRST\r\nSECOND\r\n");
  LineFile in;
  SetName(in, Bounded(dir.PathOf("in.txt")));
  OpenRead(in);
  LineFile out;
  SetName(out, Bounded(dir.PathOf("out.txt")));
  OpenWrite(out);
  WriteText(out, Bounded("KEPT"));
  ASSERT_EQ(PendingIoError, 0);

  // Any code but 0 would block the calls; 7 differs from 104 and 105, so a call that overwrote it
  // would be noticed.
  PendingIoError = 7;
  EXPECT_TRUE(AtEnd(in)) << "AtEnd answers true while a code is pending";
  EXPECT_EQ(Plain(ReadLine(in)), "") << "ReadLine reads nothing";
  WriteText(out, Bounded("LOST"));
  WriteNumber(out, 42);
  EndLine(out);
  // This file is open for reading, so without the pending code the call would record 105. The
  // first recorded code has to survive, as it names the original failure.
  WriteText(in, Bounded("x"));
  EXPECT_EQ(PendingIoError, 7) << "the pending code is not replaced by 105";
  LineFile closed;
  SetName(closed, Bounded(dir.PathOf("in.txt")));
  ReadLine(closed);
  EXPECT_EQ(PendingIoError, 7) << "the pending code is not replaced by 104";
  Close(out);  // Close still acts and writes out what was pending before
  EXPECT_EQ(out.state, LineFileState::kClosed);
  // Neither "LOST", nor 42, nor a line end was buffered while the code was pending; only the text
  // from before it reaches the file.
  EXPECT_EQ(dir.Read("out.txt"), "KEPT");

  PendingIoError = 0;
  EXPECT_EQ(Plain(ReadLine(in)), "FIRST") << "nothing was consumed while the code was pending";
  Close(in);
  EXPECT_EQ(PendingIoError, 0);
}

TEST_F(LineFileTest, FailedWritesRecordTheirCodes) {
  // A device that is full: the system's disk-full code 112, recorded negated.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this machine";
  LineFile full;
  SetName(full, Bounded("/dev/full"));
  OpenWrite(full);
  ASSERT_EQ(PendingIoError, 0) << "OpenWrite of /dev/full";
  WriteText(full, Bounded("x"));
  // The "x" and the line end are only 3 bytes, far from a full buffer. The write fails already
  // here because a device, unlike a disk file, is written out at each line end.
  EndLine(full);
  EXPECT_EQ(PendingIoError, -112) << "a write to a full device";
  // 144 is 256 - 112, the value of -112 as a single byte, which is all a process exit status can
  // carry.
  EXPECT_EQ(ExitCodeOf(PendingIoError), 144) << "reported as run-time error 144";
  PendingIoError = 0;
  Close(full);
  PendingIoError = 0;

  // A disk file that takes fewer bytes than written: the file-size limit
  // lets 100 of the 128 bytes of a full buffer in.
  std::string path = dir.PathOf("limited.txt");
  // The file-size limit holds for the whole process, and a lowered hard limit can't be raised
  // again without privilege, so it is set in a child process to spare the other tests.
  unit::ChildOutcome child = unit::RunInChild([&] {
    // By default SIGXFSZ ends a process that writes beyond the limit. Ignored, it lets the write
    // return to the caller.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    LineFile f;
    SetName(f, Bounded(path));
    OpenWrite(f);
    // The buffer is full after 128 of the 200 bytes. The system takes 100 of them, and this short
    // count has to be recorded as 101.
    WriteText(f, Bounded(Bytes('a', 200)));
    int32_t first = PendingIoError;
    // With 101 pending this call must buffer nothing, which the exit code reports by way of
    // f.position still being 0.
    WriteText(f, Bounded(Bytes('b', 200)));
    // Exit code: the code of the short write, and whether writing went on after it.
    _exit(first == 101 && f.position == 0 ? 0 : 1);
  });
  EXPECT_EQ(child.exitCode, 0) << "a short write to a disk file records 101 and nothing more is buffered";
  EXPECT_EQ(SizeOf(path), 100);
}

}  // namespace

// The 2 GiB bound of reading, met without reading 2 GiB: the reader's count
// is set just below it, so a file of a few lines stands for an endless input.
struct ReadBoundCase {
  const char* name;
  // Stands for bytes counted by earlier loads; the 10 bytes of the test file are added to it.
  int64_t alreadyRead;  // the count the reader starts from
  int32_t code;         // what reading the whole file leaves pending
  int32_t linesRead;    // the lines that came before the stop
};

void PrintTo(const ReadBoundCase& c, std::ostream* out) { *out << c.name; }

class ReadBound : public LineFileTest, public testing::WithParamInterface<ReadBoundCase> {};

TEST_P(ReadBound, StopsTheReadThatWouldPass2147483647Bytes) {
  const ReadBoundCase& c = GetParam();
  dir.Write("in.txt", "ONE\r\nTWO\r\n");  // 10 bytes, one buffer load
  LineFile f;
  SetName(f, Bounded(dir.PathOf("in.txt")));
  OpenRead(f);
  ASSERT_EQ(PendingIoError, 0);
  // Set after OpenRead and before the first AtEnd, so that the file's only load is already
  // measured against the raised count.
  f.bytesRead = c.alreadyRead;
  int32_t lines = 0;
  while (!AtEnd(f) && PendingIoError == 0) {
    ReadLine(f);
    // A ReadLine that ends with a code pending gave no complete line, so it is not counted.
    if (PendingIoError == 0) ++lines;
  }
  EXPECT_EQ(PendingIoError, c.code);
  EXPECT_EQ(lines, c.linesRead);
  EXPECT_LE(f.bytesRead, INT32_MAX) << "the count must never pass the bound";
  PendingIoError = 0;
  Close(f);
}

// From INT32_MAX - 10 the 10 bytes bring the count to exactly 2147483647, which is still allowed,
// and both lines are read. From INT32_MAX - 9 the same load would reach 2147483648, so it is
// refused as a whole and not even the first line comes through.
INSTANTIATE_TEST_SUITE_P(
    Counts, ReadBound,
    testing::Values(ReadBoundCase{"EndingExactlyAtTheBoundIsRead", INT32_MAX - 10, 0, 2},
                    ReadBoundCase{"OneByteBeyondTheBoundIs75", INT32_MAX - 9, codes::kValueTooLarge,
                                  0}),
    [](const testing::TestParamInfo<ReadBoundCase>& info) { return std::string(info.param.name); });
