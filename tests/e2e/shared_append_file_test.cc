// Two files the run appends to while both are open name one file on disk:
// every line either of them writes must reach that file, none overwritten.
// (A log that is a setup file is a mistake of the control file, which
// stops the run before anything is written: tests/e2e/control_file_test.cc.)
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/packets.h"
#include "support/program_dir.h"

namespace {

// How often `needle` stands in `haystack`.
int Count(const std::string& haystack, const std::string& needle) {
  int count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

struct SharedCase {
  const char* name;
  const char* controlFile;
  const char* lines[8];  // each must stand in SETUP.TXT exactly once, as a whole line
};

void PrintTo(const SharedCase& c, std::ostream* os) { *os << c.name; }

const SharedCase kCases[] = {
    {"BothSetupFilesAreOneFile",
     "AREACONTROL SETUP.TXT\r\nMESSAGEAREAS SETUP.TXT\r\nECHO $NAME$ $NUMBER$\r\n"
     "PROTECT $NAME$\r\nFLAGS Z\r\n",
     {"; old\r\n", "ECHO ONE 1\r\n", "PROTECT ONE\r\n", "AREABEGIN\r\n", "   NAME    ONE\r\n",
      "   NUMBER  1\r\n", "   DESC    ONE\r\n", "AREAEND\r\n"}},
};

class SharedAppendFile : public testing::TestWithParam<SharedCase> {};

TEST_P(SharedAppendFile, KeepsEveryLineOfBoth) {
  const SharedCase& c = GetParam();
  e2e::ProgramDir program;
  program.Write("QUORVIEL.CTL", c.controlFile);
  program.Write("SETUP.TXT", "; old\r\n");
  program.Write("P.PKT", packets::PacketOfTags({"ONE"}));

  e2e::RunResult run = program.Run({"P.PKT"});
  ASSERT_EQ(run.exitCode, 0) << run.standardError;
  std::string setup = program.Read("SETUP.TXT");
  for (const char* line : c.lines) {
    EXPECT_EQ(Count(setup, line), 1) << "line overwritten or doubled: " << line
                                     << "\nSETUP.TXT:\n" << setup;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedAppendFile, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SharedCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
