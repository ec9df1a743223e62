// Exactly once: whatever stops a run, the next complete run leaves both
// setup files and START.NUMBER byte for byte as one uninterrupted run; a
// file edited since the stop is left as it is; two program copies that
// share their setup files write whole entries one after the other.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/packets.h"
#include "support/program_dir.h"

namespace {

std::string Control(const std::string& areaControl, const std::string& messageAreas) {
  return "AREACONTROL " + areaControl + "\r\nMESSAGEAREAS " + messageAreas +
         "\r\nLOG $DEFPATH$RUN.LOG\r\nECHO $NAME$ /msgbase/$NAME$ $NUMBER$\r\n"
         "PROTECT $NAME$\r\nFLAGS F\r\nADDRESS 2:1/1\r\nORIGIN A node\r\n";
}

// Many tags, some long, so that the entries take several large writes.
std::vector<std::string> Tags(const std::string& prefix, int count) {
  std::vector<std::string> tags;
  for (int i = 0; i < count; ++i) {
    std::string tag = prefix + std::to_string(i);
    // Appended piece by piece: g++ 12 takes "." + std::string(...) at -O3
    // for an overlapping copy (a false -Wrestrict).
    if (i % 5 == 0) tag.append(".").append(static_cast<size_t>(20 + i % 60), 'L');
    tags.push_back(tag);
  }
  return tags;
}

// The node a trial starts from: fresh (no setup files, no START.NUMBER);
// existing, with old entries, an old last line without its line end in one
// file and a CR without its LF in the other; or existing with KNOWNAREAS
// SKIP, its old entries naming areas of the packet, so that the stopped
// run skipped some of its tags.
enum class Node { kFresh, kExisting, kKnownAreas };

const char* NameOf(Node node) {
  return node == Node::kFresh ? "fresh" : node == Node::kExisting ? "existing" : "known-areas";
}

void WriteNode(const e2e::ProgramDir& dir, Node node, const std::string& packet) {
  std::string control = Control("AREAS.BBS", "MSGAREAS.CFG");
  if (node == Node::kKnownAreas) control += "KNOWNAREAS SKIP\r\n";
  dir.Write("QUORVIEL.CTL", control);
  dir.Write("IN.PKT", packet);
  dir.Write("EMPTY.PKT", packets::PacketOfTags({}));
  if (node == Node::kFresh) return;
  dir.Write("START.NUMBER", "500\r\n");
  dir.Write("AREAS.BBS", "; the node's own areas\r\nECHO OLD /msgbase/OLD 1\r\n"
                         "ECHO AREA2 /msgbase/AREA2 2\r\nPROTECT OLD");
  dir.Write("MSGAREAS.CFG", "AREABEGIN\r\n   NAME    OLD\r\nAREAEND\r\n"
                            "AREABEGIN\r\n   NAME    AREA700\r\nAREAEND\r");
}

struct NodeFiles {
  std::string areas, blocks, number;
};

NodeFiles FilesOf(const e2e::ProgramDir& dir) {
  return {dir.Read("AREAS.BBS"), dir.Read("MSGAREAS.CFG"), dir.Read("START.NUMBER")};
}

void ExpectSameFiles(const NodeFiles& expected, const e2e::ProgramDir& dir, const std::string& what) {
  NodeFiles actual = FilesOf(dir);
  std::string areas = e2e::DescribeDifference(expected.areas, actual.areas);
  EXPECT_TRUE(areas.empty()) << what << ": AREAS.BBS: " << areas;
  std::string blocks = e2e::DescribeDifference(expected.blocks, actual.blocks);
  EXPECT_TRUE(blocks.empty()) << what << ": MSGAREAS.CFG: " << blocks;
  EXPECT_EQ(expected.number, actual.number) << what << ": START.NUMBER";
  EXPECT_FALSE(dir.Exists("QUORVIEL.TMP")) << what << ": the list is gone";
  EXPECT_FALSE(dir.Exists("QUORVIEL.JNL")) << what << ": the record is gone";
}

// Kills a run of `dir` after `delay` and waits for it; true when the kill
// came before the run ended by itself.
bool KillAfter(const e2e::ProgramDir& dir, std::chrono::microseconds delay) {
  int pid = dir.Start({"IN.PKT"});
  usleep(static_cast<useconds_t>(delay.count()));
  ::kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status);
}

