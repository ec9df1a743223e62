// Exactly once: whatever stops a run, the next complete run leaves both
// setup files and START.NUMBER byte for byte as one uninterrupted run; what
// people or another node changed since the stop is kept, or the run stops;
// the same packets again add nothing; two program copies that share their
// setup files write whole entries one after the other.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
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
// existing, with old entries, one file ending in a Ctrl-Z that the run
// cuts off; or existing with KNOWNAREAS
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
                         "ECHO AREA2 /msgbase/AREA2 2\r\nPROTECT OLD\r\n");
  dir.Write("MSGAREAS.CFG", "AREABEGIN\r\n   NAME    OLD\r\nAREAEND\r\n"
                            "AREABEGIN\r\n   NAME    AREA700\r\nAREAEND\r\n\x1a");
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

// Runs `dir`'s program on IN.PKT under strace with `faults` (strace's own
// options), so that one chosen call fails or kills the run.
e2e::RunResult RunUnderStrace(const e2e::ProgramDir& dir, std::vector<std::string> faults,
                              const std::string& packet = "IN.PKT") {
  std::vector<std::string> arguments = {"-f", "-qq", "-o", "/dev/null"};
  arguments.insert(arguments.end(), faults.begin(), faults.end());
  arguments.push_back(dir.PathOf("quorviel"));
  arguments.push_back(packet);
  e2e::RunOptions options;
  options.program = "/usr/bin/strace";
  return dir.Run(arguments, options);
}

bool HaveStrace() { return access("/usr/bin/strace", X_OK) == 0; }

// A stopped run, then what people or another node did to its node, then
// the next run: its bytes are found by what they are and taken back with
// every other byte kept, or the run stops and changes nothing.
struct AfterAStop {
  const char* name;
  void (*change)(const e2e::ProgramDir& dir);
  // How the same change turns the files of an uninterrupted run into what
  // the next run must leave; nullptr when it must stop with 100.
  std::string (*expectedAreas)(const std::string& areas);
};

std::string EditLineOne(const std::string& areas) {
  return "; edited by the sysop\r\n" + areas.substr(areas.find("\r\n") + 2);
}

const AfterAStop kAfterAStop[] = {
    {"NothingChanged", [](const e2e::ProgramDir&) {}, [](const std::string& a) { return a; }},
    {"AnEditAboveTheEntries",
     [](const e2e::ProgramDir& dir) { dir.Write("AREAS.BBS", EditLineOne(dir.Read("AREAS.BBS"))); },
     EditLineOne},
    {"TheFileReplacedByItsCopyFromBeforeTheRun",
     [](const e2e::ProgramDir& dir) { dir.Write("AREAS.BBS", "; the node's own areas\r\n"); },
     [](const std::string& a) { return a; }},
    // The stopped run's last line is torn: what is typed after it cannot be
    // told from its bytes.
    {"ALineTypedAfterTheTornEntries",
     [](const e2e::ProgramDir& dir) { dir.Write("AREAS.BBS", dir.Read("AREAS.BBS") + "; typed\r\n"); },
     nullptr},
    {"AnEditInsideTheEntries",
     [](const e2e::ProgramDir& dir) {
       std::string areas = dir.Read("AREAS.BBS");
       areas.replace(areas.find("PROTECT AREA3\r\n"), 15, "PROTECT EDIT3\r\n");
       dir.Write("AREAS.BBS", areas);
     },
     nullptr},
    {"StartNumberSetToTheNextNumber",
     [](const e2e::ProgramDir& dir) { dir.Write("START.NUMBER", "2001\r\n"); }, nullptr},
    {"AFifoInPlaceOfASetupFile",
     [](const e2e::ProgramDir& dir) {
       dir.Remove("MSGAREAS.CFG");
       ASSERT_EQ(mkfifo(dir.PathOf("MSGAREAS.CFG").c_str(), 0644), 0);
     },
     nullptr},
    {"StartNumberSetToAnotherNumber",
     [](const e2e::ProgramDir& dir) { dir.Write("START.NUMBER", "7\r\n"); }, nullptr},
};

