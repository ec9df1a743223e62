// The node directory named by QUORVIEL_DIR through the real program: it
// takes the program directory's place for the control file, the list, the
// counter, $DEFPATH$ and the run lock; unset or empty, nothing changes.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/lock_holder.h"
#include "support/program_dir.h"

namespace {

const std::string kBanner =
    "Quorviel v1.00/Alpha2\r\nCompiled at 10 Jul 1997 on 20:59:42.78\r\n\r\n";

std::string Packet(const std::vector<std::string>& tags) {
  std::string bytes = "HEADER";
  for (const std::string& tag : tags) bytes += std::string(1, '\0') + "AREA:" + tag + "\r\nText\r";
  return bytes;
}

// A control file whose setup files lie in `directory` and whose log is named
// by $DEFPATH$.
std::string ControlIn(const std::string& directory) {
  return "AREACONTROL " + directory + "ECHOES.TXT\r\nMESSAGEAREAS " + directory +
         "BOARDS.TXT\r\nLOG $DEFPATH$RUN.LOG\r\nECHO $NAME$ $NUMBER$\r\nPROTECT $NAME$\r\n";
}

e2e::RunOptions WithNodeDirectory(const std::string& value) {
  e2e::RunOptions options;
  options.inChild = [value] { setenv("QUORVIEL_DIR", value.c_str(), 1); };
  return options;
}

// The program directory holds a control file, a list, a counter and a
// setup-phase record of its own, which a run for another node must leave alone.
const char* const kProgramRecord = "not the node's record\r\n";

void PlantProgramDirectoryFiles(const e2e::ProgramDir& program) {
  program.Write("QUORVIEL.CTL", ControlIn(program.path()));
  program.Write("QUORVIEL.TMP", "PROGRAM.DIR.AREA\r\n");
  program.Write("START.NUMBER", "900\r\n");
  program.Write("QUORVIEL.JNL", kProgramRecord);
}

struct NamedCase {
  const char* name;
  bool trailingSlash;
};

class NodeDirectoryNamed : public testing::TestWithParam<NamedCase> {};

TEST_P(NodeDirectoryNamed, HoldsEveryFileOfTheNode) {
  e2e::ProgramDir program;
  PlantProgramDirectoryFiles(program);
  unit::TempDir node;
  const std::string nodePath = node.path();
  const std::string withoutSlash = nodePath.substr(0, nodePath.size() - 1);
  node.Write("QUORVIEL.CTL", ControlIn(nodePath));
  node.Write("START.NUMBER", "7\r\n");
  program.Write("IN.PKT", Packet({"NODE.AREA"}));
  e2e::RunResult run =
      program.Run({"IN.PKT"}, WithNodeDirectory(GetParam().trailingSlash ? nodePath : withoutSlash));
  ASSERT_EQ(run.exitCode, 0) << run.console << run.standardError;
  EXPECT_EQ(node.Read("ECHOES.TXT"), "; Quorviel v1.00/Alpha2\r\nECHO NODE.AREA 7\r\nPROTECT NODE.AREA\r\n");
  EXPECT_EQ(node.Read("START.NUMBER"), "8\r\n") << "the node's counter";
  EXPECT_FALSE(node.Exists("QUORVIEL.TMP")) << "the node's list, deleted at the end";
  EXPECT_NE(node.Read("RUN.LOG").find(" Adding to setup: NODE.AREA\r\n"), std::string::npos)
      << "$DEFPATH$ stands for the node directory";
  EXPECT_EQ(program.Read("QUORVIEL.TMP"), "PROGRAM.DIR.AREA\r\n") << "the program's list untouched";
  EXPECT_EQ(program.Read("START.NUMBER"), "900\r\n") << "the program's counter untouched";
  EXPECT_EQ(program.Read("QUORVIEL.JNL"), kProgramRecord) << "the program's record untouched";
  EXPECT_FALSE(program.Exists("QUORVIEL.JNL.NEW"));
  EXPECT_FALSE(program.Exists("RUN.LOG"));
  EXPECT_FALSE(program.Exists("ECHOES.TXT"));
}

INSTANTIATE_TEST_SUITE_P(Values, NodeDirectoryNamed,
                         testing::Values(NamedCase{"WithTrailingSlash", true},
                                         NamedCase{"WithoutTrailingSlash", false}),
                         [](const testing::TestParamInfo<NamedCase>& info) { return info.param.name; });

// Unset or empty, the program's directory is the node directory, as always.
TEST(NodeDirectory, EmptyValueMeansTheProgramDirectory) {
  e2e::ProgramDir program;
  PlantProgramDirectoryFiles(program);
  // A record that does not read as one stops the run; here the node has none.
  program.Remove("QUORVIEL.JNL");
  program.Write("IN.PKT", Packet({"NEW.AREA"}));
  e2e::RunResult run = program.Run({"IN.PKT"}, WithNodeDirectory(""));
  ASSERT_EQ(run.exitCode, 0) << run.console << run.standardError;
  EXPECT_EQ(program.Read("START.NUMBER"), "902\r\n") << "both list lines numbered from 900";
  EXPECT_NE(program.Read("RUN.LOG").find(" Adding to setup: NEW.AREA\r\n"), std::string::npos);
}

// A directory that does not exist, or a control file missing from the named
// directory: the not-found message names the full path, and nothing is made.
TEST(NodeDirectory, MissingDirectoryOrControlFileNamesTheFullPath) {
  e2e::ProgramDir program;
  PlantProgramDirectoryFiles(program);
  program.Write("IN.PKT", Packet({"NEW.AREA"}));
  unit::TempDir empty;
  const std::vector<std::string> directories = {empty.path() + "no/such/node/", empty.path()};
  for (const std::string& directory : directories) {
    e2e::RunResult run = program.Run({"IN.PKT"}, WithNodeDirectory(directory));
    EXPECT_EQ(run.exitCode, 1) << directory;
    EXPECT_EQ(e2e::DescribeDifference(kBanner + "File not found : " + directory + "QUORVIEL.CTL\r\n",
                                      run.console),
              "")
        << directory;
    EXPECT_EQ(e2e::DescribeDifference("quorviel: " + directory +
                                          "QUORVIEL.CTL: not found in the node directory that "
                                          "QUORVIEL_DIR names\r\n",
                                      run.standardError),
              "")
        << directory << ": the full path looked for";
  }
  EXPECT_FALSE(empty.Exists("no")) << "no directory created";
  EXPECT_FALSE(empty.Exists("QUORVIEL.TMP")) << "no list in the named directory";
  EXPECT_EQ(program.Read("QUORVIEL.TMP"), "PROGRAM.DIR.AREA\r\n");
}

// A name too long to join with the node's file names within 255 characters
// would have those names cut into other files: it counts as missing.
TEST(NodeDirectory, NameTooLongForItsFileNamesCountsAsMissing) {
  e2e::ProgramDir program;
  program.Write("IN.PKT", Packet({"NEW.AREA"}));
  const std::string directory = "/" + std::string(250, 'n') + "/";
  e2e::RunResult run = program.Run({"IN.PKT"}, WithNodeDirectory(directory));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.console.substr(0, kBanner.size() + 17), kBanner + "File not found : ");
}

