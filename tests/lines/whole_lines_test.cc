// Tests of truncating a file to its last whole line.
#include "lines/whole_lines.h"

#include <gtest/gtest.h>

#include <string>

#include "stop/io_error.h"
#include "support/program_dir.h"

namespace {

// One run of the cut: the bytes LIST holds beforehand and the bytes that must remain.
struct CutCase {
  const char* name;
  std::string before;
  std::string after;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutUnfinished : public testing::TestWithParam<CutCase> {};

// The cut reports failure through the pending code, so that is checked before the bytes are
// compared.
TEST_P(CutUnfinished, LeavesOnlyWholeLines) {
  e2e::ProgramDir dir;
  dir.Write("LIST", GetParam().before);
  TakeOffUnfinishedLastLine(Text(dir.PathOf("LIST").c_str()));
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(e2e::DescribeDifference(GetParam().after, dir.Read("LIST")), "");
}

const std::string kLong(200, 'L');

// Only the pair CR LF ends a line, so a lone CR or LF is cut away with the unfinished text. In
// PairSplitAcrossChunks the file has 255 bytes with CR at offset 126 and LF at 127: its last 128
// bytes begin with the LF, and the CR lies just before them.
INSTANTIATE_TEST_SUITE_P(
    Cases, CutUnfinished,
    testing::Values(CutCase{"Empty", "", ""}, CutCase{"Whole", "A\r\nB\r\n", "A\r\nB\r\n"},
                    CutCase{"CutTag", "A\r\nBRA", "A\r\n"},
                    CutCase{"CutBeforeItsLineFeed", "A\r\nBRAVO\r", "A\r\n"},
                    CutCase{"OnlyAnUnfinishedLine", "BRA", ""},
                    CutCase{"LineFeedInsideATagIsNoLineEnd", "A\r\nB\nC", "A\r\n"},
                    CutCase{"LongCutLineBeyondOneChunk", "A\r\n" + kLong, "A\r\n"},
                    CutCase{"PairSplitAcrossChunks", std::string(126, 'X') + "\r\n" + std::string(127, 'Y'),
                            std::string(126, 'X') + "\r\n"}),
    [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// The directory does not exist, so there is nothing to open, and code 3 must wait for TakeIoError.
TEST(TruncateFileTo, MissingFileLeavesItsCodePending) {
  TruncateFileTo(Text("/nonexistent-dir/LIST"), 0);
  EXPECT_EQ(TakeIoError(), 3);
}

}  // namespace