TEST(ExactlyOnce, AfterAStopTheNextRunTakesBackExactlyItsBytesOrStops) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  const std::string packet = packets::PacketOfTags(Tags("AREA", 1500));
  auto writeNode = [&packet](const e2e::ProgramDir& dir) {
    dir.Write("QUORVIEL.CTL", Control("AREAS.BBS", "MSGAREAS.CFG"));
    dir.Write("IN.PKT", packet);
    dir.Write("START.NUMBER", "501\r\n");
    dir.Write("AREAS.BBS", "; the node's own areas\r\n");
    dir.Write("MSGAREAS.CFG", "; the node's own blocks\r\n");
  };
  e2e::ProgramDir reference;
  writeNode(reference);
  ASSERT_EQ(reference.Run({"IN.PKT"}).exitCode, 0);
  ASSERT_EQ(reference.Read("START.NUMBER"), "2001\r\n");
  for (const AfterAStop& c : kAfterAStop) {
    e2e::ProgramDir dir;
    writeNode(dir);
    RunUnderStrace(dir, {"-P", "AREAS.BBS", "-e", "trace=write", "-e",
                         "inject=write:signal=SIGKILL:when=2"});
    ASSERT_TRUE(dir.Exists("QUORVIEL.JNL")) << c.name;
    c.change(dir);
    const auto before = dir.Files();
    e2e::RunResult next = dir.Run({"IN.PKT"});
    if (c.expectedAreas == nullptr) {
      EXPECT_EQ(next.exitCode, 100) << c.name << ": " << next.standardError;
      EXPECT_NE(next.standardError.find("quorviel: "), std::string::npos) << c.name;
      EXPECT_TRUE(dir.Files() == before) << c.name << ": a stop changes no file";
      continue;
    }
    ASSERT_EQ(next.exitCode, 0) << c.name << ": " << next.standardError;
    std::string areas = e2e::DescribeDifference(c.expectedAreas(reference.Read("AREAS.BBS")),
                                                dir.Read("AREAS.BBS"));
    EXPECT_TRUE(areas.empty()) << c.name << ": AREAS.BBS: " << areas;
    std::string blocks = e2e::DescribeDifference(reference.Read("MSGAREAS.CFG"), dir.Read("MSGAREAS.CFG"));
    EXPECT_TRUE(blocks.empty()) << c.name << ": MSGAREAS.CFG: " << blocks;
    EXPECT_EQ(dir.Read("START.NUMBER"), "2001\r\n") << c.name;
    EXPECT_FALSE(dir.Exists("QUORVIEL.JNL")) << c.name;
  }
}

// START.NUMBER set back to a committed run's first number (a restored
// counter) while its record waits: the entries are whole and the list is
// gone, which no stopped run leaves, so the run stops and changes nothing.
TEST(ExactlyOnce, AStartNumberSetBackOnACommittedNodeStops) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  e2e::ProgramDir dir;
  WriteNode(dir, Node::kExisting, packets::PacketOfTags(Tags("AREA", 40)));
  // The third rename keeps the record as the last run's: killed there, the
  // run had committed and removed its list.
  RunUnderStrace(dir, {"-e", "trace=renameat", "-e", "inject=renameat:signal=SIGKILL:when=3"});
  ASSERT_TRUE(dir.Exists("QUORVIEL.JNL"));
  ASSERT_FALSE(dir.Exists("QUORVIEL.TMP"));
  dir.Write("START.NUMBER", "500\r\n");
  const auto before = dir.Files();
  e2e::RunResult next = dir.Run({"IN.PKT"});
  EXPECT_EQ(next.exitCode, 100) << next.standardError;
  EXPECT_NE(next.standardError.find("holds the stopped run's first number, but its entries are whole and "
                                    "its list is gone"),
            std::string::npos)
      << next.standardError;
  EXPECT_NE(next.standardError.find("hold the stopped run's entries, whole"), std::string::npos)
      << next.standardError;
  EXPECT_TRUE(dir.Files() == before) << "a stop changes no file";
}

