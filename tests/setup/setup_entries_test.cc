// Tests of the entries' bytes: every line as the entry format builds it, cut
// where it is one joined string, whether a line is built in the stream's
// buffer or beside it, across many 64 KiB write-outs, into a disk file, a
// stream that writes every line, a collecting stream and one file for both.
#include "setup/setup_entries.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "platform/file_system.h"
#include "setup/safe_tag.h"
#include "stop/pending_io_error.h"
#include "support/filled_templates.h"
#include "support/unit_support.h"
#include "text/string_helpers.h"

namespace {

using unit::Bounded;
using unit::Plain;

const std::string kCrLf = "\r\n";

ControlSettingsValues Values() {
  ControlSettingsValues v;
  v.ECHO = Bounded("$NAME$ /msgbase/$name$ -p $NUMBER$ $$");
  v.PROTECT = Bounded("$NAME$ 2:100/2 $NUMBER$");
  v.ORIGIN = Bounded("An origin");
  v.WSEC2 = Bounded("20");
  v.ADDRESS = Bounded("2:100/1");
  v.PATH = Bounded(std::string(255, 'P'));  // the longest setting, never cut
  return v;  // RSEC1, RSEC2, WSEC1, SSEC1, SSEC2 and FLAGS empty
}

// The tags: long ones whose NAME and ECHO lines are cut at 255, a tag
// holding a placeholder, and enough of them for many 64 KiB write-outs.
EntryTags Tags() {
  EntryTags tags;
  for (int i = 0; i < 1200; ++i) {
    std::string tag = "AREA." + std::to_string(i);
    if (i % 3 == 0) tag.resize(static_cast<size_t>(240 + i % 16), 'L');
    if (i % 7 == 0) tag = "$NAME$" + tag.substr(0, 200);
    AddEntryTag(tags, Bounded(tag));
  }
  return tags;
}

// The first 255 characters of a line built as one string.
std::string Joined(const std::string& line) { return line.substr(0, 255) + kCrLf; }

// The entries as the format says, each template filled by FillAreaTemplates.
void ExpectedEntries(const ControlSettingsValues& v, const EntryTags& tags, int32_t number,
                     std::string& areaControl, std::string& messageAreas, std::string& oneFile) {
  BoundedString tag;
  size_t offset = 0;
  while (NextEntryTag(tags, offset, tag)) {
    BoundedString echo = v.ECHO;
    BoundedString protect = v.PROTECT;
    FillAreaTemplates(tag, number, echo, protect);
    const std::string control = Joined("ECHO " + Plain(echo)) + Joined("PROTECT " + Plain(protect));
    std::string block = "AREABEGIN" + kCrLf + Joined("   NAME    " + Plain(tag)) + "   NUMBER  " +
                        Plain(IntToStr(number)) + kCrLf + "   DESC    " + Plain(tag) + kCrLf;
    block += "   ORIGIN  " + Plain(v.ORIGIN) + kCrLf + "   WSEC2   " + Plain(v.WSEC2) + kCrLf;
    block += "   FLAGS   " + kCrLf + "   ADDRESS " + Plain(v.ADDRESS) + kCrLf;
    block += "   PATH    " + Plain(v.PATH) + kCrLf + "AREAEND" + kCrLf;
    areaControl += control;
    messageAreas += block;
    oneFile += control + block;
    number = AddWrapping(number, 1);
  }
}

enum class Kind { kDiskFile, kLineByLine, kCollected };

struct StreamCase {
  const char* name;
  Kind kind;
  bool oneFile;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class EntryBytes : public testing::TestWithParam<StreamCase> {
 protected:
  void TearDown() override { PendingIoError = 0; }

  // A stream of the case's kind over the file `name` of the directory.
  void Begin(SetupStream& s, const std::string& name, std::string& collected) {
    if (GetParam().kind == Kind::kCollected) {
      BeginCollecting(s, collected);
      return;
    }
    int32_t handle = -1;
    ASSERT_EQ(platform::OpenFile(dir_.PathOf(name).c_str(), platform::FileAccess::kCreate, handle), 0);
    handles_[handleCount_++] = handle;
    BeginWriting(s, Bounded(name), handle, GetParam().kind == Kind::kLineByLine);
  }

  std::string Bytes(SetupStream& s, const std::string& name, const std::string& collected) {
    if (GetParam().kind == Kind::kCollected) return collected;
    WriteOutSetupStream(s);
    return dir_.Read(name);
  }

  void CloseAll() {
    for (int32_t i = 0; i < handleCount_; ++i) EXPECT_EQ(platform::CloseFile(handles_[i]), 0);
    handleCount_ = 0;
  }

  unit::TempDir dir_;
  int32_t handles_[2] = {-1, -1};
  int32_t handleCount_ = 0;
};

TEST_P(EntryBytes, AreTheFormatsLinesWhereverTheyAreBuilt) {
  const StreamCase& c = GetParam();
  const ControlSettingsValues values = Values();
  const EntryTags tags = Tags();
  // Numbered on over 2147483647, where the numbers wrap.
  const int32_t first = 2147483647 - 600;
  std::string areaControl;
  std::string messageAreas;
  std::string oneFile;
  ExpectedEntries(values, tags, first, areaControl, messageAreas, oneFile);
  ASSERT_GT(oneFile.size(), size_t{10} * kSetupStreamBufferSize) << "too few write-outs";

  auto a = std::make_unique<SetupStream>();
  auto m = std::make_unique<SetupStream>();
  std::string collectedA;
  std::string collectedM;
  Begin(*a, "AREAS.CTL", collectedA);
  if (!c.oneFile) Begin(*m, "MSGAREAS.CFG", collectedM);
  PutTagEntries(values, tags, first, *a, c.oneFile ? *a : *m);
  ASSERT_EQ(PendingIoError, 0);
  const std::string gotA = Bytes(*a, "AREAS.CTL", collectedA);
  const std::string gotM = c.oneFile ? std::string() : Bytes(*m, "MSGAREAS.CFG", collectedM);
  CloseAll();
  if (c.oneFile) {
    EXPECT_TRUE(gotA == oneFile) << "one file: " << gotA.size() << " bytes, " << oneFile.size()
                                 << " expected";
    return;
  }
  EXPECT_TRUE(gotA == areaControl) << "area-control file: " << gotA.size() << " bytes, "
                                   << areaControl.size() << " expected";
  EXPECT_TRUE(gotM == messageAreas) << "message-area file: " << gotM.size() << " bytes, "
                                    << messageAreas.size() << " expected";
}

const StreamCase kStreamCases[] = {
    {"DiskFiles", Kind::kDiskFile, false},
    {"OneDiskFileForBoth", Kind::kDiskFile, true},
    {"StreamsThatWriteEveryLine", Kind::kLineByLine, false},
    {"CollectingStreams", Kind::kCollected, false},
    {"OneCollectingStreamForBoth", Kind::kCollected, true},
};

INSTANTIATE_TEST_SUITE_P(Streams, EntryBytes, testing::ValuesIn(kStreamCases),
                         [](const testing::TestParamInfo<StreamCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
