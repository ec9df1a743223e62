// Runs killed at random moments leave files from which the next run
// completes the job, and runs started at once in one program directory are
// serialised so that their entries never interleave or share a number.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/packets.h"
#include "support/program_dir.h"

namespace {

std::string Packet(const std::vector<std::string>& tags) { return packets::PacketOfTags(tags); }

const char* const kControl =
    "AREACONTROL AREAS.BBS\r\nMESSAGEAREAS MSGAREAS.CFG\r\nLOG $DEFPATH$RUN.LOG\r\n"
    "ECHO $NAME$ /msgbase/$NAME$ $NUMBER$\r\nPROTECT $NAME$\r\nFLAGS F\r\nADDRESS 2:1/1\r\n"
    "ORIGIN A node\r\n";

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// True when `line` is `whole` or a beginning of it, as a write cut by a kill leaves it.
bool IsWholeOrCut(const std::string& line, const std::string& whole) {
  return whole.compare(0, line.size(), line) == 0 && line.size() <= whole.size();
}

bool AllDigits(const std::string& s) {
  return s.find_first_not_of("0123456789") == std::string::npos;
}

// True when `line` is one of the lines a run writes for one of `tags` into
// the area-control file, or the beginning of one, as a write cut by a kill
// leaves it.
bool IsAreaControlLine(const std::string& line, const std::set<std::string>& tags) {
  if (IsWholeOrCut(line, "; Quorviel v1.00/Alpha2")) return true;
  for (const std::string& tag : tags) {
    std::string echo = "ECHO " + tag + " /msgbase/" + tag + " ";
    if (IsWholeOrCut(line, "PROTECT " + tag) || IsWholeOrCut(line, echo)) return true;
    if (line.compare(0, echo.size(), echo) == 0 && AllDigits(line.substr(echo.size()))) return true;
  }
  return false;
}

// Every line of an area-control file is the header, a whole ECHO or PROTECT
// line, or the beginning of one: never a cut line with another entry after it.
void ExpectAreaControlLines(const std::string& file, const std::set<std::string>& tags) {
  for (const std::string& line : SplitLines(file))
    EXPECT_TRUE(IsAreaControlLine(line, tags))
        << "area-control line is neither whole nor a cut beginning: \"" << line << "\"";
}

std::vector<std::string> ManyTags(int count) {
  std::vector<std::string> tags;
  for (int i = 0; i < count; ++i) {
    // Built by append: g++ 12 at -O3 warns falsely (-Wrestrict) on "AREA" + std::string.
    std::string tag = "AREA";
    tag += std::to_string(i);
    // Some tags are long, so that their lines take more than one write, and
    // short enough that no line of their entry would be cut.
    if (i % 7 == 0) tag.append(1, '.').append(80 + i % 20, 'L');
    tags.push_back(tag);
  }
  return tags;
}

TEST(CrashRecovery, KilledRunsLeaveWholeListLinesAndTheNextRunCompletes) {
  e2e::ProgramDir dir;
  dir.Write("QUORVIEL.CTL", kControl);
  std::vector<std::string> tags = ManyTags(3000);
  std::vector<std::string> messages;
  for (int round = 0; round < 3; ++round) messages.insert(messages.end(), tags.begin(), tags.end());
  dir.Write("IN.PKT", Packet(messages));
  std::set<std::string> tagSet(tags.begin(), tags.end());

  // An uninterrupted run on a node of its own, timed, so that the kills fall
  // inside a run however fast this build and machine are.
  e2e::ProgramDir reference;
  reference.Write("QUORVIEL.CTL", kControl);
  reference.Write("IN.PKT", Packet(messages));
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(reference.Run({"IN.PKT"}).exitCode, 0);
  const long took = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - started)
                                          .count());

  std::mt19937 random(20261222);
  int killedMidRun = 0;
  for (int kill = 0; kill < 12; ++kill) {
    int pid = dir.Start({"IN.PKT"});
    usleep(static_cast<useconds_t>(std::uniform_int_distribution<long>(took / 20, took * 6 / 10)(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) ++killedMidRun;

    if (dir.Exists("QUORVIEL.TMP")) {
      std::string list = dir.Read("QUORVIEL.TMP");
      ASSERT_TRUE(list.empty() || list.compare(list.size() - 2, 2, "\r\n") == 0)
          << "kill " << kill << ": the list ends with a whole line";
      for (const std::string& line : SplitLines(list))
        EXPECT_TRUE(tagSet.count(line)) << "kill " << kill << ": list line \"" << line << "\"";
    }
    if (dir.Exists("START.NUMBER")) {
      EXPECT_TRUE(std::regex_match(dir.Read("START.NUMBER"), std::regex("-?[0-9]+\r\n")))
          << "kill " << kill << ": START.NUMBER is one whole number line";
    }
  }

  EXPECT_GE(killedMidRun, 6) << "most kills must land while a run is at work";

  e2e::RunResult done = dir.Run({"IN.PKT"});
  ASSERT_EQ(done.exitCode, 0) << done.standardError;
  EXPECT_FALSE(dir.Exists("QUORVIEL.TMP"));
  std::string areas = dir.Read("AREAS.BBS");
  ExpectAreaControlLines(areas, tagSet);
  for (const std::string& tag : tags)
    EXPECT_NE(areas.find("\r\nPROTECT " + tag + "\r\n"), std::string::npos) << "entry for " << tag;
  EXPECT_TRUE(std::regex_match(dir.Read("START.NUMBER"), std::regex("[0-9]+\r\n")));
}

TEST(ConcurrentRuns, AreSerialisedWithUniqueConsecutiveNumbers) {
  // Built by append, as in ManyTags.
  auto PacketName = [](int run) { return std::string("P").append(std::to_string(run)).append(".PKT"); };
  e2e::ProgramDir dir;
  dir.Write("QUORVIEL.CTL", kControl);
  constexpr int kRuns = 8;
  int expectedEntries = 0;
  for (int run = 0; run < kRuns; ++run) {
    std::vector<std::string> tags = {"SHARED.AREA"};
    for (int i = 0; i < 20; ++i)
      tags.push_back(std::string("RUN").append(std::to_string(run)).append(".AREA").append(std::to_string(i)));
    std::vector<std::string> messages;
    for (int repeat = 0; repeat < 20; ++repeat) messages.insert(messages.end(), tags.begin(), tags.end());
    dir.Write(PacketName(run), Packet(messages));
    expectedEntries += static_cast<int>(tags.size()) - 1;
  }
  // The shared area gets its entry from the first run; every later one
  // finds it among the areas the run before it added or met again.
  ++expectedEntries;
  std::vector<int> pids;
  for (int run = 0; run < kRuns; ++run) pids.push_back(dir.Start({PacketName(run)}));
  for (int pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a run failed";
  }

  std::vector<int> numbers;
  std::map<std::string, int> entriesPerTag;
  std::smatch m;
  std::vector<std::string> lines = SplitLines(dir.Read("AREAS.BBS"));
  std::string previousRun;
  std::set<std::string> runsSeen;
  for (const std::string& line : lines) {
    if (!std::regex_match(line, m, std::regex("ECHO (\\S+) /msgbase/\\S+ (-?[0-9]+)"))) continue;
    numbers.push_back(std::stoi(m[2]));
    ++entriesPerTag[m[1]];
    std::string tag = m[1];
    if (tag.rfind("RUN", 0) == 0) {
      std::string run = tag.substr(0, tag.find('.'));
      if (run != previousRun) {
        EXPECT_FALSE(runsSeen.count(run)) << "entries of " << run << " are interleaved with another run";
        runsSeen.insert(run);
        previousRun = run;
      }
    }
  }
  ASSERT_EQ(static_cast<int>(numbers.size()), expectedEntries);
  for (size_t i = 0; i < numbers.size(); ++i)
    EXPECT_EQ(numbers[i], static_cast<int>(i) + 1) << "numbers are unique and consecutive";
  EXPECT_EQ(entriesPerTag["SHARED.AREA"], 1) << "the shared area once, by the first run";
  EXPECT_EQ(dir.Read("START.NUMBER"), std::to_string(expectedEntries + 1) + "\r\n");
  EXPECT_FALSE(dir.Exists("QUORVIEL.TMP"));
}

}  // namespace
