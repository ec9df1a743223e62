// The new-area list through the real program, whose list file lies beside
// the program itself: which tags become lines, in which order, how many are
// counted, and how a list left by an earlier run is taken up.
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/scan_test_support.h"
#include "support/program_dir.h"

namespace {

using namespace std::string_literals;
using namespace scan_test;

struct ListCase {
  const char* name;
  std::vector<std::string> tags;   // one echomail message each, in packet order
  std::vector<std::string> lines;  // the list file's lines
  int32_t counted;                 // AreasFound
};

const std::string k255(255, 'K');

const ListCase kListCases[] = {
    {"DistinctTagsUpperCasedInFirstSeenOrder",
     {"b.area", "A.AREA", "b.AREA", "C.area", "a.area"},
     {"B.AREA", "A.AREA", "C.AREA"},
     3},
    {"SameTag50TimesIsOneLine", std::vector<std::string>(50, "Fido.Test"), {"FIDO.TEST"}, 1},
    {"TagsDifferingOnlyInCaseAreOne", {"Fido.Test", "FIDO.TEST", "fido.test"}, {"FIDO.TEST"}, 1},
    {"TagsDifferingInOuterBlanksAreOneTrimmedLine",
     {" TEST", "TEST", "TEST ", " test ", "A B", " A B "},
     {"TEST", "A B"},
     2},
    {"EmptyTagIsAnEmptyLine", {"", "X", ""}, {"", "X"}, 2},
    {"TagWithLfReadsBackWhole", {"A\nB", "a\nb", "A"}, {"A\nB", "A"}, 2},
    {"LfBesideTheLineEndReadsBack", {"X", "\nX", "X\n", "\nx", "x\n"}, {"X", "\nX", "X\n"}, 3},
    {"BytesAbove127AreNotFolded", {"\xE4x", "\xC4X", "\xE4X"}, {"\xE4X", "\xC4X"}, 2},
    {"ZeroAndControlBytesKept", {"A\0B"s, "A\tB", "a\0b"s}, {"A\0B"s, "A\tB"}, 2},
    {"TagWithCtrlZRefused", {"ONE", "T\x1AWO", "THREE", "T\x1AWO"}, {"ONE", "THREE"}, 2},
    {"OnlyTagHasCtrlZNoList", {"\x1A"}, {}, 0},
    {"CtrlZAfterThe255thByteIsCutOffFirst", {k255 + "\x1A"}, {k255}, 1},
    {"TagsEqualInTheirFirst255BytesAreOne", {k255 + "1", k255 + "2"}, {k255}, 1},
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class ListOfTags : public testing::TestWithParam<ListCase> {};

TEST_P(ListOfTags, HoldsTheseLinesAndCountsThem) {
  const ListCase& c = GetParam();
  const std::string packet = PacketOfTags(c.tags);

  e2e::ProgramDir kept;
  kept.Write("IN.PKT", packet);
  ListRun scan = RunKeepingList(kept, "IN.PKT");
  if (c.lines.empty()) {
    EXPECT_FALSE(scan.listExists) << "no tag was added, so no list file";
  } else {
    EXPECT_EQ(scan.run.exitCode, 3) << "the run stops at the first setup file";
    EXPECT_EQ(e2e::DescribeDifference(ListOf(c.lines), scan.list), "") << "the list file";
  }

  e2e::ProgramDir complete;
  complete.Write("QUORVIEL.CTL", CompleteRunControl());
  complete.Write("IN.PKT", packet);
  e2e::RunResult run = complete.Run({"IN.PKT"});
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(e2e::DescribeDifference(
                CompleteConsole(static_cast<int64_t>(packet.size()), 1, c.counted), run.console),
            "")
      << "the areas counted in the status report";
}

INSTANTIATE_TEST_SUITE_P(Tags, ListOfTags, testing::ValuesIn(kListCases),
                         [](const testing::TestParamInfo<ListCase>& info) { return info.param.name; });

// A run that stops after its scan leaves its list; the next run takes it up:
// the old lines stay first and are handled, the tags already in it are not
// added again nor counted.
TEST(NewAreaList, ListLeftByAnEarlierRunIsTakenUp) {
  e2e::ProgramDir program;
  program.Write("FIRST.PKT", PacketOfTags({"Fido.Test", "Old.One"}));
  ListRun first = RunKeepingList(program, "FIRST.PKT");
  ASSERT_EQ(first.run.exitCode, 3) << "the first run must stop after its scan";
  ASSERT_EQ(first.list, ListOf({"FIDO.TEST", "OLD.ONE"}));

  const std::string second = PacketOfTags({"fido.test", "New.Area", "OLD.ONE", "new.area"});
  program.Write("SECOND.PKT", second);
  ListRun again = RunKeepingList(program, "SECOND.PKT");
  EXPECT_EQ(e2e::DescribeDifference(ListOf({"FIDO.TEST", "OLD.ONE", "NEW.AREA"}), again.list), "")
      << "the list after a second stopped run";

  program.Write("QUORVIEL.CTL", CompleteRunControl());
  program.Write("THIRD.PKT", PacketOfTags({"Old.One", "Third.Area"}));
  e2e::RunResult run = program.Run({"THIRD.PKT"});
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(e2e::DescribeDifference(
                CompleteConsole(static_cast<int64_t>(program.Read("THIRD.PKT").size()), 1, 1),
                run.console),
            "")
      << "only the one new tag is counted";
  EXPECT_EQ(AreaNames(program.Read("BOARDS.TXT")),
            (std::vector<std::string>{"FIDO.TEST", "OLD.ONE", "NEW.AREA", "THIRD.AREA"}))
      << "every list line gets an entry, the earlier ones first";
  EXPECT_FALSE(program.Exists("QUORVIEL.TMP")) << "the complete run deletes the list";
}

// A list left by an older program may hold a tag with blanks around it or
// in lower case: the tags of a packet are told apart from its lines as the
// setup writer takes them, trimmed and upper-cased, so no tag of them is
// added again, and every such tag gets one entry.
TEST(NewAreaList, UntrimmedLinesOfAnOlderListAreTheTrimmedTags) {
  e2e::ProgramDir program;
  program.Write("QUORVIEL.CTL", ListKeepingControl());
  program.Write("QUORVIEL.TMP", ListOf({" FIDO.TEST ", "Old.One", "FIDO.TEST"}));
  program.Write("NEXT.PKT", PacketOfTags({"fido.test", " OLD.ONE", "NEW.AREA"}));
  ListRun next = RunKeepingList(program, "NEXT.PKT");
  EXPECT_EQ(e2e::DescribeDifference(ListOf({" FIDO.TEST ", "Old.One", "FIDO.TEST", "NEW.AREA"}),
                                    next.list),
            "")
      << "only the new tag is added";

  program.Write("QUORVIEL.CTL", CompleteRunControl());
  e2e::RunResult run = program.Run({"NEXT.PKT"});
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(AreaNames(program.Read("BOARDS.TXT")),
            (std::vector<std::string>{"FIDO.TEST", "Old.One", "NEW.AREA"}))
      << "one entry per trimmed tag";
}

// A run stopped by a file-size limit while it wrote a tag takes the cut
// line off again, so the next run's first new tag is a line of its own.
TEST(NewAreaList, LineCutByAFailedWriteIsTakenOff) {
  e2e::ProgramDir program;
  program.Write("FIRST.PKT", PacketOfTags({std::string(200, 'L')}));
  program.Write("QUORVIEL.CTL", ListKeepingControl());
  e2e::RunOptions full;
  full.inChild = [] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit r = {150, 150};
    setrlimit(RLIMIT_FSIZE, &r);
  };
  e2e::RunResult first = program.Run({"FIRST.PKT"}, full);
  ASSERT_EQ(first.exitCode, 101) << "the first run stops when the list file cannot grow";
  ASSERT_EQ(program.Read("QUORVIEL.TMP"), "") << "the cut line is taken off";

  program.Write("SECOND.PKT", PacketOfTags({"NEW.AREA"}));
  ListRun second = RunKeepingList(program, "SECOND.PKT");
  EXPECT_EQ(e2e::DescribeDifference(ListOf({"NEW.AREA"}), second.list), "");
}

// A run killed while it wrote a tag leaves a line without its line end; the
// next run takes it off before its first tag, so no tag runs on from it.
TEST(NewAreaList, LineLeftUnfinishedByAKilledRunIsTakenOff) {
  e2e::ProgramDir program;
  program.Write("QUORVIEL.CTL", ListKeepingControl());
  program.Write("QUORVIEL.TMP", ListOf({"OLD.AREA"}) + std::string(150, 'L'));
  program.Write("NEXT.PKT", PacketOfTags({"NEW.AREA"}));
  ListRun next = RunKeepingList(program, "NEXT.PKT");
  EXPECT_EQ(e2e::DescribeDifference(ListOf({"OLD.AREA", "NEW.AREA"}), next.list), "");
}

}  // namespace
