// The manual page against the program: its EXIT STATUS section must have an
// entry for every code of the table of codes, so that no code goes
// undocumented.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/run_codes.h"

namespace {

std::vector<std::string> ManualPageLines() {
  std::ifstream in(QUORVIEL_SOURCE_DIR "/doc/quorviel.1");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The tag lines (the line after each .TP) of the EXIT STATUS section, with
// font macros, font escapes and quotes taken off.
std::vector<std::string> ExitStatusTags(const std::vector<std::string>& lines) {
  std::vector<std::string> tags;
  bool inSection = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(".SH", 0) == 0) {
      inSection = lines[i] == ".SH \"EXIT STATUS\"";
    } else if (inSection && lines[i] == ".TP" && i + 1 < lines.size()) {
      std::string tag = std::regex_replace(lines[i + 1], std::regex(R"(^\.[A-Z]+ ?|\\f[BIRP]|\\\(..|")"), "");
      tags.push_back(tag);
    }
  }
  return tags;
}

// The numbers written out on the tag lines; a range such as "200 to 217"
// names its two ends only, so that every code must stand on its own.
std::set<int> NumbersOn(const std::vector<std::string>& tags) {
  std::set<int> numbers;
  const std::regex number(R"((^|[^0-9A-Za-z])([0-9]+)(?=[^0-9A-Za-z]|$))");
  for (const std::string& tag : tags)
    for (std::sregex_iterator it(tag.begin(), tag.end(), number), end; it != end; ++it)
      numbers.insert(std::stoi((*it)[2]));
  return numbers;
}

TEST(ManualPage, ExitStatusHasAnEntryForEveryCodeOfTheTable) {
  std::vector<std::string> lines = ManualPageLines();
  ASSERT_FALSE(lines.empty()) << "doc/quorviel.1 could not be read";
  std::vector<std::string> tags = ExitStatusTags(lines);
  ASSERT_FALSE(tags.empty()) << "doc/quorviel.1 has no .TP entries under .SH \"EXIT STATUS\"";
  std::set<int> documented = NumbersOn(tags);
  for (const RunCode& code : kRunCodes)
    EXPECT_TRUE(documented.count(code.code))
        << "exit code " << code.code << " (" << code.name << ": " << code.meaning
        << ") has no entry of its own in EXIT STATUS of doc/quorviel.1";
}

}  // namespace