// --take-back settles a stopped run and does nothing else: the setup files
// as they were, START.NUMBER unchanged, the list kept for the next run, no
// packet read; on a node without a record it says so; where the stopped
// run's bytes cannot be told apart it stops as a run would.
TEST(ExactlyOnce, TakeBackAloneSettlesAStoppedRunAndWritesNothingElse) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  e2e::ProgramDir dir;
  WriteNode(dir, Node::kExisting, packets::PacketOfTags(Tags("AREA", 1500)));
  const std::string areas = dir.Read("AREAS.BBS");
  const std::string blocks = dir.Read("MSGAREAS.CFG");
  e2e::RunResult none = dir.Run({"--take-back"});
  EXPECT_EQ(none.exitCode, 0) << none.standardError;
  EXPECT_EQ(none.standardOutput, "quorviel: " + dir.PathOf("QUORVIEL.JNL") +
                                     ": no stopped run's record is waiting\r\n");
  RunUnderStrace(dir, {"-P", "AREAS.BBS", "-e", "trace=write", "-e",
                       "inject=write:signal=SIGKILL:when=2"});
  ASSERT_TRUE(dir.Exists("QUORVIEL.JNL"));
  const std::string list = dir.Read("QUORVIEL.TMP");
  e2e::RunResult taken = dir.Run({"--take-back"});
  EXPECT_EQ(taken.exitCode, 0) << taken.standardError;
  EXPECT_EQ(taken.standardOutput, "quorviel: " + dir.PathOf("QUORVIEL.JNL") +
                                      ": the stopped run was taken back\r\n");
  EXPECT_EQ(dir.Read("AREAS.BBS"), areas);
  EXPECT_EQ(dir.Read("MSGAREAS.CFG"), blocks);
  EXPECT_EQ(dir.Read("START.NUMBER"), "500\r\n");
  EXPECT_EQ(dir.Read("QUORVIEL.TMP"), list) << "the list waits for the next run";
  EXPECT_FALSE(dir.Exists("QUORVIEL.JNL"));
  e2e::RunResult packet = dir.Run({"--take-back", "IN.PKT"});
  EXPECT_EQ(packet.exitCode, 1) << "--take-back takes no packet";
}

// A kill at any point after the commit, then the same packet again, with
// or without KNOWNAREAS SKIP: every area once, and the sysop is told that
// the stopped run was finished.
TEST(ExactlyOnce, TheSamePacketAfterAKillPastTheCommitAddsNothing) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  const std::string packet = packets::PacketOfTags(Tags("AREA", 300));
  for (Node node : {Node::kExisting, Node::kKnownAreas}) {
    e2e::ProgramDir reference;
    WriteNode(reference, node, packet);
    ASSERT_EQ(reference.Run({"IN.PKT"}).exitCode, 0);
    const NodeFiles expected = FilesOf(reference);
    // The renames: the record, START.NUMBER (the commit), the record kept
    // as the last run's; the third unlink: the list, right after the commit.
    const char* kills[] = {"inject=renameat:signal=SIGKILL:when=2", "inject=renameat:signal=SIGKILL:when=3",
                           "inject=unlinkat:signal=SIGKILL:when=3"};
    for (const char* kill : kills) {
      e2e::ProgramDir dir;
      WriteNode(dir, node, packet);
      e2e::RunResult killed = RunUnderStrace(dir, {"-e", "trace=renameat,unlinkat", "-e", kill});
      EXPECT_EQ(killed.standardError, "") << kill;
      const bool committed = dir.Read("START.NUMBER") == expected.number;
      EXPECT_EQ(committed, std::string(kill) != "inject=renameat:signal=SIGKILL:when=2") << kill;
      e2e::RunResult again = dir.Run({"IN.PKT"});
      ASSERT_EQ(again.exitCode, 0) << NameOf(node) << ", " << kill << ": " << again.standardError;
      ExpectSameFiles(expected, dir, std::string(NameOf(node)) + ", " + kill);
      if (committed) {
        EXPECT_NE(again.standardError.find("QUORVIEL.JNL: the last run stopped after its entries counted"),
                  std::string::npos)
            << kill << ": the rerun says it finished the stopped run: " << again.standardError;
        // With KNOWNAREAS SKIP the setup files themselves tell it.
        EXPECT_EQ(again.standardError.find("areas were given entries by the last run (numbers from 500") !=
                      std::string::npos,
                  node != Node::kKnownAreas)
            << kill << ": and why it adds nothing: " << again.standardError;
      }
      // And once more, after a complete run: still nothing twice.
      ASSERT_EQ(dir.Run({"IN.PKT"}).exitCode, 0);
      ExpectSameFiles(expected, dir, std::string(NameOf(node)) + ", " + kill + ", a third run");
    }
  }
}

