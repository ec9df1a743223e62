// The manual page and the guide against the program: the manual's EXIT
// STATUS section must have an entry for every code of the table of codes,
// and the lists of log lines (the manual's ACTIVITY LOG, the guide's
// "Reading the log") must hold every label the program logs and no other,
// so that no code and no log line goes undocumented.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/run_codes.h"
#include "support/packets.h"
#include "support/program_dir.h"

namespace {

std::vector<std::string> LinesOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> ManualPageLines() { return LinesOf(QUORVIEL_SOURCE_DIR "/doc/quorviel.1"); }

std::string Trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The labels of the log lines the program writes: the literal first
// argument of every LogStep call in src/, trimmed. The one without a label
// (a sysop notice, "quorviel: ..." after the time) is left out.
std::set<std::string> ProgramLogLabels() {
  std::set<std::string> labels;
  const std::regex call(R"re(LogStep\("([^"]*)")re");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(QUORVIEL_SOURCE_DIR "/src")) {
    if (entry.path().extension() != ".cc") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    std::string source = text.str();
    for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it) {
      std::string label = Trimmed((*it)[1]);
      if (!label.empty()) labels.insert(label);
    }
  }
  return labels;
}

// The label a documented log line begins with: up to and with its colon
// (labels are padded to one width before it), or the whole line of
// asterisks.
std::string LabelOf(const std::string& line) {
  std::string text = Trimmed(line);
  if (text.rfind('*', 0) == 0) return text.substr(0, text.find_first_not_of('*'));
  size_t colon = text.find(':');
  return colon == std::string::npos ? text : text.substr(0, colon + 1);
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

// The labels of the .TP entries of the ACTIVITY LOG section, the manual's
// list of the lines of a run.
std::set<std::string> ManualLogLabels(const std::vector<std::string>& lines) {
  std::set<std::string> labels;
  bool inSection = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(".SH", 0) == 0) {
      inSection = lines[i] == ".SH \"ACTIVITY LOG\"";
    } else if (inSection && lines[i] == ".TP" && i + 1 < lines.size()) {
      std::string tag = std::regex_replace(lines[i + 1], std::regex(R"(^\.[A-Z]+ ?|\\f[BIRP]|\\\(..|")"), "");
      labels.insert(LabelOf(tag));
    }
  }
  return labels;
}

// The labels of the table of doc/guide.md's "Reading the log": every
// `...` span of a row's first cell; a row for the sysop notices
// ("quorviel: ...") is no label of a LogStep call and is left out.
std::set<std::string> GuideLogLabels(bool& hasNoticeRow) {
  std::set<std::string> labels;
  hasNoticeRow = false;
  bool inSection = false;
  const std::regex span("`([^`]*)`");
  for (const std::string& line : LinesOf(QUORVIEL_SOURCE_DIR "/doc/guide.md")) {
    if (line.rfind("#", 0) == 0) {
      inSection = line == "## Reading the log";
    } else if (inSection && line.rfind("| `", 0) == 0) {
      std::string cell = line.substr(1, line.find('|', 1) - 1);
      for (std::sregex_iterator it(cell.begin(), cell.end(), span), end; it != end; ++it) {
        std::string text = Trimmed((*it)[1]);
        if (text.rfind("quorviel:", 0) == 0)
          hasNoticeRow = true;
        else
          labels.insert(LabelOf(text));
      }
    }
  }
  return labels;
}

void ExpectSameLabels(const std::set<std::string>& program, const std::set<std::string>& listed,
                      const std::string& where) {
  for (const std::string& label : program)
    EXPECT_TRUE(listed.count(label)) << "the log line \"" << label << "\" is missing from " << where;
  for (const std::string& label : listed)
    EXPECT_TRUE(program.count(label)) << where << " lists \"" << label
                                      << "\", which the program never logs";
}

TEST(ManualPage, ActivityLogListsEveryLogLineOfTheProgram) {
  std::set<std::string> program = ProgramLogLabels();
  ASSERT_GT(program.size(), 10u) << "no LogStep labels found in src/";
  std::set<std::string> manual = ManualLogLabels(ManualPageLines());
  ASSERT_FALSE(manual.empty()) << "doc/quorviel.1 has no .TP entries under .SH \"ACTIVITY LOG\"";
  ExpectSameLabels(program, manual, "ACTIVITY LOG of doc/quorviel.1");
}

TEST(UserGuide, ReadingTheLogListsEveryLogLineOfTheProgram) {
  std::set<std::string> program = ProgramLogLabels();
  bool hasNoticeRow = false;
  std::set<std::string> guide = GuideLogLabels(hasNoticeRow);
  ASSERT_FALSE(guide.empty()) << "doc/guide.md has no table under \"## Reading the log\"";
  ExpectSameLabels(program, guide, "\"Reading the log\" of doc/guide.md");
  EXPECT_TRUE(hasNoticeRow) << "\"Reading the log\" of doc/guide.md has no row for the "
                               "\"quorviel: ...\" notice lines";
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

// The manual's crontab line for a whole inbound, run as cron runs it (sh,
// no terminal): silent on an empty inbound, so that cron mails nothing, and
// silent after a complete run over a waiting packet.
TEST(ManualPage, CronLineIsSilentOnAnEmptyInbound) {
  std::string line;
  for (const std::string& l : ManualPageLines()) {
    if (l.rfind("*/10 * * * * cd /srv/ftn/node", 0) == 0) line = l;
  }
  ASSERT_FALSE(line.empty()) << "the manual's crontab line for the inbound";
  // Each backslash before a hyphen goes (an erase, where g++ 12 takes a
  // replace at -O3 for an overlapping copy).
  for (size_t at; (at = line.find("\\-")) != std::string::npos;) line.erase(at, 1);
  line = line.substr(std::string("*/10 * * * * ").size());
  e2e::ProgramDir node;
  node.Write("QUORVIEL.CTL", "AREACONTROL AREAS.CTL\r\nMESSAGEAREAS MSGAREAS.CFG\r\nECHO $NAME$\r\n"
                             "PROTECT $NAME$\r\n");
  const std::string inbound = node.path() + "in";
  ASSERT_EQ(mkdir(inbound.c_str(), 0755), 0);
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"/srv/ftn/inbound", inbound},
                                 {"/srv/ftn/node", node.path()}}) {
    for (size_t at; (at = line.find(from)) != std::string::npos;) line.replace(at, from.size(), to);
  }
  const std::string output = node.path() + "cron.out";
  for (bool waiting : {false, true}) {
    if (waiting) e2e::WriteFileBytes(inbound + "/0000ABCD.PKT", packets::PacketOfTags({"CRON.AREA"}));
    const std::string command = "sh -c '" + line + "' </dev/null >" + output + " 2>&1";
    std::system(command.c_str());
    EXPECT_EQ(e2e::ReadFileBytes(output), "") << (waiting ? "a waiting packet" : "an empty inbound")
                                              << ": " << line;
  }
  EXPECT_NE(node.Read("AREAS.CTL").find("ECHO CRON.AREA\r\n"), std::string::npos) << "the run was made";
}

}  // namespace
