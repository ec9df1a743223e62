// The example node of examples/: its sample packets, run in name order on
// its control file, must leave exactly the setup files, area number and log
// kept under examples/expected/, and examples/run-example.sh must show
// exactly the transcript kept there, so that neither the README's first
// command nor the log the guide quotes can drift from what the program does.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "support/program_dir.h"

namespace {

const std::string kExamples = std::string(QUORVIEL_SOURCE_DIR) + "/examples/";

// The files the runs write, as examples/expected/ holds them.
const char* const kWrittenFiles[] = {"AREAS.CTL", "MSGAREAS.CFG", "START.NUMBER", "QUORVIEL.LOG",
                                     "QUORVIEL.DON"};

std::vector<std::string> PacketNames() {
  std::vector<std::string> names;
  if (DIR* d = opendir((kExamples + "packets").c_str())) {
    while (struct dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".PKT") == 0) names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Expected(const std::string& name) {
  return e2e::ReadFileBytes(kExamples + "expected/" + name);
}

// Lays out the example node in `program`: its control file and the packets in inbound/.
void LayOutNode(const e2e::ProgramDir& program) {
  program.Write("QUORVIEL.CTL", e2e::ReadFileBytes(kExamples + "node/QUORVIEL.CTL"));
  mkdir(program.PathOf("inbound").c_str(), 0755);
  for (const std::string& name : PacketNames())
    program.Write("inbound/" + name, e2e::ReadFileBytes(kExamples + "packets/" + name));
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// What the node must hold after all packets: the control file and the
// packets unchanged, the written files as expected (the node's path, which
// $DEFPATH$ puts in the log, written NODE-DIRECTORY), and no list file left.
void ExpectNodeAfterAllPackets(const e2e::ProgramDir& program) {
  std::map<std::string, std::string> expected;
  expected["QUORVIEL.CTL"] = e2e::ReadFileBytes(kExamples + "node/QUORVIEL.CTL");
  expected["inbound/"] = "";
  for (const std::string& name : PacketNames())
    expected["inbound/" + name] = e2e::ReadFileBytes(kExamples + "packets/" + name);
  for (const char* name : kWrittenFiles) expected[name] = Expected(name);

  std::map<std::string, std::string> actual = program.Files();
  for (const auto& [name, bytes] : expected) {
    auto found = actual.find(name);
    if (found == actual.end()) {
      ADD_FAILURE() << "the node lacks " << name;
      continue;
    }
    std::string written = found->second;
    ReplaceAll(written, program.path(), "NODE-DIRECTORY/");
    EXPECT_EQ(e2e::DescribePatternDifference(bytes, written), "")
        << name << " differs from examples/expected/" << name;
  }
  for (const auto& entry : actual)
    EXPECT_TRUE(expected.count(entry.first)) << "the node holds an unexpected " << entry.first;
}

struct ScriptResult {
  int exitCode = -1;
  std::string standardOutput;
  std::string standardError;
};

// Runs examples/run-example.sh with `arguments` in a new session, so that it
// and the program have no controlling terminal and all console text arrives
// on the standard output, as under cron or a tosser's hook.
ScriptResult RunScript(const std::vector<std::string>& arguments) {
  std::vector<std::string> storage = {"/bin/sh", kExamples + "run-example.sh"};
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {out[0], out[1], err[0], err[1], null}) close(fd);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  ScriptResult result;
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.standardOutput, &result.standardError};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

TEST(ExampleNode, PacketsRunInOrderLeaveTheExpectedSetupFilesNumberAndLog) {
  ASSERT_GE(PacketNames().size(), 2u) << "examples/packets holds too few sample packets";
  e2e::ProgramDir program;
  LayOutNode(program);
  for (const std::string& name : PacketNames()) {
    e2e::RunResult result = program.Run({"inbound/" + name});
    ASSERT_EQ(result.exitCode, 0) << "the run on " << name << " failed: " << result.standardError;
    EXPECT_EQ(result.standardError, "") << "the run on " << name << " reported an error";
    EXPECT_EQ(result.standardOutput, "") << "the run on " << name << " wrote to the standard output";
  }
  ExpectNodeAfterAllPackets(program);
}

TEST(ExampleNode, RunExampleScriptShowsTheExpectedTranscript) {
  e2e::ProgramDir program;  // the script lays the node out around this copy of the program
  std::string node = program.path().substr(0, program.path().size() - 1);
  ScriptResult result = RunScript({program.PathOf("quorviel"), node});
  ASSERT_EQ(result.exitCode, 0) << "run-example.sh failed: " << result.standardError;
  EXPECT_EQ(result.standardError, "") << "run-example.sh wrote to the standard error stream";
  std::string transcript = result.standardOutput;
  ReplaceAll(transcript, node, "NODE-DIRECTORY");
  EXPECT_EQ(e2e::DescribePatternDifference(Expected("run-example.out"), transcript), "")
      << "the transcript differs from examples/expected/run-example.out";
  ExpectNodeAfterAllPackets(program);
}

}  // namespace
