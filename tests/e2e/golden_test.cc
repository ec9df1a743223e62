// Golden end-to-end cases: each folder under tests/e2e/cases holds what a
// program directory starts with (in/), the command line (args), and what the
// run must leave: changed and new files (out/), removed files (gone), the
// console text, the two streams and the exit code, byte for byte. In the
// expected texts "HH:MM:SS.hh" stands for any time stamp, "XXXXXXXX" for
// any error location and "NODE-DIRECTORY/" for the program's directory.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_dir.h"

namespace {

const std::string kCases = std::string(QUORVIEL_SOURCE_DIR) + "/tests/e2e/cases/";

std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* d = opendir(directory.c_str())) {
    while (struct dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void CollectFiles(const std::string& root, const std::string& relative,
                  std::map<std::string, std::string>& out) {
  for (const std::string& name : Entries(root + relative)) {
    std::string rel = relative + name;
    if (IsDirectory(root + rel)) {
      out[rel + "/"] = "";
      CollectFiles(root, rel + "/", out);
    } else {
      out[rel] = e2e::ReadFileBytes(root + rel);
    }
  }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Optional(const std::string& path) {
  return e2e::ReadFileBytes(path);
}

// `text` with every occurrence of the program's directory `directory` written
// as NODE-DIRECTORY/, the way the expected texts show it.
std::string InCaseTerms(std::string text, const std::string& directory) {
  const std::string shown = "NODE-DIRECTORY/";
  for (size_t at = text.find(directory); at != std::string::npos; at = text.find(directory, at + shown.size()))
    text.replace(at, directory.size(), shown);
  return text;
}

class GoldenCase : public testing::TestWithParam<std::string> {};

TEST_P(GoldenCase, LeavesExactlyTheExpectedFilesAndText) {
  const std::string dir = kCases + GetParam() + "/";
  e2e::ProgramDir program;
  std::map<std::string, std::string> expected;
  CollectFiles(dir + "in/", "", expected);
  for (const auto& [name, bytes] : expected) {
    if (name.back() == '/') {
      mkdir(program.PathOf(name).c_str(), 0755);
    } else {
      program.Write(name, bytes);
    }
  }
  CollectFiles(dir + "out/", "", expected);
  for (const std::string& name : Lines(Optional(dir + "gone"))) expected.erase(name);

  e2e::RunResult result = program.Run(Lines(Optional(dir + "args")));

  std::string exitText = Optional(dir + "exit");
  int expectedExit = exitText.empty() ? 0 : std::stoi(exitText);
  EXPECT_EQ(result.exitCode, expectedExit) << "exit code";
  EXPECT_EQ(result.signal, 0) << "ended by a signal";
  const std::string& node = program.path();
  EXPECT_EQ(e2e::DescribePatternDifference(Optional(dir + "console"), InCaseTerms(result.console, node)), "")
      << "console text";
  EXPECT_EQ(e2e::DescribePatternDifference(Optional(dir + "stdout"),
                                           InCaseTerms(result.standardOutput, node)),
            "")
      << "standard output";
  EXPECT_EQ(e2e::DescribePatternDifference(Optional(dir + "stderr"),
                                           InCaseTerms(result.standardError, node)),
            "")
      << "standard error";

  std::map<std::string, std::string> actual = program.Files();
  for (const auto& [name, bytes] : expected) {
    auto found = actual.find(name);
    if (found == actual.end()) {
      ADD_FAILURE() << "missing file " << name;
      continue;
    }
    EXPECT_EQ(e2e::DescribePatternDifference(bytes, InCaseTerms(found->second, node)), "")
        << "file " << name;
  }
  for (const auto& [name, bytes] : actual) {
    EXPECT_TRUE(expected.count(name)) << "unexpected file " << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenCase, testing::ValuesIn(Entries(kCases)),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