// Two nodes share the setup files. One is stopped inside its entries; the
// other then finds a torn end and stops before writing, until the first
// takes its bytes back and completes; then every area of each node stands
// once, each node's numbers its own.
TEST(ExactlyOnce, ANodeNeverAppendsAfterAnotherNodesTornEntries) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  unit::TempDir shared("quorviel-shared");
  const std::string oldAreas = "; shared areas\r\n";
  const std::string oldBlocks = "; shared blocks\r\n";
  std::string areasOf[2], blocksOf[2];
  e2e::ProgramDir nodes[2];
  for (int c = 0; c < 2; ++c) {
    std::string packet = packets::PacketOfTags(Tags(c == 0 ? "FIRST" : "SECOND", 1500));
    std::string control = Control(shared.PathOf("AREAS.BBS"), shared.PathOf("MSGAREAS.CFG"));
    e2e::ProgramDir alone;
    alone.Write("QUORVIEL.CTL", Control("AREAS.BBS", "MSGAREAS.CFG"));
    alone.Write("AREAS.BBS", oldAreas);
    alone.Write("MSGAREAS.CFG", oldBlocks);
    alone.Write("IN.PKT", packet);
    alone.Write("START.NUMBER", c == 0 ? "1\r\n" : "10000\r\n");
    nodes[c].Write("START.NUMBER", c == 0 ? "1\r\n" : "10000\r\n");
    ASSERT_EQ(alone.Run({"IN.PKT"}).exitCode, 0);
    areasOf[c] = alone.Read("AREAS.BBS").substr(oldAreas.size());
    blocksOf[c] = alone.Read("MSGAREAS.CFG").substr(oldBlocks.size());
    nodes[c].Write("QUORVIEL.CTL", control);
    nodes[c].Write("IN.PKT", packet);
  }
  shared.Write("AREAS.BBS", oldAreas);
  shared.Write("MSGAREAS.CFG", oldBlocks);
  RunUnderStrace(nodes[0], {"-P", shared.PathOf("AREAS.BBS"), "-e", "trace=write", "-e",
                            "inject=write:signal=SIGKILL:when=2"});
  ASSERT_TRUE(nodes[0].Exists("QUORVIEL.JNL"));
  const std::string tornAreas = shared.Read("AREAS.BBS");
  const std::string tornBlocks = shared.Read("MSGAREAS.CFG");
  e2e::RunResult other = nodes[1].Run({"IN.PKT"});
  EXPECT_EQ(other.exitCode, 100) << other.standardError;
  EXPECT_NE(other.standardError.find("as a run stopped in its entries leaves it: run the node whose run that was again"), std::string::npos)
      << other.standardError;
  EXPECT_EQ(shared.Read("AREAS.BBS"), tornAreas);
  EXPECT_EQ(shared.Read("MSGAREAS.CFG"), tornBlocks);
  ASSERT_EQ(nodes[0].Run({"IN.PKT"}).exitCode, 0);
  ASSERT_EQ(nodes[1].Run({"IN.PKT"}).exitCode, 0);
  EXPECT_TRUE(shared.Read("AREAS.BBS") == oldAreas + areasOf[0] + areasOf[1]) << "each node's areas once";
  EXPECT_TRUE(shared.Read("MSGAREAS.CFG") == oldBlocks + blocksOf[0] + blocksOf[1]);
}