TEST(ExactlyOnce, RunsKilledAtRandomMomentsLeaveWhatOneUninterruptedRunLeaves) {
  std::vector<std::string> tags = Tags("AREA", 1500);
  const std::string packet = packets::PacketOfTags(tags);
  std::mt19937 random(20261226);
  int killedInRun = 0;
  for (Node node : {Node::kFresh, Node::kExisting, Node::kKnownAreas}) {
    // The uninterrupted run, timed, so that the kills fall inside a run.
    e2e::ProgramDir reference;
    WriteNode(reference, node, packet);
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(reference.Run({"IN.PKT"}).exitCode, 0);
    auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    const NodeFiles expected = FilesOf(reference);

    for (int trial = 0; trial < 16; ++trial) {
      e2e::ProgramDir dir;
      WriteNode(dir, node, packet);
      // One to three kills in a row, each stopping the take-back or the
      // setup phase of the run before it, then a complete run. A run that
      // ended before its kill, or was killed after its START.NUMBER was
      // saved, has done the job: a run of a packet without areas then
      // finishes what it left.
      const std::string numberBefore = dir.Read("START.NUMBER");
      int kills = 1 + trial % 3;
      bool committed = false;
      for (int k = 0; k < kills && !committed; ++k) {
        std::uniform_int_distribution<long> at(took.count() / 20, took.count() * 6 / 10);
        if (KillAfter(dir, std::chrono::microseconds(at(random)))) ++killedInRun;
        committed = dir.Read("START.NUMBER") != numberBefore;
      }
      e2e::RunResult done = dir.Run({committed ? "EMPTY.PKT" : "IN.PKT"});
      ASSERT_EQ(done.exitCode, 0) << done.standardError;
      ExpectSameFiles(expected, dir,
                      std::string(NameOf(node)) + " node, trial " +
                          std::to_string(trial));
    }
  }
  EXPECT_GE(killedInRun, 30) << "most kills must land while a run is at work";
}

// Kills runs until one leaves part of its entries behind with its record,
// before its commit, at delays spread over the time `took` of an
// uninterrupted run. A kill after the commit (START.NUMBER renamed, the
// record not yet removed) also leaves the record, but whole entries.
bool StopWithPartialEntries(const e2e::ProgramDir& dir, size_t areasBefore,
                            std::chrono::microseconds took) {
  const std::string numberBefore = dir.Read("START.NUMBER");
  for (int attempt = 0; attempt < 100; ++attempt) {
    long spread = (attempt * 37) % 100;  // percent, visiting every value
    KillAfter(dir, std::chrono::microseconds(took.count() * (20 + spread * 8 / 10) / 100));
    if (dir.Read("START.NUMBER") != numberBefore) return false;
    if (dir.Exists("QUORVIEL.JNL") && dir.Read("AREAS.BBS").size() > areasBefore &&
        dir.Exists("QUORVIEL.TMP"))
      return true;
  }
  return false;
}

