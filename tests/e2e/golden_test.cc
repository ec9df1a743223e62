// Golden end-to-end cases: each folder under tests/e2e/cases holds what a
// program directory starts with (in/), the command line (args), and what the
// run must leave: changed and new files (out/), removed files (gone), the
// console text, the two streams and the exit code, byte for byte. In the
// expected texts "HH:MM:SS.hh" stands for any time stamp, "XXXXXXXX" for
// any error location and "NODE-DIRECTORY/" for the program's directory.
//
// With QUORVIEL_UPDATE_GOLDEN=1 in the environment each case writes what the
// run left into its folder instead of comparing (out/, gone, console,
// stdout, stderr, exit): an expected text the run still matches is kept as
// it is, one it no longer matches is written with its time stamps and error
// locations as the placeholders above.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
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

bool UpdatingGolden() {
  const char* update = std::getenv("QUORVIEL_UPDATE_GOLDEN");
  return update != nullptr && std::string(update) == "1";
}

// What an update writes for an expected text: the old text while `actual`
// still matches it, so that its placeholders stay where they are; otherwise
// `actual` with the time stamp that starts a log line and the location of a
// run-time error report as their placeholders (the banner's fixed time
// stays as it is).
std::string InPatternTerms(const std::string& old, const std::string& actual) {
  if (e2e::DescribePatternDifference(old, actual).empty()) return old;
  static const std::regex kStamp(R"((^|\n)\d\d:\d\d:\d\d\.\d\d )");
  static const std::regex kLocation("(Runtime error [0-9]+ at )[0-9A-F]{8}");
  std::string text = std::regex_replace(actual, kStamp, "$1HH:MM:SS.hh ");
  return std::regex_replace(text, kLocation, "$1XXXXXXXX");
}

// Writes `path` with `bytes`, or removes it when `bytes` is empty: an absent
// expected text stands for an empty one.
void WriteOrRemove(const std::string& path, const std::string& bytes) {
  if (bytes.empty()) {
    std::filesystem::remove(path);
  } else {
    e2e::WriteFileBytes(path, bytes);
  }
}

// Rewrites the case folder `dir` from a run that started with the files
// `given` (in/) and left `left` (in case terms).
void UpdateCase(const std::string& dir, const std::map<std::string, std::string>& given,
                const std::map<std::string, std::string>& left, const e2e::RunResult& result,
                const std::string& node) {
  std::map<std::string, std::string> oldOut;
  CollectFiles(dir + "out/", "", oldOut);
  std::filesystem::remove_all(dir + "out");
  std::string gone;
  for (const auto& [name, bytes] : given) {
    if (!left.count(name)) gone += name + "\n";
  }
  for (const auto& [name, bytes] : left) {
    auto before = given.find(name);
    if (before != given.end() && before->second == bytes) continue;
    std::filesystem::create_directories(dir + "out");
    if (name.back() == '/') {
      std::filesystem::create_directories(dir + "out/" + name);
      continue;
    }
    std::filesystem::create_directories(std::filesystem::path(dir + "out/" + name).parent_path());
    auto old = oldOut.find(name);
    e2e::WriteFileBytes(dir + "out/" + name,
                        old == oldOut.end() ? bytes : InPatternTerms(old->second, bytes));
  }
  WriteOrRemove(dir + "gone", gone);
  WriteOrRemove(dir + "exit", result.exitCode == 0 ? "" : std::to_string(result.exitCode) + "\n");
  const std::pair<const char*, const std::string*> texts[] = {
      {"console", &result.console}, {"stdout", &result.standardOutput}, {"stderr", &result.standardError}};
  for (const auto& [file, text] : texts) {
    WriteOrRemove(dir + file, InPatternTerms(Optional(dir + file), InCaseTerms(*text, node)));
  }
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
  const std::map<std::string, std::string> given = expected;
  CollectFiles(dir + "out/", "", expected);
  for (const std::string& name : Lines(Optional(dir + "gone"))) expected.erase(name);

  e2e::RunResult result = program.Run(Lines(Optional(dir + "args")));
  const std::string& node = program.path();
  if (UpdatingGolden()) {
    std::map<std::string, std::string> left;
    for (const auto& [name, bytes] : program.Files()) left[name] = InCaseTerms(bytes, node);
    UpdateCase(dir, given, left, result, node);
    return;
  }

  std::string exitText = Optional(dir + "exit");
  int expectedExit = exitText.empty() ? 0 : std::stoi(exitText);
  EXPECT_EQ(result.exitCode, expectedExit) << "exit code";
  EXPECT_EQ(result.signal, 0) << "ended by a signal";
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