TEST(ExactlyOnce, TwoCopiesSharingTheSetupFilesWriteWholeEntriesOneAfterTheOther) {
  unit::TempDir shared("quorviel-shared");
  const std::string oldAreas = "; shared areas\r\n";
  const std::string oldBlocks = "; shared blocks\r\n";
  // Each copy's entries alone, from a run of its own on the same old files.
  // Each numbers from a START.NUMBER of its own, in a range of its own: no
  // run numbers over a block the shared file holds.
  const std::string startOf[2] = {"1\r\n", "5001\r\n"};
  std::string areasOf[2], blocksOf[2];
  e2e::ProgramDir copies[2];
  for (int c = 0; c < 2; ++c) {
    std::string packet = packets::PacketOfTags(Tags(c == 0 ? "FIRST" : "SECOND", 2500));
    e2e::ProgramDir alone;
    alone.Write("START.NUMBER", startOf[c]);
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
    for (int c = 0; c < 2; ++c) {
      copies[c].Write("START.NUMBER", startOf[c]);
      copies[c].Remove("QUORVIEL.DON");
    }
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


// A node copied file by file with a stopped run in it (a restored backup,
// cp -r, a move to another disk) is taken back exactly as the original: the
// commit is judged by START.NUMBER's number, not by which file it is.
TEST(ExactlyOnce, ACopyOfAStoppedNodeIsTakenBackAsTheOriginal) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  const std::string packet = packets::PacketOfTags(Tags("AREA", 1500));
  e2e::ProgramDir reference;
  WriteNode(reference, Node::kExisting, packet);
  ASSERT_EQ(reference.Run({"IN.PKT"}).exitCode, 0);
  const NodeFiles expected = FilesOf(reference);

  struct Stop {
    const char* name;
    std::vector<std::string> faults;
  };
  const Stop stops[] = {
      // The second write of the area-control file: part of its entries.
      {"PartOfTheEntries", {"-P", "AREAS.BBS", "-e", "trace=write", "-e", "inject=write:signal=SIGKILL:when=2"}},
      // The rename of START.NUMBER: every entry, no commit.
      {"EveryEntryNoCommit", {"-e", "trace=renameat", "-e", "inject=renameat:signal=SIGKILL:when=2"}},
  };
  for (const Stop& stop : stops) {
    e2e::ProgramDir original;
    WriteNode(original, Node::kExisting, packet);
    RunUnderStrace(original, stop.faults);
    ASSERT_TRUE(original.Exists("QUORVIEL.JNL")) << stop.name << ": the run left its record";
    ASSERT_EQ(original.Read("START.NUMBER"), "500\r\n") << stop.name << ": no commit";
    e2e::ProgramDir copy;
    for (const auto& [name, bytes] : original.Files()) {
      if (name != "quorviel") copy.Write(name, bytes);
    }
    e2e::RunResult done = copy.Run({"IN.PKT"});
    ASSERT_EQ(done.exitCode, 0) << stop.name << ": " << done.standardError;
    ExpectSameFiles(expected, copy, std::string("the copy, ") + stop.name);
    done = original.Run({"IN.PKT"});
    ASSERT_EQ(done.exitCode, 0) << stop.name << ": " << done.standardError;
    ExpectSameFiles(expected, original, std::string("the original, ") + stop.name);
  }
}

// A failure after the commit is no reason to run the packet again: the
// report's next line says that the entries count, and a run of a packet
// without areas then only finishes the removals.
TEST(ExactlyOnce, AFailureAfterTheCommitSaysTheEntriesCount) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  const std::string packet = packets::PacketOfTags(Tags("AREA", 40));
  e2e::ProgramDir reference;
  WriteNode(reference, Node::kExisting, packet);
  ASSERT_EQ(reference.Run({"IN.PKT"}).exitCode, 0);
  // The record, the node directory, both setup files, the new number, then
  // the node directory after the rename: the sixth fsync follows the commit.
  e2e::ProgramDir dir;
  WriteNode(dir, Node::kExisting, packet);
  e2e::RunResult failed =
      RunUnderStrace(dir, {"-e", "trace=fsync", "-e", "inject=fsync:error=EIO:when=6"});
  EXPECT_EQ(failed.exitCode, 5);
  EXPECT_NE(failed.standardError.find(": writing through: Input/output error\r\n"
                                      "quorviel: the new entries are in the setup files and "
                                      "START.NUMBER holds the next number: do not run these "
                                      "packets again\r\n"),
            std::string::npos)
      << failed.standardError;
  EXPECT_EQ(dir.Read("START.NUMBER"), reference.Read("START.NUMBER")) << "committed";
  ASSERT_EQ(dir.Run({"EMPTY.PKT"}).exitCode, 0);
  ExpectSameFiles(FilesOf(reference), dir, "after the removals were finished");
}

// One shared-files set-up: `copies` program copies in their own node
// directories, whose control files name the same two setup files, the
// odd copies the other way round when `oppositeOrder`; the files exist
// (with an old line) or not.
struct SharedCase {
  const char* name;
  int copies;
  int rounds;
  bool oppositeOrder;
  bool filesExist;
};

class SharedSetupFiles : public testing::TestWithParam<SharedCase> {};

// The START.NUMBER of copy `k`: 1000 numbers for each copy.
std::string StartOfCopy(int k) { return std::to_string(1 + 1000 * k) + "\r\n"; }

// Removes from the front of `rest` one of `pieces` (each used once) while
// one is a beginning of it; true when `rest` ends up empty.
bool IsPiecesInSomeOrder(std::string rest, std::vector<std::string> pieces) {
  while (!rest.empty()) {
    auto found = std::find_if(pieces.begin(), pieces.end(), [&](const std::string& p) {
      return !p.empty() && rest.compare(0, p.size(), p) == 0;
    });
    if (found == pieces.end()) return false;
    rest.erase(0, found->size());
    pieces.erase(found);
  }
  return true;
}

