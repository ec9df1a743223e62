// The new-area list's memory of the list file: whatever the file held
// before the run and whatever another program does to it between tags, the
// list gains and counts exactly the lines that a pass over the file for
// every tag would give.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "scan/run_statistics.h"
#include "scan/new_area_list.h"
#include "support/program_dir.h"
#include "text/bounded_string.h"

namespace {

// ---------------------------------------------------------------------------
// End to end: a list file left by an earlier run, taken up by a run whose
// packet repeats its tags thousands of times over two blocks.

constexpr size_t kBlockSize = 524288;

std::string Word(uint16_t value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string PacketHeader() {
  std::string h;
  for (uint16_t w : {1, 2, 2026, 3, 14, 7, 30, 0, 0, 2, 100, 200}) h += Word(w);
  h += std::string("\xFE\0", 2) + std::string(8, '\0') + Word(2) + Word(2);
  h.resize(58, '\0');
  return h;
}

// A packed message; an empty `area` makes a netmail message with `body`.
std::string Message(const std::string& area, const std::string& body = "Hello.\r") {
  std::string m;
  for (uint16_t w : {2, 1, 2, 100, 200, 0, 0}) m += Word(w);
  m += std::string("14 Mar 26  07:30:00\0All\0Sysop\0Subject\0", 38);
  if (!area.empty()) m += "AREA:" + area + "\r";
  m += "\x01MSGID: 2:100/1 12345678\r" + body;
  if (!area.empty()) m += "SEEN-BY: 100/1 2\r\x01PATH: 100/1\r";
  return m + '\0';
}

// `messages` echomail messages carrying the tags of `cycle` in turn, with
// a netmail message laid over the first block boundary so that no AREA line
// is cut by it and every tag reaches the list.
std::string RepeatingPacket(const std::vector<std::string>& cycle, int messages) {
  std::string p = PacketHeader();
  bool spaced = false;
  for (int i = 0; i < messages; ++i) {
    std::string m = Message(cycle[static_cast<size_t>(i) % cycle.size()]);
    if (!spaced && p.size() + m.size() + 64 > kBlockSize) {
      p += Message("", std::string(kBlockSize + 64 - p.size(), 'x') + "\r");
      spaced = true;
    }
    p += m;
  }
  return p + std::string(2, '\0');
}

std::string AreasFoundOf(const std::string& console) {
  const std::string label = "Areas found: ";
  size_t at = console.find(label);
  if (at == std::string::npos) return "(no status report)";
  size_t end = console.find('\r', at);
  return console.substr(at + label.size(), end - at - label.size());
}

// The tags of the "ECHO" lines of an area-control file, in order.
std::vector<std::string> EchoTags(const std::string& areaControl) {
  std::vector<std::string> tags;
  size_t at = 0;
  while (at < areaControl.size()) {
    size_t end = areaControl.find("\r\n", at);
    if (end == std::string::npos) end = areaControl.size();
    std::string line = areaControl.substr(at, end - at);
    if (line.rfind("ECHO ", 0) == 0) tags.push_back(line.substr(5));
    at = end + 2;
  }
  return tags;
}

std::string Joined(const std::vector<std::string>& tags) {
  std::string s;
  for (const std::string& t : tags) s += "[" + t + "]";
  return s;
}

// Enough messages of about 130 bytes for two blocks.
constexpr int kMessages = 4400;

struct LeftoverCase {
  const char* name;
  std::string leftover;              // QUORVIEL.TMP as the earlier run left it
  std::vector<std::string> cycle;    // the tags of the packet, in turn
  std::vector<std::string> entries;  // the areas the setup files get, in order
  std::string areasFound;
};

const LeftoverCase kLeftoverCases[] = {
    // Tags already listed are neither added nor counted again; letter case
    // does not make a tag new.
    {"CleanList", "ALPHA\r\nBETA\r\n", {"alpha", "Gamma", "BETA", "gamma"},
     {"ALPHA", "BETA", "GAMMA"}, "1"},
    // A last line without CR LF is a line a stopped run left unfinished: it
    // is taken off before the scan, so its tag is added again as a line of
    // its own and nothing runs on from it.
    {"LastLineWithoutLineEnd", "ALPHA\r\nBETA", {"BETA", "GAMMA"},
     {"ALPHA", "BETA", "GAMMA"}, "2"},
    // An LF alone is part of the line, so that line is unfinished as well.
    {"LastLineEndedByLfAlone", "ALPHA\r\nBETA\n", {"BETA"}, {"ALPHA", "BETA"}, "1"},
    // A Ctrl-Z before the last 128 bytes hides every line appended behind
    // it: the same new tag is added for every message that carries it.
    {"EndMarkBeforeTheTail", "ALPHA\r\n\x1A" + std::string(150, 'Z') + "\r\n",
     {"ALPHA", "GAMMA"}, {"ALPHA"}, std::to_string(kMessages / 2)},
    // A Ctrl-Z among the last 128 bytes is cut by the first append.
    {"EndMarkInTheTail", "ALPHA\r\nBETA\r\n\x1A", {"GAMMA", "BETA", "ALPHA"},
     {"ALPHA", "BETA", "GAMMA"}, "1"},
    // Only the first 255 characters of a line are read, so a tag of those
    // 255 characters is already listed; it gets no entry, since its lines
    // would be cut.
    {"LineLongerThanAString", std::string(300, 'L') + "\r\nALPHA\r\n",
     {std::string(255, 'L'), "alpha", "GAMMA"}, {"ALPHA", "GAMMA"}, "1"},
};

void PrintTo(const LeftoverCase& c, std::ostream* os) { *os << c.name; }

class LeftoverListTest : public ::testing::TestWithParam<LeftoverCase> {};

TEST_P(LeftoverListTest, RunAddsWhatAPassPerTagWould) {
  const LeftoverCase& c = GetParam();
  e2e::ProgramDir dir;
  dir.Write("QUORVIEL.CTL",
            "AREACONTROL ECHOES.TXT\r\nMESSAGEAREAS BOARDS.TXT\r\n"
            "ECHO $NAME$\r\nPROTECT $NAME$\r\nFLAGS Z\r\nADDRESS 2:100/1\r\n");
  dir.Write("QUORVIEL.TMP", c.leftover);
  std::string packet = RepeatingPacket(c.cycle, kMessages);
  ASSERT_GT(packet.size(), kBlockSize) << "the packet must span two blocks";
  dir.Write("IN.PKT", packet);

  e2e::RunResult run = dir.Run({"IN.PKT"});

  ASSERT_EQ(run.exitCode, 0) << "stderr: " << run.standardError;
  EXPECT_EQ(AreasFoundOf(run.console), c.areasFound) << "areas found in the status report";
  // "ECHO " and the tag make one line of at most 255 characters.
  std::vector<std::string> expected;
  for (const std::string& tag : c.entries) expected.push_back(tag.substr(0, 250));
  EXPECT_EQ(Joined(EchoTags(dir.Read("ECHOES.TXT"))), Joined(expected))
      << "the areas entered into the area-control file";
  EXPECT_FALSE(dir.Exists("QUORVIEL.TMP")) << "a complete run deletes the list";
}

INSTANTIATE_TEST_SUITE_P(NewAreaListCache, LeftoverListTest, ::testing::ValuesIn(kLeftoverCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// In the process: the list file changed by another program between tags.

std::string ReadAll(const std::string& path) { return e2e::ReadFileBytes(path); }

// Writes `bytes` into the existing file in place: same inode, and a
// modification time set far back so that the change shows whatever the
// clock's resolution.
void RewriteInPlace(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  struct timespec times[2] = {{946684800, 0}, {946684800, 0}};
  ASSERT_EQ(futimens(fd, times), 0);
  close(fd);
}

// Puts a new file with `bytes` in place of the list, as an editor saving it does.
void ReplaceByRename(const std::string& path, const std::string& bytes) {
  std::string fresh = path + ".new";
  e2e::WriteFileBytes(fresh, bytes);
  ASSERT_EQ(rename(fresh.c_str(), path.c_str()), 0);
}

void AppendBytes(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

class ListFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quorviel-list-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    path_ = directory_ + "/QUORVIEL.TMP";
    RunStatistics.AreasFound = 0;
  }

  void TearDown() override {
    unlink(path_.c_str());
    unlink((path_ + ".new").c_str());
    rmdir(path_.c_str());
    rmdir(directory_.c_str());
  }

  void Add(const std::string& tag) {
    AddToAreaListFile(TextOfBytes(reinterpret_cast<const unsigned char*>(path_.data()),
                                  static_cast<int32_t>(path_.size())),
                      TextOfBytes(reinterpret_cast<const unsigned char*>(tag.data()),
                                  static_cast<int32_t>(tag.size())));
  }

  std::string directory_;
  std::string path_;
};

struct ChangeCase {
  const char* name;
  std::function<void(const std::string& path)> change;  // done to "ALPHA\r\nBETA\r\n"
  const char* tag;                                       // handed to the list next
  std::string after;                                     // the list file then
  int32_t added;
  std::string afterGamma;  // the list file after GAMMA follows the change instead
};

const ChangeCase kChangeCases[] = {
    {"RewrittenInPlaceToTheSameSize",
     [](const std::string& p) { RewriteInPlace(p, "OMEGA\r\nBETA\r\n"); }, "ALPHA",
     "OMEGA\r\nBETA\r\nALPHA\r\n", 1, "OMEGA\r\nBETA\r\nGAMMA\r\n"},
    {"ReplacedByAnotherFile", [](const std::string& p) { ReplaceByRename(p, "GAMMA\r\n"); },
     "ALPHA", "GAMMA\r\nALPHA\r\n", 1, "GAMMA\r\n"},
    {"EmptiedByAnotherProgram", [](const std::string& p) { RewriteInPlace(p, ""); }, "BETA",
     "BETA\r\n", 1, "GAMMA\r\n"},
    {"Deleted", [](const std::string& p) { unlink(p.c_str()); }, "ALPHA", "ALPHA\r\n", 1,
     "GAMMA\r\n"},
    {"GrownByAnotherProgram", [](const std::string& p) { AppendBytes(p, "GAMMA\r\n"); },
     "GAMMA", "ALPHA\r\nBETA\r\nGAMMA\r\n", 0, "ALPHA\r\nBETA\r\nGAMMA\r\n"},
    // The Ctrl-Z hides nothing listed, and the next append cuts it.
    {"EndMarkAppendedByAnotherProgram", [](const std::string& p) { AppendBytes(p, "\x1A"); },
     "GAMMA", "ALPHA\r\nBETA\r\nGAMMA\r\n", 1, "ALPHA\r\nBETA\r\nGAMMA\r\n"},
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class ListChangedTest : public ListFileTest, public ::testing::WithParamInterface<ChangeCase> {};

// A change made between two blocks is seen at the first tag of the next one.
TEST_P(ListChangedTest, ChangeIsSeenAtTheNextBlock) {
  const ChangeCase& c = GetParam();
  Add("alpha");
  Add("beta");
  Add("Alpha");
  ASSERT_EQ(ReadAll(path_), "ALPHA\r\nBETA\r\n");
  ASSERT_EQ(RunStatistics.AreasFound, 2);
  c.change(path_);
  RecheckNewAreaList();
  Add(c.tag);
  EXPECT_EQ(e2e::DescribeDifference(c.after, ReadAll(path_)), "") << "the list file";
  EXPECT_EQ(RunStatistics.AreasFound, 2 + c.added) << "areas found";
}

// Within a block, a tag not in memory looks at the file before it adds a line.
TEST_P(ListChangedTest, NewTagLooksAtTheFileFirst) {
  const ChangeCase& c = GetParam();
  Add("ALPHA");
  RecheckNewAreaList();
  Add("BETA");
  c.change(path_);
  Add("GAMMA");
  EXPECT_EQ(e2e::DescribeDifference(c.afterGamma, ReadAll(path_)), "") << "the list file";
}

INSTANTIATE_TEST_SUITE_P(NewAreaListCache, ListChangedTest, ::testing::ValuesIn(kChangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The list stops the run with the code a pass would record at the same
// tag: a list replaced by a directory cannot be created (5), a list whose
// directory is gone neither (3).
struct StopCase {
  const char* name;
  std::function<void(const std::string& directory, const std::string& path)> change;
  int code;
};

const StopCase kStopCases[] = {
    {"ListReplacedByADirectory",
     [](const std::string&, const std::string& p) {
       unlink(p.c_str());
       mkdir(p.c_str(), 0700);
     },
     5},
    {"DirectoryRemoved",
     [](const std::string& d, const std::string& p) {
       unlink(p.c_str());
       rmdir(d.c_str());
     },
     3},
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class ListStopTest : public ListFileTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ListStopTest, RunStopsWithTheCodeOfAPass) {
  const StopCase& c = GetParam();
  Add("ALPHA");
  Add("BETA");
  RecheckNewAreaList();
  std::string expected = "Runtime error " + std::to_string(c.code) + " at ";
  EXPECT_EXIT(
      {
        c.change(directory_, path_);
        RecheckNewAreaList();
        Add("ALPHA");
      },
      ::testing::ExitedWithCode(c.code), expected);
}

INSTANTIATE_TEST_SUITE_P(NewAreaListCache, ListStopTest, ::testing::ValuesIn(kStopCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A list too long to keep in memory is read for every tag, with the same results.
struct LongListCase {
  const char* name;
  int lines;
  int lineLength;
};

const LongListCase kLongListCases[] = {
    {"MoreLinesThanKept", 33000, 9},
    {"MoreBytesThanKept", 2100, 255},
    {"GrowsPastWhatIsKept", 32767, 9},
};

void PrintTo(const LongListCase& c, std::ostream* os) { *os << c.name; }

class LongListTest : public ListFileTest, public ::testing::WithParamInterface<LongListCase> {};

std::string LineNumbered(int i, int length) {
  std::string line = "AREA" + std::to_string(i);
  line.resize(static_cast<size_t>(length), 'X');
  return line;
}

TEST_P(LongListTest, ResultsStayTheSame) {
  const LongListCase& c = GetParam();
  std::string list;
  for (int i = 0; i < c.lines; ++i) list += LineNumbered(i, c.lineLength) + "\r\n";
  e2e::WriteFileBytes(path_, list);
  RecheckNewAreaList();
  Add(LineNumbered(0, c.lineLength));
  Add(LineNumbered(c.lines - 1, c.lineLength));
  Add("NEW.ONE");
  Add("new.one");
  RecheckNewAreaList();
  Add("NEW.TWO");
  Add(LineNumbered(c.lines / 2, c.lineLength));
  Add("NEW.ONE");
  Add("NEW.TWO");
  EXPECT_EQ(RunStatistics.AreasFound, 2) << "areas found";
  EXPECT_EQ(e2e::DescribeDifference(list + "NEW.ONE\r\nNEW.TWO\r\n", ReadAll(path_)), "")
      << "the list file";
}

INSTANTIATE_TEST_SUITE_P(NewAreaListCache, LongListTest, ::testing::ValuesIn(kLongListCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