TEST(ExactlyOnce, AFileEditedAfterAStopIsLeftAsItIsAndLogged) {
  std::vector<std::string> tags = Tags("AREA", 1500);
  e2e::ProgramDir reference;
  WriteNode(reference, Node::kExisting, packets::PacketOfTags(tags));
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(reference.Run({"IN.PKT"}).exitCode, 0);
  auto took = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - started);

  // A node whose kill landed after the commit has done its job; the test
  // starts again on a fresh one.
  std::unique_ptr<e2e::ProgramDir> stopped;
  for (int node = 0; node < 5 && stopped == nullptr; ++node) {
    auto dir = std::make_unique<e2e::ProgramDir>();
    WriteNode(*dir, Node::kExisting, packets::PacketOfTags(tags));
    const size_t areasBefore = dir->Read("AREAS.BBS").size();
    if (StopWithPartialEntries(*dir, areasBefore, took)) stopped = std::move(dir);
  }
  ASSERT_NE(stopped, nullptr) << "no kill left partial entries";
  const e2e::ProgramDir& dir = *stopped;

  const std::string edited = dir.Read("AREAS.BBS") + "; added by hand\r\n";
  dir.Write("AREAS.BBS", edited);
  dir.Remove("RUN.LOG");
  e2e::RunResult done = dir.Run({"IN.PKT"});
  ASSERT_EQ(done.exitCode, 0) << done.standardError;
  const std::string areas = dir.Read("AREAS.BBS");
  EXPECT_EQ(areas.compare(0, edited.size(), edited), 0) << "the edited file keeps every byte";
  const std::string log = dir.Read("RUN.LOG");
  EXPECT_NE(log.find(" Left as edited : AREAS.BBS\r\n"), std::string::npos) << log.substr(0, 400);
  EXPECT_EQ(log.find(" Taking back    : AREAS.BBS\r\n"), std::string::npos);

  std::string blocks = e2e::DescribeDifference(reference.Read("MSGAREAS.CFG"), dir.Read("MSGAREAS.CFG"));
  EXPECT_TRUE(blocks.empty()) << "the file nobody edited is taken back and written once: " << blocks;
  EXPECT_EQ(reference.Read("START.NUMBER"), dir.Read("START.NUMBER"));
}

TEST(ExactlyOnce, TwoCopiesSharingTheSetupFilesWriteWholeEntriesOneAfterTheOther) {
  unit::TempDir shared("quorviel-shared");
  const std::string oldAreas = "; shared areas\r\n";
  const std::string oldBlocks = "; shared blocks\r\n";
  // Each copy's entries alone, from a run of its own on the same old files.
  std::string areasOf[2], blocksOf[2];
  e2e::ProgramDir copies[2];
  for (int c = 0; c < 2; ++c) {
    std::string packet = packets::PacketOfTags(Tags(c == 0 ? "FIRST" : "SECOND", 2500));
    e2e::ProgramDir alone;
    alone.Write("QUORVIEL.CTL", Control("AREAS.BBS", "MSGAREAS.CFG"));
    alone.Write("AREAS.BBS", oldAreas);
    alone.Write("MSGAREAS.CFG", oldBlocks);
    alone.Write("IN.PKT", packet);
    ASSERT_EQ(alone.Run({"IN.PKT"}).exitCode, 0);
    areasOf[c] = alone.Read("AREAS.BBS").substr(oldAreas.size());
    blocksOf[c] = alone.Read("MSGAREAS.CFG").substr(oldBlocks.size());
    copies[c].Write("QUORVIEL.CTL",
                    Control(shared.PathOf("AREAS.BBS"), shared.PathOf("MSGAREAS.CFG")));
    copies[c].Write("IN.PKT", packet);
  }
  for (int trial = 0; trial < 4; ++trial) {
    shared.Write("AREAS.BBS", oldAreas);
    shared.Write("MSGAREAS.CFG", oldBlocks);
    for (int c = 0; c < 2; ++c) copies[c].Remove("START.NUMBER");
    int pids[2] = {copies[0].Start({"IN.PKT"}), copies[1].Start({"IN.PKT"})};
    for (int pid : pids) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a copy failed";
    }
    const std::string areas = shared.Read("AREAS.BBS");
    const std::string blocks = shared.Read("MSGAREAS.CFG");
    bool firstFirst = areas == oldAreas + areasOf[0] + areasOf[1];
    bool secondFirst = areas == oldAreas + areasOf[1] + areasOf[0];
    EXPECT_TRUE(firstFirst || secondFirst)
        << "trial " << trial << ": the area-control entries of one copy, then the other's";
    EXPECT_TRUE(blocks == (firstFirst ? oldBlocks + blocksOf[0] + blocksOf[1]
                                      : oldBlocks + blocksOf[1] + blocksOf[0]))
        << "trial " << trial << ": the blocks in the same order";
  }
}

}  // namespace