TEST_P(SharedSetupFiles, EveryCopyCompletesAndEachFileHoldsEveryCopysEntriesWhole) {
  const SharedCase& c = GetParam();
  unit::TempDir shared("quorviel-shared");
  const std::string header = "; Quorviel v1.00/Alpha2\r\n";
  const std::string oldLine = "; the shared file\r\n";
  const std::string first = shared.PathOf("FIRST.CFG");
  const std::string second = shared.PathOf("SECOND.CFG");
  std::vector<std::unique_ptr<e2e::ProgramDir>> copies;
  // What each copy writes into each file, from a run of its own.
  std::vector<std::string> piecesOf[2];
  for (int k = 0; k < c.copies; ++k) {
    bool swapped = c.oppositeOrder && k % 2 == 1;
    std::string control = swapped ? Control(second, first) : Control(first, second);
    std::string packet = packets::PacketOfTags(Tags("COPY" + std::to_string(k) + "X", 300));
    e2e::ProgramDir alone;
    // Each copy numbers from a START.NUMBER of its own, in a range of its
    // own: no run numbers over a block a shared file holds.
    alone.Write("START.NUMBER", StartOfCopy(k));
    std::string aloneControl =
        swapped ? Control("SECOND.CFG", "FIRST.CFG") : Control("FIRST.CFG", "SECOND.CFG");
    alone.Write("QUORVIEL.CTL", aloneControl);
    if (c.filesExist) {
      alone.Write("FIRST.CFG", oldLine);
      alone.Write("SECOND.CFG", oldLine);
    }
    alone.Write("IN.PKT", packet);
    ASSERT_EQ(alone.Run({"IN.PKT"}).exitCode, 0);
    const size_t before = c.filesExist ? oldLine.size() : header.size();
    piecesOf[0].push_back(alone.Read("FIRST.CFG").substr(before));
    piecesOf[1].push_back(alone.Read("SECOND.CFG").substr(before));
    copies.push_back(std::make_unique<e2e::ProgramDir>());
    copies.back()->Write("QUORVIEL.CTL", control);
    copies.back()->Write("IN.PKT", packet);
  }
  for (int round = 0; round < c.rounds; ++round) {
    shared.Remove("FIRST.CFG");
    shared.Remove("SECOND.CFG");
    if (c.filesExist) {
      shared.Write("FIRST.CFG", oldLine);
      shared.Write("SECOND.CFG", oldLine);
    }
    std::vector<int> pids;
    e2e::RunOptions options;
    options.timeoutSeconds = 60;
    for (size_t k = 0; k < copies.size(); ++k) {
      copies[k]->Write("START.NUMBER", StartOfCopy(static_cast<int>(k)));
      pids.push_back(copies[k]->Start({"IN.PKT"}, options));
    }
    for (int pid : pids) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "round " << round << ": a copy did not complete";
    }
    const std::string head = c.filesExist ? oldLine : header;
    const std::string files[2] = {shared.Read("FIRST.CFG"), shared.Read("SECOND.CFG")};
    for (int f = 0; f < 2; ++f) {
      ASSERT_EQ(files[f].compare(0, head.size(), head), 0)
          << "round " << round << ": file " << f << " begins with its old line or one header";
      EXPECT_TRUE(IsPiecesInSomeOrder(files[f].substr(head.size()), piecesOf[f]))
          << "round " << round << ": file " << f << " holds every copy's entries whole, once";
    }
    for (auto& copy : copies) {
      EXPECT_FALSE(copy->Exists("QUORVIEL.JNL"));
      EXPECT_FALSE(copy->Exists("QUORVIEL.TMP"));
    }
    for (const auto& entry : std::filesystem::directory_iterator(shared.path())) {
      std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "FIRST.CFG" || name == "SECOND.CFG") << "left beside them: " << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedSetupFiles,
    testing::Values(SharedCase{"NamedInOppositeOrder", 2, 10, true, true},
                    SharedCase{"MissingFilesCreatedByEightAtOnce", 8, 10, false, false},
                    SharedCase{"MissingFilesInOppositeOrder", 4, 5, true, false}),
    [](const testing::TestParamInfo<SharedCase>& info) { return std::string(info.param.name); });
}  // namespace