// At the edge: the longest file name the node directory gets,
// START.NUMBER.NEW or QUORVIEL.JNL.NEW, just fits in 255 characters, or it
// does not and the directory is refused before anything is written.
TEST(NodeDirectory, LongestFileNameFitsOrTheDirectoryIsRefused) {
  for (size_t length : {239u, 240u}) {
    e2e::ProgramDir program;
    program.Write("IN.PKT", Packet({"EDGE.AREA"}));
    unit::TempDir base;
    // The directory with its trailing '/' is `length` characters long.
    const std::string directory =
        base.path() + "/" + std::string(length - base.path().size() - 2, 'd') + "/";
    ASSERT_EQ(directory.size(), length);
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    e2e::WriteFileBytes(directory + "QUORVIEL.CTL", "AREACONTROL " + base.path() + "/ECHOES.TXT\r\n"
                        "MESSAGEAREAS " + base.path() + "/BOARDS.TXT\r\nECHO $NAME$ $NUMBER$\r\n"
                        "PROTECT $NAME$\r\n");
    e2e::RunResult run = program.Run({"IN.PKT"}, WithNodeDirectory(directory));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    if (length == 239) {
      EXPECT_EQ(run.exitCode, 0) << run.standardError;
      EXPECT_EQ(names, (std::vector<std::string>{"QUORVIEL.CTL", "QUORVIEL.DON", "QUORVIEL.LCK",
                                                 "START.NUMBER"}));
      EXPECT_EQ(e2e::ReadFileBytes(directory + "START.NUMBER"), "2\r\n");
    } else {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.standardError, "quorviel: " + directory +
                                       "QUORVIEL.CTL: not used, as the node directory is too "
                                       "long for its file names, which would be cut at 255 "
                                       "characters; set QUORVIEL_DIR to a shorter path of the "
                                       "node directory\r\n");
      EXPECT_EQ(names, (std::vector<std::string>{"QUORVIEL.CTL"})) << "nothing written";
      EXPECT_FALSE(base.Exists("ECHOES.TXT"));
    }
  }
}

// The run lock is the node directory's QUORVIEL.LCK: while another process
// holds it, a run waits a bounded time, then stops having written nothing;
// a lock on the directory itself, which any account that can read it may
// take, holds no run.
TEST(NodeDirectory, RunWaitsABoundedTimeForTheNodesLockFileAlone) {
  e2e::ProgramDir program;
  unit::TempDir node;
  node.Write("QUORVIEL.CTL", ControlIn(node.path()));
  node.Write("QUORVIEL.LCK", "");
  node.SetMode("QUORVIEL.LCK", 0600);
  program.Write("IN.PKT", Packet({"LOCKED.AREA"}));
  e2e::RunOptions options;
  options.inChild = [directory = node.path()] {
    setenv("QUORVIEL_DIR", directory.c_str(), 1);
    setenv("QUORVIEL_LOCK_WAIT", "1", 1);
  };
  {
    unit::LockHolder holder(node.PathOf("QUORVIEL.LCK"));
    ASSERT_TRUE(holder.holding()) << holder.failure();
    e2e::RunResult waiting = program.Run({"IN.PKT"}, options);
    EXPECT_EQ(waiting.exitCode, 5);
    EXPECT_EQ(e2e::DescribePatternDifference(
                  "Runtime error 5 at XXXXXXXX.\r\nquorviel: " + node.PathOf("QUORVIEL.LCK") +
                      ": locking: the lock is held by process " + std::to_string(holder.pid()) +
                      "; given up after 1 s (QUORVIEL_LOCK_WAIT)\r\n",
                  waiting.standardError),
              "");
    EXPECT_EQ(node.Read("QUORVIEL.LCK"), "") << "the lock file is never written";
    EXPECT_FALSE(node.Exists("ECHOES.TXT")) << "nothing written";
    EXPECT_FALSE(node.Exists("RUN.LOG")) << "nothing written";
  }
  unit::LockHolder directory(node.path());
  ASSERT_TRUE(directory.holding()) << directory.failure();
  e2e::RunResult run = program.Run({"IN.PKT"}, options);
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_TRUE(node.Exists("ECHOES.TXT"));
}

}  // namespace
